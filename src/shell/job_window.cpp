// A run's job on a thread of its own, while the window's thread goes on with its messages: the
// window moves, repaints and answers, and shows the file being read, a progress bar and a Stop
// button in its client area, and the progress on its taskbar button where the system has one.
#include "shell/job_window.h"

#include <windows.h>
// commctrl.h and shobjidl.h need the types windows.h defines.
#include <commctrl.h>
#include <process.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "consolidate/messages.h"
#include "shell/DEFINES.h"

namespace {

// Posted by the job's thread: wParam holds the percent, or kProgressEnded.
constexpr UINT kMsgProgress = WM_APP + 1;
constexpr int kWhole = 100;
// "100/100" and its end, for the test build's taskbar log.
constexpr size_t kValueChars = 16;
constexpr char kReadingLine[] = "reading ";
constexpr char kStopLabel[] = "&Stop";

// The panel's measures at 96 dots per inch, scaled to the screen's.
constexpr int kBaseDpi = 96;
constexpr int kPanelWidth = 480;
constexpr int kLineHeight = 20;
constexpr int kBarHeight = 18;
constexpr int kGap = 12;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kMargin = 16;

struct Job {
  JobSpec spec;
  JobEvents events;
  JobResult result;
  std::atomic<bool> stop{false};
  // Set while the job may go on; reset while the user is asked whether to stop it.
  HANDLE going = nullptr;
  HWND wn = nullptr;
};

Job* g_job = nullptr;
bool (*g_askStop)(Window, StopWay) = nullptr;
bool g_asking = false;
HWND g_reading = nullptr;
HWND g_bar = nullptr;
HWND g_stopButton = nullptr;
HWND g_refused = nullptr;
// Whether the Stop button had the keys when the window last lost them: it gets them back then.
bool g_stopHadFocus = false;
HFONT g_font = nullptr;
ITaskbarList3* g_taskbar = nullptr;

// On the job's thread: the window's thread shows it when it gets to it.
void PostProgress(void* ctx, int percent) {
  const Job* job = static_cast<const Job*>(ctx);
  PostMessageA(job->wn, kMsgProgress, static_cast<WPARAM>(percent), 0);
}

// On the job's thread, after each chunk. While the user is asked whether to stop, the job waits
// here, as it did when it shared the window's thread: it reads and writes no further than the
// chunk it was in until the answer.
bool StopSet(void* ctx) {
  const Job* job = static_cast<const Job*>(ctx);
  if (job->going != nullptr) WaitForSingleObject(job->going, INFINITE);
  return job->stop.load();
}

unsigned __stdcall Work(void* p) {
  Job* job = static_cast<Job*>(p);
  try {
    job->result = RunJob(job->spec, job->events);
  } catch (const std::bad_alloc&) {
    job->result.failed = JobFailure::Memory;
  }
  return 0;
}

int Scaled(int base) {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return MulDiv(base, dpi, kBaseDpi);
}

HWND Child(HWND wn, const char* cls, const char* text, DWORD style, int id) {
  const HWND c =
      CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, wn,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance, nullptr);
  if (c != nullptr && g_font != nullptr) SendMessageA(c, WM_SETFONT, WPARAM(g_font), FALSE);
  return c;
}

// What SetProgressState was given, in the test build's log.
const char* StateName(TBPFLAG state) {
  switch (state) {
    case TBPF_NOPROGRESS:
      return "no-progress";
    case TBPF_NORMAL:
      return "normal";
    default:
      return "other";
  }
}

void SetTaskbarState(HWND wn, TBPFLAG state) {
  TestHookTaskbar("SetProgressState", StateName(state), g_taskbar->SetProgressState(wn, state));
}

void OpenTaskbar(HWND wn) {
  void* p = nullptr;
  const HRESULT made =
      CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &p);
  TestHookTaskbar("CoCreateInstance", "TaskbarList ITaskbarList3", made);
  if (FAILED(made)) return;
  g_taskbar = static_cast<ITaskbarList3*>(p);
  const HRESULT ready = g_taskbar->HrInit();
  TestHookTaskbar("HrInit", "", ready);
  if (FAILED(ready)) {
    g_taskbar->Release();
    g_taskbar = nullptr;
    return;
  }
  SetTaskbarState(wn, TBPF_NORMAL);
}

void CloseTaskbar(HWND wn) {
  if (g_taskbar == nullptr) return;
  SetTaskbarState(wn, TBPF_NOPROGRESS);
  g_taskbar->Release();
  g_taskbar = nullptr;
}

void OpenPanel(HWND wn, const char* path) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof metrics;
  g_font = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
               ? CreateFontIndirectA(&metrics.lfMessageFont)
               : nullptr;
  const std::string reading = std::string(kReadingLine) + path;
  g_reading = Child(wn, "Static", reading.c_str(), SS_CENTER | SS_NOPREFIX | SS_PATHELLIPSIS, 0);
  g_bar = Child(wn, PROGRESS_CLASSA, "", 0, 0);
  SendMessageA(g_bar, PBM_SETRANGE32, 0, kWhole);
  g_refused = Child(wn, "Static", "", SS_CENTER | SS_NOPREFIX | SS_PATHELLIPSIS, 0);
  // IDCANCEL: Esc in the window means the same as the button. It is no default button, and the
  // keys stay with the window: Enter meant for something else, and Yes, the question's first
  // answer, would stop a long run with two key presses. Tab gives it the keys.
  g_stopButton = Child(wn, "Button", kStopLabel, WS_TABSTOP | BS_PUSHBUTTON, IDCANCEL);
  g_stopHadFocus = false;
  LayOutJobPanel(wn);
  SetFocus(wn);
  OpenTaskbar(wn);
  InvalidateRect(wn, nullptr, TRUE);
}

void ClosePanel(HWND wn) {
  for (HWND* c : {&g_reading, &g_bar, &g_refused, &g_stopButton}) {
    if (*c != nullptr) DestroyWindow(*c);
    *c = nullptr;
  }
  if (g_font != nullptr) DeleteObject(g_font);
  g_font = nullptr;
  CloseTaskbar(wn);
  InvalidateRect(wn, nullptr, TRUE);
}

void OnProgress(HWND wn, int percent) {
  ShowProgress(wn, percent);
  if (percent == kProgressEnded) return;
  if (g_bar != nullptr) SendMessageA(g_bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  if (g_taskbar == nullptr) return;
  char args[kValueChars];
  snprintf(args, sizeof args, "%d/%d", percent, kWhole);
  TestHookTaskbar("SetProgressValue", args, g_taskbar->SetProgressValue(wn, percent, kWhole));
}

// The window's thread's loop while the job works: the same as the program's own, with the
// panel's keys (Tab, Enter, Esc) handled as a dialog's are. A quit met here is posted again for
// the program's loop.
void PumpUntilEnded(HWND wn, HANDLE thread) {
  bool quit = false;
  WPARAM code = 0;
  // Ctrl+O reaches the window as it does when no job works, and is refused there.
  const HACCEL keys = LoadAcceleratorsA(Instance, progname);
  while (MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) !=
         WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        code = msg.wParam;
        continue;
      }
      if (keys != nullptr && TranslateAcceleratorA(wn, keys, &msg)) continue;
      if (IsDialogMessageA(wn, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // What the job posted before it ended is shown in order, its end included.
  MSG msg;
  while (PeekMessageA(&msg, wn, kMsgProgress, kMsgProgress, PM_REMOVE)) {
    OnProgress(wn, static_cast<int>(msg.wParam));
  }
  if (quit) PostQuitMessage(static_cast<int>(code));
}

}  // namespace

JobResult RunJobShown(Window w, const JobSpec& spec, long long progressFromBytes,
                      bool (*askStop)(Window, StopWay)) {
  const HWND wn = static_cast<HWND>(w);
  Job job;
  job.spec = spec;
  job.wn = wn;
  job.events.ctx = &job;
  job.events.progressFromBytes = progressFromBytes;
  job.events.progress = PostProgress;
  job.events.stop = StopSet;
  job.going = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  g_job = &job;
  g_askStop = askStop;
  OpenPanel(wn, spec.input);
  const HANDLE thread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Work, &job, 0, nullptr));
  if (thread != nullptr) {
    PumpUntilEnded(wn, thread);
    CloseHandle(thread);
  } else {
    // No thread to be had: the job runs here, as it did before threads, without a stop.
    job.events.progress = nullptr;
    Work(&job);
  }
  ClosePanel(wn);
  if (job.going != nullptr) CloseHandle(job.going);
  g_job = nullptr;
  g_askStop = nullptr;
  return job.result;
}

void CloseProgram(Window wn) {
  PostMessageA(static_cast<HWND>(wn), WM_CLOSE, 0, 0);
}

bool JobRunning() {
  return g_job != nullptr;
}

void RequestStop(HWND wn, StopWay way) {
  // One question at a time: a second request while it is open adds nothing.
  if (g_job == nullptr || g_asking) return;
  g_asking = true;
  Job* job = g_job;
  if (job->going != nullptr) ResetEvent(job->going);
  const bool yes = g_askStop(wn, way);
  g_asking = false;
  if (yes) job->stop = true;
  if (job->going != nullptr) SetEvent(job->going);
}

void RefuseDropDuringJob(const std::string& path) {
  if (g_refused == nullptr) return;
  const std::string line = std::string(kOneAtATime) + ": not " + path;
  SetWindowTextA(g_refused, line.c_str());
}

void RefuseOpenDuringJob() {
  if (g_refused != nullptr) SetWindowTextA(g_refused, kOneAtATime);
}

void LayOutJobPanel(HWND wn) {
  if (g_bar == nullptr) return;
  RECT r;
  GetClientRect(wn, &r);
  const int width = std::min<int>(Scaled(kPanelWidth), r.right - 2 * Scaled(kMargin));
  const int line = Scaled(kLineHeight);
  const int bar = Scaled(kBarHeight);
  const int gap = Scaled(kGap);
  const int buttonW = Scaled(kButtonWidth);
  const int buttonH = Scaled(kButtonHeight);
  const int height = line + gap + bar + gap + buttonH + gap + line;
  const int left = (r.right - width) / 2;
  int top = (r.bottom - height) / 2;
  MoveWindow(g_reading, left, top, width, line, TRUE);
  top += line + gap;
  MoveWindow(g_bar, left, top, width, bar, TRUE);
  top += bar + gap;
  MoveWindow(g_stopButton, (r.right - buttonW) / 2, top, buttonW, buttonH, TRUE);
  top += buttonH + gap;
  MoveWindow(g_refused, left, top, width, line, TRUE);
}

bool OnJobMessage(HWND wn, UINT iMessage, WPARAM S, LRESULT* result) {
  *result = 0;
  switch (iMessage) {
    case kMsgProgress:
      OnProgress(wn, static_cast<int>(S));
      return true;
    case WM_ACTIVATE:
      if (LOWORD(S) == WA_INACTIVE)
        g_stopHadFocus = g_stopButton != nullptr && GetFocus() == g_stopButton;
      return false;
    case WM_SETFOCUS:
      // Back from a minimise, a box or another window, the keys go to the button again if it had
      // them.
      if (g_stopButton == nullptr || !g_stopHadFocus) return false;
      SetFocus(g_stopButton);
      return true;
    case DM_GETDEFID:
      // Asked by the panel's key handling on Enter: the Stop button answers it only while it has
      // the keys, as a focused button in a dialog does; elsewhere Enter does nothing.
      if (g_stopButton == nullptr || GetFocus() != g_stopButton) return true;
      *result = MAKELRESULT(IDCANCEL, DC_HASDEFID);
      return true;
    case WM_CTLCOLORSTATIC:
      // The panel's lines on the window's own white.
      SetBkColor(reinterpret_cast<HDC>(S), RGB(255, 255, 255));
      *result = reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      return true;
    default:
      return false;
  }
}

int StopButtonId() {
  return IDCANCEL;
}
