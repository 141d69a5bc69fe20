#include "shell/shortcut.h"

#include <windows.h>
// shlobj.h and objidl.h need the types windows.h defines.
#include <objidl.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "consolidate/ascii.h"
#include "platform/path_win.h"

namespace {

constexpr char kEnding[] = ".lnk";
constexpr char kLeadsNowhere[] = "this shortcut leads to no file";
constexpr char kNotShortcut[] = "this is not a shortcut that can be followed";
constexpr size_t kReasonBytes = 512;

// The system's message for a failed COM call.
std::string Reason(HRESULT hr) {
  wchar_t message[kReasonBytes];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(hr), 0, message, kReasonBytes, nullptr);
  while (n > 0 && (message[n - 1] == L'\r' || message[n - 1] == L'\n' || message[n - 1] == L' ')) {
    --n;
  }
  if (n == 0) return "system error " + std::to_string(static_cast<unsigned long>(hr));
  message[n] = L'\0';
  char narrow[kReasonBytes * 3];
  NarrowText(message, narrow, sizeof narrow);
  return narrow;
}

// Releases a COM interface however the caller returns.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p != nullptr) p->Release();
  }
};

}  // namespace

bool IsShortcut(const std::string& path) {
  const size_t n = sizeof kEnding - 1;
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (LowerAscii(path[path.size() - n + i]) != kEnding[i]) return false;
  }
  return true;
}

bool ShortcutTarget(const std::string& link, std::string* target, std::string* why) {
  std::wstring wide;
  if (!WidenPath(link.c_str(), &wide)) {
    *why = Reason(HRESULT_FROM_WIN32(GetLastError()));
    return false;
  }
  Held<IShellLinkW> shellLink;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink.p));
  Held<IPersistFile> persist;
  if (SUCCEEDED(hr)) {
    hr = shellLink.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist.p));
  }
  if (SUCCEEDED(hr)) hr = persist.p->Load(wide.c_str(), STGM_READ);
  if (FAILED(hr)) {
    // A file the system could not open has its reason; for one it could not read as a shortcut
    // the system only says that the call failed.
    *why = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? Reason(hr) : kNotShortcut;
    return false;
  }
  // Read as stored: resolving would search the disks for a moved target, behind the user's back.
  std::vector<wchar_t> path(32768, L'\0');
  hr = shellLink.p->GetPath(path.data(), static_cast<int>(path.size()), nullptr, SLGP_RAWPATH);
  if (hr != S_OK || path[0] == L'\0') {
    *why = FAILED(hr) ? Reason(hr) : kLeadsNowhere;
    return false;
  }
  std::wstring expanded(32768, L'\0');
  const DWORD n =
      ExpandEnvironmentStringsW(path.data(), &expanded[0], static_cast<DWORD>(expanded.size()));
  const wchar_t* chosen = n > 0 && n <= expanded.size() ? expanded.c_str() : path.data();
  std::vector<char> narrow(32768 * 3 + 1);
  NarrowText(chosen, narrow.data(), narrow.size());
  *target = narrow.data();
  return true;
}
