// figmerg's Windows program: one maximised window with a menu bar, which takes a Poser .OBJ
// export by the open dialog, by a drop, or from the command line, and hands it to the run.
#include <windows.h>
// shellapi.h needs the types windows.h defines.
#include <shellapi.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "consolidate/messages.h"
#include "figmerg_version.h"
#include "gui/consolidate_file.h"
#include "platform/path_chars.h"
#include "platform/path_win.h"
#include "shell/DEFINES.h"
#include "shell/command_line.h"
#include "shell/get_file_name.h"
#include "shell/job_window.h"
#include "shell/shortcut.h"

const char* const progname = "FIGMERG";
HINSTANCE Instance;
HWND Main;
size_t Argc;

namespace {

constexpr char kOpenCaption[] = "file to read .OBJ mesh from?";
constexpr char kHelpCaption[] = "figmerg help";
constexpr char kHelpText[] =
    "In a 3D graphics .OBJ file which was exported by Poser in \"each body part as a group\" "
    "mode, consolidate each Poser model into one group. You can choose to operate on all the "
    "models, or only on those groups which have the names of usual parts of Poser human models. "
    "This program will accept drag-and-drop.\n\nversion " FIGMERG_VERSION;
constexpr char kDragDrop[] = "dragdrop";
constexpr char kHint[] = "drop a Poser .OBJ export here, or choose consolidate";
constexpr LONG kMaxPositionOffset = -4;  // hides the frame's border off the screen's edges
// Held while the program runs, in every session: the installer and the uninstaller look for it
// and ask the user to close the program before they replace or remove its files
// (packaging/figmerg.nsi names the same).
constexpr char kRunningMutex[] = "Global\\figmerg-running";

// A path longer than the program takes is shown, cut to what `file` holds, in a box of its own,
// and never run.
char g_tooLong[kFileBytes];

// The command line's paths after the first, which are not run; the user is told of them.
std::vector<std::string> g_ignored;

// Keeps the start of a path longer than the program takes in g_tooLong, for its box.
void KeepTooLong(const std::string& path) {
  const std::string shown = CutToFit(path, sizeof g_tooLong - 1);
  std::memcpy(g_tooLong, shown.c_str(), shown.size() + 1);
}

// Puts path into `file`, or, when it is longer than the program takes, its start into g_tooLong.
// False then.
bool TakePath(const std::string& path) {
  if (PathWithinLimit(path.c_str()) && path.size() < sizeof file) {
    std::memcpy(file, path.c_str(), path.size() + 1);
    g_tooLong[0] = '\0';
    return true;
  }
  KeepTooLong(path);
  return false;
}

// Holds the run's claim for one route into a run, from before the route's first dialog or box
// until its last has closed, and lets it go however the route ends.
class RouteClaim {
 public:
  explicit RouteClaim(HWND wn) : held_(ClaimRun(wn)) {}
  ~RouteClaim() {
    if (held_) ReleaseRun();
  }
  RouteClaim(const RouteClaim&) = delete;
  RouteClaim& operator=(const RouteClaim&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// A relative path is made absolute now: the save dialog may change the current folder before
// the run opens the input.
std::wstring Absolute(const std::wstring& path) {
  const std::wstring full = FullPath(path);
  return full.empty() ? path : full;
}

// Takes the first argument after the program name, if there is one; the others are kept only to
// be named in a box. The line is read wide, as the system keeps it, and made absolute wide: each
// path then becomes narrow once, in the path code page, as a dropped path does, and never passes
// through the narrow command line the system made when the process started.
void TakeCommandLine(const wchar_t* line) {
  const std::vector<std::wstring> words = SplitCommandLine(line);
  Argc = words.size();
  if (Argc > 1) TakePath(NarrowPath(Absolute(words[1])));
  for (size_t i = 2; i < words.size(); ++i) g_ignored.push_back(NarrowPath(words[i]));
}

void ShowTooLong(HWND wn) {
  RefuseTooLong(wn, g_tooLong);
}

// A shortcut in `file` is replaced by the path it leads to. False when that cannot be done; the
// user has been told why.
bool FollowShortcut(HWND wn) {
  if (!IsShortcut(file)) return true;
  std::string target;
  std::string why;
  if (!ShortcutTarget(file, &target, &why)) {
    RefuseInput(wn, file, why);
    return false;
  }
  if (!TakePath(target)) {
    ShowTooLong(wn);
    return false;
  }
  return true;
}

void OnCreate(HWND wn) {
  SetMenu(wn, LoadMenuA(Instance, progname));
  DragAccept(wn);
  ShowWindow(wn, SW_SHOW);
}

// One grey line in the middle of the empty window, in the font and size the system shows
// messages in, so that the white says what it is for.
void DrawHint(HWND wn, HDC dc) {
  RECT r;
  GetClientRect(wn, &r);
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof metrics;
  const HFONT font = SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
                         ? CreateFontIndirectA(&metrics.lfMessageFont)
                         : nullptr;
  const HGDIOBJ before = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(dc, TRANSPARENT);
  DrawTextA(dc, kHint, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (font != nullptr) {
    SelectObject(dc, before);
    DeleteObject(font);
  }
}

void OnPaint(HWND wn) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(wn, &ps);
  // While a job works its panel says what the window is doing.
  if (!JobRunning()) DrawHint(wn, dc);
  EndPaint(wn, &ps);
  if (Argc <= 1) return;
  Argc = 0;
  const RouteClaim claim(wn);
  if (!claim.held()) return;
  TellIgnoredPaths(wn, g_ignored);
  g_ignored.clear();
  if (g_tooLong[0] != '\0') {
    ShowTooLong(wn);
  } else if (FollowShortcut(wn)) {
    ConsolidateFile(wn);
  }
}

// The open dialog, then the run. The claim comes first: the dialog writes `file`, which an open
// run still reads, and a drop while it is open must find the run taken.
void ChooseAndRun(HWND wn) {
  const RouteClaim claim(wn);
  if (!claim.held()) return;
  switch (GetFileName(wn, file, kOpenCaption, filterOBJ, 0, sizeof file)) {
    case kNameChosen:
      ConsolidateFile(wn);
      break;
    case kNameTooLong:
      KeepTooLong(LastPickedPath());
      ShowTooLong(wn);
      break;
  }
}

LRESULT OnCommand(HWND wn, UINT iMessage, WPARAM S, LPARAM L) {
  if (JobRunning() && LOWORD(S) == StopButtonId()) {
    RequestStop(wn, StopWay::Stop);
    return 0;
  }
  switch (LOWORD(S)) {
    case kCommandConsolidate:
      // While a job works the refusal is a line in its panel, as a drop's is: a box would hold
      // the run's report back until it was closed.
      if (JobRunning()) {
        RefuseOpenDuringJob();
        return 0;
      }
      ChooseAndRun(wn);
      return DefWindowProcA(wn, iMessage, S, L);
    case kCommandExit:
      SendMessageA(wn, WM_CLOSE, 0, 0);
      return 0;
    case kCommandHelp:
      ShowBox(wn, kHelpText, kHelpCaption, MB_OK_);
      return DefWindowProcA(wn, iMessage, S, L);
    default:
      return 0;
  }
}

LRESULT OnDrop(HWND wn, UINT iMessage, WPARAM S, LPARAM L) {
  const HDROP hdrop = reinterpret_cast<HDROP>(S);
  // While a job works the refusal is a line in its panel, naming the file, and nothing waits.
  if (JobRunning()) {
    std::wstring first(DragQueryFileW(hdrop, 0, nullptr, 0), L'\0');
    DragQueryFileW(hdrop, 0, &first[0], static_cast<UINT>(first.size() + 1));
    DragFinish(hdrop);
    RefuseDropDuringJob(NarrowPath(first));
    return 0;
  }
  // Released before the refusal, and never read: nothing it carries reaches `file`.
  if (RunInProgress()) {
    DragFinish(hdrop);
    RefuseSecondRun(wn);
    return 0;
  }
  // From here until the run has ended, including the "reading this file" box, another drop or
  // the menu's command finds the run taken.
  const RouteClaim claim(wn);
  if (Draghowmanyfiles(hdrop) != 1) {
    ShowBox(wn, kOneAtATime, kDragDrop, MB_ICONEXCLAMATION_);
    DragFinish(hdrop);
    return 0;
  }
  // The drop becomes a plain path, and is released, before anything is done with it. It is read
  // wide, as Explorer writes it: the narrow call counts a wide drop's path in UTF-16 units, too
  // few bytes for its narrow form.
  std::wstring wide(DragQueryFileW(hdrop, 0, nullptr, 0), L'\0');
  DragQueryFileW(hdrop, 0, &wide[0], static_cast<UINT>(wide.size() + 1));
  DragFinish(hdrop);
  const std::string path = NarrowPath(wide);
  if (!TakePath(path)) {
    ShowTooLong(wn);
    return 0;
  }
  if (!FollowShortcut(wn)) return 0;
  ConsolidateDroppedFile(wn);
  return DefWindowProcA(wn, iMessage, S, L);
}

}  // namespace

void Register(const char* name, WNDPROC proc) {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = Instance;
  wc.hIcon = LoadIconA(Instance, progname);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  if (RegisterClassA(&wc) == 0) std::exit(0);
}

HWND newwindow(const char* clas, const char* name, DWORD c) {
  const HWND wn =
      CreateWindowExA(0, clas, name, c | WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, Instance, nullptr);
  if (wn != nullptr) {
    ShowWindow(wn, SW_SHOW);
    UpdateWindow(wn);  // the first paint, and a command-line run, happen here
  }
  return wn;
}

void DragAccept(HWND wn) {
  DragAcceptFiles(wn, TRUE);
}

UINT Draghowmanyfiles(HDROP hdrop) {
  return DragQueryFileA(hdrop, 0xFFFFFFFF, nullptr, 0);
}

namespace {

LRESULT Dispatch(HWND wn, UINT iMessage, WPARAM S, LPARAM L) {
  bool handled = false;
  const LRESULT hooked = TestHook(wn, iMessage, S, L, &handled);
  if (handled) return hooked;
  LRESULT answered;
  if (JobRunning() && OnJobMessage(wn, iMessage, S, &answered)) return answered;
  switch (iMessage) {
    case WM_CREATE:
      OnCreate(wn);
      break;
    case WM_CLOSE:
      // While the job works the run asks first; the program closes once the run has ended.
      if (JobRunning()) {
        RequestStop(wn, StopWay::Close);
        return 0;
      }
      break;
    case WM_SIZE:
      LayOutJobPanel(wn);
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      OnPaint(wn);
      break;
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(L)->ptMaxPosition = {kMaxPositionOffset, kMaxPositionOffset};
      return 0;
    case WM_COMMAND:
      return OnCommand(wn, iMessage, S, L);
    case WM_ENTERIDLE:
      return 0;
    case WM_DROPFILES:
      return OnDrop(wn, iMessage, S, L);
  }
  return DefWindowProcA(wn, iMessage, S, L);
}

}  // namespace

LRESULT CALLBACK MainWinProc(HWND wn, UINT iMessage, WPARAM S, LPARAM L) {
  // An exception must never cross the system's frames above the window procedure.
  try {
    return Dispatch(wn, iMessage, S, L);
  } catch (const std::bad_alloc&) {
    ShowBox(wn, kOutOfMemory, kProgram, MB_ICONEXCLAMATION_);
    return 0;
  }
}

int WINAPI WinMain(HINSTANCE hInst, HINSTANCE hPrev, LPSTR, int) {
  Instance = hInst;
  // Never closed: the system lets it go when the process ends, however it ends. A program that
  // cannot make it (another user's figmerg holds it) is found all the same.
  CreateMutexA(nullptr, FALSE, kRunningMutex);
  // Shortcuts are read through COM, on this thread, the only one. Without it a shortcut is
  // refused with the reason the system gives.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  try {
    TakeCommandLine(GetCommandLineW());
  } catch (const std::bad_alloc&) {
    Argc = 0;
    ShowBox(nullptr, kOutOfMemory, kProgram, MB_ICONEXCLAMATION_);
  }
  if (hPrev == nullptr) Register(progname, MainWinProc);
  Main = newwindow(progname, progname, WS_MAXIMIZE);
  if (Main == nullptr) std::exit(0);
  MSG msg = {};
  // GetMessage gives -1 on an error, which must end the loop as surely as the quit message.
  BOOL got;
  const HACCEL keys = LoadAcceleratorsA(hInst, progname);
  while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    if (keys != nullptr && TranslateAcceleratorA(Main, keys, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return got == 0 ? static_cast<int>(msg.wParam) : 0;
}
