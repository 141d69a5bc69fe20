// The body-part names of Poser's human figures, the part lists a user may give instead, and the
// lookup that decides whether a group belongs to a human figure in the human-parts mode.
#include "consolidate/human_parts.h"

#include "consolidate/ascii.h"
#include "consolidate/consolidate.h"

const char* const mangroups[] = {
    "abdomen",  "chest",   "genital",  "head",    "hip",     "lCollar", "leftEye", "lFoot",
    "lForeArm", "lHand",   "lIndex1",  "lIndex2", "lIndex3", "lMid1",   "lMid2",   "lMid3",
    "lPinky1",  "lPinky2", "lPinky3",  "lRing1",  "lRing2",  "lRing3",  "lShin",   "lShldr",
    "lThigh",   "lThumb1", "lThumb2",  "lThumb3", "lToe",    "neck",    "rCollar", "rFoot",
    "rForeArm", "rHand",   "rightEye", "rIndex1", "rIndex2", "rIndex3", "rMid1",   "rMid2",
    "rMid3",    "rPinky1", "rPinky2",  "rPinky3", "rRing1",  "rRing2",  "rRing3",  "rShin",
    "rShldr",   "rThigh",  "rThumb1",  "rThumb2", "rThumb3", "rToe",    nullptr,
};

static_assert(sizeof(mangroups) / sizeof(mangroups[0]) == kHumanPartCount + 1,
              "the table holds every human part and its closing null");

namespace {

bool EqualFolded(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == '\0' || LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return b[i] == '\0';
}

std::string Folded(std::string_view s) {
  std::string folded(s);
  for (char& c : folded) c = LowerAscii(c);
  return folded;
}

}  // namespace

bool IsHumanPart(std::string_view name) {
  if (name.size() > kLongestHumanPart) return false;
  for (const char* const* entry = mangroups; *entry != nullptr; ++entry) {
    if (EqualFolded(name, *entry)) return true;
  }
  return false;
}

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Marks[] = {"\xFF\xFE", "\xFE\xFF"};
constexpr char kNotText[] = "not UTF-8 or ASCII text: a part list must be";

// Why a part list's name (trimmed) can never be a group line's part name, or null.
const char* Unmatchable(std::string_view name) {
  if (name.size() > kLongestListedPart) return "a part name longer than 128 bytes";
  // The part name of a group line ends at its first colon.
  if (name.find(kFigureMark) != std::string_view::npos) return "a part name can't hold a colon";
  if (name.find('\t') != std::string_view::npos) return "a part name can't hold a tab";
  if (name.find('#') != std::string_view::npos) return "a comment needs a line of its own";
  return nullptr;
}

size_t Refuse(size_t line, const char* reason, std::string* why) {
  if (why != nullptr) *why = reason;
  return line;
}

}  // namespace

static_assert(kLongestListedPart == 128, "the refusal names the limit");

size_t ParsePartList(std::string_view text, PartList* list, std::string* why) {
  for (std::string_view mark : kUtf16Marks) {
    if (text.substr(0, mark.size()) == mark) return Refuse(1, kNotText, why);
  }
  // Notepad saves UTF-8 with a mark in front, which is no part of the first name.
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) text.remove_prefix(kUtf8Mark.size());
  size_t number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    ++number;
    // A CR LF pair ends one line, not two.
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (line.find('\0') != std::string_view::npos) return Refuse(number, kNotText, why);
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line = line.substr(first, line.find_last_not_of(" \t") + 1 - first);
    if (const char* reason = Unmatchable(line)) return Refuse(number, reason, why);
    list->folded.insert(Folded(line));
    if (line.size() > list->longest) list->longest = line.size();
  }
  return 0;
}

bool IsPart(const PartList* list, std::string_view name) {
  if (list == nullptr) return IsHumanPart(name);
  if (name.size() > list->longest) return false;
  return list->folded.count(Folded(name)) != 0;
}

size_t LongestPart(const PartList* list) {
  return list == nullptr ? kLongestHumanPart : list->longest;
}
