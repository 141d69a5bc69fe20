// Counting distinct figure texts in bounded memory.
#include "consolidate/figure_set.h"

#include <new>

namespace {

constexpr size_t kFirstFigureSlots = 1024;
constexpr size_t kMostFigureSlots = 256 * 1024;
static_assert(kCountedFigures * 2 <= static_cast<long long>(kMostFigureSlots),
              "the largest table stays at most half full");
static_assert((kFirstFigureSlots & (kFirstFigureSlots - 1)) == 0, "slots come in powers of two");
constexpr uint64_t kEmptySlot = 0;
constexpr uint64_t kHashSpread = 0x9E3779B97F4A7C15ull;  // 2^64 divided by the golden ratio

// The slot that holds hash in a table of count slots, or the empty slot where it belongs.
uint64_t* FigureSlot(uint64_t* slots, size_t count, uint64_t hash) {
  // The high half of the product mixes every bit of the hash into the index.
  size_t i = static_cast<size_t>((hash * kHashSpread) >> 32) & (count - 1);
  while (slots[i] != kEmptySlot && slots[i] != hash) i = (i + 1) & (count - 1);
  return &slots[i];
}

bool MakeRoom(FigureSet& s) {
  const size_t used = static_cast<size_t>(s.counted);
  if (s.slots != nullptr && (used + 1) * 2 <= s.slotCount) return true;
  const size_t count = s.slots == nullptr ? kFirstFigureSlots : s.slotCount * 2;
  std::unique_ptr<uint64_t[]> slots(new (std::nothrow) uint64_t[count]());
  if (slots == nullptr) return false;
  for (size_t i = 0; i < s.slotCount; ++i) {
    const uint64_t hash = s.slots[i];
    if (hash != kEmptySlot) *FigureSlot(slots.get(), count, hash) = hash;
  }
  s.slots = std::move(slots);
  s.slotCount = count;
  return true;
}

}  // namespace

void CountFigure(FigureSet& s, uint64_t hash) {
  if (s.more) return;
  // The empty slot's value is taken by one text in 2^64; it shares the next value's slot.
  if (hash == kEmptySlot) hash = kEmptySlot + 1;
  if (s.slots != nullptr && *FigureSlot(s.slots.get(), s.slotCount, hash) == hash) return;
  if (s.counted == kCountedFigures || !MakeRoom(s)) {
    s.more = true;
    return;
  }
  *FigureSlot(s.slots.get(), s.slotCount, hash) = hash;
  ++s.counted;
}
