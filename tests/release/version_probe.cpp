// version_probe: prints a program's version record as Windows reads it, one "name value" line
// each: the fixed file version, then the strings of the US English, Unicode table.
//   version_probe.exe PROGRAM.exe
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

static std::string Utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  return s;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: version_probe PROGRAM.exe\n", stderr);
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  std::vector<unsigned char> data(size);
  if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, data.data())) {
    std::fprintf(stderr, "version_probe: no version record (error %lu)\n", GetLastError());
    return 1;
  }
  void* p = nullptr;
  UINT len = 0;
  if (VerQueryValueW(data.data(), L"\\", &p, &len) && len >= sizeof(VS_FIXEDFILEINFO)) {
    const VS_FIXEDFILEINFO* f = static_cast<const VS_FIXEDFILEINFO*>(p);
    std::printf("fixed %u.%u.%u.%u\n", HIWORD(f->dwFileVersionMS), LOWORD(f->dwFileVersionMS),
                HIWORD(f->dwFileVersionLS), LOWORD(f->dwFileVersionLS));
  }
  const wchar_t* const names[] = {L"CompanyName",    L"FileDescription",  L"FileVersion",
                                  L"LegalCopyright", L"OriginalFilename", L"ProductName",
                                  L"ProductVersion"};
  for (const wchar_t* name : names) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (VerQueryValueW(data.data(), key.c_str(), &p, &len) && len > 0) {
      std::printf("%s %s\n", Utf8(name).c_str(), Utf8(static_cast<const wchar_t*>(p)).c_str());
    }
  }
  return 0;
}
