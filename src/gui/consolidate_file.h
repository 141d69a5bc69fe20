// The run: everything that happens once an input path stands in `file`. It proposes the output
// name, asks for the output file and the mode, writes the output safely, and tells the user.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "platform/path_chars.h"

// The input path: any of up to kMaxPathUnits UTF-16 units, in any script.
constexpr size_t kFileBytes = kMaxPathBytes;
// The output path: the same, or the proposal made from the longest input.
constexpr size_t kOutBytes = kFileBytes + sizeof "cons.obj";

extern char file[kFileBytes];
extern char out[kOutBytes];

// A run holds `file`, `out` and the dialogs from the moment the user starts it (the menu command
// before its open dialog, a drop before its "reading this file" box, a command-line path) until
// its last box has closed. ClaimRun takes that hold; when a run holds it already, it tells the
// user so and returns false, and the caller must then leave `file` alone. ReleaseRun ends it.
bool ClaimRun(Window wn);
void ReleaseRun();

// Whether a run holds the claim.
bool RunInProgress();

// Tells the user that a run is already open.
void RefuseSecondRun(Window wn);

// Runs on the path in `file`; wn owns the dialogs and boxes. Asks its questions, runs the job
// through RunJobShown, then reports to the user itself, an allocation failure included. Called
// under a route's claim, it leaves that claim held; called outside one, it holds a claim of its own
// for its duration.
void ConsolidateFile(Window wn);

// Whether `file` names a file that can be read. When it does not (a folder, a missing file, one
// the user may not read), tells the user so, with the system's reason, and returns false: the
// route then shows nothing else.
bool InputReadable(Window wn);

// Tells the user that the input at path cannot be read, and why: the refusal InputReadable shows.
void RefuseInput(Window wn, const std::string& path, const std::string& why);

// The drop route once the dropped path stands in `file`: the path must be readable, then the
// "reading this file" box, then the run.
void ConsolidateDroppedFile(Window wn);

// Tells the user that path is longer than the program takes: its start, as much as `file` holds,
// in a box of its own.
void RefuseTooLong(Window wn, const std::string& path);

// Tells the user that only the first path given was taken, naming the others, one a line.
void TellIgnoredPaths(Window wn, const std::vector<std::string>& ignored);

// Whether a run is writing its output. A request to stop it (or to close the program) meanwhile
// asks first; Yes to a close request stops the run, says so, and then closes the program.
bool OutputUnderWay();
