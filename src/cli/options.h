// The command line of figmerg-cli, parsed into plain data.
#pragma once
#include <string>
#include <vector>

#include "consolidate/human_parts.h"

struct CliOptions {
  bool allParts = true;
  bool objects = false;
  std::string partsFile;  // empty: the built-in table of human parts
  PartList parts;         // read from partsFile by LoadPartList
  bool force = false;
  bool list = false;
  bool help = false;
  bool version = false;
  std::string output;  // empty: each input's proposed name, or standard output for "-"
  std::vector<std::string> inputs;
};

// Parses argv. Returns an empty string on success, else the usage error to show.
std::string ParseOptions(int argc, const char* const* argv, CliOptions* o);

// Reads o->partsFile, when one was given, into o->parts. Returns 0, or the exit code after telling
// on standard error what is wrong with the file.
int LoadPartList(CliOptions* o);

// The human parts the options choose: null for the built-in table.
const PartList* ChosenParts(const CliOptions& o);

extern const char kUsage[];
