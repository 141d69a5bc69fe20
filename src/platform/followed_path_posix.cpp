// Following a path's symbolic links down to the file a write would change, with the kernel's
// rule for links in shared folders applied by hand, since the links are read here and never
// opened.
#include "platform/followed_path_posix.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP
constexpr size_t kMaxDescriptorDigits = 9;

// The descriptor a name such as /dev/fd/N or /proc/self/fd/N stands for, or -1. The system
// makes such names up for the descriptors a process has open; read as links they give text
// ("pipe:[N]", or the name a file had when it was opened), not a path to write to.
int DescriptorNamed(const std::string& path) {
  const std::string digits = LeafOfPath(path);
  if (digits.empty() || digits.size() > kMaxDescriptorDigits ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  char folder[PATH_MAX];
  if (realpath(FolderOfPath(path).c_str(), folder) == nullptr) return -1;
  if (std::strcmp(folder, "/dev/fd") == 0) return std::atoi(digits.c_str());
  const char* const kOwnFolders[] = {"/proc/self/fd", "/proc/thread-self/fd"};
  for (const char* own : kOwnFolders) {
    char real[PATH_MAX];
    if (realpath(own, real) != nullptr && std::strcmp(folder, real) == 0) {
      return std::atoi(digits.c_str());
    }
  }
  return -1;
}

// Whether the kernel's fs.protected_symlinks would let this process follow link, which lies in
// folder: anywhere but a sticky, world-writable folder, and there only the user's own links and
// the folder owner's.
bool MayFollow(const struct stat& link, const std::string& folder) {
  struct stat f;
  if (stat(folder.c_str(), &f) != 0) return false;
  const bool shared = (f.st_mode & S_ISVTX) != 0 && (f.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == f.st_uid;
}

}  // namespace

std::string FolderOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LeafOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FollowPath(const std::string& start, FollowedPath* f) {
  std::string path = start;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    f->path = path;
    f->descriptor = DescriptorNamed(path);
    if (f->descriptor >= 0) return true;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    const std::string folder = FolderOfPath(path);
    if (!MayFollow(st, folder)) {
      f->refused = true;
      f->refusedFirst = hop == 0;
      errno = EACCES;
      return false;
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), &link[0], link.size());
    if (n < 0) return true;
    link.resize(static_cast<size_t>(n));
    // A bare name's link reads as the user gave it, without "./".
    path = link[0] == '/' || folder == "." ? link : folder + "/" + link;
    f->linked = true;
  }
  errno = ELOOP;
  return false;
}
