#include "ui_fake.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "platform/path_chars.h"

namespace {

int g_mainWindowTag;

struct DialogAnswer {
  bool choose;
  std::string path;
  int type;
};

int g_saveType = kTypeAsItWas;
std::string g_picked;

std::deque<int> g_boxAnswers;
std::deque<DialogAnswer> g_dialogAnswers;
std::vector<std::string> g_transcript;
void (*g_duringBox)() = nullptr;
void (*g_duringDialog)() = nullptr;
long long g_responsiveCalls = 0;
long long g_closeLooks = 0;
long long g_closeAt = 0;
long long g_closeCalls = 0;

// Runs and forgets a hook that a test set for the next box or dialog.
void RunHook(void (*&hook)()) {
  if (void (*fn)() = hook) {
    hook = nullptr;
    fn();
  }
}

std::string OwnerName(Window w) {
  if (w == nullptr) return "none";
  return w == kFakeMainWindow ? "main" : "other";
}

}  // namespace

const Window kFakeMainWindow = &g_mainWindowTag;

void FakeUiReset() {
  g_boxAnswers.clear();
  g_dialogAnswers.clear();
  g_transcript.clear();
  g_duringBox = nullptr;
  g_duringDialog = nullptr;
  g_responsiveCalls = 0;
  g_closeLooks = 0;
  g_closeAt = 0;
  g_closeCalls = 0;
  g_saveType = kTypeAsItWas;
  g_picked.clear();
}

void FakeUiAnswerBox(int answer) {
  g_boxAnswers.push_back(answer);
}

void FakeUiAnswerDialog(const char* path, int type) {
  g_dialogAnswers.push_back(path == nullptr ? DialogAnswer{false, "", type}
                                            : DialogAnswer{true, path, type});
}

int ChosenSaveType() {
  return g_saveType;
}

void FakeUiDuringNextBox(void (*fn)()) {
  g_duringBox = fn;
}

void FakeUiDuringNextDialog(void (*fn)()) {
  g_duringDialog = fn;
}

const std::vector<std::string>& FakeUiTranscript() {
  return g_transcript;
}

long long FakeUiResponsiveCalls() {
  return g_responsiveCalls;
}

int ShowBox(Window owner, const char* text, const char* caption, unsigned style) {
  char styleText[16];
  std::snprintf(styleText, sizeof styleText, "0x%x", style);
  g_transcript.push_back("box " + OwnerName(owner) + " \"" + text + "\" \"" + caption + "\" " +
                         styleText);
  RunHook(g_duringBox);
  // An unscripted box is dismissed with its first button, as OK or Yes would be. The buttons
  // are the style's low four bits; the others place the box or give it an icon.
  constexpr int kFirstButton = 1;
  constexpr unsigned kButtonBits = 0xF;
  if (g_boxAnswers.empty()) return (style & kButtonBits) == MB_YESNO_ ? IDYES_ : kFirstButton;
  const int answer = g_boxAnswers.front();
  g_boxAnswers.pop_front();
  return answer;
}

int GetFileName(Window wn, char* file, const char* t, const char*, int write, size_t size) {
  // A save dialog that opens on the second file type says so.
  const std::string type = write != 0 && g_saveType != kTypeAsItWas
                               ? " type " + std::to_string(g_saveType)
                               : std::string();
  g_transcript.push_back(std::string(write != 0 ? "save " : "open ") + OwnerName(wn) + " \"" +
                         file + "\" \"" + t + "\"" + type);
  RunHook(g_duringDialog);
  DialogAnswer answer{false, "", kTypeAsItWas};
  if (!g_dialogAnswers.empty()) {
    answer = g_dialogAnswers.front();
    g_dialogAnswers.pop_front();
  }
  int result = kNameNotChosen;
  if (answer.choose) {
    // A path the buffer cannot hold, or longer than the program takes, leaves it as it was.
    g_picked = answer.path;
    result = answer.path.size() < size && PathWithinLimit(answer.path.c_str()) ? kNameChosen
                                                                               : kNameTooLong;
    if (result == kNameChosen) std::memcpy(file, answer.path.c_str(), answer.path.size() + 1);
    if (write != 0) g_saveType = answer.type;
  }
  return result;
}

const char* LastPickedPath() {
  return g_picked.c_str();
}

void ShowProgress(Window wn, int percent) {
  g_transcript.push_back("progress " + OwnerName(wn) + " " +
                         (percent == kProgressEnded ? "ended" : std::to_string(percent)));
}

void FakeUiRequestCloseAt(long long nth) {
  g_closeAt = nth == 0 ? 0 : g_closeLooks + nth;
}

long long FakeUiCloseLooks() {
  return g_closeLooks;
}

long long FakeUiCloseCalls() {
  return g_closeCalls;
}

namespace {

struct Shown {
  Window wn;
  bool (*askStop)(Window, StopWay);
};

void FakeProgress(void* ctx, int percent) {
  ShowProgress(static_cast<Shown*>(ctx)->wn, percent);
}

void FakeAlive(void*) {
  ++g_responsiveCalls;
}

// The scripted close request arrives between two chunks, as a real one does on the window's
// thread while the job works.
bool FakeStop(void* ctx) {
  const Shown* shown = static_cast<Shown*>(ctx);
  return ++g_closeLooks == g_closeAt && shown->askStop(shown->wn, StopWay::Close);
}

}  // namespace

JobResult RunJobShown(Window wn, const JobSpec& spec, long long progressFromBytes,
                      bool (*askStop)(Window, StopWay)) {
  Shown shown{wn, askStop};
  JobEvents events;
  events.ctx = &shown;
  events.progressFromBytes = progressFromBytes;
  events.progress = FakeProgress;
  events.alive = FakeAlive;
  events.stop = FakeStop;
  return RunJob(spec, events);
}

void CloseProgram(Window) {
  ++g_closeCalls;
}
