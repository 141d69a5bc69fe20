// The one run behind figmerg-cli, the Windows program and the web page, for a rewrite and for a
// listing. Every handle it opens is owned by a guard, so however the job ends (a failure, a full
// heap) nothing is left open, and an output that is not complete never takes its target's place.
#include "consolidate/job.h"

#include <memory>
#include <new>

#include "consolidate/listing.h"
#include "platform/file_io.h"

namespace {

constexpr int kWhole = 100;

// Closes an input the job opened, unless the job closed it itself.
struct OwnedInput {
  FileHandle* file = nullptr;
  ~OwnedInput() { Drop(); }
  void Drop() {
    if (file != nullptr) FileClose(file);
    file = nullptr;
  }
  // Closes it now; false, with the reason in FileError(), when the close failed.
  bool Close() {
    FileHandle* f = file;
    file = nullptr;
    return FileClose(f);
  }
};

// Abandons an output that was not put in place.
struct OwnedOutput {
  SafeOutput* safe = nullptr;
  ~OwnedOutput() { Drop(); }
  void Drop() {
    if (safe != nullptr) SafeOutputAbort(safe);
    safe = nullptr;
  }
  bool Commit(OutputFailure* failure) {
    SafeOutput* o = safe;
    safe = nullptr;
    return SafeOutputCommit(o, failure);
  }
};

JobResult Failure(JobResult r, JobFailure failed, const char* why) {
  r.failed = failed;
  r.why = why;
  return r;
}

// Which side a safe output's failure to open or to take its place is told as.
JobFailure OutputFailed(OutputFailure failure) {
  return failure == OutputFailure::Exists ? JobFailure::Exists : JobFailure::Output;
}

bool Discard(void*, const char*, size_t) {
  return true;
}

}  // namespace

// A job between its beginning and its end. The front end hears of every chunk, and of the share
// of the input taken whenever that share, in whole percent, changes.
struct JobFeed {
  JobEvents events;
  long long size = -1;  // -1 or below the events' threshold: no progress is reported
  long long taken = 0;
  int shown = kProgressEnded;
  bool wantsMore = true;  // the filter takes more input
  bool stopped = false;
  bool memory = false;                // the heap had no room: all is let go
  JobResult r;                        // what failed at the beginning, and the input's size
  OwnedInput in;                      // RunJob's own input, closed before the output is in place
  OwnedOutput safe;                   // the output, when the job made it
  ConsolidateFeed* filter = nullptr;  // null once ended, or when the job failed at once

  ~JobFeed() { LetGo(); }
  void EndProgress() {
    if (shown != kProgressEnded) events.progress(events.ctx, kProgressEnded);
    shown = kProgressEnded;
  }
  // Frees the filter, abandons the output and closes the input: the job ends with nothing.
  void LetGo() {
    if (filter != nullptr) ConsolidateDrop(filter);
    filter = nullptr;
    wantsMore = false;
    EndProgress();
    safe.Drop();
    in.Drop();
  }
};

namespace {

// Whether the job is to go on; the same for every chunk, and for the look at the input's end.
bool Heard(JobFeed& f, long long n) {
  if (f.events.alive != nullptr) f.events.alive(f.events.ctx);
  if (f.events.stop != nullptr && f.events.stop(f.events.ctx)) {
    // The chunk is not taken: the filter writes nothing of it.
    f.stopped = true;
    f.wantsMore = false;
    return false;
  }
  f.taken += n;
  if (f.size > 0) {
    const long long share = f.taken >= f.size ? kWhole : f.taken * kWhole / f.size;
    const int percent = static_cast<int>(share);
    if (percent != f.shown) {
      f.shown = percent;
      f.events.progress(f.events.ctx, percent);
    }
  }
  return true;
}

// Opens the output and starts the filter; a failure leaves the feed with nothing to take.
void Start(JobFeed& f, const JobSpec& spec) {
  const bool watched = f.events.progress != nullptr && f.r.inputSize > 0 &&
                       f.r.inputSize >= f.events.progressFromBytes;
  f.size = watched ? f.r.inputSize : -1;
  f.wantsMore = false;
  Sink sink = spec.sink;
  if (sink.write == nullptr) {
    FileHandle* out = FileStdout();
    if (spec.output != nullptr) {
      OutputFailure failure = OutputFailure::None;
      f.safe.safe = SafeOutputOpen(spec.output, spec.existing, &failure);
      if (f.safe.safe == nullptr) {
        f.r = Failure(f.r, OutputFailed(failure), FileError());
        return;
      }
      out = SafeOutputFile(f.safe.safe);
    }
    // An output written in place (a descriptor, standard output) that is the input itself
    // would overwrite what is still to be read, or grow as it is read. A new file never is the
    // input.
    if (f.in.file != nullptr && FileSize(out) >= 0 && FileIsSame(f.in.file, out)) {
      f.r = Failure(f.r, JobFailure::SameFile, "input file is output file");
      return;
    }
    sink = FileSink(out);
  }
  f.filter = ConsolidateBegin(sink, spec.options);
  f.wantsMore = true;
}

// Begins a job; in, when it holds a file, is the job's own input, handed to the feed.
JobFeed* Begin(const JobSpec& spec, const JobEvents& events, long long inputSize, OwnedInput& in) {
  try {
    std::unique_ptr<JobFeed> f(new JobFeed);
    f->in.file = in.file;
    in.file = nullptr;
    f->events = events;
    f->r.inputSize = inputSize;
    Start(*f, spec);
    return f.release();
  } catch (const std::bad_alloc&) {
    // The guards have closed the input and abandoned the output on the way out.
    return nullptr;
  }
}

JobResult OutOfMemory() {
  JobResult r;
  r.failed = JobFailure::Memory;
  return r;
}

// The job's end once it is known whether the input failed.
JobResult End(JobFeed& f, bool inputFailed, const char* why) {
  if (f.memory) return OutOfMemory();
  if (f.filter == nullptr) return f.r;
  // The input's end is looked at as a chunk is, when the filter still took more.
  if (f.wantsMore) Heard(f, 0);
  JobResult r = f.r;
  ConsolidateFeed* filter = f.filter;
  f.filter = nullptr;
  r.counts = ConsolidateEnd(filter, inputFailed || f.stopped);
  f.EndProgress();
  if (f.stopped) return Failure(r, JobFailure::Stopped, "");
  // A failure inside the filter keeps its own reason, whatever the closes after it say.
  if (r.counts.readFailed) return Failure(r, JobFailure::Input, why);
  if (r.counts.writeFailed) {
    return Failure(r, r.counts.scratchFailed ? JobFailure::Scratch : JobFailure::Output,
                   FileError());
  }
  // The input is closed before the output takes its place: it may be the same file.
  if (f.in.file != nullptr && !f.in.Close()) return Failure(r, JobFailure::Input, FileError());
  OutputFailure failure = OutputFailure::None;
  if (f.safe.safe != nullptr && !f.safe.Commit(&failure)) {
    return Failure(r, OutputFailed(failure), FileError());
  }
  return r;
}

}  // namespace

JobFeed* JobBegin(const JobSpec& spec, const JobEvents& events, long long inputSize) {
  OwnedInput none;
  return Begin(spec, events, inputSize, none);
}

bool JobPush(JobFeed* feed, const char* p, size_t n) {
  if (feed == nullptr || !feed->wantsMore || n == 0) return feed != nullptr && feed->wantsMore;
  try {
    if (Heard(*feed, static_cast<long long>(n))) {
      feed->wantsMore = ConsolidateMore(feed->filter, p, n);
    }
  } catch (const std::bad_alloc&) {
    feed->memory = true;
    feed->LetGo();
  }
  return feed->wantsMore;
}

JobResult JobEnd(JobFeed* feed, bool inputFailed, const char* why) {
  if (feed == nullptr) return OutOfMemory();
  std::unique_ptr<JobFeed> owned(feed);
  try {
    return End(*feed, inputFailed, why);
  } catch (const std::bad_alloc&) {
    // The feed's guards close the input and abandon the output as it goes.
    return OutOfMemory();
  }
}

long long BytesNotCopied(const JobResult& r) {
  return r.counts.bytesAfterEndMark ? BytesAfterEndMark(r.counts.endMarkAt, r.inputSize) : 0;
}

JobSpec ListingSpec(const GroupLineWatch* watch) {
  JobSpec spec;
  spec.sink = Sink{nullptr, Discard};
  spec.options.watch = watch;
  return spec;
}

JobResult ListJob(const char* input, Listing* listing, const JobEvents& events) {
  const GroupLineWatch watch = ListingWatch(listing);
  JobSpec spec = ListingSpec(&watch);
  spec.input = input;
  return RunJob(spec, events);
}

JobResult RunJob(const JobSpec& spec, const JobEvents& events) {
  try {
    OwnedInput in;
    in.file = spec.input == nullptr ? FileStdin() : FileOpenRead(spec.input);
    if (in.file == nullptr) return Failure(JobResult(), JobFailure::Input, FileError());
    const long long size = FileSize(in.file);
    std::unique_ptr<char[]> buf(new char[kInputChunkBytes]);
    std::unique_ptr<JobFeed> feed(Begin(spec, events, size, in));
    std::string why;
    bool failed = false;
    while (feed != nullptr && feed->wantsMore) {
      const long long n = FileRead(feed->in.file, buf.get(), kInputChunkBytes);
      if (n <= 0) {
        failed = n < 0;
        if (failed) why = FileError();
        break;
      }
      JobPush(feed.get(), buf.get(), static_cast<size_t>(n));
    }
    return JobEnd(feed.release(), failed, why.c_str());
  } catch (const std::bad_alloc&) {
    // The guards have closed the input and abandoned the output on the way out.
    return OutOfMemory();
  }
}

bool InputOpens(const char* path, std::string* why) {
  FileHandle* f = FileOpenRead(path);
  if (f == nullptr) {
    *why = FileError();
    return false;
  }
  // Only opened to look: a close that fails loses nothing.
  FileClose(f);
  return true;
}
