// A text the filter keeps while a line decides what to do with it: a part name, a group or
// object line being read, or the name of the last object line. A text of any length: the first
// kHeldBytes stay in memory, and whenever they fill, they go to a scratch file in front of the
// rest, so memory stays the same whatever the line.
#pragma once
#include <cstddef>
#include <cstdint>

struct FileHandle;

constexpr size_t kHeldBytes = 64 * 1024;

struct HeldText {
  FileHandle* spill = nullptr;  // the start of a long text, in front of what bytes has
  uint64_t spillLen = 0;        // bytes in spill: whole fills of bytes
  uint64_t spillNameLen = 0;    // bytes of spill up to its last one that is not a blank or tab
  size_t len = 0;               // bytes in memory
  uint64_t nameLen = 0;         // the text's length without trailing blanks and tabs, once ended
  char bytes[kHeldBytes];
};

// Adds n bytes to the text. False when the scratch file failed; the text is then incomplete.
bool HoldText(HeldText& t, const char* p, size_t n);

// The text is complete: finds its name's length (nameLen) from its end.
void EndHeldText(HeldText& t);

// The text's whole length.
inline uint64_t HeldLength(const HeldText& t) {
  return t.spillLen + t.len;
}

// Empties the text, closing its scratch file.
void DropText(HeldText& t);

// Makes the name of from (its first nameLen bytes) the text of to, whose old text goes, and
// empties from.
void MoveName(HeldText& from, HeldText& to);

// Hands the first n bytes of the text to write, in order, through buf (of cap bytes) for the
// part in the scratch file. False when the scratch file or write failed; scratchFailed then
// says which.
bool CopyText(HeldText& t, uint64_t n, char* buf, size_t cap,
              bool (*write)(void* ctx, const char* p, size_t n), void* ctx, bool* scratchFailed);

// Whether the names of a and b (nameLen bytes each) are the same. Sets *failed when a scratch
// file could not be read.
bool SameName(HeldText& a, HeldText& b, bool* failed);
