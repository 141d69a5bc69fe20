// Runs the filter over strings, with the input handed over in chosen chunk sizes so that chunk
// boundaries can land anywhere.
#pragma once
#include <cstdint>
#include <string>

#include "consolidate/consolidate.h"

// How the input arrives: read by the filter whole, one byte at a time, or in random sizes from a
// seed; or the same ways pushed into its feed, a whole input in one chunk however large.
enum class Chunks { Whole, OneByte, Random, PushedWhole, PushedOneByte, PushedRandom };

struct FilterRun {
  std::string output;
  ConsolidateResult result;
};

FilterRun RunFilter(const std::string& input, const ConsolidateOptions& options,
                    Chunks chunks = Chunks::Whole, uint32_t seed = 1);

// Options for the filter in one of its modes.
ConsolidateOptions Mode(bool allParts, bool objects = false, const PartList* parts = nullptr);
