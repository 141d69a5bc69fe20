// Windows paths: bytes in the process's ANSI code page, which is a double-byte one on Chinese,
// Japanese and Korean systems (a lead byte, then a second byte that may look like any ASCII
// letter), or UTF-8; '\', '/' and the drive's ':' all end a folder's name.
#include <windows.h>

#include "platform/path_chars.h"

const char* CharEnd(const char* s) {
  const UINT cp = GetACP();
  if (cp == CP_UTF8) return Utf8CharEnd(s);
  if (!IsDBCSLeadByteEx(cp, static_cast<BYTE>(s[0]))) return s + 1;
  return s[1] == '\0' ? nullptr : s + 2;
}

bool IsPathSeparator(char c) {
  return c == '/' || c == '\\' || c == ':';
}
