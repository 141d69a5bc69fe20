// figmerg-cli's jobs when the heap has no room for their buffers: a message naming the file, exit
// code 3, the earlier output untouched and nothing left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alloc_faults.h"
#include "cli/consolidate_path.h"
#include "cli/list_groups.h"
#include "temp_folder.h"

namespace {

// Larger than anything but the jobs' stream buffers.
constexpr size_t kBigAllocation = 128 * 1024;

TEST(out_of_memory_test, each_job_says_so_and_loses_nothing) {
  TempFolder d;
  WriteAll(d / "fig.obj", "g hip:1\r\nf 1 2 3\r\n");
  WriteAll(d / "out.obj", "the earlier output");
  CliOptions o;
  o.force = true;
  o.output = d / "out.obj";
  struct {
    const char* what;
    int (*run)(const std::string& in, const CliOptions& o);
    const char* verb;
  } const kJobs[] = {
      {"consolidation", ConsolidatePath, "consolidate"},
      {"listing", [](const std::string& in, const CliOptions&) { return ListGroups(in, nullptr); },
       "list"},
  };
  for (const auto& job : kJobs) {
    SCOPED_TRACE(job.what);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    FailAllocations(kBigAllocation, SIZE_MAX);
    const int exit = job.run(d / "fig.obj", o);
    FailAllocations(0, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit, 3);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "figmerg-cli: can't " + std::string(job.verb) + " " + (d / "fig.obj") +
                       ": out of memory\n");
    EXPECT_EQ(ReadAll(d / "out.obj"), "the earlier output");
    EXPECT_EQ(List(d.path), (std::vector<std::string>{"fig.obj", "out.obj"}));
  }
}

}  // namespace
