// The texts the filter holds: memory first, a scratch file for what does not fit.
#include "consolidate/held_text.h"

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"

namespace {

constexpr size_t kCompareBytes = 4096;  // a piece of two long names compared at a time

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// How many of the first n bytes of p come before its trailing blanks and tabs.
size_t NamedBytes(const char* p, size_t n) {
  while (n > 0 && IsBlank(p[n - 1])) --n;
  return n;
}

// Reads up to n bytes, fewer only at the end of the file; -1 on an error.
long long ReadUpTo(FileHandle* file, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    const long long r = FileRead(file, buf + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long long>(got);
}

// Copies the n bytes of a text that follow the first at, which were copied before: the scratch
// file is read in order. False when it cannot be read.
bool CopyPiece(const HeldText& t, uint64_t at, char* buf, size_t n) {
  if (at < t.spillLen) {
    const size_t fromSpill = static_cast<size_t>(std::min<uint64_t>(n, t.spillLen - at));
    if (ReadUpTo(t.spill, buf, fromSpill) != static_cast<long long>(fromSpill)) return false;
    buf += fromSpill;
    at += fromSpill;
    n -= fromSpill;
  }
  std::memcpy(buf, t.bytes + (at - t.spillLen), n);
  return true;
}

}  // namespace

bool HoldText(HeldText& t, const char* p, size_t n) {
  while (n > 0) {
    if (t.len == kHeldBytes) {
      if (t.spill == nullptr) t.spill = FileOpenScratch();
      if (t.spill == nullptr || !FileWrite(t.spill, t.bytes, t.len)) return false;
      // What goes to the scratch file is not looked at again to find where a name ends.
      const size_t named = NamedBytes(t.bytes, t.len);
      if (named > 0) t.spillNameLen = t.spillLen + named;
      t.spillLen += t.len;
      t.len = 0;
    }
    const size_t take = std::min(n, kHeldBytes - t.len);
    std::memcpy(t.bytes + t.len, p, take);
    t.len += take;
    p += take;
    n -= take;
  }
  return true;
}

void EndHeldText(HeldText& t) {
  const size_t named = NamedBytes(t.bytes, t.len);
  t.nameLen = named > 0 ? t.spillLen + named : t.spillNameLen;
}

void DropText(HeldText& t) {
  // The scratch file only ever holds a copy of input bytes, so its close cannot lose anything.
  if (t.spill != nullptr) FileClose(t.spill);
  t.spill = nullptr;
  t.spillLen = 0;
  t.spillNameLen = 0;
  t.len = 0;
  t.nameLen = 0;
}

void MoveName(HeldText& from, HeldText& to) {
  if (to.spill != nullptr) FileClose(to.spill);
  to.spill = from.spill;
  to.spillLen = from.spillLen;
  to.spillNameLen = from.spillNameLen;
  to.len = from.nameLen > from.spillLen ? static_cast<size_t>(from.nameLen - from.spillLen) : 0;
  std::memcpy(to.bytes, from.bytes, to.len);
  to.nameLen = from.nameLen;
  from.spill = nullptr;
  DropText(from);
}

bool CopyText(HeldText& t, uint64_t n, char* buf, size_t cap,
              bool (*write)(void* ctx, const char* p, size_t n), void* ctx, bool* scratchFailed) {
  if (t.spill != nullptr) {
    if (!FileRewind(t.spill)) {
      *scratchFailed = true;
      return false;
    }
    uint64_t left = std::min(n, t.spillLen);
    n -= left;
    while (left > 0) {
      const long long got =
          FileRead(t.spill, buf, static_cast<size_t>(std::min<uint64_t>(left, cap)));
      if (got <= 0) {
        *scratchFailed = true;  // the file holds spillLen bytes: it cannot end before them
        return false;
      }
      if (!write(ctx, buf, static_cast<size_t>(got))) return false;
      left -= static_cast<uint64_t>(got);
    }
  }
  return write(ctx, t.bytes, static_cast<size_t>(std::min<uint64_t>(n, t.len)));
}

bool SameName(HeldText& a, HeldText& b, bool* failed) {
  if (a.nameLen != b.nameLen) return false;
  if (a.spill == nullptr && b.spill == nullptr) {
    return std::memcmp(a.bytes, b.bytes, static_cast<size_t>(a.nameLen)) == 0;
  }
  // Two names may be split at different places, since the blanks held after them count too.
  if ((a.spill != nullptr && !FileRewind(a.spill)) ||
      (b.spill != nullptr && !FileRewind(b.spill))) {
    *failed = true;
    return false;
  }
  char x[kCompareBytes];
  char y[kCompareBytes];
  for (uint64_t at = 0; at < a.nameLen;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(a.nameLen - at, kCompareBytes));
    if (!CopyPiece(a, at, x, n) || !CopyPiece(b, at, y, n)) {
      *failed = true;
      return false;
    }
    if (std::memcmp(x, y, n) != 0) return false;
    at += n;
  }
  return true;
}
