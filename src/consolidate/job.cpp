// The one run behind figmerg-cli, the Windows program and the web page, for a rewrite and for a
// listing. Every handle it opens is owned by a guard, so however the job ends (a failure, a full
// heap) nothing is left open, and an output that is not complete never takes its target's place.
#include "consolidate/job.h"

#include <new>

#include "consolidate/listing.h"
#include "platform/file_io.h"

namespace {

constexpr int kWhole = 100;

// Closes an input the job opened, unless the job closed it itself.
struct OwnedInput {
  FileHandle* file = nullptr;
  ~OwnedInput() {
    if (file != nullptr) FileClose(file);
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
  ~OwnedOutput() {
    if (safe != nullptr) SafeOutputAbort(safe);
  }
  bool Commit(OutputFailure* failure) {
    SafeOutput* o = safe;
    safe = nullptr;
    return SafeOutputCommit(o, failure);
  }
};

// The input as the filter reads it, watched: the front end hears of every chunk, and of the
// share read whenever that share, in whole percent, changes.
struct Watch {
  Source inner;
  const JobEvents* events;
  long long size;  // -1 or below the events' threshold: no progress is reported
  long long read = 0;
  int shown = kProgressEnded;
  bool stopped = false;

  ~Watch() {
    if (shown != kProgressEnded) events->progress(events->ctx, kProgressEnded);
  }
};

long long WatchedRead(void* ctx, char* buf, size_t cap) {
  Watch* w = static_cast<Watch*>(ctx);
  const long long n = w->inner.read(w->inner.ctx, buf, cap);
  if (w->events->alive != nullptr) w->events->alive(w->events->ctx);
  if (w->events->stop != nullptr && w->events->stop(w->events->ctx)) {
    // To the filter a failed read: it ends at once and writes nothing of this chunk.
    w->stopped = true;
    return -1;
  }
  if (n > 0) w->read += n;
  if (w->size > 0) {
    const long long share = w->read >= w->size ? kWhole : w->read * kWhole / w->size;
    const int percent = static_cast<int>(share);
    if (percent != w->shown) {
      w->shown = percent;
      w->events->progress(w->events->ctx, percent);
    }
  }
  return n;
}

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

// The job once both ends are open.
JobResult Filter(const JobSpec& spec, const JobEvents& events, OwnedInput& in, Sink out,
                 OwnedOutput& safe, JobResult r) {
  const bool watched =
      events.progress != nullptr && r.inputSize > 0 && r.inputSize >= events.progressFromBytes;
  bool stopped;
  {
    Watch w{FileSource(in.file), &events, watched ? r.inputSize : -1};
    r.counts = Consolidate(Source{&w, WatchedRead}, out, spec.options);
    stopped = w.stopped;
  }
  if (stopped) return Failure(r, JobFailure::Stopped, "");
  // A failure inside the filter keeps its own reason, whatever the closes after it say.
  if (r.counts.readFailed) return Failure(r, JobFailure::Input, FileError());
  if (r.counts.writeFailed) {
    return Failure(r, r.counts.scratchFailed ? JobFailure::Scratch : JobFailure::Output,
                   FileError());
  }
  // The input is closed before the output takes its place: it may be the same file.
  if (!in.Close()) return Failure(r, JobFailure::Input, FileError());
  OutputFailure failure = OutputFailure::None;
  if (safe.safe != nullptr && !safe.Commit(&failure)) {
    return Failure(r, OutputFailed(failure), FileError());
  }
  return r;
}

JobResult Run(const JobSpec& spec, const JobEvents& events) {
  JobResult r;
  OwnedInput in;
  in.file = spec.input == nullptr ? FileStdin() : FileOpenRead(spec.input);
  if (in.file == nullptr) return Failure(r, JobFailure::Input, FileError());
  r.inputSize = FileSize(in.file);
  if (spec.sink.write != nullptr) {
    OwnedOutput none;
    return Filter(spec, events, in, spec.sink, none, r);
  }
  OwnedOutput safe;
  FileHandle* out = FileStdout();
  if (spec.output != nullptr) {
    OutputFailure failure = OutputFailure::None;
    safe.safe = SafeOutputOpen(spec.output, spec.existing, &failure);
    if (safe.safe == nullptr) {
      return Failure(r, OutputFailed(failure), FileError());
    }
    out = SafeOutputFile(safe.safe);
  }
  // An output written in place (a descriptor, standard output) that is the input itself would
  // overwrite what is still to be read, or grow as it is read. A new file never is the input.
  if (FileSize(out) >= 0 && FileIsSame(in.file, out)) {
    return Failure(r, JobFailure::SameFile, "input file is output file");
  }
  return Filter(spec, events, in, FileSink(out), safe, r);
}

}  // namespace

long long BytesNotCopied(const JobResult& r) {
  return r.counts.bytesAfterEndMark ? BytesAfterEndMark(r.counts.endMarkAt, r.inputSize) : 0;
}

JobResult ListJob(const char* input, Listing* listing, const JobEvents& events) {
  const GroupLineWatch watch = ListingWatch(listing);
  JobSpec spec;
  spec.input = input;
  spec.sink = Sink{nullptr, Discard};
  spec.options.watch = &watch;
  return RunJob(spec, events);
}

JobResult RunJob(const JobSpec& spec, const JobEvents& events) {
  try {
    return Run(spec, events);
  } catch (const std::bad_alloc&) {
    // The guards have closed the input and abandoned the output on the way out.
    JobResult r;
    r.failed = JobFailure::Memory;
    return r;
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
