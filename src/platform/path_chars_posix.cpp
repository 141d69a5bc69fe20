// POSIX paths: UTF-8 bytes, with '/' between folders.
#include "platform/path_chars.h"

const char* CharEnd(const char* s) {
  return Utf8CharEnd(s);
}

bool IsPathSeparator(char c) {
  return c == '/';
}
