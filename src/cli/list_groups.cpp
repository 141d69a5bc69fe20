// figmerg-cli --list. Reads the input once and keeps one entry per distinct figure and prop, never
// a line: names and figure texts are kept up to a display length and told apart by a hash of
// their whole text. Entries stop at a fixed count, so memory stays bounded whatever the input;
// what is left out is counted and said.
#include "cli/list_groups.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/note_end_mark.h"
#include "cli/report.h"
#include "consolidate/consolidate.h"
#include "consolidate/human_parts.h"
#include "consolidate/messages.h"
#include "consolidate/scan.h"
#include "consolidate/text_hash.h"
#include "platform/file_io.h"

namespace {

constexpr size_t kChunkBytes = 256 * 1024;
constexpr size_t kShownBytes = 200;  // longer names are shown cut, marked with "..."
static_assert(kShownBytes >= kLongestListedPart, "a human part name is always kept whole");

struct Text {
  std::string shown;
  size_t length = 0;
  uint64_t hash = kTextHashStart;

  void Add(char c) {
    if (shown.size() < kShownBytes) shown += c;
    ++length;
    hash = HashByte(hash, c);
  }
  std::string Display() const { return length > shown.size() ? shown + "..." : shown; }
  // A key for the whole text: the hash, with the length folded in.
  uint64_t Key() const { return HashByte(hash ^ length, '\0'); }
};

struct Figure {
  std::string text;
  long long groups = 0;
  long long human = 0;
  std::vector<std::string> props;
  std::unordered_set<uint64_t> propKeys;
  long long unlistedProps = 0;  // group lines of props beyond kListedProps
};

enum class At { LineStart, SawG, Name, Figure, Other };

struct Listing {
  const PartList* parts = nullptr;
  At at = At::LineStart;
  bool skipLF = false;
  Text name;
  Text figure;
  std::vector<Figure> figures;
  std::unordered_map<uint64_t, size_t> byKey;
  size_t props = 0;
  long long groups = 0;
  long long unlistedGroups = 0;  // group lines of figures beyond kListedFigures
};

void EndGroupLine(Listing& l) {
  ++l.groups;
  auto found = l.byKey.find(l.figure.Key());
  if (found == l.byKey.end()) {
    if (l.figures.size() == kListedFigures) {
      ++l.unlistedGroups;
      return;
    }
    found = l.byKey.emplace(l.figure.Key(), l.figures.size()).first;
    l.figures.emplace_back();
    l.figures.back().text = l.figure.Display();
  }
  Figure& f = l.figures[found->second];
  ++f.groups;
  // A name longer than the shown length is longer than every human part name.
  if (l.name.length == l.name.shown.size() && IsPart(l.parts, l.name.shown)) {
    ++f.human;
  } else if (f.propKeys.count(l.name.Key()) == 0) {
    if (l.props == kListedProps) {
      ++f.unlistedProps;
      return;
    }
    f.propKeys.insert(l.name.Key());
    f.props.push_back(l.name.Display());
    ++l.props;
  }
}

void EndLine(Listing& l) {
  if (l.at == At::Figure) EndGroupLine(l);
  l.at = At::LineStart;
}

// Returns where a SUB ended the input, or null.
const char* Scan(Listing& l, const char* p, const char* end) {
  for (; p < end; ++p) {
    const char c = *p;
    if (l.skipLF) {
      l.skipLF = false;
      if (c == kLF) continue;
    }
    if (c == kSUB) return p;
    if (c == kCR || c == kLF) {
      EndLine(l);
      l.skipLF = c == kCR;
      continue;
    }
    switch (l.at) {
      case At::LineStart:
        l.at = c == 'g' ? At::SawG : At::Other;
        break;
      case At::SawG:
        l.at = c == ' ' ? At::Name : At::Other;
        l.name = Text();
        break;
      case At::Name:
        if (c == ':') {
          l.at = At::Figure;
          l.figure = Text();
        } else {
          l.name.Add(c);
        }
        break;
      case At::Figure:
        l.figure.Add(c);
        break;
      case At::Other:
        p = FindLineEnd(p, end) - 1;
        break;
    }
  }
  return nullptr;
}

void Print(const std::string& name, const Listing& l) {
  const long long figures = static_cast<long long>(l.figures.size());
  Say(stdout, "%s: %s%lld figure%s, %lld part group%s\n", Shown(name).c_str(),
      l.unlistedGroups > 0 ? "more than " : "", figures, Plural(figures), l.groups,
      Plural(l.groups));
  for (const Figure& f : l.figures) {
    Say(stdout, "  figure %s: %lld group%s, %lld human part%s\n", Shown(f.text).c_str(), f.groups,
        Plural(f.groups), f.human, Plural(f.human));
    for (const std::string& prop : f.props) Say(stdout, "    prop %s\n", Shown(prop).c_str());
    if (f.unlistedProps > 0) {
      Say(stdout, "    (%lld group%s of further props not listed)\n", f.unlistedProps,
          Plural(f.unlistedProps));
    }
  }
  if (l.unlistedGroups > 0) {
    Say(stdout, "  (%lld part group%s of further figures not listed)\n", l.unlistedGroups,
        Plural(l.unlistedGroups));
  }
}

// Reads the whole input into l, up to an end-of-file mark, whose offset goes to *endMarkAt and
// whether bytes followed it to *bytesAfter. False on a read error.
bool Read(FileHandle* in, Listing& l, long long* endMarkAt, bool* bytesAfter) {
  std::unique_ptr<char[]> buf(new char[kChunkBytes]);
  long long consumed = 0;
  for (;;) {
    const long long n = FileRead(in, buf.get(), kChunkBytes);
    if (n < 0) return false;
    if (n == 0) break;
    const char* const end = buf.get() + n;
    if (const char* mark = Scan(l, buf.get(), end)) {
      *endMarkAt = consumed + (mark - buf.get());
      *bytesAfter = mark + 1 < end || FileRead(in, buf.get(), kChunkBytes) > 0;
      break;
    }
    consumed += n;
  }
  EndLine(l);
  return true;
}

}  // namespace

int ListGroups(const std::string& path, const PartList* parts) {
  const bool fromStdin = path == "-";
  const std::string name = fromStdin ? "standard input" : path;
  FileHandle* in = fromStdin ? FileStdin() : FileOpenRead(path.c_str());
  if (in == nullptr) {
    Say(stderr, "figmerg-cli: can't read %s: %s\n", Shown(name).c_str(), FileError());
    return kExitIoFailure;
  }
  Listing l;
  l.parts = parts;
  long long endMarkAt = -1;
  bool bytesAfter = false;
  const long long size = FileSize(in);
  bool read;
  try {
    read = Read(in, l, &endMarkAt, &bytesAfter);
  } catch (const std::bad_alloc&) {
    FileClose(in);
    Say(stderr, "figmerg-cli: can't list %s: out of memory\n", Shown(name).c_str());
    return kExitIoFailure;
  }
  if (!FileClose(in)) read = false;
  if (!read) {
    Say(stderr, "figmerg-cli: can't read %s: %s\n", Shown(name).c_str(), FileError());
    return kExitIoFailure;
  }
  Print(name, l);
  FlushStdout();
  if (bytesAfter) NoteEndMark(name, endMarkAt, BytesAfterEndMark(endMarkAt, size), "read");
  if (l.groups == 0) {
    Say(stderr, "this file weren't exported by Poser, or it ain't a mesh file: %s\n",
        Shown(name).c_str());
    return kExitNoGroups;
  }
  return kExitRewritten;
}
