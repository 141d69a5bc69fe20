// The program's own words that more than one front end says, kept once. The web build copies
// every text, format and number here into the page's messages.js (web/make_messages.mjs).
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "consolidate/consolidate.h"

constexpr char kProgram[] = "figmerg";  // the caption of the program's own questions
constexpr char kNotPoser[] = "this file weren't exported by Poser, or it ain't a mesh file";
constexpr char kCreated[] = "I have created this .OBJ mesh file";
constexpr char kOutOfMemory[] = "I ran out of memory";
constexpr char kOneAtATime[] = "one file at a time please";
constexpr char kNotObj[] = "this is not an .OBJ file";
constexpr char kStoppedNothing[] = "I stopped consolidating: nothing was written";
constexpr char kCopyWritten[] = "the copy I wrote:";
constexpr char kEndMark[] =
    "this file has an end-of-file mark (0x1A): what follows it was not copied";
constexpr char kCantRead[] = "I can't read this file";
constexpr char kCantWrite[] = "I can't write this file";

// In front of a count of figures that stopped short of them all.
constexpr char kMoreThan[] = "more than ";

// Formats, filled as printf fills them (the web page's copy of these takes the same fields).
// A run's counts: groups rewritten and their plural ending, kMoreThan or nothing, figures and
// their plural ending.
constexpr char kCountsFormat[] = "(%lld group%s rewritten, %s%lld figure%s)";
// A part list refused: its name, then the largest list in KiB, or its line and why.
constexpr char kPartListTooLargeFormat[] = "%s is over %zu KiB: not a part list";
constexpr char kPartListLineFormat[] = "%s line %zu: %s";
constexpr char kPartListEmptyFormat[] = "%s holds no part names";

// kFigureMark as text, for the web page's preview, which names figures as the filter does.
constexpr char kFigureMarkText[] = ":";
static_assert(kFigureMarkText[0] == kFigureMark && kFigureMarkText[1] == '\0',
              "the page splits group lines where the filter does");
// How a listing shows a part name or figure text longer than kSeenBytes: its first bytes, and this
// after them. The preview names them so too.
constexpr size_t kShownNameBytes = 200;
static_assert(kShownNameBytes == kSeenBytes, "the page cuts names where the listing does");
constexpr char kCutShort[] = "...";

// figmerg-cli --list's listing, which the web page's legend shows too. The whole file: its name,
// kMoreThan or nothing, figures and their plural ending, part groups and theirs.
constexpr char kListTotalFormat[] = "%s: %s%lld figure%s, %lld part group%s";
// A figure: its text, its groups and their plural ending, its human parts and theirs.
constexpr char kListFigureFormat[] = "figure %s: %lld group%s, %lld human part%s";
// One of a figure's props, by its part name.
constexpr char kListPropFormat[] = "prop %s";
// The group lines of a figure's props, and of figures, past those the listing keeps.
constexpr char kListUnlistedPropsFormat[] = "(%lld group%s of further props not listed)";
constexpr char kListUnlistedFiguresFormat[] = "(%lld part group%s of further figures not listed)";

// The web page's failures that the other programs word in their own way: the file's name and the
// reason; the part list's name and the reason; the file's name, the scratch file's bound in MiB
// and the reason.
constexpr char kCantConsolidateFormat[] = "I can't consolidate %s: %s";
constexpr char kCantUsePartListFormat[] = "I can't use this part list: %s (%s)";
constexpr char kScratchFullFormat[] =
    "I can't consolidate %s: one of its group lines is over %zu MiB long, more than this page "
    "holds (%s)";

// The names the web module's answers give a job's failure (JobFailure) and a part list's refusal
// (PartListFailure), which the page tells apart by these same constants.
constexpr char kFailedNone[] = "none";
constexpr char kFailedInput[] = "input";
constexpr char kFailedOutput[] = "output";
constexpr char kFailedExists[] = "exists";
constexpr char kFailedSameFile[] = "sameFile";
constexpr char kFailedScratch[] = "scratch";
constexpr char kFailedMemory[] = "memory";
constexpr char kFailedStopped[] = "stopped";
constexpr char kRefusedUnreadable[] = "unreadable";
constexpr char kRefusedBothStdin[] = "bothStdin";
constexpr char kRefusedTooLarge[] = "tooLarge";
constexpr char kRefusedBadLine[] = "badLine";
constexpr char kRefusedNoNames[] = "noNames";

// The plural ending of a count's noun.
inline const char* Plural(long long n) {
  return n == 1 ? "" : "s";
}

// One of the formats above filled with its values (at least one), whatever their length.
template <typename... Values>
std::string Formatted(const char* format, Values... values) {
  const int n = std::snprintf(nullptr, 0, format, values...);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  std::snprintf(&text[0], text.size() + 1, format, values...);
  return text;
}

// A run's counts, as the reports after "I have created..." give them.
inline std::string CountsText(const ConsolidateResult& c) {
  return Formatted(kCountsFormat, c.rewritten, Plural(c.rewritten), c.moreFigures ? kMoreThan : "",
                   c.figures, Plural(c.figures));
}
