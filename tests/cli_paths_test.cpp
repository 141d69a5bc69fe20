// figmerg-cli's outputs where the path is the question: through symbolic links (another user's in
// a shared folder, a dangling one shared by two outputs), beside a file in a system folder, and
// into a folder the user may not write to. Each checks what was said and the files left behind.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_run.h"
#include "temp_folder.h"

namespace {

using std::string;
using Names = std::vector<string>;

const string kExport = "v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\ng Box_1:2\r\nf 1 2 3\r\n";
const string kAll = "v 1 2 3\r\ng Figure_1\r\n\r\nf 1 2 3\r\ng Figure_2\r\n\r\nf 1 2 3\r\n";
const string kReport = " (2 groups rewritten, 2 figures)\n";

// The user nobody, for the cases where a second user is needed.
struct Nobody {
  uid_t uid = 0;
  gid_t gid = 0;
  bool known = false;
  Nobody() {
    if (const passwd* pw = getpwnam("nobody")) {
      uid = pw->pw_uid;
      gid = pw->pw_gid;
      known = uid != 0 && gid != 0;
    }
  }
};

// Runs the tool as nobody in folder with args, as nobody's own shell would start it.
Ran RunCliAsNobody(const string& folder, const std::vector<string>& args) {
  const Nobody nobody;
  const string out = folder + ".out";
  const string err = folder + ".err";
  const pid_t child = fork();
  if (child == 0) {
    // The files for what it says are root's, opened before the change of user.
    if (freopen("/dev/null", "r", stdin) == nullptr ||
        freopen(out.c_str(), "w", stdout) == nullptr ||
        freopen(err.c_str(), "w", stderr) == nullptr || setgroups(0, nullptr) != 0 ||
        setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0 || chdir(folder.c_str()) != 0) {
      _exit(125);
    }
    std::vector<char*> argv{const_cast<char*>("figmerg-cli")};
    for (const string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    ExecCli(argv);
    _exit(126);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

// The report names the file the bytes went to when the output's name is a link.
TEST(cli_paths_test, an_output_through_a_link_is_reported_with_its_file) {
  struct {
    const char* args;
    int exit;
    string out;
    string err;
  } const kRuns[] = {
      {"--force -o link.obj fig.obj", 0,
       "I have created this .OBJ mesh file: real/target.obj, through the link link.obj" + kReport,
       ""},
      {"--force -o link.obj plain.obj", 1, "",
       "this file weren't exported by Poser, or it ain't a mesh file: plain.obj (copied to "
       "real/target.obj, through the link link.obj)\n"},
      {"--force -o real/target.obj fig.obj", 0,
       "I have created this .OBJ mesh file: real/target.obj" + kReport, ""},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.args);
    TempFolder d;
    WriteAll(d / "fig.obj", kExport);
    WriteAll(d / "plain.obj", "v 1 2 3\nf 1 2 3\n");
    ASSERT_EQ(mkdir((d / "real").c_str(), 0755), 0);
    WriteAll(d / "real/target.obj", "old");
    ASSERT_EQ(symlink("real/target.obj", (d / "link.obj").c_str()), 0);
    const Ran r = RunCli(d, run.args);
    EXPECT_EQ(r.exit, run.exit);
    EXPECT_EQ(r.out, run.out);
    EXPECT_EQ(r.err, run.err);
    EXPECT_NE(ReadAll(d / "real/target.obj"), "old");
  }
}

// In a sticky, world-writable folder (/tmp, a shared project folder) another user's link at the
// name the tool makes up is not followed, whatever fs.protected_symlinks says: it could send
// the user's bytes into any file the user may write.
TEST(cli_paths_test, another_users_link_in_a_shared_folder_is_refused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link that belongs to someone else";
  const Nobody nobody;
  if (!nobody.known) GTEST_SKIP() << "this system has no user nobody";
  for (const bool dangling : {false, true}) {
    for (const char* force : {"--force ", ""}) {
      SCOPED_TRACE(string(force) + (dangling ? "a dangling link" : "a link to the user's file"));
      TempFolder d;
      const string shared = d / "shared";
      ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
      ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
      WriteAll(shared + "/scene.obj", kExport);
      const string victim = d / "bashrc";
      if (!dangling) WriteAll(victim, "the user's own");
      ASSERT_EQ(symlink(victim.c_str(), (shared + "/scenecons.obj").c_str()), 0);
      ASSERT_EQ(lchown((shared + "/scenecons.obj").c_str(), nobody.uid, nobody.gid), 0);
      const Ran r = RunCli(d, string(force) + "shared/scene.obj");
      EXPECT_EQ(r.exit, 3);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                "figmerg-cli: can't write shared/scenecons.obj: it is a link that another user "
                "made in a shared folder: I don't follow those\n");
      EXPECT_EQ(Exists(victim), !dangling);
      if (!dangling) {
        EXPECT_EQ(ReadAll(victim), "the user's own");
      }
      EXPECT_EQ(List(shared), (Names{"scene.obj", "scenecons.obj"}));
    }
  }
}

// Two outputs that are one file through a link not yet made: the second is refused as taken by
// the first, with --force or without, and the first output stays.
TEST(cli_paths_test, outputs_that_are_one_file_through_a_dangling_link) {
  for (const char* force : {"--force ", ""}) {
    SCOPED_TRACE(force);
    TempFolder d;
    WriteAll(d / "a.obj", kExport);
    WriteAll(d / "b.obj", "v 1 2 3\r\ng Box_1:1\r\nf 1 2 3\r\n");
    ASSERT_EQ(symlink("bcons.obj", (d / "acons.obj").c_str()), 0);
    const Ran r = RunCli(d, string(force) + "a.obj b.obj");
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "I have created this .OBJ mesh file: bcons.obj, through the link acons.obj" +
                         kReport);
    EXPECT_EQ(r.err,
              "figmerg-cli: b.obj: refused: its output bcons.obj is a.obj's output already\n");
    EXPECT_EQ(ReadAll(d / "bcons.obj"), kAll);
    EXPECT_EQ(List(d.path), (Names{"a.obj", "acons.obj", "b.obj", "bcons.obj"}));
  }
}

// A regular file under /dev (shared memory) is a file: its output goes beside it.
TEST(cli_paths_test, a_file_in_shared_memory_gets_its_output_beside_it) {
  struct stat shm;
  if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "this system has no /dev/shm to write to";
  }
  TempFolder d;
  const string folder = "/dev/shm/figmerg-cli-test-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  WriteAll(folder + "/fig.obj", kExport);
  const Ran r = RunCli(d, folder + "/fig.obj");
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "I have created this .OBJ mesh file: " + folder + "/figcons.obj" + kReport);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadAll(folder + "/figcons.obj"), kAll);
  unlink((folder + "/fig.obj").c_str());
  unlink((folder + "/figcons.obj").c_str());
  rmdir(folder.c_str());
}

// The user's own writable file in a folder they may not write to: the folder is the cause, and
// the message says so.
TEST(cli_paths_test, a_folder_that_cannot_be_written_is_named_as_the_cause) {
  if (geteuid() != 0) GTEST_SKIP() << "root writes to every folder: the case needs another user";
  const Nobody nobody;
  if (!nobody.known) GTEST_SKIP() << "this system has no user nobody";
  struct {
    const char* output;
    string err;
  } const kRuns[] = {
      {"locked/t.obj",
       "figmerg-cli: can't write locked/t.obj: its folder is not writable (Permission denied)\n"},
      {"link.obj",
       "figmerg-cli: can't write link.obj: the folder of the file it links to is not writable "
       "(Permission denied)\n"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.output);
    TempFolder d;
    ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
    const string work = d / "work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    WriteAll(work + "/fig.obj", kExport);
    ASSERT_EQ(mkdir((work + "/locked").c_str(), 0755), 0);
    WriteAll(work + "/locked/t.obj", "the user's own");
    ASSERT_EQ(symlink("locked/t.obj", (work + "/link.obj").c_str()), 0);
    for (const char* mine : {"", "/fig.obj", "/locked", "/locked/t.obj", "/link.obj"}) {
      ASSERT_EQ(lchown((work + mine).c_str(), nobody.uid, nobody.gid), 0);
    }
    ASSERT_EQ(chmod((work + "/locked").c_str(), 0555), 0);
    const Ran r = RunCliAsNobody(work, {"-f", "-o", run.output, "fig.obj"});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, run.err);
    EXPECT_EQ(ReadAll(work + "/locked/t.obj"), "the user's own");
    EXPECT_EQ(List(work + "/locked"), Names{"t.obj"});
  }
}

}  // namespace
