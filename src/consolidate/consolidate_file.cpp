// The run behind all three ways of handing over a file: the menu's open dialog, a drop, and a
// path on the command line.
#include "consolidate/consolidate_file.h"

#include <new>
#include <string>

#include "consolidate/consolidate.h"
#include "consolidate/finish_output.h"
#include "consolidate/output_name.h"
#include "platform/file_io.h"
#include "platform/safe_output.h"

char file[kFileBytes];
char out[kOutBytes];

namespace {

bool g_running = false;

constexpr char kNotObj[] = "this is not an .OBJ file";
constexpr char kSaveCaption[] = "file to output consolidated .OBJ mesh to?";
constexpr char kModeQuestion[] = "consolidate all model parts (yes), or only human parts (no)?";
constexpr char kProgram[] = "figmerg";
constexpr char kCantRead[] = "I can't read this file";
constexpr char kCantWrite[] = "I can't write this file";
constexpr char kNotPoser[] = "this file weren't exported by Poser, or it ain't a mesh file";
constexpr char kCreated[] = "I have created this .OBJ mesh file";
constexpr char kOneAtATime[] = "one file at a time please";
constexpr char kOutOfMemory[] = "I ran out of memory";

// Smaller inputs are done before a title could be read.
constexpr long long kProgressFromBytes = 4 * 1024 * 1024;
constexpr int kWhole = 100;

// The input as the filter reads it, watched: every chunk lets the window show it is alive, and
// the title follows the share read whenever that share, in whole percent, changes.
struct WatchedInput {
  FileHandle* file;
  Window wn;
  long long size;  // -1 when unknown; no progress is shown then
  long long read;
  int shown;  // the percentage last shown, kProgressEnded for none
};

long long WatchedRead(void* ctx, char* buf, size_t cap) {
  WatchedInput* w = static_cast<WatchedInput*>(ctx);
  const long long n = FileRead(w->file, buf, cap);
  StayResponsive(w->wn);
  if (n > 0) w->read += n;
  if (w->size >= kProgressFromBytes) {
    const double share = static_cast<double>(w->read) / static_cast<double>(w->size);
    const int percent = share >= 1 ? kWhole : static_cast<int>(share * kWhole);
    if (percent != w->shown) {
      w->shown = percent;
      ShowProgress(w->wn, percent);
    }
  }
  return n;
}

// Consolidate through the watched input; the title is put back however it ends.
ConsolidateResult WatchedConsolidate(Window wn, FileHandle* input, SafeOutput* output,
                                     bool allParts) {
  WatchedInput w{input, wn, FileSize(input), 0, kProgressEnded};
  struct TitleBack {
    const WatchedInput& w;
    ~TitleBack() {
      if (w.shown != kProgressEnded) ShowProgress(w.wn, kProgressEnded);
    }
  } titleBack{w};
  return Consolidate(Source{&w, WatchedRead}, FileSink(SafeOutputFile(output)), allParts);
}

static_assert(kOutBytes >= kFileBytes + sizeof "cons.obj", "every proposal fits `out`");

// Reads `file` into `out` through the filter. Shows the box for a failure and returns false, or
// returns true with the count of rewritten group lines in *rewritten.
bool WriteOutput(Window wn, bool allParts, long long* rewritten) {
  FileHandle* input = FileOpenRead(file);
  if (input == nullptr) {
    ShowBox(wn, file, kCantRead, MB_ICONEXCLAMATION_);
    return false;
  }
  // The save dialog has asked before a chosen file is replaced.
  SafeOutput* output = nullptr;
  try {
    output = SafeOutputOpen(out, Existing::Replace);
  } catch (const std::bad_alloc&) {
    FileClose(input);
    throw;
  }
  if (output == nullptr) {
    FileClose(input);
    ShowBox(wn, out, kCantWrite, MB_ICONEXCLAMATION_);
    return false;
  }
  ConsolidateResult r;
  try {
    r = WatchedConsolidate(wn, input, output, allParts);
  } catch (const std::bad_alloc&) {
    // Nothing is half done: the target stays as it was and no temporary file is left.
    FileClose(input);
    SafeOutputAbort(output);
    throw;
  }
  std::string why;
  switch (FinishOutput(r, input, output, &why)) {
    case Failed::Reading:
      ShowBox(wn, file, kCantRead, MB_ICONEXCLAMATION_);
      return false;
    case Failed::Writing:
      ShowBox(wn, out, kCantWrite, MB_ICONEXCLAMATION_);
      return false;
    case Failed::Nothing:
      break;
  }
  *rewritten = r.rewritten;
  return true;
}

// The conversation of one run, from the ".obj" check to the report.
void Converse(Window wn) {
  if (!HasObjEnding(file)) ShowBox(wn, file, kNotObj, MB_ICONEXCLAMATION_);
  ProposeOutputName(file, out, sizeof out);
  if (GetFileName(wn, out, kSaveCaption, filterOBJ, 1, sizeof out) != kNameChosen) return;
  // The question has no owner, so the window stays usable while it is open. Closing the program
  // ends the box with neither answer: then nothing was chosen and nothing is written.
  const int answer = ShowBox(nullptr, kModeQuestion, kProgram, MB_YESNO_ | MB_TOPMOST_);
  long long rewritten = 0;
  if ((answer == IDYES_ || answer == IDNO_) && WriteOutput(wn, answer == IDYES_, &rewritten)) {
    if (rewritten == 0) {
      ShowBox(wn, file, kNotPoser, MB_ICONEXCLAMATION_);
    } else {
      ShowBox(wn, out, kCreated, MB_OK_);
    }
  }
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
  try {
    Converse(wn);
  } catch (const std::bad_alloc&) {
    ShowBox(wn, file, kOutOfMemory, MB_ICONEXCLAMATION_);
  }
  if (own) g_running = false;
}
