// Path identities on POSIX systems: device and inode, and for a name not yet made, its folder's.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <string>

#include "platform/path_identity.h"

namespace {

#if defined(__linux__)
// The FAT and exFAT file systems' magic numbers: their names fold case on Linux too.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
#endif

bool FolderFoldsCase(const std::string& folder) {
#if defined(__APPLE__) && defined(_PC_CASE_SENSITIVE)
  return pathconf(folder.c_str(), _PC_CASE_SENSITIVE) == 0;
#elif defined(__linux__)
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return type == kMsdosMagic || type == kExfatMagic;
#else
  (void)folder;
  return false;
#endif
}

// The folder part of a path ("." for a bare name), with its slash.
std::string FolderOf(const std::string& p) {
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? "." : p.substr(0, slash + 1);
}

bool InSystemFolder(const std::string& folder) {
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr) return false;
  const std::string r(real);
  for (const char* system : {"/dev", "/proc"}) {
    const std::string s(system);
    if (r == s || r.compare(0, s.size() + 1, s + "/") == 0) return true;
  }
  return false;
}

std::string FoldedAscii(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

PathIdentity IdentifyPath(const char* path) {
  PathIdentity id;
  const std::string p(path);
  const size_t slash = p.find_last_of('/');
  const std::string folder = FolderOf(p);
  struct stat st;
  if (stat(path, &st) == 0) {
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.folder = S_ISDIR(st.st_mode);
    id.device = InSystemFolder(folder);
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
    return id;
  }
  const std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  if (leaf.empty() || stat(folder.c_str(), &st) != 0) return id;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.file = static_cast<uint64_t>(st.st_ino);
  id.leaf = FolderFoldsCase(folder) ? FoldedAscii(leaf) : leaf;
  return id;
}
