// The walks over a path's characters that every platform shares, and the UTF-8 rule itself.
#include "platform/path_chars.h"

namespace {

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// How many bytes a UTF-8 lead byte announces; 1 for a byte that leads nothing.
size_t Utf8Announced(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 1;
}

}  // namespace

const char* Utf8CharEnd(const char* s) {
  const size_t n = Utf8Announced(static_cast<unsigned char>(s[0]));
  for (size_t k = 1; k < n; ++k) {
    if (s[k] == '\0') return nullptr;
    if (!IsContinuation(static_cast<unsigned char>(s[k]))) return s + 1;
  }
  return s + n;
}

bool CharStartsAt(const char* s, size_t at) {
  const char* p = s;
  while (static_cast<size_t>(p - s) < at) {
    if (*p == '\0') return false;
    p = CharEnd(p);
    if (p == nullptr) return false;
  }
  return static_cast<size_t>(p - s) == at;
}

bool EndsInsideChar(const char* s) {
  for (const char* p = s; *p != '\0';) {
    p = CharEnd(p);
    if (p == nullptr) return true;
  }
  return false;
}

size_t WholeCharsWithin(const char* s, size_t limit) {
  const char* p = s;
  while (*p != '\0') {
    const char* e = CharEnd(p);
    if (e == nullptr || static_cast<size_t>(e - s) > limit) break;
    p = e;
  }
  return static_cast<size_t>(p - s);
}

size_t WideUnits(const char* s) {
  // Four bytes is a UTF-8 character beyond U+FFFF; no double-byte code page has one that long.
  constexpr size_t kPairBytes = 4;
  size_t units = 0;
  for (const char* p = s; *p != '\0';) {
    const char* e = CharEnd(p);
    if (e == nullptr) e = p + 1;  // the NUL cuts this character: its bytes count one each
    units += static_cast<size_t>(e - p) == kPairBytes ? 2 : 1;
    p = e;
  }
  return units;
}

bool PathWithinLimit(const char* s) {
  return WideUnits(s) <= kMaxPathUnits && !EndsInsideChar(s);
}
