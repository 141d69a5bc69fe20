// The run behind all three ways of handing over a file: the menu's open dialog, a drop, and a
// path on the command line.
#include "gui/consolidate_file.h"

#include <new>
#include <string>

#include "consolidate/job.h"
#include "consolidate/messages.h"
#include "consolidate/output_name.h"
#include "platform/file_io.h"
#include "platform/path_chars.h"
#include "platform/path_identity.h"

char file[kFileBytes];
char out[kOutBytes];

namespace {

bool g_running = false;
bool g_writing = false;
// Whether the output's target stood before the run: what a stop leaves is then that file.
bool g_targetStood = false;
// The user asked to close the program during the run and said yes to stopping it.
bool g_closeAfterRun = false;

constexpr char kSaveCaption[] = "file to output consolidated .OBJ mesh to?";
constexpr char kModeQuestion[] = "consolidate all model parts (yes), or only human parts (no)?";
constexpr char kReading[] = "reading this file";
constexpr char kStopQuestion[] = "stop consolidating? the old file stays as it was";
constexpr char kStopQuestionNew[] = "stop consolidating? nothing will be written";
constexpr char kStopped[] = "I stopped consolidating: the old file stays as it was";
constexpr char kTooLong[] = "this path is too long";

// Smaller inputs are done before a title could be read.
constexpr long long kProgressFromBytes = 4 * 1024 * 1024;

static_assert(kOutBytes >= kFileBytes + sizeof "cons.obj", "every proposal fits `out`");

// A stop, by any way, is a question; only Yes stops the job. Asked on the window's thread while
// the job goes on.
bool AskStop(Window wn, StopWay way) {
  const char* question = g_targetStood ? kStopQuestion : kStopQuestionNew;
  if (ShowBox(wn, question, kProgram, MB_YESNO_ | MB_ICONEXCLAMATION_) != IDYES_) return false;
  if (way == StopWay::Close) g_closeAfterRun = true;
  return true;
}

// Marks the output as under way for the scope's duration, however it ends.
struct Writing {
  Writing() { g_writing = true; }
  ~Writing() { g_writing = false; }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;
};

// A failure box: the path the failure concerns, an empty line and the system's reason.
void ShowFailure(Window wn, const std::string& path, const std::string& why, const char* caption) {
  const std::string text = why.empty() ? path : path + "\n\n" + why;
  ShowBox(wn, text.c_str(), caption, MB_ICONEXCLAMATION_);
}

// Reads `file` into `out` through the filter, with object lines when objects is set. Shows the box
// for a failure and returns false, or returns true with what the job did in *r.
bool WriteOutput(Window wn, bool allParts, bool objects, JobResult* r) {
  JobSpec spec;
  spec.input = file;
  spec.output = out;
  // The save dialog has asked before a chosen file is replaced.
  spec.existing = Existing::Replace;
  spec.options.allParts = allParts;
  spec.options.objects = objects;
  g_targetStood = IdentifyPath(out).exists;
  {
    const Writing writing;
    *r = RunJobShown(wn, spec, kProgressFromBytes, AskStop);
  }
  switch (r->failed) {
    case JobFailure::None:
      return true;
    case JobFailure::Input:
      ShowFailure(wn, file, r->why, kCantRead);
      break;
    case JobFailure::Scratch:
      ShowFailure(wn, FileScratchFolder(), r->why, kCantWrite);
      break;
    case JobFailure::Memory:
      ShowBox(wn, file, kOutOfMemory, MB_ICONEXCLAMATION_);
      break;
    case JobFailure::Stopped:
      ShowBox(wn, out, g_targetStood ? kStopped : kStoppedNothing, MB_ICONEXCLAMATION_);
      break;
    case JobFailure::Output:
    case JobFailure::Exists:
    case JobFailure::SameFile:
      ShowFailure(wn, out, r->why, kCantWrite);
      break;
  }
  return false;
}

// The conversation of one run, from the ".obj" check to the report.
void Converse(Window wn) {
  if (!InputReadable(wn)) return;
  if (!HasObjEnding(file)) ShowBox(wn, file, kNotObj, MB_ICONEXCLAMATION_);
  ProposeOutputName(file, out, sizeof out);
  switch (GetFileName(wn, out, kSaveCaption, filterSaveOBJ, 1, sizeof out)) {
    case kNameChosen:
      break;
    case kNameTooLong:
      RefuseTooLong(wn, LastPickedPath());
      return;
    default:
      return;
  }
  const bool objects = ChosenSaveType() == kTypeObjects;
  // The question has no owner, so the window stays usable while it is open. Closing the program
  // ends the box with neither answer: then nothing was chosen and nothing is written.
  const int answer = ShowBox(nullptr, kModeQuestion, kProgram, MB_YESNO_ | MB_TOPMOST_);
  if (answer != IDYES_ && answer != IDNO_) return;
  JobResult r;
  if (!WriteOutput(wn, answer == IDYES_, objects, &r)) return;
  if (r.counts.rewritten == 0) {
    // The output is a plain copy then: the box says where it went.
    const std::string text = std::string(file) + "\n\n" + kCopyWritten + "\n" + out;
    ShowBox(wn, text.c_str(), kNotPoser, MB_ICONEXCLAMATION_);
  } else {
    ShowBox(wn, out, kCreated, MB_OK_);
  }
  if (BytesNotCopied(r) != 0) ShowBox(wn, file, kEndMark, MB_ICONEXCLAMATION_);
}

}  // namespace

bool ClaimRun(Window wn) {
  if (g_running) {
    RefuseSecondRun(wn);
    return false;
  }
  g_running = true;
  return true;
}

void ReleaseRun() {
  g_running = false;
}

bool RunInProgress() {
  return g_running;
}

void RefuseSecondRun(Window wn) {
  ShowBox(wn, kOneAtATime, kProgram, MB_ICONEXCLAMATION_);
}

void ConsolidateFile(Window wn) {
  // The claim is this call's own only when no route took it first.
  const bool own = !g_running;
  if (own) g_running = true;
  g_closeAfterRun = false;
  try {
    Converse(wn);
  } catch (const std::bad_alloc&) {
    ShowBox(wn, file, kOutOfMemory, MB_ICONEXCLAMATION_);
  }
  if (own) g_running = false;
  if (g_closeAfterRun) CloseProgram(wn);
}

void RefuseInput(Window wn, const std::string& path, const std::string& why) {
  ShowFailure(wn, path, why, kCantRead);
}

bool InputReadable(Window wn) {
  std::string why;
  if (InputOpens(file, &why)) return true;
  RefuseInput(wn, file, why);
  return false;
}

void ConsolidateDroppedFile(Window wn) {
  if (!InputReadable(wn)) return;
  ShowBox(wn, kReading, file, MB_OK_);
  ConsolidateFile(wn);
}

void RefuseTooLong(Window wn, const std::string& path) {
  const std::string shown = path.substr(0, WholeCharsWithin(path.c_str(), kFileBytes - 1));
  ShowBox(wn, shown.c_str(), kTooLong, MB_ICONEXCLAMATION_);
}

void TellIgnoredPaths(Window wn, const std::vector<std::string>& ignored) {
  if (ignored.empty()) return;
  std::string text;
  for (const std::string& path : ignored) text += (text.empty() ? "" : "\n") + path;
  ShowBox(wn, text.c_str(), kOneAtATime, MB_ICONEXCLAMATION_);
}

bool OutputUnderWay() {
  return g_writing;
}
