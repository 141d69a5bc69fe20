// Every file operation of a run made to fail in turn, from the first to the last: each run ends
// either with the complete output in place, or with exit code 3, a message, the earlier output
// (or no output) as it was and no temporary file left. The sweep runs once for each way the
// output can be put in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/consolidate_path.h"
#include "platform/file_faults.h"
#include "temp_folder.h"

namespace {

using Names = std::vector<std::string>;

// With object lines too: then whole group lines go to scratch files, and two long object names
// are compared through them.
class fault_sweep_test : public testing::TestWithParam<bool> {};

TEST_P(fault_sweep_test, every_failing_operation_is_reported_and_loses_nothing) {
  std::string input;
  // Several reads and writes, and a part name long enough to go to a scratch file.
  while (input.size() < 700 * 1024) input += "v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\n";
  input += "g " + std::string(100 * 1024, 'n') + "\r\n";
  input += "g hip:" + std::string(100 * 1024, 'n') + "\r\ng chest:" + std::string(100 * 1024, 'n');

  struct Way {
    const char* label;
    bool force;  // replacing an earlier output; else writing a new one
    bool unnamedOff;
    bool exclusiveRenameOff;
  };
  const Way kWays[] = {{"replacing, nameless new file", true, false, false},
                       {"replacing, named new file", true, true, false},
                       {"new output, nameless new file", false, false, false},
                       {"new output, named new file", false, true, false},
                       {"new output, named new file, linked", false, true, true}};
  for (const Way& w : kWays) {
    SCOPED_TRACE(w.label);
    TempFolder d;
    WriteAll(d / "fig.obj", input);
    const Names before = w.force ? Names{"fig.obj", "out.obj"} : Names{"fig.obj"};
    const auto reset = [&] {
      if (w.force) {
        WriteAll(d / "out.obj", "the earlier output");
      } else {
        unlink((d / "out.obj").c_str());
      }
    };
    CliOptions o;
    o.force = w.force;
    o.output = d / "out.obj";
    o.objects = GetParam();

    const std::string expected = [&] {
      TempFolder clean;
      CliOptions once = o;
      once.output = clean / "out.obj";
      testing::internal::CaptureStdout();
      EXPECT_EQ(ConsolidatePath(d / "fig.obj", once), 0);
      testing::internal::GetCapturedStdout();
      return ReadAll(clean / "out.obj");
    }();

    FileFeatureOff(FileFeature::UnnamedFiles, w.unnamedOff);
    FileFeatureOff(FileFeature::ExclusiveRename, w.exclusiveRenameOff);
    long long failed = 0;
    for (long long nth = 1;; ++nth) {
      SCOPED_TRACE("failing operation " + std::to_string(nth));
      reset();
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      FileFailNth(nth);
      const int exit = ConsolidatePath(d / "fig.obj", o);
      const bool reached = FileOperationCount() >= nth;
      FileFailNth(0);
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      if (exit == 0) {
        // Only an operation whose failure loses nothing may pass: the scratch file's close.
        EXPECT_EQ(List(d.path), (Names{"fig.obj", "out.obj"}));
        EXPECT_TRUE(ReadAll(d / "out.obj") == expected) << "a run reported as done is complete";
        if (!reached) break;
        continue;
      }
      ++failed;
      EXPECT_EQ(exit, 3);
      EXPECT_EQ(out, "");
      EXPECT_EQ(err.rfind("figmerg-cli: can't ", 0), 0u) << err;
      EXPECT_EQ(List(d.path), before) << "no temporary file is left";
      if (w.force) {
        EXPECT_EQ(ReadAll(d / "out.obj"), "the earlier output");
      }
    }
    FileFeatureOff(FileFeature::UnnamedFiles, false);
    FileFeatureOff(FileFeature::ExclusiveRename, false);
    EXPECT_GT(failed, 8) << "the sweep reached the reads, writes, scratch file, sync and rename";
  }
}

INSTANTIATE_TEST_SUITE_P(objects, fault_sweep_test, testing::Bool());

}  // namespace
