// The group-line filter. One pass through a chunk buffer: the scans find the few places that need
// work (a lone CR or LF, SUB, a line starting with 'g'), and the bytes between them are copied
// unchanged into the output buffer, which leaves in whole page-multiple writes.
#include "consolidate/consolidate.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "consolidate/human_parts.h"
#include "consolidate/scan.h"
#include "consolidate/text_hash.h"
#include "platform/file_io.h"

namespace {

constexpr size_t kChunkBytes = 256 * 1024;  // fits the cache that the scan and the copy share
constexpr size_t kOutBytes = 256 * 1024;
constexpr size_t kPageBytes = 4096;
static_assert(kOutBytes % kPageBytes == 0, "every write but the last ends on a page boundary");
constexpr size_t kHoldBytes = 64 * 1024;  // a longer part name or held line goes to scratch
static_assert(kHoldBytes > kLongestHumanPart, "a human part name always fits the hold");
static_assert(kHoldBytes > kLongestListedPart, "so does the longest name of a part list");
constexpr size_t kCompareBytes = 4096;  // a piece of two long names compared at a time

// The figure hashes live in an open-addressing table that starts small and doubles while it is
// at most half full, up to a size that holds kCountedFigures: 2 MiB at the most.
constexpr size_t kFirstFigureSlots = 1024;
constexpr size_t kMostFigureSlots = 256 * 1024;
static_assert(kCountedFigures * 2 <= static_cast<long long>(kMostFigureSlots),
              "the largest table stays at most half full");
static_assert((kFirstFigureSlots & (kFirstFigureSlots - 1)) == 0, "slots come in powers of two");
constexpr uint64_t kEmptySlot = 0;
constexpr uint64_t kHashSpread = 0x9E3779B97F4A7C15ull;  // 2^64 divided by the golden ratio

constexpr char kCRLF[] = "\r\n\r\n";  // one line end, or two after a rewritten group line
constexpr char kGroupStart[] = "g ";
constexpr char kFigure[] = "Figure_";
constexpr char kObjectStart[] = "o ";

// Where in a line the filter stands.
enum class At {
  LineStart,  // nothing of the line seen yet
  SawG,       // the line began with 'g', held back until the next byte is known
  Name,       // after "g ": the part name is held until a colon or the line end decides
  Body,       // copying a line unchanged
  Figure,     // copying the figure text of a rewritten group line
};

struct Filter {
  Sink sink;
  bool allParts;
  const PartList* parts;
  size_t longestPart;
  bool objects;
  At at;
  bool skipLF;  // the last byte was a CR, so an LF right after it ends no further line
  // With objects, a group line is held whole, as it will be written after "g ", until its end
  // tells whether an object line goes in front of it.
  bool holding;
  ConsolidateResult result;
  FileHandle* spill;    // the start of an over-long held text, in front of what hold has
  uint64_t spillLen;    // bytes in spill: whole holds
  uint64_t figureHash;  // of the figure text read so far on a rewritten group line
  std::unique_ptr<uint64_t[]> figureSlots;  // hashes of the figure texts counted so far
  size_t figureSlotCount;
  size_t outLen;
  size_t holdLen;
  // The name of the last object line, kept as the hold kept it: the end in memory, the start of
  // a long one in a scratch file.
  const char* endMark;  // where in `in` a SUB ended the input
  FileHandle* lastSpill;
  uint64_t lastSpillLen;
  size_t lastLen;
  char out[kOutBytes];
  char hold[kHoldBytes];
  char last[kHoldBytes];
  char in[kChunkBytes];
};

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

void ScratchFailed(Filter& f) {
  f.result.writeFailed = true;
  f.result.scratchFailed = true;
}

void Hold(Filter& f, const char* p, size_t n) {
  while (n > 0 && !f.result.writeFailed) {
    if (f.holdLen == kHoldBytes) {
      if (f.spill == nullptr) f.spill = FileOpenScratch();
      if (f.spill == nullptr || !FileWrite(f.spill, f.hold, f.holdLen)) {
        ScratchFailed(f);
        return;
      }
      f.spillLen += f.holdLen;
      f.holdLen = 0;
    }
    const size_t take = n < kHoldBytes - f.holdLen ? n : kHoldBytes - f.holdLen;
    std::memcpy(f.hold + f.holdLen, p, take);
    f.holdLen += take;
    p += take;
    n -= take;
  }
}

void DropHeld(Filter& f) {
  // The scratch file only ever holds a copy of input bytes, so its close cannot lose anything.
  if (f.spill != nullptr) FileClose(f.spill);
  f.spill = nullptr;
  f.spillLen = 0;
  f.holdLen = 0;
}

// Writes what is held, and keeps it.
void EmitHeld(Filter& f) {
  if (f.spill != nullptr) {
    FlushOut(f);
    if (!FileRewind(f.spill)) ScratchFailed(f);
    while (!f.result.writeFailed) {
      const long long n = FileRead(f.spill, f.out, kOutBytes);
      if (n < 0) ScratchFailed(f);
      if (n <= 0) break;
      f.outLen = static_cast<size_t>(n);
      FlushOut(f);
    }
  }
  Emit(f, f.hold, f.holdLen);
}

// Writes "g " and the part name as they came: the line is not rewritten.
void EmitHeldUnchanged(Filter& f) {
  Emit(f, kGroupStart, sizeof kGroupStart - 1);
  EmitHeld(f);
  DropHeld(f);
}

// The bytes of the line being read: held when it is a group line held whole, else written.
void Pass(Filter& f, const char* p, size_t n) {
  if (f.holding) {
    Hold(f, p, n);
  } else {
    Emit(f, p, n);
  }
}

// The group line stays as it came: its part name and the rest of it go out (or are held) as
// they stand.
void KeepGroupLine(Filter& f) {
  if (f.objects) {
    f.holding = true;
  } else {
    EmitHeldUnchanged(f);
  }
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

// Whether two scratch files hold the same bytes.
bool SameScratch(Filter& f, FileHandle* a, FileHandle* b) {
  if (!FileRewind(a) || !FileRewind(b)) {
    ScratchFailed(f);
    return false;
  }
  char x[kCompareBytes];
  char y[kCompareBytes];
  for (;;) {
    const long long n = ReadUpTo(a, x, sizeof x);
    const long long m = ReadUpTo(b, y, sizeof y);
    if (n < 0 || m < 0) {
      ScratchFailed(f);
      return false;
    }
    if (n != m || std::memcmp(x, y, static_cast<size_t>(n)) != 0) return false;
    if (n == 0) return true;
  }
}

// Whether the held name is that of the last object line. Both are split between scratch file and
// memory by the same rule, so equal names have equal parts.
bool SameAsLastObject(Filter& f) {
  if (f.holdLen != f.lastLen || f.spillLen != f.lastSpillLen) return false;
  if (std::memcmp(f.hold, f.last, f.holdLen) != 0) return false;
  return f.spill == nullptr || SameScratch(f, f.spill, f.lastSpill);
}

// The held name becomes the last object line's.
void KeepAsLastObject(Filter& f) {
  if (f.lastSpill != nullptr) FileClose(f.lastSpill);
  f.lastSpill = f.spill;
  f.lastSpillLen = f.spillLen;
  std::memcpy(f.last, f.hold, f.holdLen);
  f.lastLen = f.holdLen;
  f.spill = nullptr;
  DropHeld(f);
}

// Writes the held group line without its line end, after an object line when a new model begins.
void EmitHeldGroupLine(Filter& f) {
  f.holding = false;
  // Whatever is held ends in memory, so an empty hold is an empty name.
  const bool newObject = f.holdLen != 0 && !SameAsLastObject(f);
  if (newObject) {
    Emit(f, kObjectStart, sizeof kObjectStart - 1);
    EmitHeld(f);
    Emit(f, kCRLF, 2);
  }
  Emit(f, kGroupStart, sizeof kGroupStart - 1);
  EmitHeld(f);
  if (newObject) {
    KeepAsLastObject(f);
  } else {
    DropHeld(f);
  }
}

// The slot that holds hash in a table of count slots, or the empty slot where it belongs.
uint64_t* FigureSlot(uint64_t* slots, size_t count, uint64_t hash) {
  // The high half of the product mixes every bit of the hash into the index.
  size_t i = static_cast<size_t>((hash * kHashSpread) >> 32) & (count - 1);
  while (slots[i] != kEmptySlot && slots[i] != hash) i = (i + 1) & (count - 1);
  return &slots[i];
}

bool MakeRoomForFigure(Filter& f) {
  const size_t used = static_cast<size_t>(f.result.figures);
  if (f.figureSlots != nullptr && (used + 1) * 2 <= f.figureSlotCount) return true;
  const size_t count = f.figureSlots == nullptr ? kFirstFigureSlots : f.figureSlotCount * 2;
  std::unique_ptr<uint64_t[]> slots(new (std::nothrow) uint64_t[count]());
  if (slots == nullptr) return false;
  for (size_t i = 0; i < f.figureSlotCount; ++i) {
    const uint64_t hash = f.figureSlots[i];
    if (hash != kEmptySlot) *FigureSlot(slots.get(), count, hash) = hash;
  }
  f.figureSlots = std::move(slots);
  f.figureSlotCount = count;
  return true;
}

// Counts the figure text just read, unless it was met before. Past kCountedFigures, or when no
// memory is left for a larger table, the count stops and says there are more.
void CountFigure(Filter& f) {
  if (f.result.moreFigures) return;
  // The empty slot's value is taken by one text in 2^64; it shares the next value's slot.
  const uint64_t hash = f.figureHash == kEmptySlot ? kEmptySlot + 1 : f.figureHash;
  if (f.figureSlots != nullptr &&
      *FigureSlot(f.figureSlots.get(), f.figureSlotCount, hash) == hash) {
    return;
  }
  if (f.result.figures == kCountedFigures || !MakeRoomForFigure(f)) {
    f.result.moreFigures = true;
    return;
  }
  *FigureSlot(f.figureSlots.get(), f.figureSlotCount, hash) = hash;
  ++f.result.figures;
}

void HashFigure(Filter& f, const char* p, const char* end) {
  for (; p < end; ++p) f.figureHash = HashByte(f.figureHash, *p);
}

void EndLine(Filter& f) {
  if (f.at == At::Figure) CountFigure(f);
  if (f.holding) EmitHeldGroupLine(f);
  Emit(f, kCRLF, f.at == At::Figure ? 4 : 2);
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
        if (c == 'g') {
          Emit(f, span, p - span);
          span = ++p;
          f.at = At::SawG;
        } else {
          f.at = At::Body;
        }
        break;
      case At::SawG:
        if (c == ' ') {
          span = ++p;
          f.at = At::Name;
        } else {
          Emit(f, "g", 1);
          f.at = At::Body;
        }
        break;
      case At::Name: {
        if (c == ':') {
          span = ++p;
          if (f.allParts || IsPart(f.parts, {f.hold, f.holdLen})) {
            DropHeld(f);
            if (!f.objects) Emit(f, kGroupStart, sizeof kGroupStart - 1);
            f.holding = f.objects;
            Pass(f, kFigure, sizeof kFigure - 1);
            ++f.result.rewritten;
            f.figureHash = kTextHashStart;
            f.at = At::Figure;
          } else {
            KeepGroupLine(f);
            Pass(f, ":", 1);
            f.at = At::Body;
          }
          break;
        }
        const char* stop = FindNameEnd(p, end);
        const size_t n = static_cast<size_t>(stop - p);
        if (n == 0 || (!f.allParts && f.holdLen + n > f.longestPart)) {
          // The line ends without a colon, or its name is too long to be a human part.
          KeepGroupLine(f);
          f.at = At::Body;
          break;
        }
        Hold(f, p, n);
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
        if (f.at == At::Figure || f.holding) {
          const char* q = FindLineEnd(p + 1, end);
          if (f.at == At::Figure) HashFigure(f, p, q);
          p = q;
          break;
        }
        const char* q = ScanBody(p, end);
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
    case At::Name:
      KeepGroupLine(f);
      break;
    case At::Figure:
      CountFigure(f);
      break;
    case At::LineStart:
    case At::Body:
      break;
  }
  if (f.holding) EmitHeldGroupLine(f);
  if (f.at == At::Figure) Emit(f, kCRLF, 2);
}

}  // namespace

ConsolidateResult Consolidate(Source input, Sink output, const ConsolidateOptions& options) {
  // The buffers are large, so they live on the heap, once per call.
  std::unique_ptr<Filter> f(new Filter);
  f->sink = output;
  f->allParts = options.allParts;
  f->parts = options.parts;
  f->longestPart = LongestPart(options.parts);
  f->objects = options.objects;
  f->at = At::LineStart;
  f->skipLF = false;
  f->holding = false;
  f->result = ConsolidateResult{};
  f->spill = nullptr;
  f->spillLen = 0;
  f->outLen = 0;
  f->holdLen = 0;
  f->lastSpill = nullptr;
  f->lastSpillLen = 0;
  f->lastLen = 0;
  f->figureHash = kTextHashStart;
  f->figureSlotCount = 0;
  f->endMark = nullptr;
  bool more = true;
  long long consumed = 0;  // input bytes of the chunks before this one
  while (more && !f->result.writeFailed) {
    const long long n = input.read(input.ctx, f->in, kChunkBytes);
    if (n < 0) {
      f->result.readFailed = true;
      break;
    }
    if (n == 0) break;
    more = Process(*f, f->in, f->in + n);
    if (!more) {
      f->result.endMarkAt = consumed + (f->endMark - f->in);
      // Only the input's end tells whether anything followed a mark that ended its chunk; a
      // failing look is no failure of the run, whose output ends at the mark either way.
      f->result.bytesAfterEndMark =
          f->endMark + 1 < f->in + n || input.read(input.ctx, f->in, kChunkBytes) > 0;
    }
    consumed += n;
  }
  if (!f->result.readFailed) Finish(*f);
  FlushOut(*f);
  DropHeld(*f);
  if (f->lastSpill != nullptr) FileClose(f->lastSpill);
  return f->result;
}
