// Writing an output file without ever losing what stood there: the bytes go to a new file in the
// target's folder, which takes the target's place only once it is complete on disk. On Linux,
// where the file system has them (not vfat, exfat, NFS, CIFS or some FUSE file systems, and only
// with /proc), that file has no name until then, so that even a killed process leaves nothing;
// elsewhere a killed process can leave the named file (NAME.figmerg-XXXXXX) behind.
#pragma once
#include "platform/file_io.h"

struct SafeOutput;

// What an output does about a file that already stands at its target.
enum class Existing {
  Replace,  // the new file replaces it
  Keep,     // the output fails, and the file stays as it is
};

// Why an output failed; the system's reason is in FileError() either way.
enum class OutputFailure {
  None,
  Exists,  // a file stood at a target that Existing::Keep keeps
  Other,
};

// Starts an output to target. A target that exists and is not a regular file (a device, a pipe)
// is written directly, and so is a name that stands for a descriptor the process has open
// (/dev/stdout, /dev/fd/N): through that descriptor, never truncated. A symbolic link is followed
// to the file it names; on POSIX systems not one that another user made in a folder that everyone
// may write to and only owners delete from (/tmp), which fails the open. With Existing::Keep, a
// file already at the target fails the open, and *failure (when given) says so. Null on failure,
// with the reason in FileError(); nothing is created or changed then.
SafeOutput* SafeOutputOpen(const char* target, Existing existing, OutputFailure* failure = nullptr);

// The handle to write the output's bytes to; it stays owned by the SafeOutput.
FileHandle* SafeOutputFile(SafeOutput* o);

// Flushes the bytes to disk, closes the file and puts it in the target's place. With
// Existing::Keep the new file never replaces one that appeared at the target meanwhile: the
// commit fails then, and *failure (when given) says so. On any failure the new file is
// removed, the target is left as it was, and FileError() says why. Frees o in every case.
bool SafeOutputCommit(SafeOutput* o, OutputFailure* failure = nullptr);

// Closes and removes the new file, leaving the target as it was. Frees o.
void SafeOutputAbort(SafeOutput* o);

// For a console program: makes an interruption (SIGINT, SIGTERM and SIGHUP on POSIX, Ctrl-C,
// Ctrl-Break and closing the console on Windows) remove the new file of an output in progress
// and leave its target as it was, before the process ends as the interruption would have ended
// it. Signals the process ignores stay ignored. Call once, before the first output.
void SafeOutputCleanUpOnInterrupt();
