// What the core asks of the platform's files: byte streams in and out, a scratch file, and the
// system's reason when something fails. Paths are byte strings: UTF-8 on POSIX; on Windows in the
// ANSI code page, which is UTF-8 where the program's manifest can ask for it (Windows 10 1903 and
// later) and the system's legacy code page before that.
#pragma once
#include <cstddef>
#include <string>

// An open file. The caller owns it from the call that returned it until FileClose.
struct FileHandle;

// Opens an existing file for reading. Null on failure, with the reason in FileError().
FileHandle* FileOpenRead(const char* path);

// The process's standard input and output as handles; FileClose on them closes nothing.
FileHandle* FileStdin();
FileHandle* FileStdout();

// The size in bytes of an open regular file, 64 bits on every platform; -1 when it has none (a
// pipe, a device, standard input from a terminal) or the system cannot tell.
long long FileSize(FileHandle* f);

// Whether a and b are open on one and the same file (the same device and inode; on Windows the
// same volume and file index). False when either cannot tell.
bool FileIsSame(FileHandle* a, FileHandle* b);

// Reads up to cap bytes. Returns the count read, 0 at the end of the file, -1 on a read error.
long long FileRead(FileHandle* f, char* buf, size_t cap);

// Writes all len bytes, retrying short writes. False on a write error.
bool FileWrite(FileHandle* f, const char* buf, size_t len);

// Opens a new, empty, anonymous file for reading and writing that the system removes when it is
// closed. Used to hold an over-long stretch of a line. Null on failure.
FileHandle* FileOpenScratch();

// The folder FileOpenScratch makes its files in, as a path for messages.
std::string FileScratchFolder();

// Moves back to the start of a scratch file so what was written can be read again.
bool FileRewind(FileHandle* f);

// Closes the file and frees the handle, always. False when the close reported an error (a
// delayed write error on a full disk shows up here).
bool FileClose(FileHandle* f);

// The system's reason for the last failure of any call above, as text.
const char* FileError();
