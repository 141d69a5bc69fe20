// The plan of a run of several inputs: which run, which are left out or refused and because of
// which other input, on a table of files, links and names that are one file; and the same plan
// as a pairwise comparison of every input with every other gives, on a long run.
#include "consolidate/batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/path_identity.h"
#include "temp_folder.h"

namespace {

using std::string;

const string kExport = "v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\n";

const char* StepName(BatchStep s) {
  switch (s) {
    case BatchStep::Run:
      return "Run";
    case BatchStep::LeftOut:
      return "LeftOut";
    case BatchStep::OutputTaken:
      return "OutputTaken";
    case BatchStep::SameInput:
      return "SameInput";
    case BatchStep::NotAFile:
      return "NotAFile";
  }
  return "?";
}

// The plan as every input compared with every other gives it: what PlanBatch must still say.
std::vector<BatchEntry> PairwisePlan(const std::vector<string>& inputs, const string& output) {
  std::vector<BatchEntry> plan;
  std::vector<PathIdentity> in;
  std::vector<PathIdentity> out;
  for (const string& input : inputs) {
    BatchEntry e;
    e.input = input;
    e.output = BatchOutput(input, output);
    plan.push_back(e);
    in.push_back(input == "-" ? PathIdentity() : IdentifyPath(input.c_str()));
    out.push_back(e.output == "-" ? PathIdentity() : IdentifyPath(e.output.c_str()));
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    for (size_t j = 0; j < plan.size() && plan[i].step == BatchStep::Run; ++j) {
      if (j != i && SamePath(in[i], out[j])) {
        plan[i].step = BatchStep::LeftOut;
        plan[i].other = j;
      }
    }
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].step != BatchStep::Run) continue;
    const bool stream = in[i].exists && ((!in[i].regular && !in[i].folder) || in[i].device);
    if (output.empty() && plan[i].input != "-" && stream) {
      plan[i].step = BatchStep::NotAFile;
      continue;
    }
    for (size_t k = 0; k < i; ++k) {
      if (plan[k].step != BatchStep::Run) continue;
      const bool sameInput = SamePath(in[i], in[k]);
      if (sameInput || SamePath(out[i], out[k])) {
        plan[i].step = sameInput ? BatchStep::SameInput : BatchStep::OutputTaken;
        plan[i].other = k;
        break;
      }
    }
  }
  return plan;
}

void ExpectSamePlan(const std::vector<BatchEntry>& got, const std::vector<BatchEntry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].input);
    EXPECT_EQ(got[i].output, want[i].output);
    EXPECT_STREQ(StepName(got[i].step), StepName(want[i].step));
    if (want[i].step != BatchStep::Run && want[i].step != BatchStep::NotAFile) {
      EXPECT_EQ(got[i].other, want[i].other);
    }
  }
}

// A folder of exports, an earlier output, a hard link, symbolic links (one dangling) and a name
// no file has yet.
struct Fixture {
  TempFolder d;
  Fixture() {
    for (const char* name : {"fig.obj", "other.obj", "a.obj", "b.obj", "c.obj"}) {
      WriteAll(d / name, kExport);
    }
    WriteAll(d / "figcons.obj", "an earlier output");
    EXPECT_EQ(link((d / "fig.obj").c_str(), (d / "hard.obj").c_str()), 0);
    EXPECT_EQ(symlink("fig.obj", (d / "alias.obj").c_str()), 0);
    // a.obj's output leads to b.obj's, which no file has yet; c.obj's to a folder's file.
    EXPECT_EQ(symlink("bcons.obj", (d / "acons.obj").c_str()), 0);
    EXPECT_EQ(mkdir((d / "sub").c_str(), 0700), 0);
    EXPECT_EQ(symlink("sub/x.obj", (d / "ccons.obj").c_str()), 0);
  }
};

TEST(batch_test, a_mixed_run_is_planned_input_by_input) {
  Fixture f;
  const TempFolder& d = f.d;
  struct Row {
    string input;
    BatchStep step;
    size_t other;
  };
  const Row kRows[] = {
      {d / "fig.obj", BatchStep::Run, 0},
      {d / "figcons.obj", BatchStep::LeftOut, 0},  // fig.obj's output
      {d / "./fig.obj", BatchStep::SameInput, 0},
      {d / "hard.obj", BatchStep::SameInput, 0},
      {d / "alias.obj", BatchStep::SameInput, 0},
      {d / "other.obj", BatchStep::Run, 0},
      {"-", BatchStep::Run, 0},
      {"-", BatchStep::Run, 0},  // standard input and output are no files to compare
      {d / "a.obj", BatchStep::Run, 0},
      // Its output is a.obj's through the dangling link acons.obj.
      {d / "b.obj", BatchStep::OutputTaken, 8},
      {d / "missing.obj", BatchStep::Run, 0},
      {d / "missing.obj", BatchStep::SameInput, 10},
      {"/dev/null", BatchStep::NotAFile, 0},
      {d / "sub/x.obj", BatchStep::LeftOut, 14},  // c.obj's output, through a link, not yet made
      {d / "c.obj", BatchStep::Run, 0},
      {d / "fig.obj", BatchStep::SameInput, 0},
  };
  std::vector<string> inputs;
  for (const Row& r : kRows) inputs.push_back(r.input);
  const std::vector<BatchEntry> plan = PlanBatch(inputs, "");
  ASSERT_EQ(plan.size(), inputs.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(std::to_string(i) + ": " + kRows[i].input);
    EXPECT_EQ(plan[i].input, kRows[i].input);
    EXPECT_STREQ(StepName(plan[i].step), StepName(kRows[i].step));
    if (kRows[i].step != BatchStep::Run && kRows[i].step != BatchStep::NotAFile) {
      EXPECT_EQ(plan[i].other, kRows[i].other);
    }
  }
  ExpectSamePlan(plan, PairwisePlan(inputs, ""));
}

// A file is judged by what it is, not by its folder's name; a name that stands for an open
// descriptor stays one, even when the descriptor is open on a regular file.
TEST(batch_test, files_in_system_folders_and_descriptors) {
  TempFolder d;
  WriteAll(d / "fig.obj", kExport);
  const int fd = open((d / "fig.obj").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Row {
    string input;
    BatchStep step;
  };
  std::vector<Row> rows = {
      {"/dev/fd/" + std::to_string(fd), BatchStep::NotAFile},
      {"/proc/self/fd/" + std::to_string(fd), BatchStep::NotAFile},
      {"/dev/null", BatchStep::NotAFile},
  };
  // /dev/shm is a folder of shared memory where there is one: its files are files.
  struct stat shm;
  string shmFolder;
  if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0) {
    shmFolder = "/dev/shm/figmerg-batch-test-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(shmFolder.c_str(), 0700), 0);
    WriteAll(shmFolder + "/fig.obj", kExport);
    rows.push_back({shmFolder + "/fig.obj", BatchStep::Run});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    const std::vector<BatchEntry> plan = PlanBatch({r.input}, "");
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_STREQ(StepName(plan[0].step), StepName(r.step));
  }
  close(fd);
  if (!shmFolder.empty()) {
    unlink((shmFolder + "/fig.obj").c_str());
    rmdir(shmFolder.c_str());
  }
}

// A run as long as a folder's worth of names, many of them one file, is planned as the pairwise
// comparison plans it.
TEST(batch_test, a_long_run_is_planned_as_every_pair_compared) {
  Fixture f;
  const std::vector<string> names = {"fig.obj",   "figcons.obj", "./fig.obj",   "hard.obj",
                                     "alias.obj", "other.obj",   "a.obj",       "b.obj",
                                     "c.obj",     "sub/x.obj",   "missing.obj", "othercons.obj",
                                     "-",         "acons.obj",   "bcons.obj",   "sub/../fig.obj"};
  std::mt19937 random(7);
  std::vector<string> inputs;
  for (int i = 0; i < 2000; ++i) {
    const string& name = names[random() % names.size()];
    inputs.push_back(name == "-" ? name : f.d / name);
  }
  ExpectSamePlan(PlanBatch(inputs, ""), PairwisePlan(inputs, ""));
  ExpectSamePlan(PlanBatch({f.d / "fig.obj", f.d / "fig.obj"}, f.d / "out.obj"),
                 PairwisePlan({f.d / "fig.obj", f.d / "fig.obj"}, f.d / "out.obj"));
}

}  // namespace
