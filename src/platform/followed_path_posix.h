// Where a write to a path goes on POSIX systems: the symbolic links at the path's end followed,
// and a name that stands for an open descriptor known as one. The safe output writes where this
// leads, and the path identities that plan a run look there too.
#pragma once
#include <string>

struct FollowedPath {
  std::string path;           // what holds the bytes: path itself, or where its links lead
  int descriptor = -1;        // the open descriptor the name stands for (/dev/fd/N), or -1
  bool linked = false;        // a symbolic link was followed on the way
  bool refused = false;       // it stopped at a link another user made in a shared folder
  bool refusedFirst = false;  // and that link is the path itself, not one further on
};

// Follows the symbolic links at path's end as an editor saving a file does; a dangling link leads
// to the path it names. A link in a folder that everyone may write to and whose files only their
// owners may remove (sticky and world-writable, as /tmp) is followed only when it is the user's
// or the folder owner's, as the kernel's fs.protected_symlinks does, whether that is on or not:
// anyone could have put it there to send the user's bytes into a file of their choosing. Nothing
// here opens the link's target, so the kernel's own guard never applies. False with errno set:
// ELOOP after too many links, EACCES for a link refused that way (f->refused then says so).
bool FollowPath(const std::string& path, FollowedPath* f);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOfPath(const std::string& path);

// The last part of a path, after its last slash.
std::string LeafOfPath(const std::string& path);
