// What a file's group lines say about its figures, so that a user can choose between all parts
// and human parts before anything is written. The filter reads the file as for a rewrite of all
// parts and tells of every part group line; this keeps one entry per distinct figure and prop,
// never a line, so memory stays bounded whatever the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "consolidate/consolidate.h"

// Figures and props listed; group lines of further ones are only counted, so that the listing's
// memory stays bounded (with names kept up to kSeenBytes, under about 16 MiB).
constexpr size_t kListedFigures = 10000;
constexpr size_t kListedProps = 10000;  // over all figures

struct ListedFigure {
  std::string text;  // its first kSeenBytes, with kCutShort when it is longer
  long long groups = 0;
  long long human = 0;
  std::vector<std::string> props;  // part names that are not human parts, shown as text is
  long long unlistedProps = 0;     // group lines of props beyond kListedProps
};

struct Listing {
  long long groups = 0;               // part group lines in all
  std::vector<ListedFigure> figures;  // in the order they first appear
  long long unlistedGroups = 0;       // group lines of figures beyond kListedFigures
  // The entries that tell figures and props apart by their whole texts.
  std::unordered_map<uint64_t, size_t> figureKeys;
  std::vector<std::unordered_set<uint64_t>> propKeys;
  size_t props = 0;
  const PartList* parts = nullptr;  // the human parts: null for the built-in table
};

// The watch that fills listing from the filter; listing must outlive the run.
GroupLineWatch ListingWatch(Listing* listing);
