// The distinct figure texts met so far, counted by their hashes in an open-addressing table that
// starts small and doubles while it is at most half full, up to a size that holds
// kCountedFigures: 2 MiB at the most, whatever the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "consolidate/consolidate.h"

struct FigureSet {
  std::unique_ptr<uint64_t[]> slots;  // hashes of the figure texts counted so far
  size_t slotCount = 0;
  long long counted = 0;  // distinct texts, at most kCountedFigures
  bool more = false;      // there are more than counted says
};

// Counts the text of hash, unless it was met before. Past kCountedFigures, or when no memory is
// left for a larger table, the count stops and says there are more.
void CountFigure(FigureSet& s, uint64_t hash);
