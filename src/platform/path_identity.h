// What a path names, so that two spellings of one file (a hard link, "./", another case where the
// file system folds it) are known to be one before anything is read or written.
#pragma once
#include <cstdint>
#include <string>

struct PathIdentity {
  bool exists = false;   // the path names something now (a symbolic link is followed)
  bool regular = false;  // and that is a regular file, not a folder, device, pipe or socket
  bool folder = false;   // or that is a folder
  // The name stands for an open descriptor (/dev/stdin, /dev/fd/3): its folder is the system's,
  // even when what it leads to is a regular file.
  bool device = false;
  // The file's device (volume) and inode (file index) when it exists; when it does not, those of
  // its folder, with the name it would have there in leaf, case folded where that folder's names
  // fold case. Both zero and leaf empty when even the folder cannot be looked at. On POSIX
  // systems the symbolic links at the path's end are followed first, dangling ones too, as a
  // write follows them; and where a file system folds case (FAT and exFAT, also through FUSE,
  // which may give one file another inode number for each spelling) a name is known by its
  // volume and its whole path, case folded, in leaf, with file zero.
  uint64_t volume = 0;
  uint64_t file = 0;
  std::string leaf;
  // Where the path's symbolic links lead, when it is one and stands for no descriptor (POSIX
  // only): the file a write changes.
  std::string linkedFile;
};

// Looks path up. Never fails: what cannot be looked at is told by exists and an empty identity.
PathIdentity IdentifyPath(const char* path);

// Whether a and b name one file, or one name in one folder. False when either is unknown.
bool SamePath(const PathIdentity& a, const PathIdentity& b);
