// The replaced file's owner, group, mode and extended attributes carried over to the new file,
// as much of them as the process and the file system allow.
#include "platform/kept_attributes_posix.h"

#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>
#define FIGMERG_XATTRS 1
#endif

namespace {

constexpr mode_t kIdBits = S_ISUID | S_ISGID;
constexpr mode_t kModeBits = 07777;

// A change of owner the process or the file system does not allow, as against one that failed.
bool NotAllowed(int err) {
  return err == EPERM || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// Gives to the old owner and group, or failing that the old group alone, which a user may give
// a file when they belong to it. Sets *kept to whether both are to's now.
bool KeepOwner(const struct stat& old, int to, bool* kept) {
  if (fchown(to, old.st_uid, old.st_gid) != 0) {
    if (!NotAllowed(errno)) return false;
    if (fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0 && !NotAllowed(errno)) return false;
  }
  struct stat now;
  if (fstat(to, &now) != 0) return false;
  *kept = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
  return true;
}

#ifdef FIGMERG_XATTRS

// A name the process may not read or set, or one the target's file system does not take (a
// security module's label elsewhere, an ACL on a file system without them), or one that went
// meanwhile or grew past what was just measured: left out rather than failing the output.
bool Skippable(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM || err == EACCES || err == ENODATA ||
         err == E2BIG || err == ERANGE;
}

// A buffer of n bytes, or null with errno set when the heap has no room.
std::unique_ptr<char[]> Buffer(size_t n) {
  std::unique_ptr<char[]> b(new (std::nothrow) char[n == 0 ? 1 : n]);
  if (b == nullptr) errno = ENOMEM;
  return b;
}

// Copies every extended attribute: the access ACL lives in system.posix_acl_access, so this
// copies it too without needing the ACL library. Buffers are sized by what the file has, so a
// file without attributes costs no memory.
bool CopyExtendedAttributes(int from, int to) {
  const ssize_t size = flistxattr(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
  if (size == 0) return true;
  const std::unique_ptr<char[]> names = Buffer(static_cast<size_t>(size));
  if (names == nullptr) return false;
  const ssize_t listed = flistxattr(from, names.get(), static_cast<size_t>(size));
  if (listed < 0) return Skippable(errno);
  for (ssize_t at = 0; at < listed;) {
    const char* name = names.get() + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    const ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) {
      if (Skippable(errno)) continue;
      return false;
    }
    const std::unique_ptr<char[]> value = Buffer(static_cast<size_t>(length));
    if (value == nullptr) return false;
    const ssize_t n = fgetxattr(from, name, value.get(), static_cast<size_t>(length));
    if (n < 0) {
      if (Skippable(errno)) continue;
      return false;
    }
    if (fsetxattr(to, name, value.get(), static_cast<size_t>(n), 0) != 0 && !Skippable(errno)) {
      return false;
    }
  }
  return true;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

ssize_t GetAccessAcl(int from, const char* at, char* value, size_t size) {
  return from >= 0 ? fgetxattr(from, kAccessAcl, value, size)
                   : lgetxattr(at, kAccessAcl, value, size);
}

// Gives to exactly the old file's access ACL. The new file was made in the target's folder and
// took that folder's default ACL, if it has one, as every new file there does; a replaced file
// keeps what its owner set instead, and so is read by nobody new (as cp onto a file does). An ACL
// that can't be read or set is left off: the new file then grants only what its mode says.
bool KeepAccessAcl(int from, const char* at, int to) {
  for (;;) {
    const ssize_t size = GetAccessAcl(from, at, nullptr, 0);
    if (size < 0) break;
    const std::unique_ptr<char[]> acl = Buffer(static_cast<size_t>(size));
    if (acl == nullptr) return false;
    const ssize_t n = GetAccessAcl(from, at, acl.get(), static_cast<size_t>(size));
    if (n >= 0) {
      if (fsetxattr(to, kAccessAcl, acl.get(), static_cast<size_t>(n), 0) == 0) return true;
      if (!Skippable(errno)) return false;
      break;
    }
    if (errno != ERANGE) break;  // ERANGE: it grew meanwhile, so it is measured again
  }
  return fremovexattr(to, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP ||
         errno == EOPNOTSUPP;
}

#else

// macOS and the BSDs have extended attributes through other calls, and their ACLs are not
// among them; only owner, group and mode are kept there.
bool CopyExtendedAttributes(int, int) {
  return true;
}

bool KeepAccessAcl(int, const char*, int) {
  return true;
}

#endif

}  // namespace

bool KeepAttributes(const struct stat& old, int from, const char* at, int to) {
  bool ownerKept = false;
  if (!KeepOwner(old, to, &ownerKept)) return false;
  // After the change of owner, which drops file capabilities, and before the mode, since setting
  // an ACL may drop the set-group-ID bit.
  if (from >= 0 && !CopyExtendedAttributes(from, to)) return false;
  if (!KeepAccessAcl(from, at, to)) return false;
  mode_t mode = old.st_mode & kModeBits;
  if (!ownerKept) mode &= ~kIdBits;
  return SetNewFileMode(to, mode);
}

bool SetNewFileMode(int fd, mode_t mode) {
  if (fchmod(fd, mode) == 0) return true;
  return errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP;
}
