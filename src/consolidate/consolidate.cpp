// The group-line filter: its state machine and the driver that feeds it. One pass through a
// chunk buffer: the scans find the few places that need work (a lone CR or LF, SUB, a line
// starting with 'g'), and the bytes between them are copied unchanged into the output buffer,
// which leaves in whole page-multiple writes.
#include "consolidate/consolidate.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "consolidate/figure_set.h"
#include "consolidate/held_text.h"
#include "consolidate/human_parts.h"
#include "consolidate/scan.h"
#include "consolidate/text_hash.h"

namespace {

constexpr size_t kOutBytes = 256 * 1024;
constexpr size_t kPageBytes = 4096;
static_assert(kOutBytes % kPageBytes == 0, "every write but the last ends on a page boundary");
static_assert(kHeldBytes > kLongestHumanPart, "a human part name always fits in memory");
static_assert(kHeldBytes > kLongestListedPart, "so does the longest name of a part list");
constexpr size_t kSpillReadBytes = 16 * 1024;  // a piece of a long held text written at a time

constexpr char kCRLF[] = "\r\n\r\n";  // one line end, or two after a rewritten group line
constexpr char kGroupStart[] = "g ";
constexpr char kFigure[] = "Figure_";
constexpr char kObjectStart[] = "o ";

// Where in a line the filter stands.
enum class At {
  LineStart,  // nothing of the line seen yet
  SawG,       // the line began with 'g', held back until the next byte is known
  SawO,       // with objects, the line began with 'o', held back the same way
  Name,       // after "g ": the part name is held until a colon or the line end decides
  Body,       // copying a line unchanged
  Figure,     // copying the figure text of a rewritten group line
  Indent,     // with objects, the blanks and tabs that begin a line, copied as they are
  Indented,   // with objects, a 'g' or 'o' after them, copied: the next byte tells what it begins
};

// With objects, what the line being read is held for until its end.
enum class Held {
  Nothing,
  GroupLine,   // held as it will be written after "g ": its end tells whether it is written,
               // and whether an object line goes in front of it
  ObjectLine,  // an object line of the input, held after its "o" and blank: its name is kept
};

// With objects, the name of the last group line written, as far as it matters: a group line of
// the same name is not written again.
enum class LastGroup {
  Forgotten,   // none yet, or a line since then began another group or object
  Empty,       // it had an empty name
  LastObject,  // the same name as the last object line
};

struct Filter {
  Sink sink{};
  bool allParts = true;
  const PartList* parts = nullptr;
  size_t longestPart = 0;
  bool objects = false;
  At at = At::LineStart;
  bool skipLF = false;  // the last byte was a CR, so an LF right after it ends no further line
  char indented = 0;    // the 'g' or 'o' of an indented line
  Held held = Held::Nothing;
  LastGroup lastGroup = LastGroup::Forgotten;
  ConsolidateResult result;
  uint64_t figureHash = kTextHashStart;  // of the figure text read so far on a rewritten line
  FigureSet figures;
  const char* endMark = nullptr;  // where in the chunk being handled a SUB ended the input
  size_t outLen = 0;
  char out[kOutBytes];
  const GroupLineWatch* watch = nullptr;
  SeenGroupLine seen;  // with a watch, the group line being read
  HeldText hold;       // the part name, or with objects the group or object line, being read
  HeldText last;       // with objects, the name of the last object line

  ~Filter() {
    DropText(hold);
    DropText(last);
  }
};

// ---- the output buffer ----------------------------------------------------------------------

void FlushOut(Filter& f) {
  if (f.outLen != 0 && !f.result.writeFailed && !f.sink.write(f.sink.ctx, f.out, f.outLen)) {
    f.result.writeFailed = true;
  }
  f.outLen = 0;
}

// Output leaves in whole buffers only: writes of one fixed, page-multiple size cost the kernel
// far less than as many writes of the uneven stretches between group lines.
void Emit(Filter& f, const char* p, size_t n) {
  while (n > 0 && !f.result.writeFailed) {
    const size_t take = n < kOutBytes - f.outLen ? n : kOutBytes - f.outLen;
    std::memcpy(f.out + f.outLen, p, take);
    f.outLen += take;
    p += take;
    n -= take;
    if (f.outLen == kOutBytes) FlushOut(f);
  }
}

bool EmitPiece(void* ctx, const char* p, size_t n) {
  Filter& f = *static_cast<Filter*>(ctx);
  Emit(f, p, n);
  return !f.result.writeFailed;
}

// ---- held text --------------------------------------------------------------------------------

void ScratchFailed(Filter& f) {
  f.result.writeFailed = true;
  f.result.scratchFailed = true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

void Hold(Filter& f, const char* p, size_t n) {
  if (!f.result.writeFailed && !HoldText(f.hold, p, n)) ScratchFailed(f);
}

// Writes the first n bytes of what is held, and keeps it.
void EmitHeld(Filter& f, uint64_t n) {
  if (f.result.writeFailed) return;
  char piece[kSpillReadBytes];
  bool scratchFailed = false;
  if (!CopyText(f.hold, n, piece, sizeof piece, EmitPiece, &f, &scratchFailed) && scratchFailed) {
    ScratchFailed(f);
  }
}

void EmitAllHeld(Filter& f) {
  EmitHeld(f, HeldLength(f.hold));
}

// Writes "g " and the part name as they came: the line is not rewritten.
void EmitHeldUnchanged(Filter& f) {
  Emit(f, kGroupStart, sizeof kGroupStart - 1);
  EmitAllHeld(f);
  DropText(f.hold);
}

// The bytes of the line being read: held when the line is held whole, else written.
void Pass(Filter& f, const char* p, size_t n) {
  if (f.held != Held::Nothing) {
    Hold(f, p, n);
  } else {
    Emit(f, p, n);
  }
}

// The group line stays as it came: its part name and the rest of it go out (or are held) as
// they stand.
void KeepGroupLine(Filter& f) {
  if (f.objects) {
    f.held = Held::GroupLine;
  } else {
    EmitHeldUnchanged(f);
  }
}

// ---- object lines -------------------------------------------------------------------------------

// Whether the held name is that of the last object line.
bool SameAsLastObject(Filter& f) {
  bool failed = false;
  const bool same = SameName(f.hold, f.last, &failed);
  if (failed) ScratchFailed(f);
  return same;
}

// The held name becomes the last object line's.
void KeepAsLastObject(Filter& f) {
  MoveName(f.hold, f.last);
}

// An object line with no name ("o" alone), or one that only a reader that trims lines sees.
void ClearLastObject(Filter& f) {
  DropText(f.last);
}

// Writes the held group line without its line end, after an object line when a new model
// begins; a line that repeats the last group line written is dropped, since its faces belong to
// that group already. Returns whether the line was written.
bool EmitHeldGroupLine(Filter& f) {
  const bool empty = f.hold.nameLen == 0;
  const bool sameObject = !empty && SameAsLastObject(f);
  const LastGroup group = empty ? LastGroup::Empty : LastGroup::LastObject;
  if (f.lastGroup == group && (empty || sameObject)) {
    DropText(f.hold);
    ++f.result.groupLinesLeftOut;
    return false;
  }
  const bool newObject = !empty && !sameObject;
  if (newObject) {
    ++f.result.objectLinesAdded;
    Emit(f, kObjectStart, sizeof kObjectStart - 1);
    EmitHeld(f, f.hold.nameLen);
    Emit(f, kCRLF, 2);
  }
  Emit(f, kGroupStart, sizeof kGroupStart - 1);
  EmitAllHeld(f);
  if (newObject) {
    KeepAsLastObject(f);
  } else {
    DropText(f.hold);
  }
  f.lastGroup = group;
  return true;
}

// Writes the rest of an object line of the input, whose name becomes the last object line's: so
// a figure that follows it gets an object line of its own, and a second run adds none.
void EmitHeldObjectLine(Filter& f) {
  EmitAllHeld(f);
  KeepAsLastObject(f);
  f.lastGroup = LastGroup::Forgotten;
}

// The held line is done: written, or dropped. Returns whether it was written.
bool EmitHeldLine(Filter& f) {
  const Held held = f.held;
  f.held = Held::Nothing;
  EndHeldText(f.hold);
  if (held == Held::ObjectLine) {
    EmitHeldObjectLine(f);
    return true;
  }
  return EmitHeldGroupLine(f);
}

// ---- the state machine --------------------------------------------------------------------------

void HashFigure(Filter& f, const char* p, const char* end) {
  for (; p < end; ++p) f.figureHash = HashByte(f.figureHash, *p);
}

void See(SeenText& t, const char* p, const char* end) {
  for (const char* q = p; q < end; ++q) t.hash = HashByte(t.hash, *q);
  const size_t n = static_cast<size_t>(end - p);
  const size_t take = n < kSeenBytes - t.shownLen ? n : kSeenBytes - t.shownLen;
  std::memcpy(t.shown + t.shownLen, p, take);
  t.shownLen += take;
  t.length += n;
}

void StartSeeing(SeenText& t) {
  t.shownLen = 0;
  t.length = 0;
  t.hash = kTextHashStart;
}

// A rewritten group line has ended: its figure is counted, and the watch told.
void EndRewrittenLine(Filter& f) {
  CountFigure(f.figures, f.figureHash);
  if (f.watch != nullptr) f.watch->seen(f.watch->ctx, f.seen);
}

void EndLine(Filter& f) {
  const bool rewritten = f.at == At::Figure;
  if (rewritten) EndRewrittenLine(f);
  const bool written = f.held == Held::Nothing || EmitHeldLine(f);
  if (written) Emit(f, kCRLF, rewritten ? 4 : 2);
  f.at = At::LineStart;
}

// Handles the bytes of one chunk. Returns false when a SUB ended the input.
bool Process(Filter& f, const char* p, const char* end) {
  const char* span = p;  // [span, p) goes out unchanged once something else must be written
  while (p < end && !f.result.writeFailed) {
    if (f.skipLF) {
      f.skipLF = false;
      if (*p == kLF) {
        span = ++p;
        continue;
      }
    }
    const char c = *p;
    switch (f.at) {
      case At::LineStart:
        if (c == 'g' || (c == 'o' && f.objects)) {
          Emit(f, span, p - span);
          span = ++p;
          f.at = c == 'g' ? At::SawG : At::SawO;
        } else if (f.objects && IsBlank(c)) {
          ++p;
          f.at = At::Indent;
        } else {
          f.at = At::Body;
        }
        break;
      case At::Indent:
        // Readers that trim a line before they look at it take an indented "g" or "o" line
        // for a group or object line: it is copied as it stands, but begins another group.
        if (IsBlank(c)) {
          ++p;
        } else if (c == 'g' || c == 'o') {
          f.indented = c;
          ++p;
          f.at = At::Indented;
        } else {
          f.at = At::Body;
        }
        break;
      case At::Indented:
        if (IsBlank(c) || c == kCR || c == kLF) {
          f.lastGroup = LastGroup::Forgotten;
          if (f.indented == 'o') ClearLastObject(f);
        }
        f.at = At::Body;
        break;
      case At::SawG:
        if (c == ' ') {
          span = ++p;
          f.at = At::Name;
          if (f.watch != nullptr) StartSeeing(f.seen.part);
        } else {
          // "g" with a tab or alone begins a group for the readers too, and not the last one.
          if (c == '\t' || c == kCR || c == kLF) f.lastGroup = LastGroup::Forgotten;
          Emit(f, "g", 1);
          f.at = At::Body;
        }
        break;
      case At::SawO:
        Emit(f, "o", 1);
        if (IsBlank(c)) {
          Emit(f, p, 1);
          span = ++p;
          f.held = Held::ObjectLine;
        } else if (c == kCR || c == kLF) {
          ClearLastObject(f);
          f.lastGroup = LastGroup::Forgotten;
        }
        f.at = At::Body;
        break;
      case At::Name: {
        if (c == kFigureMark) {
          span = ++p;
          if (f.allParts || IsPart(f.parts, {f.hold.bytes, f.hold.len})) {
            DropText(f.hold);
            if (!f.objects) Emit(f, kGroupStart, sizeof kGroupStart - 1);
            f.held = f.objects ? Held::GroupLine : Held::Nothing;
            Pass(f, kFigure, sizeof kFigure - 1);
            ++f.result.rewritten;
            f.figureHash = kTextHashStart;
            if (f.watch != nullptr) StartSeeing(f.seen.figure);
            f.at = At::Figure;
          } else {
            KeepGroupLine(f);
            Pass(f, &kFigureMark, 1);
            f.at = At::Body;
          }
          break;
        }
        const char* stop = FindNameEnd(p, end);
        const size_t n = static_cast<size_t>(stop - p);
        if (n == 0 || (!f.allParts && f.hold.len + n > f.longestPart)) {
          // The line ends without a colon, or its name is too long to be a human part.
          KeepGroupLine(f);
          f.at = At::Body;
          break;
        }
        Hold(f, p, n);
        if (f.watch != nullptr) See(f.seen.part, p, stop);
        span = p = stop;
        break;
      }
      case At::Body:
      case At::Figure: {
        if (c == kCR || c == kLF) {
          Pass(f, span, p - span);
          EndLine(f);
          f.skipLF = c == kCR;
          span = ++p;
          break;
        }
        if (c == kSUB) {
          Pass(f, span, p - span);
          f.endMark = p;
          return false;
        }
        if (f.at == At::Figure || f.held != Held::Nothing) {
          const char* q = FindLineEnd(p + 1, end);
          if (f.at == At::Figure) {
            HashFigure(f, p, q);
            if (f.watch != nullptr) See(f.seen.figure, p, q);
          }
          p = q;
          break;
        }
        const char* q = ScanBody(p, end, f.objects);
        if (q < end && *q == kLF && q[-1] == kCR) {
          // The CR LF went out as it stands; the next line may start with 'g'.
          p = q + 1;
          f.at = At::LineStart;
        } else {
          p = q;
        }
        break;
      }
    }
  }
  Pass(f, span, p - span);
  return true;
}

// The input ended: a line without a line end is finished as any other.
void Finish(Filter& f) {
  switch (f.at) {
    case At::SawG:
      Emit(f, "g", 1);
      break;
    case At::SawO:
      Emit(f, "o", 1);
      break;
    case At::Name:
      KeepGroupLine(f);
      break;
    case At::Figure:
      EndRewrittenLine(f);
      break;
    case At::LineStart:
    case At::Body:
    case At::Indent:
    case At::Indented:
      break;
  }
  const bool written = f.held == Held::Nothing || EmitHeldLine(f);
  if (f.at == At::Figure && written) Emit(f, kCRLF, 2);
}

}  // namespace

struct ConsolidateFeed {
  Filter filter;
  long long consumed = 0;  // input bytes of the chunks before this one
  bool markMet = false;    // an end-of-file mark ended the input
  bool done = false;       // the filter wants no more input
};

ConsolidateFeed* ConsolidateBegin(Sink output, const ConsolidateOptions& options) {
  // The buffers are large, so they live on the heap, once per run.
  std::unique_ptr<ConsolidateFeed> feed(new ConsolidateFeed);
  Filter& f = feed->filter;
  f.sink = output;
  f.allParts = options.allParts;
  f.parts = options.parts;
  f.longestPart = LongestPart(options.parts);
  f.objects = options.objects;
  f.watch = options.watch;
  return feed.release();
}

bool ConsolidateMore(ConsolidateFeed* feed, const char* p, size_t n) {
  Filter& f = feed->filter;
  if (feed->done || n == 0) return !feed->done;
  if (feed->markMet) {
    // The mark ended the chunk before: this one only tells that bytes followed it.
    f.result.bytesAfterEndMark = true;
    feed->done = true;
    return false;
  }
  if (!Process(f, p, p + n)) {
    feed->markMet = true;
    f.result.endMarkAt = feed->consumed + (f.endMark - p);
    f.result.bytesAfterEndMark = f.endMark + 1 < p + n;
    feed->done = f.result.bytesAfterEndMark;
  }
  feed->consumed += static_cast<long long>(n);
  if (f.result.writeFailed) feed->done = true;
  return !feed->done;
}

ConsolidateResult ConsolidateEnd(ConsolidateFeed* feed, bool readFailed) {
  std::unique_ptr<ConsolidateFeed> owned(feed);
  Filter& f = feed->filter;
  // A failing look past a mark that ended its chunk is no failure of the run.
  f.result.readFailed = readFailed && !feed->markMet;
  if (!f.result.readFailed) Finish(f);
  FlushOut(f);
  f.result.figures = f.figures.counted;
  f.result.moreFigures = f.figures.more;
  return f.result;
}

void ConsolidateDrop(ConsolidateFeed* feed) {
  delete feed;
}

ConsolidateResult Consolidate(Source input, Sink output, const ConsolidateOptions& options) {
  std::unique_ptr<ConsolidateFeed, void (*)(ConsolidateFeed*)> feed(
      ConsolidateBegin(output, options), ConsolidateDrop);
  std::unique_ptr<char[]> in(new char[kInputChunkBytes]);
  bool more = true;
  bool failed = false;
  while (more) {
    const long long n = input.read(input.ctx, in.get(), kInputChunkBytes);
    failed = n < 0;
    if (n <= 0) break;
    more = ConsolidateMore(feed.get(), in.get(), static_cast<size_t>(n));
  }
  return ConsolidateEnd(feed.release(), failed);
}
