#include "filter_harness.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct StringSource {
  const std::string* text;
  size_t at;
  Chunks chunks;
  std::mt19937 random;
};

long long ReadString(void* ctx, char* buf, size_t cap) {
  StringSource* s = static_cast<StringSource*>(ctx);
  size_t n = std::min(cap, s->text->size() - s->at);
  if (s->chunks == Chunks::OneByte) n = std::min<size_t>(n, 1);
  // Mostly small pieces, sometimes large ones, so both the scans and the carried state are hit.
  if (s->chunks == Chunks::Random && n > 0) {
    const size_t limit = (s->random() % 4 == 0) ? 4096 : 40;
    n = std::min<size_t>(n, 1 + s->random() % limit);
  }
  std::memcpy(buf, s->text->data() + s->at, n);
  s->at += n;
  return static_cast<long long>(n);
}

bool WriteString(void* ctx, const char* buf, size_t len) {
  static_cast<std::string*>(ctx)->append(buf, len);
  return true;
}

// The pushed ways, as the read ones split the input.
Chunks Read(Chunks chunks) {
  switch (chunks) {
    case Chunks::PushedWhole:
      return Chunks::Whole;
    case Chunks::PushedOneByte:
      return Chunks::OneByte;
    case Chunks::PushedRandom:
      return Chunks::Random;
    default:
      return chunks;
  }
}

// Pushes the input's chunks into the feed until it wants no more.
ConsolidateResult Push(StringSource& source, Sink output, const ConsolidateOptions& options) {
  ConsolidateFeed* feed = ConsolidateBegin(output, options);
  const size_t whole = source.chunks == Chunks::Whole ? source.text->size() : kInputChunkBytes;
  std::vector<char> chunk(whole + 1);
  for (;;) {
    const size_t n = static_cast<size_t>(ReadString(&source, chunk.data(), whole));
    if (n == 0 || !ConsolidateMore(feed, chunk.data(), n)) break;
  }
  return ConsolidateEnd(feed, false);
}

}  // namespace

FilterRun RunFilter(const std::string& input, const ConsolidateOptions& options, Chunks chunks,
                    uint32_t seed) {
  StringSource source{&input, 0, Read(chunks), std::mt19937(seed)};
  FilterRun run;
  const Sink output{&run.output, WriteString};
  run.result = chunks == source.chunks ? Consolidate(Source{&source, ReadString}, output, options)
                                       : Push(source, output, options);
  return run;
}

ConsolidateOptions Mode(bool allParts, bool objects, const PartList* parts) {
  ConsolidateOptions options;
  options.allParts = allParts;
  options.objects = objects;
  options.parts = parts;
  return options;
}
