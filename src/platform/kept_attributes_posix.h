// What a new file takes over from the file it replaces on POSIX systems: owner, group, mode,
// extended attributes and, with them, a POSIX ACL. Only the POSIX safe output uses it.
#pragma once
#include <sys/stat.h>

// Gives the new file to (a descriptor open for writing) what the file it replaces has: old is
// that file's status, from a descriptor open for reading on it or -1 when it could not be opened
// (then no extended attributes are carried over but its ACL, read through the path at, which
// needs no right to read the file). The new file ends with exactly the old one's access ACL:
// none when it had none, whatever the folder's default ACL gave it. Owner and group are kept where
// the process may give them; when either is not, the set-user-ID and set-group-ID bits are dropped,
// since they would grant someone else's rights. Extended attributes that the process may not read
// or set, or that the file system does not take, are left out. Where the system has no extended
// attributes (anything but Linux), owner, group and mode are all that is kept. False with errno set
// on a real failure (an I/O error, a full disk); to is then only partly changed.
bool KeepAttributes(const struct stat& old, int from, const char* at, int to);

// Gives a new file that the process made its mode. A file system that keeps no modes (FAT
// through FUSE says ENOSYS, others EPERM or EOPNOTSUPP, though the owner or root asks) leaves
// the file as it makes every file, which grants nothing the mode would not: true then as well.
// False with errno set on any other failure.
bool SetNewFileMode(int fd, mode_t mode);
