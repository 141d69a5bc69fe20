// Bounds of the human body-part table, which let the filter decide a group line's fate after a
// few bytes of its part name, and the part lists a user may give in its place.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

constexpr size_t kHumanPartCount = 54;
// "lForeArm", "rightEye" and their kin: no part name is longer.
constexpr size_t kLongestHumanPart = 8;

// No name of a user's part list may be longer: the filter and the listing keep a part name in
// memory while they decide, and a real rig's names are a few bytes each.
constexpr size_t kLongestListedPart = 128;

// The human body-part names, ending with a null entry.
extern const char* const mangroups[];

// Whether name is one of the human body-part names, ASCII letters compared without case.
bool IsHumanPart(std::string_view name);

// A user's own list of human part names, in place of the built-in table.
struct PartList {
  std::unordered_set<std::string> folded;  // each name with its ASCII letters lower-cased
  size_t longest = 0;                      // the length of the longest name
};

// Reads a part list's text: one name a line (CR LF, LF and CR each end a line); blanks and tabs
// around a name are trimmed; empty lines and lines starting with '#' are skipped; a UTF-8 mark
// at the start is skipped. Returns 0, or the number (from 1) of the first line that no group line
// could ever match, or that shows the text is not UTF-8 or ASCII (a UTF-16 mark, a NUL byte):
// then *why, when given, says what is wrong with it, and list is left incomplete.
size_t ParsePartList(std::string_view text, PartList* list, std::string* why = nullptr);

// Whether name is a human part: one of list, or of the built-in table when list is null. ASCII
// letters compare without case.
bool IsPart(const PartList* list, std::string_view name);

// The length of the longest name IsPart can accept.
size_t LongestPart(const PartList* list);
