// A user's part list read from its file: what every face loads before a run with its own list.
#pragma once
#include <cstddef>
#include <string>

#include "consolidate/human_parts.h"

// A part list is a few hundred bytes; a file this large was surely named by mistake.
constexpr size_t kPartListBytes = 1024 * 1024;

enum class PartListFailure {
  None,
  Unreadable,  // the file could not be opened or read: why has the system's reason
  BothStdin,   // the list would come from standard input, which the mesh comes from too
  TooLarge,    // over kPartListBytes: not a part list
  BadLine,     // line (from 1) is wrong, and why says how
  NoNames,     // the list holds no part names
};

struct PartListLoad {
  PartListFailure failed = PartListFailure::None;
  size_t line = 0;
  std::string why;
};

// Reads the list at path (null: standard input) into *parts. meshFromStdin says the mesh is
// read from standard input, so the list may not be.
PartListLoad LoadPartListFile(const char* path, bool meshFromStdin, PartList* parts);
