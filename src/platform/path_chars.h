// Where the characters of a path start, in the encoding the platform's narrow paths are written
// in: UTF-8 on POSIX, the process's ANSI code page on Windows (a double-byte one such as
// Shift-JIS, or UTF-8 where the program's manifest gets it). Whatever cuts, folds or replaces
// bytes of a name asks here first, so that it never touches half of a character.
#pragma once
#include <cstddef>

// The longest path the Windows program takes, in UTF-16 units, whatever its script: what a plain
// Windows path holds, MAX_PATH less its NUL.
constexpr size_t kMaxPathUnits = 259;
// The most bytes one UTF-16 unit takes in a narrow path: three in UTF-8 (a surrogate pair's two
// units take four), two in a double-byte code page.
constexpr size_t kMaxBytesPerUnit = 3;
// A buffer that holds every narrow path of up to kMaxPathUnits units, with its NUL.
constexpr size_t kMaxPathBytes = kMaxPathUnits * kMaxBytesPerUnit + 1;

// Where the character that begins at s ends: s plus its length in bytes. Null when the string's
// NUL comes before the character is complete (the text was cut inside it). A byte that begins no
// character of the encoding counts as a character of one byte. s points at a non-NUL byte.
const char* CharEnd(const char* s);

// Whether c separates the folders of a path: '/' everywhere, and '\' and ':' on Windows too.
bool IsPathSeparator(char c);

// The same as CharEnd for UTF-8, on every platform.
const char* Utf8CharEnd(const char* s);

// Whether a character of the NUL-terminated s begins at byte at (at == the length counts, as
// the place after the last character). False when at falls inside a character, or past the end.
bool CharStartsAt(const char* s, size_t at);

// Whether s ends inside a character: its last bytes begin one but do not complete it.
bool EndsInsideChar(const char* s);

// The length of the longest start of s, at most limit bytes, that holds only whole characters.
size_t WholeCharsWithin(const char* s, size_t limit);

// How many UTF-16 units the wide form of s takes: one a character, two for a character of four
// bytes (UTF-8's beyond U+FFFF, which the wide form writes as a surrogate pair). A byte that begins
// no character, and each byte of a character cut by the NUL, count as one unit each.
size_t WideUnits(const char* s);

// Whether s is a path the program can take whole: at most kMaxPathUnits UTF-16 units, and not cut
// inside its last character.
bool PathWithinLimit(const char* s);
