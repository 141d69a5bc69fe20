// Safe output on Windows: a temporary file beside the target, flushed and closed, then put in
// the target's place by ReplaceFileW (which keeps the target's permissions, creation time,
// attributes and named streams) or, for a new file, by MoveFileExW. Until then the temporary
// file carries a delete disposition, so that the system removes it however the process ends.
#include <windows.h>

#include <new>
#include <string>

#include "platform/file_faults.h"
#include "platform/file_io_win.h"
#include "platform/path_win.h"
#include "platform/safe_output.h"

namespace {

// What tells one file from another whatever its name: its volume and its index on that volume.
struct FileId {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool known = false;
};

}  // namespace

struct SafeOutput {
  FileHandle* file;
  std::wstring target;  // absolute, links followed
  std::wstring temp;    // empty when the target is written directly
  Existing existing;
  bool replace;                // the target existed when the output began
  bool unnamed;                // the temporary file goes with its handle until the commit
  FileId old;                  // the target's file, when it existed
  bool foundExisting = false;  // the commit met a file at a target to be kept
  DWORD oldAttributes = 0;     // the target's attributes, when it existed
};

namespace {

constexpr wchar_t kTempStem[] = L"~figmerg-";
// The old target's name while it is being replaced, so that anyone who finds it after a crash
// sees what it holds.
constexpr wchar_t kBackupMark[] = L".figmerg-backup-";
constexpr wchar_t kShortBackupStem[] = L"figmerg-backup-";
constexpr size_t kMaxNameChars = 255;  // the longest name NTFS and FAT take, in UTF-16 units
constexpr size_t kMaxTailChars = 17;   // a process id and a count, in hex, and a hyphen
constexpr wchar_t kWineNamespace[] = L"\\\\?\\unix";
// Another program (a virus scanner, an indexer, a viewer) may hold the target for a moment;
// this many tries this far apart ride that out without making a user wait for a stuck one.
constexpr int kPutTries = 5;
constexpr DWORD kPutRetryMs = 100;
// A name taken by a file an earlier process left behind is passed over; names are fresh at
// every try, so a few tries find a free one.
constexpr int kBackupNameTries = 10;
// What a replaced file's new content does not change; archive is left to the system, which marks
// the new file as changed since the last backup.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Held from the moment a temporary file loses its delete disposition until it is renamed or
// removed, so that an interruption never comes in between; and by the interruption handler for
// good, since the process ends when it returns.
SRWLOCK g_putting = SRWLOCK_INIT;
// The name of a temporary file that has no delete disposition, for the interruption handler.
std::wstring g_pendingTemp;

// The folder part of path, with its final separator, or empty for the current folder.
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash != std::wstring::npos) return path.substr(0, slash + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return std::wstring();
}

bool IsSharingViolation(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
         err == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

bool IsExisting(DWORD err) {
  return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS;
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileId id;
  id.volume = info.dwVolumeSerialNumber;
  id.high = info.nFileIndexHigh;
  id.low = info.nFileIndexLow;
  id.known = true;
  return id;
}

// Whether path names the file id, asking for no access so that nobody's sharing refuses it.
bool IsFile(const std::wstring& path, const FileId& id) {
  const HANDLE h =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool same = GetFileInformationByHandle(h, &info) && id.known &&
                    info.dwVolumeSerialNumber == id.volume && info.nFileIndexHigh == id.high &&
                    info.nFileIndexLow == id.low;
  CloseHandle(h);
  return same;
}

// Sets or clears the delete disposition of an open file: with it, the file goes when its last
// handle closes, also when the process is killed.
bool SetDeleteOnClose(HANDLE h, bool del) {
  FILE_DISPOSITION_INFO info = {static_cast<BOOLEAN>(del ? TRUE : FALSE)};
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// The path a symbolic link leads to, by the handle opened through it; the link's own path when
// the system cannot tell.
std::wstring FinalPath(HANDLE h, const std::wstring& path) {
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, &final[0], static_cast<DWORD>(final.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return path;
    if (n < final.size()) {
      final.resize(n);
      return final;
    }
    final.resize(n + 1);
  }
}

SafeOutput* OpenDirect(const std::wstring& target) {
  const HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Fail(GetLastError());
    return nullptr;
  }
  return new SafeOutput{NewHandle(h), target, std::wstring(), Existing::Replace,
                        false,        false,  FileId()};
}

SafeOutput* OpenTemp(const std::wstring& target, Existing existing, bool replace, FileId old) {
  std::wstring temp;
  AcquireSRWLockExclusive(&g_putting);
  // Shared for deletion only, so that the interruption handler can remove a file that has no
  // delete disposition while it is still open. The disposition comes a moment after the name:
  // a file created with one could not have it cleared before Windows 10, and a process killed in
  // that moment leaves the file.
  const HANDLE h = CreateUniqueFile(FolderOf(target), kTempStem, GENERIC_WRITE | DELETE,
                                    FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL, &temp);
  const DWORD err = GetLastError();
  const bool unnamed = h != INVALID_HANDLE_VALUE && !FileFeatureIsOff(FileFeature::UnnamedFiles) &&
                       SetDeleteOnClose(h, true);
  if (h != INVALID_HANDLE_VALUE && !unnamed) g_pendingTemp = temp;
  ReleaseSRWLockExclusive(&g_putting);
  if (h == INVALID_HANDLE_VALUE) {
    Fail(err);
    return nullptr;
  }
  return new SafeOutput{NewHandle(h), target, temp, existing, replace, unnamed, old};
}

// Wine's name for the exact file path would name, in its \\?\unix namespace; empty on Windows,
// which has no such namespace and no need of it. Under Wine a folder on a case-sensitive file
// system may hold names that differ only in case, and every Windows call matches a name that is
// missing to one of those: only this namespace reaches the exact name.
std::wstring ExactName(const std::wstring& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel ? GetProcAddress(kernel, "wine_get_unix_file_name") : nullptr;
  if (found == nullptr) return std::wstring();
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(found));
  const std::wstring folder = FolderOf(path);
  if (folder.empty()) return std::wstring();
  char* unixFolder = unixName(folder.substr(0, folder.size() - 1).c_str());
  if (unixFolder == nullptr) return std::wstring();
  std::wstring exact = kWineNamespace;
  const int n = MultiByteToWideChar(CP_UTF8, 0, unixFolder, -1, nullptr, 0);
  if (n > 1) {
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, unixFolder, -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n) - 1);
    for (wchar_t& c : wide) c = c == L'/' ? L'\\' : c;
    exact += wide + L"\\" + path.substr(folder.size());
  }
  HeapFree(GetProcessHeap(), 0, unixFolder);
  return n > 1 ? exact : std::wstring();
}

// After a failed ReplaceFileW: puts the old target back under its own name if the replace left
// it under the backup name. ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 is the failure documented to do
// that; ERROR_UNABLE_TO_MOVE_REPLACEMENT, ERROR_UNABLE_TO_REMOVE_REPLACED and the rest are
// documented to leave both names as they were. Not every implementation keeps to that, so after
// any failure the identity of the file under the backup name decides, never a look at the
// target's name, which may answer for another file once the old one is gone. Nothing is ever
// moved over another file.
void PutBack(const SafeOutput* o, const std::wstring& backup) {
  if (!IsFile(backup, o->old)) return;
  if (MoveFileExW(backup.c_str(), o->target.c_str(), MOVEFILE_WRITE_THROUGH)) return;
  if (!IsExisting(GetLastError())) return;
  const std::wstring exact = ExactName(o->target);
  if (!exact.empty()) MoveFileExW(backup.c_str(), exact.c_str(), MOVEFILE_WRITE_THROUGH);
}

// One attempt to put the temporary file in the target's place. The old target goes to backup
// first, so that a replace that fails half way can be undone.
bool Put(const SafeOutput* o, const std::wstring& backup) {
  if (!o->replace) {
    const DWORD replace = o->existing == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
    return MoveFileExW(o->temp.c_str(), o->target.c_str(), MOVEFILE_WRITE_THROUGH | replace) != 0;
  }
  if (ReplaceFileW(o->target.c_str(), o->temp.c_str(), backup.c_str(),
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return true;
  }
  const DWORD err = GetLastError();
  PutBack(o, backup);
  SetLastError(err);
  return false;
}

// A fresh name beside the target for its old file while it is being replaced: the target's name
// marked as a backup, or the mark alone for a name too long to take it.
std::wstring BackupName(const std::wstring& target) {
  const std::wstring folder = FolderOf(target);
  std::wstring stem = target.substr(folder.size()) + kBackupMark;
  if (stem.size() + kMaxTailChars > kMaxNameChars) stem = kShortBackupStem;
  return UniqueName(folder, stem, L"");
}

bool PutWithRetries(SafeOutput* o) {
  std::wstring backup;
  for (int i = 0; o->replace && i < kBackupNameTries &&
                  (backup.empty() || GetFileAttributesW(backup.c_str()) != INVALID_FILE_ATTRIBUTES);
       ++i) {
    backup = BackupName(o->target);
  }
  for (int attempt = 1;; ++attempt) {
    if (Put(o, backup)) break;
    const DWORD err = GetLastError();
    if (attempt == kPutTries || !IsSharingViolation(err)) {
      o->foundExisting = o->existing == Existing::Keep && IsExisting(err);
      return Fail(err);
    }
    Sleep(kPutRetryMs);
  }
  // The old bytes are no longer wanted; one still open elsewhere goes when it is closed.
  if (o->replace) DeleteFileW(backup.c_str());
  return true;
}

// Gives the new file the old one's hidden, system and not-indexed attributes. ReplaceFileW merges
// them on Windows too, but ignores its merge errors as asked, and Wine's merges nothing; the
// permissions and named streams are left to it. A file system that refuses costs the output
// nothing but those attributes.
void KeepAttributes(const SafeOutput* o) {
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD kept = o->oldAttributes & kKeptAttributes;
  if (kept == 0 || !GetFileInformationByHandle(o->file->h, &info)) return;
  FILE_BASIC_INFO basic = {};  // times left at zero stay as they are
  basic.FileAttributes = (info.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL) | kept;
  SetFileInformationByHandle(o->file->h, FileBasicInfo, &basic, sizeof basic);
}

// Clears the temporary file's delete disposition, so that it outlives its handle.
bool KeepAfterClose(HANDLE h) {
  if (FileFaultNow()) return Fail(ERROR_DISK_FULL);
  return SetDeleteOnClose(h, false) || Fail(GetLastError());
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  // Never released: a commit under way ends first, and none starts before the process ends.
  AcquireSRWLockExclusive(&g_putting);
  if (!g_pendingTemp.empty()) DeleteFileW(g_pendingTemp.c_str());
  // Ended here rather than by the next handler, whose exit code is not the same everywhere, and
  // without the runtime's clean-up, which could wait for a lock the interrupted thread holds.
  // The system closes the handles, and a temporary file with a delete disposition goes.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// An opened output says it did not fail.
SafeOutput* Told(SafeOutput* o, OutputFailure* failure) {
  if (o != nullptr && failure != nullptr) *failure = OutputFailure::None;
  return o;
}

// PutWithRetries, where a full heap is one more failure: a commit never ends with an exception,
// which would leave the temporary file and the lock behind.
bool PutOrFail(SafeOutput* o) {
  try {
    return PutWithRetries(o);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace

SafeOutput* SafeOutputOpen(const char* target, Existing existing, OutputFailure* failure) {
  if (failure != nullptr) *failure = OutputFailure::Other;
  if (FileFaultNow()) {
    Fail(ERROR_DISK_FULL);
    return nullptr;
  }
  std::wstring wide;
  if (!WidenPath(target, &wide)) {
    Fail(GetLastError());
    return nullptr;
  }
  // A look at what stands there now, asking for no access so that nobody's sharing refuses it,
  // and with backup semantics so that a folder opens and can be told apart.
  const HANDLE probe =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // Only a missing file is a new output; a missing folder cannot take one.
    if (err != ERROR_FILE_NOT_FOUND) {
      Fail(err);
      return nullptr;
    }
    // Absolute, so that a change of the current folder before the commit changes nothing.
    const std::wstring full = FullPath(wide);
    if (full.empty()) {
      Fail(GetLastError());
      return nullptr;
    }
    return Told(OpenTemp(SystemPath(full), existing, false, FileId()), failure);
  }
  if (GetFileType(probe) != FILE_TYPE_DISK) {
    // A device or a pipe cannot be replaced, and holds nothing to lose.
    CloseHandle(probe);
    return Told(OpenDirect(wide), failure);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(probe, &info)) {
    const DWORD err = GetLastError();
    CloseHandle(probe);
    Fail(err);
    return nullptr;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    // What CreateFileW itself answers when asked to write over a folder.
    CloseHandle(probe);
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (existing == Existing::Keep) {
    CloseHandle(probe);
    if (failure != nullptr) *failure = OutputFailure::Exists;
    Fail(ERROR_FILE_EXISTS);
    return nullptr;
  }
  // The probe followed any link; the file it reached is the one to replace, not the link.
  const DWORD own = GetFileAttributesW(wide.c_str());
  const std::wstring real = own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)
                                ? FinalPath(probe, wide)
                                : FullPath(wide);
  CloseHandle(probe);
  if (real.empty()) {
    Fail(GetLastError());
    return nullptr;
  }
  SafeOutput* o = OpenTemp(SystemPath(real), existing, true, IdOf(info));
  if (o != nullptr) o->oldAttributes = info.dwFileAttributes;
  return Told(o, failure);
}

FileHandle* SafeOutputFile(SafeOutput* o) {
  return o->file;
}

bool SafeOutputCommit(SafeOutput* o, OutputFailure* failure) {
  const bool viaTemp = !o->temp.empty();
  DWORD err = ERROR_SUCCESS;
  if (viaTemp && FileFaultNow()) {
    err = ERROR_DISK_FULL;
  } else if (viaTemp && !FlushFileBuffers(o->file->h)) {
    err = GetLastError();
  }
  if (err == ERROR_SUCCESS && o->replace) KeepAttributes(o);
  AcquireSRWLockExclusive(&g_putting);
  if (err == ERROR_SUCCESS && o->unnamed && !KeepAfterClose(o->file->h)) err = GetLastError();
  const bool closed = FileClose(o->file);
  // A flush failure is the first thing that went wrong and the better reason to give.
  bool ok = err == ERROR_SUCCESS ? closed : Fail(err);
  if (ok && viaTemp && FileFaultNow()) ok = Fail(ERROR_DISK_FULL);
  if (ok && viaTemp) ok = PutOrFail(o);
  if (!ok && viaTemp) {
    err = GetLastError();
    DeleteFileW(o->temp.c_str());
    SetLastError(err);
  }
  g_pendingTemp.clear();
  ReleaseSRWLockExclusive(&g_putting);
  if (failure != nullptr) {
    *failure = ok                 ? OutputFailure::None
               : o->foundExisting ? OutputFailure::Exists
                                  : OutputFailure::Other;
  }
  delete o;
  return ok;
}

void SafeOutputAbort(SafeOutput* o) {
  AcquireSRWLockExclusive(&g_putting);
  FileClose(o->file);
  // A file with a delete disposition went with its handle.
  if (!o->temp.empty() && !o->unnamed) DeleteFileW(o->temp.c_str());
  g_pendingTemp.clear();
  ReleaseSRWLockExclusive(&g_putting);
  delete o;
}

void SafeOutputCleanUpOnInterrupt() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
