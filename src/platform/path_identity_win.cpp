// Path identities on Windows: the volume's serial number and the file index, and for a name not
// yet made, its folder's; Windows folds the case of names.
#include <windows.h>

#include <string>

#include "platform/path_identity.h"
#include "platform/path_win.h"

namespace {

// Opens what path names without asking for any access, so that a file in use opens too. A
// device (NUL, CON, a pipe) has no file index: it is known as what it is, and no regular file.
bool Identify(const std::wstring& path, PathIdentity* id, bool* directory) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  *directory = false;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    id->regular = false;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  *directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  id->regular = !*directory;
  return true;
}

// The folded name as UTF-8, not the paths' code page (NarrowPath): a code page without its
// characters would make two names one.
std::string Utf8(const std::wstring& w) {
  const int len = static_cast<int>(w.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), len, &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

PathIdentity IdentifyPath(const char* path) {
  PathIdentity id;
  std::wstring wide;
  if (!WidenPath(path, &wide)) return id;
  bool directory = false;
  if (Identify(wide, &id, &directory)) {
    id.exists = true;
    id.folder = directory;
    return id;
  }
  id = PathIdentity();
  const std::wstring full = FullPath(wide);
  const size_t slash = full.find_last_of(L"\\/");
  if (slash == std::wstring::npos || slash + 1 == full.size()) return id;
  std::wstring leaf = full.substr(slash + 1);
  PathIdentity folder;
  if (!Identify(SystemPath(full.substr(0, slash + 1)), &folder, &directory) || !directory) {
    return id;
  }
  CharUpperBuffW(&leaf[0], static_cast<DWORD>(leaf.size()));
  id.volume = folder.volume;
  id.file = folder.file;
  id.leaf = Utf8(leaf);
  return id;
}
