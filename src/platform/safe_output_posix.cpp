// Safe output on POSIX systems: the new bytes go to a file in the target's folder, flushed to
// disk and then put in the target's place in one step, so the target holds either its old bytes
// or all of the new ones. On Linux that file has no name until it is complete (O_TMPFILE);
// elsewhere it has a temporary name, which an interruption removes.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/file_faults.h"
#include "platform/file_io_posix.h"
#include "platform/followed_path_posix.h"
#include "platform/kept_attributes_posix.h"
#include "platform/safe_output.h"

struct SafeOutput {
  FileHandle* file;
  int folder;        // the target's folder, for the *at calls; -1 when written directly
  std::string name;  // the target's name in folder
  std::string temp;  // the new file's name in folder, while it has one
  Existing existing;
  bool unnamed;                // the new file has no name until it is complete
  mode_t mode = 0;             // what the new file's mode will be once it is complete
  bool foundExisting = false;  // the commit met a file at a target to be kept
  bool replacing = false;      // a file stood at the target when the output began
  struct stat old = {};        // that file's status, when it did
};

namespace {

constexpr mode_t kNewFileMode = 0666;
// A named new file is private until it is complete; then it takes the mode meant for it.
constexpr mode_t kPrivateMode = 0600;
constexpr char kTempMark[] = ".figmerg-";
constexpr size_t kTempRandomChars = 6;
constexpr char kRandomAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// A fresh random name is rarely taken; this many taken names in a row mean something else.
constexpr int kMaxNameTries = 100;
constexpr size_t kProcPathBytes = 64;
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The new file's name while it has one, for the interruption handler: unlinkat needs nothing
// else. Written only while interruptions are held back, the flag last.
int g_pendingFolder = -1;
char g_pendingName[PATH_MAX];
volatile sig_atomic_t g_pending = 0;

bool Fail(int err) {
  SetFileError(err);
  return false;
}

// Holds interruptions back while the new file's name and the record of it change together, so
// that the handler never misses a name nor removes a file that is already the target.
class HoldInterrupts {
 public:
  HoldInterrupts() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kInterrupts) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~HoldInterrupts() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HoldInterrupts(const HoldInterrupts&) = delete;
  HoldInterrupts& operator=(const HoldInterrupts&) = delete;

 private:
  sigset_t before_;
};

// Call while interruptions are held back.
void RecordTemp(SafeOutput* o, const std::string& temp) {
  o->temp = temp;
  if (temp.size() >= sizeof g_pendingName) return;  // longer than any path the system takes
  std::memcpy(g_pendingName, temp.c_str(), temp.size() + 1);
  g_pendingFolder = o->folder;
  g_pending = 1;
}

// Call while interruptions are held back, once the name is gone or is the target's.
void ForgetTemp(SafeOutput* o) {
  g_pending = 0;
  o->temp.clear();
}

void RemoveTemp(SafeOutput* o) {
  if (o->temp.empty()) return;
  HoldInterrupts hold;
  unlinkat(o->folder, o->temp.c_str(), 0);
  ForgetTemp(o);
}

void OnInterrupt(int sig) {
  if (g_pending) unlinkat(g_pendingFolder, g_pendingName, 0);
  // Ends the process as the signal itself would have: a shell sees 128 + sig.
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string RandomChars() {
  static unsigned long long state = 0;
  if (state == 0) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    state = static_cast<unsigned long long>(now.tv_nsec) ^
            (static_cast<unsigned long long>(now.tv_sec) << 30) ^
            (static_cast<unsigned long long>(getpid()) << 17);
  }
  std::string chars;
  for (size_t i = 0; i < kTempRandomChars; ++i) {
    // splitmix64: every call a fresh, well-mixed value.
    unsigned long long z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    chars += kRandomAlphabet[z % (sizeof kRandomAlphabet - 1)];
  }
  return chars;
}

// A fresh name for a new file beside the target: the target's name marked as figmerg's, or the
// mark alone when that would be longer than the file system takes.
std::string TempName(const SafeOutput* o) {
  long longest = fpathconf(o->folder, _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  std::string stem = o->name + kTempMark;
  if (stem.size() + kTempRandomChars > static_cast<size_t>(longest)) stem = kTempMark;
  return stem + RandomChars();
}

// An output being made: a failure on the way, an exhausted heap included, closes what it opened
// and removes what it created, until the output is released complete.
void Discard(SafeOutput* o) {
  if (o->file != nullptr && o->file->fd >= 0) close(o->file->fd);
  delete o->file;
  RemoveTemp(o);
  if (o->folder >= 0) close(o->folder);
  delete o;
}
using Pending = std::unique_ptr<SafeOutput, void (*)(SafeOutput*)>;

Pending NewOutput(std::string name, Existing existing) {
  Pending o(new SafeOutput{nullptr, -1, std::move(name), std::string(), existing, false}, Discard);
  o->file = NewHandle(-1);
  return o;
}

SafeOutput* OpenDirect(Pending o, int fd) {
  o->file->fd = fd;
  return o.release();
}

// Writes through a descriptor the process already has, as standard output is written: at its
// position, or at the end when it appends, and never truncated.
SafeOutput* OpenDescriptor(int n) {
  const int flags = fcntl(n, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    SetFileError(EBADF);
    return nullptr;
  }
  Pending o = NewOutput(std::string(), Existing::Replace);
  const int fd = fcntl(n, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetFileError(errno);
    return nullptr;
  }
  return OpenDirect(std::move(o), fd);
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A new file in the folder with no name, or -1 with errno set; EOPNOTSUPP where the system or
// the file system has no such files. Linking it in later goes through /proc.
int OpenUnnamed(int folder, mode_t mode) {
#ifdef O_TMPFILE
  if (!FileFeatureIsOff(FileFeature::UnnamedFiles) && access("/proc/self/fd", X_OK) == 0) {
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // An older kernel takes the flag for a plain open of the folder.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  }
#else
  (void)folder;
  (void)mode;
#endif
  errno = EOPNOTSUPP;
  return -1;
}

// A new file in the folder under a fresh temporary name, recorded for the interruption handler.
int CreateNamed(SafeOutput* o) {
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
    const std::string temp = TempName(o);
    HoldInterrupts hold;
    const int fd =
        openat(o->folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
    if (fd >= 0) {
      RecordTemp(o, temp);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Links the unnamed file in under name, which must be free.
bool LinkUnnamed(const SafeOutput* o, const std::string& name) {
  char self[kProcPathBytes];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", o->file->fd);
  return linkat(AT_FDCWD, self, o->folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the complete unnamed file a temporary name, so that it can replace the target.
bool NameUnnamed(SafeOutput* o) {
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
    const std::string temp = TempName(o);
    HoldInterrupts hold;
    if (LinkUnnamed(o, temp)) {
      RecordTemp(o, temp);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Renames from to to in folder unless a file stands at to, in one step: 0, or -1 with errno
// set; ENOTSUP where the system has no such rename. Linux has renameat2, macOS renameatx_np.
int RenameNoReplace(int folder, const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
  return renameat2(folder, from, folder, to, RENAME_NOREPLACE);
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  return renameatx_np(folder, from, folder, to, RENAME_EXCL);
#else
  (void)folder;
  (void)from;
  (void)to;
  errno = ENOTSUP;
  return -1;
#endif
}

// NameUnnamed, where a full heap is one more failure: a commit never ends with an exception.
bool NameUnnamedOrFail(SafeOutput* o) {
  try {
    return NameUnnamed(o);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Renames the named new file over an empty file made here to claim the target's name, for a
// file system with neither a rename that refuses to replace nor hard links (FAT and exFAT through
// FUSE). No file that stood at the target is lost: the claim is made with O_EXCL, which fails when
// anything stands there, folded case included. Once the claim stands, only a process that removes
// or replaces a file it did not make (the claim) can put another in its place; the claim is
// looked at once more just before the rename, so such a file is refused unless it comes in the
// moment between that look and the rename, and then it is a file made after this output began,
// never one that stood there before. Interruptions are held back meanwhile, so the claim never
// stays behind alone; a claim that fails to be replaced is taken away again.
bool RenameOverClaim(const SafeOutput* o) {
  const int claim =
      openat(o->folder, o->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
  if (claim < 0) return false;
  struct stat made;
  const bool known = fstat(claim, &made) == 0;
  close(claim);
  struct stat now;
  if (!known || fstatat(o->folder, o->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(now, made)) {
    errno = EEXIST;
    return false;
  }
  if (renameat(o->folder, o->temp.c_str(), o->folder, o->name.c_str()) == 0) return true;
  const int err = errno;
  if (fstatat(o->folder, o->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, made)) {
    unlinkat(o->folder, o->name.c_str(), 0);
  }
  errno = err;
  return false;
}

// Renames the named new file to the target's name unless a file stands there, in one step.
// Where the system or the file system has no such rename (NFS), a link refuses an existing name
// just as well, and the temporary name goes afterwards; where there are no links either, a claim
// on the name does (RenameOverClaim).
bool RenameExclusive(const SafeOutput* o) {
  if (!FileFeatureIsOff(FileFeature::ExclusiveRename)) {
    if (RenameNoReplace(o->folder, o->temp.c_str(), o->name.c_str()) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP) return false;
  }
  if (linkat(o->folder, o->temp.c_str(), o->folder, o->name.c_str(), 0) == 0) {
    unlinkat(o->folder, o->temp.c_str(), 0);
    return true;
  }
  // EPERM is a file system without links: the new file is the process's own.
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP) return false;
  return RenameOverClaim(o);
}

// Puts the closed, named new file in the target's place.
bool PutNamed(SafeOutput* o) {
  HoldInterrupts hold;
  if (FileFaultNow()) return Fail(errno);
  const bool put = o->existing == Existing::Replace
                       ? renameat(o->folder, o->temp.c_str(), o->folder, o->name.c_str()) == 0
                       : RenameExclusive(o);
  if (!put) {
    o->foundExisting = errno == EEXIST && o->existing == Existing::Keep;
    return Fail(errno);
  }
  ForgetTemp(o);
  return true;
}

// Links the complete unnamed file in as the target, which must not exist; the target then holds
// it whatever comes next, so the file is closed afterwards and taken out again if that fails.
bool LinkAsTarget(SafeOutput* o) {
  bool ok = !FileFaultNow() && LinkUnnamed(o, o->name);
  if (!ok) {
    o->foundExisting = errno == EEXIST;
    Fail(errno);
  }
  struct stat made;
  const bool known = ok && fstat(o->file->fd, &made) == 0;
  if (!FileClose(o->file) && ok) {
    struct stat now;
    if (known && fstatat(o->folder, o->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(now, made)) {
      unlinkat(o->folder, o->name.c_str(), 0);
    }
    ok = false;
  }
  return ok;
}

// Gives the complete new file what the file it replaces has: the file at the target now, or,
// when that went meanwhile or the process may not read it, what stood there when the output began,
// whose extended attributes are then not known.
bool KeepReplaced(const SafeOutput* o) {
  if (FileFaultNow()) return Fail(errno);
  int from =
      openat(o->folder, o->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (from < 0 && errno != ENOENT && errno != EACCES && errno != EPERM && errno != ELOOP) {
    return Fail(errno);
  }
  struct stat old = o->old;
  struct stat now;
  if (from >= 0 && (fstat(from, &now) != 0 || !S_ISREG(now.st_mode))) {
    close(from);
    from = -1;
  }
  if (from >= 0) old = now;
  char at[kProcPathBytes + NAME_MAX];
  std::snprintf(at, sizeof at, "/proc/self/fd/%d/%s", o->folder, o->name.c_str());
  const bool kept = KeepAttributes(old, from, at, o->file->fd);
  const int err = errno;
  if (from >= 0) close(from);
  return kept || Fail(err);
}

// A new file in a folder the process may not write to fails with EACCES: the folder is the
// cause, whatever the file at the target allows.
void SetCreateError(int err, bool linked) {
  if (err != EACCES) {
    SetFileError(err);
  } else if (linked) {
    SetFileErrorText("the folder of the file it links to is not writable (Permission denied)");
  } else {
    SetFileErrorText("its folder is not writable (Permission denied)");
  }
}

SafeOutput* OpenNew(const std::string& path, bool linked, Existing existing, mode_t mode,
                    const struct stat* old) {
  Pending o = NewOutput(LeafOfPath(path), existing);
  if (old != nullptr) {
    o->replacing = true;
    o->old = *old;
  }
  // Room for the temporary name, whose record then never allocates once the file exists.
  o->temp.reserve(o->name.size() + sizeof kTempMark + kTempRandomChars);
  o->folder = open(FolderOfPath(path).c_str(), kFolderFlags);
  if (o->folder < 0) {
    SetFileError(errno);
    return nullptr;
  }
  o->mode = mode;
  int fd = OpenUnnamed(o->folder, mode);
  o->unnamed = fd >= 0;
  if (fd < 0 && errno == EOPNOTSUPP) fd = CreateNamed(o.get());
  o->file->fd = fd;
  // The new file takes the old one's permissions, or what a plain create would have given: a
  // file that no name reaches at once, a named one only when it is complete.
  if (fd < 0) {
    SetCreateError(errno, linked);
    return nullptr;
  }
  if (o->unnamed && !SetNewFileMode(fd, mode)) {
    SetFileError(errno);
    return nullptr;
  }
  return o.release();
}

// An opened output says it did not fail.
SafeOutput* Told(SafeOutput* o, OutputFailure* failure) {
  if (o != nullptr && failure != nullptr) *failure = OutputFailure::None;
  return o;
}

void Free(SafeOutput* o) {
  if (o->folder >= 0) close(o->folder);
  delete o;
}

}  // namespace

SafeOutput* SafeOutputOpen(const char* target, Existing existing, OutputFailure* failure) {
  if (failure != nullptr) *failure = OutputFailure::Other;
  FollowedPath r;
  if (!FollowPath(target, &r)) {
    if (!r.refused) {
      SetFileError(errno);
    } else if (r.refusedFirst) {
      SetFileErrorText(
          "it is a link that another user made in a shared folder: I don't follow those");
    } else {
      SetFileErrorText(
          "it leads through a link that another user made in a shared folder: I don't follow "
          "those");
    }
    return nullptr;
  }
  if (FileFaultNow()) {
    SetFileError(errno);
    return nullptr;
  }
  if (r.descriptor >= 0) return Told(OpenDescriptor(r.descriptor), failure);
  struct stat st;
  const bool exists = stat(r.path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    SetFileError(EISDIR);
    return nullptr;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe cannot be replaced, and holds nothing to lose.
    Pending o = NewOutput(std::string(), Existing::Replace);
    const int fd = open(r.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      SetFileError(errno);
      return nullptr;
    }
    return Told(OpenDirect(std::move(o), fd), failure);
  }
  if (exists && existing == Existing::Keep) {
    if (failure != nullptr) *failure = OutputFailure::Exists;
    SetFileError(EEXIST);
    return nullptr;
  }
  return Told(OpenNew(r.path, r.linked, existing,
                      exists ? (st.st_mode & 07777) : (kNewFileMode & ~CurrentUmask()),
                      exists ? &st : nullptr),
              failure);
}

FileHandle* SafeOutputFile(SafeOutput* o) {
  return o->file;
}

bool SafeOutputCommit(SafeOutput* o, OutputFailure* failure) {
  if (failure != nullptr) *failure = OutputFailure::None;
  if (o->folder < 0) {
    const bool closed = FileClose(o->file);
    Free(o);
    if (!closed && failure != nullptr) *failure = OutputFailure::Other;
    return closed;
  }
  // Before the sync, which then takes the attributes to disk with the bytes.
  bool ok = !o->replacing || KeepReplaced(o);
  if (ok && (FileFaultNow() || fsync(o->file->fd) != 0)) ok = Fail(errno);
  if (ok && o->unnamed && o->existing == Existing::Keep) {
    ok = LinkAsTarget(o);
  } else {
    // An unnamed file can be reached only through its descriptor: it takes its temporary name
    // before the close. FileClose sets the error itself; an earlier failure keeps its reason.
    if (ok && o->unnamed && (FileFaultNow() || !NameUnnamedOrFail(o))) ok = Fail(errno);
    if (ok && !o->unnamed && !o->replacing && !SetNewFileMode(o->file->fd, o->mode))
      ok = Fail(errno);
    if (!FileClose(o->file)) ok = false;
    if (ok) ok = PutNamed(o);
  }
  if (ok) {
    // The new name is only durable once the folder is on disk too; some file systems cannot
    // sync a folder, which costs nothing but that guarantee.
    const int dir = openat(o->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  if (!ok && failure != nullptr) {
    *failure = o->foundExisting ? OutputFailure::Exists : OutputFailure::Other;
  }
  RemoveTemp(o);
  Free(o);
  return ok;
}

void SafeOutputAbort(SafeOutput* o) {
  FileClose(o->file);
  RemoveTemp(o);
  Free(o);
}

void SafeOutputCleanUpOnInterrupt() {
  struct sigaction handler;
  std::memset(&handler, 0, sizeof handler);
  handler.sa_handler = OnInterrupt;
  sigemptyset(&handler.sa_mask);
  for (int sig : kInterrupts) sigaddset(&handler.sa_mask, sig);
  for (int sig : kInterrupts) {
    struct sigaction before;
    // nohup, and a shell starting a job in the background, ask for these to be ignored.
    if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    sigaction(sig, &handler, nullptr);
  }
}
