#include "consolidate/output_name.h"

#include <cstring>

#include "consolidate/ascii.h"
#include "platform/path_chars.h"

namespace {

constexpr char kObjEnding[] = ".obj";
constexpr size_t kReplacedChars = sizeof kObjEnding - 1;
constexpr char kProposedEnd[] = "cons.obj";

// Whether the last four bytes of name (n bytes) are four whole characters of the file's own
// name: they begin a character and hold no folder separator.
bool LastFourAreReplaceable(const char* name, size_t n) {
  if (n < kReplacedChars || !CharStartsAt(name, n - kReplacedChars)) return false;
  for (size_t i = n - kReplacedChars; i < n; ++i) {
    if (IsPathSeparator(name[i])) return false;
  }
  return !EndsInsideChar(name + n - kReplacedChars);
}

}  // namespace

bool HasObjEnding(const char* name) {
  const size_t n = std::strlen(name);
  if (!LastFourAreReplaceable(name, n)) return false;
  for (size_t i = 0; i < kReplacedChars; ++i) {
    if (LowerAscii(name[n - kReplacedChars + i]) != kObjEnding[i]) return false;
  }
  return true;
}

bool ProposeOutputName(const char* input, char* out, size_t size) {
  const size_t n = std::strlen(input);
  const size_t kept = LastFourAreReplaceable(input, n) ? n - kReplacedChars : n;
  const size_t total = kept + sizeof kProposedEnd;  // with the NUL
  if (total > size) return false;
  std::memmove(out, input, kept);
  std::memcpy(out + kept, kProposedEnd, sizeof kProposedEnd);
  return true;
}
