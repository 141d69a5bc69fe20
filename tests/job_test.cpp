// The one job on its own, as every front end runs it, reading its input or handed it in chunks: a
// stop asked for between chunks, the reports, its failures, and the heap failing at each of the
// job's allocations in turn, however small. Each ends with the complete output in place, or with
// the old one as it was and nothing else left behind.
#include "consolidate/job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_faults.h"
#include "consolidate/listing.h"
#include "temp_folder.h"

namespace {

using Names = std::vector<std::string>;

std::string Export() {
  std::string input;
  while (input.size() < 600 * 1024) input += "v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\ng Box_1:2\r\n";
  return input;
}

// The job with its input pushed in chunks of chunk bytes, as the web page's worker runs it.
JobResult PushJob(const JobSpec& spec, const JobEvents& events, const std::string& input,
                  size_t chunk = kInputChunkBytes) {
  JobFeed* feed = JobBegin(spec, events, static_cast<long long>(input.size()));
  for (size_t at = 0; at < input.size(); at += chunk) {
    if (!JobPush(feed, input.data() + at, std::min(chunk, input.size() - at))) break;
  }
  return JobEnd(feed, false, "");
}

// The two ways into the one job: the job reads its input, or is handed it in chunks.
enum class Way { Read, Pushed };
const Way kWays[] = {Way::Read, Way::Pushed};

// Runs spec over the file at in, which holds input, the chosen way.
JobResult RunWay(Way way, JobSpec spec, const JobEvents& events, const std::string& in,
                 const std::string& input) {
  if (way == Way::Pushed) return PushJob(spec, events, input);
  spec.input = in.c_str();
  return RunJob(spec, events);
}

struct StopAfter {
  int chunks;
  int seen = 0;
};

bool Stop(void* ctx) {
  StopAfter* s = static_cast<StopAfter*>(ctx);
  return ++s->seen > s->chunks;
}

TEST(job_test, a_stop_between_chunks_abandons_the_output) {
  // Three chunks: the fourth look is at the input's end.
  for (Way way : kWays) {
    for (int chunks : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(chunks) + (way == Way::Read ? " read" : " pushed"));
      TempFolder d;
      WriteAll(d / "fig.obj", Export());
      WriteAll(d / "out.obj", "the earlier output");
      const std::string out = d / "out.obj";
      JobSpec spec;
      spec.output = out.c_str();
      StopAfter stop{chunks};
      JobEvents events;
      events.ctx = &stop;
      events.stop = Stop;
      const JobResult r = RunWay(way, spec, events, d / "fig.obj", Export());
      EXPECT_EQ(r.failed, JobFailure::Stopped);
      EXPECT_EQ(stop.seen, chunks + 1) << "nothing is looked at after the stop";
      EXPECT_EQ(ReadAll(d / "out.obj"), "the earlier output");
      EXPECT_EQ(List(d.path), (Names{"fig.obj", "out.obj"}));
    }
  }
}

// What the front end hears.
struct Heard {
  std::vector<int> percents;
  int alive = 0;
};

void HearProgress(void* ctx, int percent) {
  static_cast<Heard*>(ctx)->percents.push_back(percent);
}

void HearAlive(void* ctx) {
  ++static_cast<Heard*>(ctx)->alive;
}

JobEvents Hearing(Heard* heard) {
  JobEvents events;
  events.ctx = heard;
  events.progress = HearProgress;
  events.alive = HearAlive;
  return events;
}

// Pushed in the chunks the job reads, the input gives the same output and the same reports; in
// chunks of other sizes, the same output and a share that only grows to the whole.
TEST(job_test, a_pushed_input_gives_what_a_read_one_does) {
  TempFolder d;
  const std::string input = Export() + "v 1\r\n";
  WriteAll(d / "fig.obj", input);
  const std::string out = d / "out.obj";
  JobSpec spec;
  spec.output = out.c_str();
  Heard read;
  ASSERT_EQ(RunWay(Way::Read, spec, Hearing(&read), d / "fig.obj", input).failed, JobFailure::None);
  const std::string expected = ReadAll(out);
  EXPECT_EQ(read.percents, (std::vector<int>{42, 85, 100, kProgressEnded}));
  EXPECT_EQ(read.alive, 4);
  for (size_t chunk : {kInputChunkBytes, size_t{1000}, size_t{77777}, input.size()}) {
    SCOPED_TRACE(chunk);
    WriteAll(out, "the earlier output");
    Heard pushed;
    const JobResult r = PushJob(spec, Hearing(&pushed), input, chunk);
    EXPECT_EQ(r.failed, JobFailure::None);
    EXPECT_EQ(r.inputSize, static_cast<long long>(input.size()));
    EXPECT_TRUE(ReadAll(out) == expected);
    EXPECT_EQ(pushed.alive, static_cast<int>((input.size() + chunk - 1) / chunk) + 1);
    ASSERT_GE(pushed.percents.size(), 2u);
    EXPECT_TRUE(std::is_sorted(pushed.percents.begin(), pushed.percents.end() - 1));
    EXPECT_EQ(pushed.percents.end()[-2], 100);
    EXPECT_EQ(pushed.percents.back(), kProgressEnded);
    if (chunk == kInputChunkBytes) {
      EXPECT_EQ(pushed.percents, read.percents);
    }
  }
  EXPECT_EQ(List(d.path), (Names{"fig.obj", "out.obj"}));
}

bool Keep(void* ctx, const char* buf, size_t len) {
  static_cast<std::string*>(ctx)->append(buf, len);
  return true;
}

bool Refuse(void*, const char*, size_t) {
  return false;
}

// The pushed job's ends: an end-of-file mark whose following bytes come in a later chunk, an
// input that the caller says failed, and outputs that cannot be made or written. Each failure
// leaves the earlier output as it was and nothing else.
TEST(job_test, a_pushed_job_ends_as_a_read_one_does) {
  struct {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<bool> wants;  // what the job answers to each chunk
    bool inputFailed;
    const char* output;  // in the folder; null: a sink that takes all, "refused": one that fails
    Existing existing;
    JobFailure failed;
    const char* why;      // null: the system's, not looked at
    std::string written;  // what the sink took, or what stands at the output
    long long endMarkAt;
    long long notCopied;
  } const kEnds[] = {
      {"mark, bytes after it in the next chunk",
       {"g hip:1\r\n\x1a", "ab", "c"},
       {true, false},
       false,
       "out.obj",
       Existing::Replace,
       JobFailure::None,
       "",
       "g Figure_1\r\n\r\n",
       9,
       3},
      {"mark, nothing after it",
       {"g hip:1\r\n\x1a"},
       {true},
       false,
       nullptr,
       Existing::Replace,
       JobFailure::None,
       "",
       "g Figure_1\r\n\r\n",
       9,
       0},
      {"mark, the look after it fails",
       {"v 1\x1a"},
       {true},
       true,
       "out.obj",
       Existing::Replace,
       JobFailure::None,
       "",
       "v 1",
       3,
       0},
      {"input fails",
       {"g hip:1\r\n"},
       {true},
       true,
       "out.obj",
       Existing::Replace,
       JobFailure::Input,
       "the disk went away",
       "the earlier output",
       -1,
       0},
      {"input fails, into a sink",
       {"g hip:1\r\n"},
       {true},
       true,
       nullptr,
       Existing::Replace,
       JobFailure::Input,
       "the disk went away",
       "g Figure_1\r\n\r\n",
       -1,
       0},
      {"output kept",
       {"v 1"},
       {false},
       false,
       "out.obj",
       Existing::Keep,
       JobFailure::Exists,
       nullptr,
       "the earlier output",
       -1,
       0},
      {"output in no folder",
       {"v 1"},
       {false},
       false,
       "none/out.obj",
       Existing::Replace,
       JobFailure::Output,
       nullptr,
       "the earlier output",
       -1,
       0},
      {"sink refuses",
       {std::string(2 * kInputChunkBytes, 'v'), "v"},
       {false},
       false,
       "refused",
       Existing::Replace,
       JobFailure::Output,
       nullptr,
       "the earlier output",
       -1,
       0},
  };
  for (const auto& c : kEnds) {
    SCOPED_TRACE(c.what);
    TempFolder d;
    WriteAll(d / "out.obj", "the earlier output");
    const std::string out = c.output == nullptr ? "" : d / c.output;
    std::string sunk;
    JobSpec spec;
    spec.existing = c.existing;
    if (c.output == nullptr) {
      spec.sink = Sink{&sunk, Keep};
    } else if (std::string(c.output) == "refused") {
      spec.sink = Sink{nullptr, Refuse};
    } else {
      spec.output = out.c_str();
    }
    long long size = 0;
    for (const std::string& chunk : c.chunks) size += static_cast<long long>(chunk.size());
    JobFeed* feed = JobBegin(spec, JobEvents(), size);
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      const bool wants = JobPush(feed, c.chunks[i].data(), c.chunks[i].size());
      if (i < c.wants.size()) {
        EXPECT_EQ(wants, c.wants[i]) << i;
      }
      if (!wants) break;
    }
    const JobResult r = JobEnd(feed, c.inputFailed, "the disk went away");
    EXPECT_EQ(r.failed, c.failed);
    if (c.why != nullptr) {
      EXPECT_EQ(r.why, c.why);
    }
    EXPECT_EQ(r.inputSize, size);
    EXPECT_EQ(c.output == nullptr ? sunk : ReadAll(d / "out.obj"), c.written);
    EXPECT_EQ(r.counts.endMarkAt, c.endMarkAt);
    EXPECT_EQ(BytesNotCopied(r), c.notCopied);
    EXPECT_EQ(List(d.path), (Names{"out.obj"})) << "no temporary file is left";
  }
}

// A listing gathers the same figures and props whether the job reads the file or is handed it.
TEST(job_test, a_listing_through_the_feed_is_the_listing) {
  TempFolder d;
  const std::string input = Export() + "g Ball:3\r\ng hip:3\r\n";
  WriteAll(d / "fig.obj", input);
  Listing read;
  ASSERT_EQ(ListJob((d / "fig.obj").c_str(), &read, JobEvents()).failed, JobFailure::None);
  Listing pushed;
  const GroupLineWatch watch = ListingWatch(&pushed);
  ASSERT_EQ(PushJob(ListingSpec(&watch), JobEvents(), input, 4096).failed, JobFailure::None);
  EXPECT_EQ(pushed.groups, read.groups);
  ASSERT_EQ(pushed.figures.size(), 3u);
  ASSERT_EQ(read.figures.size(), 3u);
  for (size_t i = 0; i < read.figures.size(); ++i) {
    EXPECT_EQ(pushed.figures[i].text, read.figures[i].text);
    EXPECT_EQ(pushed.figures[i].groups, read.figures[i].groups);
    EXPECT_EQ(pushed.figures[i].human, read.figures[i].human);
    EXPECT_EQ(pushed.figures[i].props, read.figures[i].props);
  }
}

TEST(job_test, every_allocation_failing_in_turn_loses_nothing) {
  TempFolder d;
  const std::string input = Export() + "g " + std::string(70 * 1024, 'n') + ":1\r\n";
  WriteAll(d / "fig.obj", input);
  const std::string in = d / "fig.obj";
  const std::string out = d / "out.obj";
  // What each mode writes when nothing fails.
  std::string expected[2];
  for (int objects : {0, 1}) {
    JobSpec spec;
    spec.input = in.c_str();
    spec.output = out.c_str();
    spec.options.objects = objects == 1;
    ASSERT_EQ(RunJob(spec, JobEvents()).failed, JobFailure::None);
    expected[objects] = ReadAll(d / "out.obj");
  }
  long long failed = 0;
  for (long long nth = 1;; ++nth) {
    SCOPED_TRACE("failing allocation " + std::to_string(nth));
    WriteAll(d / "out.obj", "the earlier output");
    JobSpec spec;
    spec.output = out.c_str();
    spec.options.objects = nth % 2 == 0;
    // Every other pair of runs has the input pushed in, as the web page does; then the listing's
    // watch is there too, so that its tables run out of room as well.
    const Way way = nth % 4 < 2 ? Way::Read : Way::Pushed;
    Listing listing;
    const GroupLineWatch watch = ListingWatch(&listing);
    if (way == Way::Pushed) spec.options.watch = &watch;
    FailNthAllocation(nth);
    const JobResult r = RunWay(way, spec, JobEvents(), in, input);
    const bool reached = AllocationFailureReached();
    EXPECT_EQ(List(d.path), (Names{"fig.obj", "out.obj"})) << "no temporary file is left";
    if (r.failed == JobFailure::None) {
      // A failed allocation the filter can do without (a larger figure table) costs nothing.
      const std::string got = ReadAll(d / "out.obj");
      EXPECT_TRUE(got == expected[spec.options.objects ? 1 : 0])
          << got.size() << " bytes, not " << expected[spec.options.objects ? 1 : 0].size();
      if (!reached) break;
      continue;
    }
    ++failed;
    // Where the heap fails inside the safe output's commit, the output is what failed, for
    // want of memory.
    EXPECT_TRUE(r.failed == JobFailure::Memory ||
                (r.failed == JobFailure::Output && r.why == std::strerror(ENOMEM)))
        << static_cast<int>(r.failed) << " " << r.why;
    EXPECT_EQ(ReadAll(d / "out.obj"), "the earlier output");
  }
  EXPECT_GT(failed, 5);
}

}  // namespace

// The look a front end takes at its input before it asks anything: a readable file opens; a
// missing file and a folder do not, each with the system's reason.
TEST(job_test, input_opens_only_for_a_readable_file) {
  TempFolder d;
  WriteAll(d / "fig.obj", "g hip:1\r\n");
  struct {
    std::string path;
    bool opens;
  } const kCases[] = {
      {d / "fig.obj", true},
      {d / "missing.obj", false},
      {d.path, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    std::string why;
    EXPECT_EQ(InputOpens(c.path.c_str(), &why), c.opens);
    EXPECT_EQ(why.empty(), c.opens) << why;
  }
  EXPECT_EQ(ReadAll(d / "fig.obj"), "g hip:1\r\n") << "only looked at";
}
