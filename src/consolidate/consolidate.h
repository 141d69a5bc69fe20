// The group-line filter: rewrites each body-part group line "g part:figure" of a Poser export as
// "g Figure_figure", copies every other line, and writes every line end as CR LF.
#pragma once
#include <cstddef>
#include <string_view>

// Where the filter reads from; ctx belongs to the caller.
struct Source {
  void* ctx;
  // Fills up to cap bytes of buf. Returns the count, 0 at the end of the input, -1 on an error.
  long long (*read)(void* ctx, char* buf, size_t cap);
};

// Where the filter writes to; ctx belongs to the caller.
struct Sink {
  void* ctx;
  // Takes all len bytes. False on an error; the filter then writes nothing more.
  bool (*write)(void* ctx, const char* buf, size_t len);
};

// The byte that ends a group line's part name: the figure text is all that follows the first one.
constexpr char kFigureMark = ':';

// What a read loop asks of its input at a time: it fits the cache that the scan and the copy
// share.
constexpr size_t kInputChunkBytes = 256 * 1024;

// Distinct figure texts are counted exactly up to this many; beyond it the count stops, so that
// the filter's memory stays the same whatever the input.
constexpr long long kCountedFigures = 100000;

struct ConsolidateResult {
  long long rewritten = 0;     // group lines written in rewritten form
  long long figures = 0;       // distinct figure texts among them, at most kCountedFigures
  bool moreFigures = false;    // there are more distinct figure texts than figures says
  bool readFailed = false;     // the input stopped with an error: the output is incomplete
  bool writeFailed = false;    // a write, or the scratch file for a long line, failed
  bool scratchFailed = false;  // it was the scratch file (writeFailed is set too)
  // The input's byte offset of the end-of-file mark (SUB, 0x1A) that ended it, or -1 when none
  // did; and whether input bytes followed the mark. Those bytes were not copied.
  long long endMarkAt = -1;
  bool bytesAfterEndMark = false;
  // With objects, what they changed besides the rewrites: object lines written in front of
  // group lines, and group lines left out as repeats.
  long long objectLinesAdded = 0;
  long long groupLinesLeftOut = 0;
};

// How many bytes of an input of inputSize bytes follow an end-of-file mark at endMarkAt: -1 when
// the size is unknown (below 0).
inline long long BytesAfterEndMark(long long endMarkAt, long long inputSize) {
  return inputSize < 0 ? -1 : inputSize - endMarkAt - 1;
}

struct PartList;

// The first bytes of a text the filter met, with the whole text's length and hash (text_hash.h).
constexpr size_t kSeenBytes = 200;
struct SeenText {
  char shown[kSeenBytes];
  size_t shownLen = 0;
  unsigned long long length = 0;
  unsigned long long hash = 0;
};

// A rewritten group line as the filter met it: its part name and its figure text.
struct SeenGroupLine {
  SeenText part;
  SeenText figure;
};

// Told of each rewritten group line when its line ends, for a listing of what the file holds.
struct GroupLineWatch {
  void* ctx = nullptr;
  void (*seen)(void* ctx, const SeenGroupLine& line) = nullptr;
};

// How the filter rewrites, and what it adds.
struct ConsolidateOptions {
  // Every group line with a colon is rewritten; otherwise only those whose part name is a human
  // part.
  bool allParts = true;
  // The human parts: null for the built-in table. The list must outlive the call.
  const PartList* parts = nullptr;
  // One object per figure (and per prop) in every reader. A group line's name is what follows
  // its "g " as written out, without trailing blanks and tabs. A group line whose name is that of
  // the last group line written is dropped (with the empty line a rewrite adds), since its faces
  // belong to that group already: readers that begin an object at every group line then make one
  // per figure. Before a group line that is written, when its name is not empty and differs from
  // the last object name, an object line "o name" goes out, for readers that make objects only
  // of object lines. An object line of the input ("o" with a blank, a tab or its line end) sets
  // the last object name to its own (trailing blanks and tabs trimmed) and, like "g" with a tab
  // or alone, forgets the last group line. A line whose first bytes other than blanks and tabs
  // are "g" or "o" with a blank, a tab or its line end is copied as it stands but forgets the
  // last group line too (and with "o", the last object name), since readers that trim lines
  // take it for a group or object line. The counts of rewrites and figures are those without
  // objects.
  bool objects = false;
  // When given, told of every rewritten group line; it must outlive the call.
  const GroupLineWatch* watch = nullptr;
};

// Streams input to output as options say. Neither stream is opened or closed here.
ConsolidateResult Consolidate(Source input, Sink output, const ConsolidateOptions& options);

// The same filter with its input pushed in by the caller, chunk by chunk, for a caller that is
// handed the input rather than reading it (the web page's worker). Consolidate is this feed
// driven by a read loop, so both ways write the same bytes and give the same result.
struct ConsolidateFeed;

// Starts a run to output; the heap's failure is thrown (std::bad_alloc), as by Consolidate.
ConsolidateFeed* ConsolidateBegin(Sink output, const ConsolidateOptions& options);

// Takes the next n bytes of the input, which need not outlive the call. False once the filter
// wants no more: a write failed, or an end-of-file mark ended the input and whether bytes follow
// it is known. A mark that ends a chunk asks for one more chunk only to learn that.
bool ConsolidateMore(ConsolidateFeed* feed, const char* p, size_t n);

// Ends the run and frees the feed. readFailed: the input stopped with an error (ignored once an
// end-of-file mark ended it, since the output ends at the mark either way).
ConsolidateResult ConsolidateEnd(ConsolidateFeed* feed, bool readFailed);

// Frees a feed without ending the run: nothing more is written.
void ConsolidateDrop(ConsolidateFeed* feed);

// The plain rewrite: the built-in table, no object lines.
inline ConsolidateResult Consolidate(Source input, Sink output, bool allParts) {
  ConsolidateOptions options;
  options.allParts = allParts;
  return Consolidate(input, output, options);
}

// Source and Sink over the platform's files.
struct FileHandle;
Source FileSource(FileHandle* f);
Sink FileSink(FileHandle* f);
