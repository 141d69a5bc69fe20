// A one-line progress display on standard error for long inputs, shown only to a person at a
// terminal: scripts and logs get nothing.
#pragma once
#include <string>

struct Progress {
  std::string name;  // the input, as shown
  bool shown = false;
};

// The input size from which a display is shown: a large one, or none at all when standard error
// is not a terminal.
long long ProgressFromBytes();

// Shows percent of the input read.
void StepProgress(Progress* p, int percent);

// Clears the display line, if one was shown.
void EndProgress(Progress* p);
