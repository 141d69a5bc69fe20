// A deliberately plain model of the filter for the tests: the whole text in memory, split into
// lines, each line judged on its own. Slow and obvious, so the fast filter can be checked by it.
#pragma once
#include <string>

struct ReferenceResult {
  std::string output;
  long long rewritten = 0;
  long long figures = 0;  // distinct figure texts among the rewritten lines, all of them
};

struct ReferenceOptions {
  bool allParts = true;
  bool objects = false;
  const std::string* partList = nullptr;  // the text of a part list; null for the built-in names
};

ReferenceResult ReferenceConsolidate(const std::string& input, const ReferenceOptions& options);
