// The POSIX safe output on its own, on every path it can take: with a nameless new file and with
// a named one, with and without a rename that refuses to replace. Each case checks the target and
// everything else left in the folder.
#include "platform/safe_output.h"

#include <errno.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/xattr.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "cli_command.h"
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
    OutputFailure failure = OutputFailure::None;
    EXPECT_EQ(SafeOutputOpen((d / "there.obj").c_str(), Existing::Keep, &failure), nullptr);
    EXPECT_EQ(failure, OutputFailure::Exists);

    // A file that appears while the output is written is kept too: the commit refuses in the
    // same step that would have put the new file in place.
    SafeOutput* o = SafeOutputOpen((d / "late.obj").c_str(), Existing::Keep, &failure);
    ASSERT_NE(o, nullptr) << FileError();
    EXPECT_EQ(failure, OutputFailure::None);
    WriteAll(d / "late.obj", "appeared meanwhile");
    EXPECT_FALSE(SafeOutputCommit(o, &failure));
    EXPECT_EQ(failure, OutputFailure::Exists);
    EXPECT_EQ(ReadAll(d / "late.obj"), "appeared meanwhile");
    EXPECT_EQ(ReadAll(d / "there.obj"), "precious");
    EXPECT_EQ(List(d.path), (Names{"late.obj", "there.obj"})) << "no temporary file is left";

    // Other failures are not taken for an existing file.
    EXPECT_EQ(SafeOutputOpen((d / "no folder/x.obj").c_str(), Existing::Keep, &failure), nullptr);
    EXPECT_EQ(failure, OutputFailure::Other);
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

// The user a replaced file is given to in the cases below, and that user's group.
struct Someone {
  uid_t uid = 0;
  gid_t gid = 0;
  bool known = false;
};

Someone Nobody() {
  Someone s;
  if (const passwd* pw = getpwnam("nobody")) {
    s.uid = pw->pw_uid;
    s.gid = pw->pw_gid;
    s.known = s.uid != 0 && s.gid != 0;
  }
  return s;
}

// Replaces target through the safe output, as every front end does.
bool Replace(const string& target, const string& bytes) {
  SafeOutput* o = Begin(target, Existing::Replace, bytes);
  return o != nullptr && SafeOutputCommit(o);
}

struct StatOf {
  explicit StatOf(const string& path) { ok = stat(path.c_str(), &st) == 0; }
  struct stat st = {};
  bool ok = false;
};

// One thing a replaced file keeps: prepare gives the old file that thing (or says why this
// machine cannot), check looks for it on the file that replaced it.
struct Kept {
  const char* label;
  bool needsRoot;
  string (*prepare)(const string& path);  // empty when ready, else why the case cannot run here
  void (*check)(const string& path);
};

// A row's name in gtest's messages.
void PrintTo(const Kept& k, std::ostream* os) {
  *os << k.label;
}

string GiveToNobody(const string& path) {
  const Someone nobody = Nobody();
  if (!nobody.known) return "this system has no user nobody";
  // The mode after the owner, since a change of owner clears the set-user-ID bit.
  if (chown(path.c_str(), nobody.uid, nobody.gid) != 0 || chmod(path.c_str(), 04750) != 0) {
    return string("can't give the file away: ") + std::strerror(errno);
  }
  return "";
}

void OwnedByNobody(const string& path) {
  const Someone nobody = Nobody();
  const StatOf now(path);
  ASSERT_TRUE(now.ok);
  EXPECT_EQ(now.st.st_uid, nobody.uid);
  EXPECT_EQ(now.st.st_gid, nobody.gid);
  EXPECT_EQ(now.st.st_mode & 07777, 04750u) << "the set-user-ID bit stays with its owner";
}

#if defined(__linux__)

string NoExtendedAttributes(int err) {
  return string("the temporary folder's file system takes no such attribute: ") +
         std::strerror(err);
}

// Two user attributes, one of them empty, which is still an attribute.
const char kNote[] = "user.figmerg.note";
const char kEmpty[] = "user.figmerg.empty";

string GiveUserAttributes(const string& path) {
  if (setxattr(path.c_str(), kNote, "kept", 4, 0) != 0 ||
      setxattr(path.c_str(), kEmpty, "", 0, 0) != 0) {
    return NoExtendedAttributes(errno);
  }
  return "";
}

string Attribute(const string& path, const char* name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? string("missing: ") + std::strerror(errno) : string(value, n);
}

void HasUserAttributes(const string& path) {
  EXPECT_EQ(Attribute(path, kNote), "kept");
  EXPECT_EQ(Attribute(path, kEmpty), "");
}

// An access ACL as the kernel keeps it in system.posix_acl_access: a version, then entries of a
// tag, permissions and an id, little-endian, in the order of their tags.
void PutAclEntry(string* acl, uint16_t tag, uint16_t perm, uint32_t id) {
  const uint8_t bytes[] = {static_cast<uint8_t>(tag),      static_cast<uint8_t>(tag >> 8),
                           static_cast<uint8_t>(perm),     static_cast<uint8_t>(perm >> 8),
                           static_cast<uint8_t>(id),       static_cast<uint8_t>(id >> 8),
                           static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24)};
  acl->append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The owner reads and writes, so does nobody, the group only reads, others nothing: the mode
// shows the mask as the group's bits (rw), so that without the ACL the group could write.
string NobodyWritesAcl() {
  constexpr uint32_t kNoId = 0xffffffffu;
  string acl("\x02\x00\x00\x00", 4);
  PutAclEntry(&acl, 0x01, 6, kNoId);         // the owner
  PutAclEntry(&acl, 0x02, 6, Nobody().uid);  // nobody
  PutAclEntry(&acl, 0x04, 4, kNoId);         // the group
  PutAclEntry(&acl, 0x10, 6, kNoId);         // the mask
  PutAclEntry(&acl, 0x20, 0, kNoId);         // others
  return acl;
}

const char kAccessAcl[] = "system.posix_acl_access";

string GiveAcl(const string& path) {
  if (!Nobody().known) return "this system has no user nobody";
  const string acl = NobodyWritesAcl();
  if (setxattr(path.c_str(), kAccessAcl, acl.data(), acl.size(), 0) != 0) {
    return NoExtendedAttributes(errno);
  }
  return "";
}

void HasAcl(const string& path) {
  EXPECT_EQ(Attribute(path, kAccessAcl), NobodyWritesAcl());
  const StatOf now(path);
  EXPECT_EQ(now.st.st_mode & 07777, 0660u);
}

#endif

const Kept kKept[] = {
    {"owner, group and set-user-ID", true, GiveToNobody, OwnedByNobody},
#if defined(__linux__)
    {"user extended attributes", false, GiveUserAttributes, HasUserAttributes},
    {"ACL", false, GiveAcl, HasAcl},
#endif
};

class safe_output_kept_test : public testing::TestWithParam<Kept> {};

TEST_P(safe_output_kept_test, a_replaced_file_keeps_it_on_every_file_system) {
  const Kept& k = GetParam();
  if (k.needsRoot && geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  for (const Features& f : kFileSystems) {
    SCOPED_TRACE(f.label);
    const FileSystemLike like(f);
    TempFolder d;
    WriteAll(d / "out.obj", "old bytes");
    const string why = k.prepare(d / "out.obj");
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(Replace(d / "out.obj", "new bytes")) << FileError();
    EXPECT_EQ(ReadAll(d / "out.obj"), "new bytes");
    EXPECT_EQ(List(d.path), Names{"out.obj"});
    k.check(d / "out.obj");
  }
}

INSTANTIATE_TEST_SUITE_P(kinds, safe_output_kept_test, testing::ValuesIn(kKept),
                         [](const testing::TestParamInfo<Kept>& info) {
                           string name;
                           for (const char* c = info.param.label; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// What the file that replaces old, written by a process running as nobody, ends up with.
struct AsNobody {
  int exit = -1;  // 0: replaced; 2: the output failed; 3: the child could not become nobody
  struct stat st = {};
};

AsNobody ReplaceAsNobody(const TempFolder& d, const Features& f) {
  const Someone nobody = Nobody();
  const pid_t child = fork();
  if (child == 0) {
    const FileSystemLike like(f);
    if (setgroups(0, nullptr) != 0 || setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0) _exit(3);
#if defined(__linux__)
    // As a program that nobody starts: its /proc/self is its own (a change of user hands it to
    // root).
    prctl(PR_SET_DUMPABLE, 1);
#endif
    _exit(Replace(d / "out.obj", "new bytes") ? 0 : 2);
  }
  AsNobody r;
  int status = 0;
  waitpid(child, &status, 0);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  stat((d / "out.obj").c_str(), &r.st);
  return r;
}

TEST(safe_output_test, an_owner_or_group_not_kept_drops_the_set_id_bits) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make files for someone else to replace";
  const Someone nobody = Nobody();
  if (!nobody.known) GTEST_SKIP() << "this system has no user nobody";
  struct Row {
    const char* label;
    bool ownedByNobody;   // else root's
    bool groupOfNobody;   // else root's, which nobody is not in
    mode_t mode;          // the old file's, which nobody can write in every row
    mode_t expectedMode;  // the new file's, which nobody owns in every row
    gid_t expectedGid;
  };
  const Row kRows[] = {
      {"nobody's own file keeps it all", true, true, 04770, 04770, nobody.gid},
      {"someone else's file", false, false, 06777, 0777, nobody.gid},
      {"a group nobody is not in", true, false, 02770, 0770, nobody.gid},
  };
  for (const Row& r : kRows) {
    for (const Features& f : {kFileSystems[0], kFileSystems[1]}) {
      SCOPED_TRACE(string(r.label) + ", " + f.label);
      TempFolder d;
      ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
      WriteAll(d / "out.obj", "old bytes");
      ASSERT_EQ(chown((d / "out.obj").c_str(), r.ownedByNobody ? nobody.uid : 0,
                      r.groupOfNobody ? nobody.gid : 0),
                0);
      ASSERT_EQ(chmod((d / "out.obj").c_str(), r.mode), 0);
      const AsNobody n = ReplaceAsNobody(d, f);
      ASSERT_EQ(n.exit, 0);
      EXPECT_EQ(ReadAll(d / "out.obj"), "new bytes");
      EXPECT_EQ(List(d.path), Names{"out.obj"});
      EXPECT_EQ(n.st.st_uid, nobody.uid);
      EXPECT_EQ(n.st.st_gid, r.expectedGid);
      EXPECT_EQ(n.st.st_mode & 07777, r.expectedMode);
    }
  }
}

// figmerg-cli as root, forced over an earlier output that belongs to someone else.
TEST(safe_output_test, figmerg_cli_force_keeps_owner_and_mode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  TempFolder d;
  WriteAll(d / "fig.obj", "v 1 2 3\r\ng hip:1\r\nf 1 2 3\r\n");
  WriteAll(d / "t.obj", "the earlier output");
  const string why = GiveToNobody(d / "t.obj");
  if (!why.empty()) GTEST_SKIP() << why;
  const string command =
      "cd '" + d.path + "' && " + CliCommand() + " -f -o t.obj fig.obj < /dev/null > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_NE(ReadAll(d / "t.obj"), "the earlier output");
  OwnedByNobody(d / "t.obj");
}

// The folder a shared-folder case runs in: sticky or not, world-writable or not, and owned by
// root or nobody.
struct SharedFolder {
  const char* label;
  mode_t mode;
  bool ownedByNobody;
};

// Follows a symbolic link at the target only where the kernel's fs.protected_symlinks would, on
// or off: in a sticky, world-writable folder (/tmp) only the user's own links and the folder
// owner's, so that another user's link can't send the bytes into a file of their choosing.
TEST(safe_output_test, another_users_link_in_a_shared_folder_is_not_followed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link that belongs to someone else";
  const Someone nobody = Nobody();
  if (!nobody.known) GTEST_SKIP() << "this system has no user nobody";
  const char kRefused[] =
      "it is a link that another user made in a shared folder: I don't follow those";
  const char kRefusedFurther[] =
      "it leads through a link that another user made in a shared folder: I don't follow those";
  struct Row {
    SharedFolder folder;
    bool linkOfNobody;    // else root's, who runs the output
    bool dangling;        // the link names a file that does not exist yet
    bool throughOwnLink;  // the target is root's own link elsewhere, which leads to the link
    const char* refusal;  // FileError() when refused, else null
  };
  const SharedFolder kSticky = {"sticky, world-writable", 01777, false};
  const Row kRows[] = {
      {kSticky, true, false, false, kRefused},
      {kSticky, true, true, false, kRefused},
      {kSticky, true, false, true, kRefusedFurther},
      {kSticky, false, false, false, nullptr},
      {kSticky, false, true, false, nullptr},
      {{"sticky, world-writable, nobody's", 01777, true}, true, false, false, nullptr},
      {{"world-writable, not sticky", 0777, false}, true, false, false, nullptr},
      {{"sticky, not world-writable", 01775, false}, true, false, false, nullptr},
  };
  for (const Row& r : kRows) {
    for (Existing e : {Existing::Replace, Existing::Keep}) {
      SCOPED_TRACE(string(r.folder.label) + (r.linkOfNobody ? ", nobody's link" : ", own link") +
                   (r.dangling ? ", dangling" : "") +
                   (r.throughOwnLink ? ", through own link" : "") +
                   (e == Existing::Keep ? ", keep" : ", replace"));
      TempFolder d;
      const string shared = d / "shared";
      ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
      ASSERT_EQ(chown(shared.c_str(), r.folder.ownedByNobody ? nobody.uid : 0, 0), 0);
      ASSERT_EQ(chmod(shared.c_str(), r.folder.mode), 0);
      const string victim = d / "victim.obj";
      if (!r.dangling) WriteAll(victim, "the user's own");
      const string link = shared + "/scenecons.obj";
      ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
      if (r.linkOfNobody) {
        ASSERT_EQ(lchown(link.c_str(), nobody.uid, nobody.gid), 0);
      }
      string target = link;
      if (r.throughOwnLink) {
        target = d / "mine.obj";
        ASSERT_EQ(symlink(link.c_str(), target.c_str()), 0);
      }
      const bool replaces = !r.dangling && e == Existing::Keep;  // refused as existing anyway
      SafeOutput* o = Begin(target, e, "the mesh");
      if (r.refusal != nullptr) {
        EXPECT_EQ(o, nullptr);
        EXPECT_STREQ(FileError(), r.refusal);
        EXPECT_EQ(Exists(victim), !r.dangling) << "nothing is made";
        if (!r.dangling) {
          EXPECT_EQ(ReadAll(victim), "the user's own");
        }
      } else if (replaces) {
        EXPECT_EQ(o, nullptr);
        EXPECT_EQ(ReadAll(victim), "the user's own");
      } else {
        ASSERT_NE(o, nullptr) << FileError();
        EXPECT_TRUE(SafeOutputCommit(o)) << FileError();
        EXPECT_EQ(ReadAll(victim), "the mesh");
      }
      EXPECT_EQ(List(shared), Names{"scenecons.obj"});
    }
  }
}

#if defined(__linux__)

// A folder's default ACL, which every file made in it takes: nobody reads and writes.
string GiveDefaultAcl(const string& folder) {
  const string acl = NobodyWritesAcl();
  if (setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    return NoExtendedAttributes(errno);
  }
  return "";
}

// nobody only reads, as the owner set it on the file: not what the folder gives.
string NobodyReadsAcl() {
  constexpr uint32_t kNoId = 0xffffffffu;
  string acl("\x02\x00\x00\x00", 4);
  PutAclEntry(&acl, 0x01, 6, kNoId);
  PutAclEntry(&acl, 0x02, 4, Nobody().uid);
  PutAclEntry(&acl, 0x04, 4, kNoId);
  PutAclEntry(&acl, 0x10, 4, kNoId);
  PutAclEntry(&acl, 0x20, 0, kNoId);
  return acl;
}

// A replaced file has the old file's access ACL exactly, as cp onto it leaves it: none when it had
// none, whatever the folder's default ACL gives every new file there. A new file takes that
// default as any new file does.
TEST(safe_output_test, a_replaced_file_keeps_its_own_acl_not_the_folders) {
  if (!Nobody().known) GTEST_SKIP() << "this system has no user nobody";
  struct Row {
    const char* label;
    string oldAcl;  // empty: none
    mode_t mode;
  };
  const Row kRows[] = {{"no ACL", "", 0640}, {"an ACL of its own", NobodyReadsAcl(), 0640}};
  for (const Row& r : kRows) {
    for (const Features& f : kFileSystems) {
      SCOPED_TRACE(string(r.label) + ", " + f.label);
      const FileSystemLike like(f);
      TempFolder d;
      const string why = GiveDefaultAcl(d.path);
      if (!why.empty()) GTEST_SKIP() << why;
      WriteAll(d / "scene.obj", "old bytes");
      ASSERT_EQ(removexattr((d / "scene.obj").c_str(), kAccessAcl) == 0 || errno == ENODATA, true);
      if (!r.oldAcl.empty()) {
        ASSERT_EQ(
            setxattr((d / "scene.obj").c_str(), kAccessAcl, r.oldAcl.data(), r.oldAcl.size(), 0),
            0);
      }
      ASSERT_EQ(chmod((d / "scene.obj").c_str(), r.mode), 0);
      const string before = Attribute(d / "scene.obj", kAccessAcl);
      ASSERT_TRUE(Replace(d / "scene.obj", "new bytes")) << FileError();
      EXPECT_EQ(ReadAll(d / "scene.obj"), "new bytes");
      EXPECT_EQ(Attribute(d / "scene.obj", kAccessAcl), before);
      if (r.oldAcl.empty()) {
        EXPECT_EQ(before, string("missing: ") + std::strerror(ENODATA));
      }
      EXPECT_EQ(StatOf(d / "scene.obj").st.st_mode & 07777, r.mode);

      SafeOutput* o = Begin(d / "new.obj", Existing::Keep, "new file");
      ASSERT_NE(o, nullptr) << FileError();
      ASSERT_TRUE(SafeOutputCommit(o)) << FileError();
      EXPECT_EQ(Attribute(d / "new.obj", kAccessAcl).compare(0, 8, "missing:") == 0, false)
          << "a new file takes the folder's default ACL";
    }
  }
}

// The same when the process may not read the old file, whose ACL is then read without opening it.
TEST(safe_output_test, a_file_the_user_cannot_read_keeps_its_own_acl_not_the_folders) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make files for someone else to replace";
  const Someone nobody = Nobody();
  if (!nobody.known) GTEST_SKIP() << "this system has no user nobody";
  for (const bool ownAcl : {false, true}) {
    SCOPED_TRACE(ownAcl ? "an ACL of its own" : "no ACL");
    TempFolder d;
    ASSERT_EQ(chmod(d.path.c_str(), 0777), 0);
    const string why = GiveDefaultAcl(d.path);
    if (!why.empty()) GTEST_SKIP() << why;
    WriteAll(d / "out.obj", "old bytes");
    ASSERT_EQ(removexattr((d / "out.obj").c_str(), kAccessAcl) == 0 || errno == ENODATA, true);
    ASSERT_EQ(chown((d / "out.obj").c_str(), nobody.uid, nobody.gid), 0);
    const string acl = NobodyReadsAcl();
    // The owner may only write: nobody, as its owner, can't open it to read.
    if (ownAcl) {
      ASSERT_EQ(setxattr((d / "out.obj").c_str(), kAccessAcl, acl.data(), acl.size(), 0), 0);
    }
    ASSERT_EQ(chmod((d / "out.obj").c_str(), 0200), 0);
    const string before = Attribute(d / "out.obj", kAccessAcl);
    EXPECT_EQ(before.compare(0, 8, "missing:") == 0, !ownAcl);
    const AsNobody n = ReplaceAsNobody(d, kFileSystems[0]);
    ASSERT_EQ(n.exit, 0);
    EXPECT_EQ(ReadAll(d / "out.obj"), "new bytes");
    EXPECT_EQ(Attribute(d / "out.obj", kAccessAcl), before);
    EXPECT_EQ(n.st.st_mode & 07777, 0200u);
  }
}

#endif

}  // namespace
