// The POSIX safe output on its own, on every path it can take: with a nameless new file and with
// a named one, with and without a rename that refuses to replace. Each case checks the target and
// everything else left in the folder.
#include "platform/safe_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "temp_folder.h"

namespace {

using std::string;
using Names = std::vector<string>;

struct Features {
  const char* label;
  bool unnamedOff;
  bool exclusiveRenameOff;
};

// The file systems the output meets: a local Linux one, one without nameless files (NFS, FAT),
// and one without either (an older NFS).
const Features kFileSystems[] = {{"every feature", false, false},
                                 {"no nameless files", true, false},
                                 {"no nameless files, no exclusive rename", true, true},
                                 {"no exclusive rename", false, true}};

// Switches the features off for one case and back on afterwards, however it ends.
struct FileSystemLike {
  explicit FileSystemLike(const Features& f) {
    FileFeatureOff(FileFeature::UnnamedFiles, f.unnamedOff);
    FileFeatureOff(FileFeature::ExclusiveRename, f.exclusiveRenameOff);
  }
  ~FileSystemLike() {
    FileFeatureOff(FileFeature::UnnamedFiles, false);
    FileFeatureOff(FileFeature::ExclusiveRename, false);
  }
};

SafeOutput* Begin(const string& target, Existing existing, const string& bytes) {
  SafeOutput* o = SafeOutputOpen(target.c_str(), existing);
  if (o != nullptr) {
    EXPECT_TRUE(FileWrite(SafeOutputFile(o), bytes.data(), bytes.size()));
  }
  return o;
}

TEST(safe_output_test, writes_new_and_replaces_old_on_every_file_system) {
  for (const Features& f : kFileSystems) {
    SCOPED_TRACE(f.label);
    const FileSystemLike like(f);
    TempFolder d;
    SafeOutput* o = Begin(d / "new.obj", Existing::Keep, "new bytes");
    ASSERT_NE(o, nullptr) << FileError();
    EXPECT_TRUE(SafeOutputCommit(o)) << FileError();
    EXPECT_EQ(ReadAll(d / "new.obj"), "new bytes");

    WriteAll(d / "old.obj", "old bytes");
    chmod((d / "old.obj").c_str(), 0640);
    o = Begin(d / "old.obj", Existing::Replace, "replacing bytes");
    ASSERT_NE(o, nullptr) << FileError();
    EXPECT_EQ(ReadAll(d / "old.obj"), "old bytes") << "the target stays until the commit";
    // A new file that has a name is for nobody else's eyes until it is complete.
    for (const string& name : List(d.path)) {
      if (name == "new.obj" || name == "old.obj") continue;
      struct stat temp;
      ASSERT_EQ(stat((d / name).c_str(), &temp), 0);
      EXPECT_EQ(temp.st_mode & 0777, 0600u) << name;
    }
    EXPECT_TRUE(SafeOutputCommit(o)) << FileError();
    EXPECT_EQ(ReadAll(d / "old.obj"), "replacing bytes");
    struct stat st;
    ASSERT_EQ(stat((d / "old.obj").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";

    for (Existing e : {Existing::Keep, Existing::Replace}) {
      o = Begin(d / "aborted.obj", e, "never seen");
      ASSERT_NE(o, nullptr);
      SafeOutputAbort(o);
    }
    EXPECT_EQ(List(d.path), (Names{"new.obj", "old.obj"})) << "nothing else is left";
  }
}

TEST(safe_output_test, an_existing_target_is_kept_when_asked) {
  for (const Features& f : kFileSystems) {
    SCOPED_TRACE(f.label);
    const FileSystemLike like(f);
    TempFolder d;
    WriteAll(d / "there.obj", "precious");
    EXPECT_EQ(SafeOutputOpen((d / "there.obj").c_str(), Existing::Keep), nullptr);
    EXPECT_TRUE(SafeOutputFoundExisting());

    // A file that appears while the output is written is kept too: the commit refuses in the
    // same step that would have put the new file in place.
    SafeOutput* o = Begin(d / "late.obj", Existing::Keep, "new bytes");
    ASSERT_NE(o, nullptr) << FileError();
    EXPECT_FALSE(SafeOutputFoundExisting());
    WriteAll(d / "late.obj", "appeared meanwhile");
    EXPECT_FALSE(SafeOutputCommit(o));
    EXPECT_TRUE(SafeOutputFoundExisting());
    EXPECT_EQ(ReadAll(d / "late.obj"), "appeared meanwhile");
    EXPECT_EQ(ReadAll(d / "there.obj"), "precious");
    EXPECT_EQ(List(d.path), (Names{"late.obj", "there.obj"})) << "no temporary file is left";

    // Other failures are not taken for an existing file.
    EXPECT_EQ(SafeOutputOpen((d / "no folder/x.obj").c_str(), Existing::Keep), nullptr);
    EXPECT_FALSE(SafeOutputFoundExisting());
  }
}

TEST(safe_output_test, names_up_to_the_file_system_limit_are_written) {
  for (const Features& f : kFileSystems) {
    SCOPED_TRACE(f.label);
    const FileSystemLike like(f);
    TempFolder d;
    for (size_t length : {241, 248, 249, 254, 255}) {
      SCOPED_TRACE(length);
      const string target = d / string(length, 'n');
      for (Existing e : {Existing::Keep, Existing::Replace}) {
        SafeOutput* o = Begin(target, e, e == Existing::Keep ? "first" : "second");
        ASSERT_NE(o, nullptr) << FileError();
        EXPECT_TRUE(SafeOutputCommit(o)) << FileError();
      }
      EXPECT_EQ(ReadAll(target), "second");
      EXPECT_EQ(List(d.path), Names{string(length, 'n')});
      unlink(target.c_str());
    }
  }
}

// A child process writes an output and waits to be interrupted; what it leaves in the folder is
// what an interrupted figmerg-cli leaves.
struct Interrupted {
  int status;
  Names whileWriting;  // the folder as it was while the child wrote
  Names after;
};

Interrupted InterruptWhileWriting(const TempFolder& d, const Features& f, int sig) {
  int ready[2];
  EXPECT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const FileSystemLike like(f);
    SafeOutputCleanUpOnInterrupt();
    SafeOutput* o = Begin(d / "out.obj", Existing::Replace, string(1 << 20, 'x'));
    if (o == nullptr || write(ready[1], "r", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  EXPECT_EQ(read(ready[0], &c, 1), 1) << "the child could not start its output";
  close(ready[0]);
  Interrupted r;
  r.whileWriting = List(d.path);
  kill(child, sig);
  waitpid(child, &r.status, 0);
  r.after = List(d.path);
  return r;
}

TEST(safe_output_test, an_interruption_leaves_the_target_alone) {
  struct Row {
    int sig;
    const Features& fileSystem;
    bool tempSeen;  // the new file has a name while it is written
  };
  const Row kRows[] = {{SIGTERM, kFileSystems[0], false}, {SIGINT, kFileSystems[0], false},
                       {SIGKILL, kFileSystems[0], false}, {SIGTERM, kFileSystems[1], true},
                       {SIGINT, kFileSystems[1], true},   {SIGHUP, kFileSystems[1], true}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(string(strsignal(r.sig)) + ", " + r.fileSystem.label);
    TempFolder d;
    WriteAll(d / "out.obj", "precious");
    const Interrupted i = InterruptWhileWriting(d, r.fileSystem, r.sig);
    EXPECT_EQ(i.whileWriting.size(), r.tempSeen ? 2u : 1u);
    EXPECT_TRUE(WIFSIGNALED(i.status) && WTERMSIG(i.status) == r.sig)
        << "ended as the signal ends a process, status " << i.status;
    EXPECT_EQ(i.after, Names{"out.obj"});
    EXPECT_EQ(ReadAll(d / "out.obj"), "precious");
  }
}

}  // namespace
