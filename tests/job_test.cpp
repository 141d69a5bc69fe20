// The one job on its own, as every front end runs it: a stop asked for between chunks, and the
// heap failing at each of the job's allocations in turn, however small. Each ends with the
// complete output in place, or with the old one as it was and nothing else left behind.
#include "consolidate/job.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_faults.h"
#include "temp_folder.h"

namespace {

using Names = std::vector<std::string>;

std::string Export() {
  std::string input;
  while (input.size() < 600 * 1024) input += "v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\ng Box_1:2\r\n";
  return input;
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
  for (int chunks : {0, 1, 2}) {
    SCOPED_TRACE(chunks);
    TempFolder d;
    WriteAll(d / "fig.obj", Export());
    WriteAll(d / "out.obj", "the earlier output");
    const std::string in = d / "fig.obj";
    const std::string out = d / "out.obj";
    JobSpec spec;
    spec.input = in.c_str();
    spec.output = out.c_str();
    StopAfter stop{chunks};
    JobEvents events;
    events.ctx = &stop;
    events.stop = Stop;
    const JobResult r = RunJob(spec, events);
    EXPECT_EQ(r.failed, JobFailure::Stopped);
    EXPECT_EQ(ReadAll(d / "out.obj"), "the earlier output");
    EXPECT_EQ(List(d.path), (Names{"fig.obj", "out.obj"}));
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
    spec.input = in.c_str();
    spec.output = out.c_str();
    spec.options.objects = nth % 2 == 0;
    FailNthAllocation(nth);
    const JobResult r = RunJob(spec, JobEvents());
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
