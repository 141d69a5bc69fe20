// Path identities on POSIX systems: device and inode, and for a name not yet made, its folder's;
// on a file system that folds case and has no hard links (FAT, exFAT), the folded path.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/followed_path_posix.h"
#include "platform/path_identity.h"

namespace {

// How a folder's names are told apart.
enum class Names {
  Exact,
  FoldedLeaf,  // case folded, and a file has one number whatever its spelling (macOS)
  FoldedPath,  // case folded, and only the path tells one file from another (FAT, exFAT)
};

std::string FoldedAscii(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

#if defined(__linux__)

// The file systems' magic numbers (statfs's f_type): FAT and exFAT fold case on Linux too, and a
// FUSE file system says what it is in the mount table.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;
// The FUSE file systems whose names fold case, by the type the mount table gives them after
// "fuse." or "fuseblk.".
const char* const kFoldingFuseTypes[] = {"exfat", "fusefat", "vfat", "msdos", "fat"};
// Names read from a folder to look for one whose other spelling can be tried.
constexpr size_t kProbeNames = 256;
constexpr size_t kMountLineBytes = 4096;

// The file system type the mount table gives the mount of device dev ("fuseblk",
// "fuse.fusefat"), or empty when it isn't found.
std::string MountType(dev_t dev) {
  std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) return std::string();
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%u:%u", major(dev), minor(dev));
  std::string type;
  char line[kMountLineBytes];
  while (type.empty() && std::fgets(line, sizeof line, table) != nullptr) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS
    char* fields[3] = {};
    char* rest = line;
    for (char*& field : fields) field = strsep(&rest, " ");
    if (fields[2] == nullptr || std::strcmp(fields[2], wanted) != 0 || rest == nullptr) continue;
    const char* dash = std::strstr(rest, " - ");
    if (dash == nullptr) continue;
    type.assign(dash + 3, std::strcspn(dash + 3, " \n"));
  }
  std::fclose(table);
  return type;
}

// Whether folder's names fold case, found by trying another spelling of a name it holds: 1, 0,
// or -1 when it holds no name to try. For a FUSE file system that doesn't say what it is
// (exfat-fuse mounts as plain "fuseblk").
int ProbeFolding(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return -1;
  std::vector<std::string> names;
  while (names.size() < kProbeNames) {
    const dirent* e = readdir(dir);
    if (e == nullptr) break;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  const std::unordered_set<std::string> listed(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string other = name;
    for (char& c : other) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
    }
    if (other == name || listed.count(other) != 0) continue;
    struct stat st;
    return lstat((folder + "/" + other).c_str(), &st) == 0 ? 1 : 0;
  }
  return -1;
}

bool FuseFolds(const std::string& folder, dev_t dev) {
  // Every folder of one mount answers alike: each is looked at once.
  static std::vector<std::pair<dev_t, bool>> known;
  for (const auto& k : known) {
    if (k.first == dev) return k.second;
  }
  const std::string type = MountType(dev);
  const size_t dot = type.find('.');
  int folds = 0;
  if (dot != std::string::npos) {
    for (const char* t : kFoldingFuseTypes)
      folds |= type.compare(dot + 1, std::string::npos, t) == 0;
  } else {
    folds = ProbeFolding(folder);
    if (folds < 0) return false;  // nothing to try here: maybe in another folder
  }
  known.emplace_back(dev, folds == 1);
  return folds == 1;
}

Names FolderNames(const std::string& folder, dev_t dev) {
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return Names::Exact;
  const long type = static_cast<long>(fs.f_type);
  if (type == kMsdosMagic || type == kExfatMagic) return Names::FoldedPath;
  if (type == kFuseMagic && FuseFolds(folder, dev)) return Names::FoldedPath;
  return Names::Exact;
}

#elif defined(__APPLE__) && defined(_PC_CASE_SENSITIVE)

Names FolderNames(const std::string& folder, dev_t) {
  return pathconf(folder.c_str(), _PC_CASE_SENSITIVE) == 0 ? Names::FoldedLeaf : Names::Exact;
}

#else

Names FolderNames(const std::string&, dev_t) {
  return Names::Exact;
}

#endif

}  // namespace

PathIdentity IdentifyPath(const char* path) {
  PathIdentity id;
  FollowedPath f;
  if (!FollowPath(path, &f)) return id;
  id.device = f.descriptor >= 0;
  if (f.linked && !id.device) id.linkedFile = f.path;
  const std::string folder = FolderOfPath(f.path);
  const std::string leaf = LeafOfPath(f.path);
  struct stat st;
  if (stat(f.path.c_str(), &st) == 0) {
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.folder = S_ISDIR(st.st_mode);
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
    if (!id.regular || id.device) return id;
  }
  struct stat dir;
  if (leaf.empty() || stat(folder.c_str(), &dir) != 0) return id;
  const Names names = FolderNames(folder, dir.st_dev);
  if (names == Names::FoldedPath) {
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) != nullptr) {
      id.volume = static_cast<uint64_t>(dir.st_dev);
      id.file = 0;
      id.leaf = FoldedAscii(std::string(real) + "/" + leaf);
      return id;
    }
  }
  if (id.exists) return id;
  id.volume = static_cast<uint64_t>(dir.st_dev);
  id.file = static_cast<uint64_t>(dir.st_ino);
  id.leaf = names == Names::Exact ? leaf : FoldedAscii(leaf);
  return id;
}
