// What a run asks of the user on Windows: the system's own message boxes and the run's progress
// in the main window's title.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/ui.h"
#include "shell/DEFINES.h"

// The portable run names the system's numbers by its own names; they must be the system's.
static_assert(MB_OK_ == MB_OK && MB_YESNO_ == MB_YESNO, "message box buttons");
static_assert(MB_ICONEXCLAMATION_ == MB_ICONEXCLAMATION && MB_TOPMOST_ == MB_TOPMOST,
              "message box icon and place");
static_assert(IDYES_ == IDYES && IDNO_ == IDNO, "message box answers");

namespace {

// The longest caption measured; the boxes' captions are a sentence or a path.
constexpr int kCaptionChars = 1024;
// Within this many pixels the buttons count as centred (the system rounds their place).
constexpr int kCentredSlack = 2;
// What a message box is made of: the dialog class, its text's control id, its buttons' class.
constexpr char kDialogClass[] = "#32770";
constexpr int kBoxTextId = 0xFFFF;
constexpr char kButtonClass[] = "Button";
// Long enough for every class name compared here.
constexpr int kClassChars = 16;
// A box's lines take at most this share of its monitor's work area, three quarters: the rest is
// room enough for the icon, the margins and the frame at any dots per inch.
constexpr int kLineShareNum = 3;
constexpr int kLineShareDen = 4;

// The work area of the monitor that w is on, or of the main monitor when w is null.
RECT WorkAreaOf(HWND w) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &info)) return info.rcWork;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// Text in the code page the narrow boxes read it in, wide.
std::wstring Widen(const char* s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
  w.resize(static_cast<size_t>(n) - 1);
  return w;
}

// How many characters of word from start fit in limit pixels: at least one, and never half of a
// surrogate pair.
size_t FitFrom(HDC dc, const std::wstring& word, size_t start, int limit) {
  const int left = static_cast<int>(word.size() - start);
  int fit = 0;
  SIZE size = {};
  GetTextExtentExPointW(dc, word.c_str() + start, left, limit, &fit, nullptr, &size);
  size_t n = static_cast<size_t>(std::max(fit, 0));
  if (n > 0 && n < word.size() - start && IS_HIGH_SURROGATE(word[start + n - 1])) --n;
  if (n == 0) n = IS_HIGH_SURROGATE(word[start]) && left > 1 ? 2 : 1;
  return n;
}

// Appends word (no blanks in it) to out in lines no wider than limit: the system breaks a box's
// lines only at blanks, and a path has none, so a long one made the box wider than the screen.
// A line ends after its last backslash, or, where a name alone is too wide, after the last
// character that fits.
void BreakWord(HDC dc, const std::wstring& word, int limit, std::wstring* out) {
  size_t start = 0;
  for (;;) {
    const size_t fit = FitFrom(dc, word, start, limit);
    if (start + fit >= word.size()) break;
    const size_t slash = word.rfind(L'\\', start + fit - 1);
    const size_t end = slash != std::wstring::npos && slash > start ? slash + 1 : start + fit;
    out->append(word, start, end - start);
    out->push_back(L'\n');
    start = end;
  }
  out->append(word, start, std::wstring::npos);
}

// The box's text with its blank-free stretches broken into lines that fit in the work area; the
// system breaks the rest at blanks as it always did.
std::wstring FitToWorkArea(const std::wstring& text, const RECT& work) {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return text;
  const int limit = MulDiv(work.right - work.left, kLineShareNum, kLineShareDen);
  const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ before = SelectObject(dc, font);
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = std::min(text.find_first_of(L" \n", i), text.size());
    if (end == i) {
      out.push_back(text[i++]);
      continue;
    }
    BreakWord(dc, text.substr(i, end - i), limit, &out);
    i = end;
  }
  SelectObject(dc, before);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return out;
}

// The width of the box's caption text in the font the system draws captions with.
int CaptionTextWidth(HWND box) {
  wchar_t caption[kCaptionChars];
  const int n = GetWindowTextW(box, caption, kCaptionChars);
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (n <= 0 || !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return 0;
  }
  const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
  const HDC dc = GetDC(box);
  const HGDIOBJ before = SelectObject(dc, font);
  SIZE size = {};
  GetTextExtentPoint32W(dc, caption, n, &size);
  SelectObject(dc, before);
  ReleaseDC(box, dc);
  DeleteObject(font);
  return size.cx;
}

struct Widening {
  int shift;  // how far the buttons move right
  int extra;  // how much wider the box became
};

BOOL CALLBACK ShiftChild(HWND child, LPARAM p) {
  const Widening* w = reinterpret_cast<const Widening*>(p);
  char cls[kClassChars] = "";
  GetClassNameA(child, cls, sizeof cls);
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  if (lstrcmpiA(cls, kButtonClass) == 0) {
    SetWindowPos(child, nullptr, r.left + w->shift, r.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (GetDlgCtrlID(child) == kBoxTextId) {
    // The text keeps its place and gets the new room, so its lines break where they did.
    SetWindowPos(child, nullptr, 0, 0, r.right - r.left + w->extra, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

// The buttons' span in the box's client area: left in x, right in y.
BOOL CALLBACK ButtonSpan(HWND child, LPARAM p) {
  POINT* span = reinterpret_cast<POINT*>(p);
  char cls[kClassChars] = "";
  GetClassNameA(child, cls, sizeof cls);
  if (lstrcmpiA(cls, kButtonClass) != 0 || !IsWindowVisible(child)) return TRUE;
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  if (r.left < span->x) span->x = r.left;
  if (r.right > span->y) span->y = r.right;
  return TRUE;
}

// Shortens a caption wider than room pixels to what fits, with "..." in place of what is left
// out: the middle of a path, so that its file's name still shows, or else the end. Not every
// system marks a caption it cuts, and a caption cut without a mark reads as whole.
void CutCaption(HWND box, int room) {
  // DrawText may write up to four characters more than it is given.
  wchar_t caption[kCaptionChars + 4] = {};
  const int n = GetWindowTextW(box, caption, kCaptionChars);
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (n <= 0 || !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    return;
  }
  const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ before = SelectObject(dc, font);
  RECT r = {0, 0, room, GetSystemMetrics(SM_CYCAPTION)};
  DrawTextW(dc, caption, n, &r,
            DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  SelectObject(dc, before);
  DeleteDC(dc);
  DeleteObject(font);
  SetWindowTextW(box, caption);
}

// The system sizes a box to its text and buttons only, so a short text under a long caption
// cuts the caption ("this file weren't expor"): the box is widened until the whole caption
// shows beside the close button, staying centred where it was, its buttons where they were in
// relation to its edges. A box wide enough already is left alone.
void WidenToCaption(HWND box) {
  RECT window, client;
  GetWindowRect(box, &window);
  GetClientRect(box, &client);
  const int width = window.right - window.left;
  const int frame = width - client.right;
  // The caption's own padding on both sides, and the close button.
  const int buttons = 2 * GetSystemMetrics(SM_CXSIZE);
  const RECT work = WorkAreaOf(box);
  // A caption wider than the screen shows as much as the screen holds, and says it was cut.
  const int screen = work.right - work.left;
  if (CaptionTextWidth(box) + frame + buttons > screen) CutCaption(box, screen - frame - buttons);
  const int needed = std::min(CaptionTextWidth(box) + frame + buttons, screen);
  if (needed <= width) return;
  POINT span = {client.right, 0};
  EnumChildWindows(box, ButtonSpan, reinterpret_cast<LPARAM>(&span));
  const int extra = needed - width;
  const bool centred = std::abs(span.x - (client.right - span.y)) <= kCentredSlack;
  Widening w = {centred ? extra / 2 : extra, extra};
  int left = window.left - extra / 2;
  if (left + needed > work.right) left = work.right - needed;
  if (left < work.left) left = work.left;
  SetWindowPos(box, nullptr, left, window.top, needed, window.bottom - window.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  EnumChildWindows(box, ShiftChild, reinterpret_cast<LPARAM>(&w));
}

// Whether the next box is to stay above every other window. Some systems leave MB_TOPMOST to
// the box alone, and the box may not act on it; the glue makes sure.
bool g_topmostNext = false;

// Sees each box this thread opens once it has laid itself out, before it is shown.
LRESULT CALLBACK BoxHook(int code, WPARAM S, LPARAM L) {
  const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(L);
  if (code == HC_ACTION && m->message == WM_INITDIALOG) {
    char cls[kClassChars] = "";
    GetClassNameA(m->hwnd, cls, sizeof cls);
    if (lstrcmpA(cls, kDialogClass) == 0) {
      WidenToCaption(m->hwnd);
      if (g_topmostNext) {
        SetWindowPos(m->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
      g_topmostNext = false;
    }
  }
  return CallNextHookEx(nullptr, code, S, L);
}

}  // namespace

int ShowBox(Window owner, const char* text, const char* caption, unsigned style) {
  const HWND wn = static_cast<HWND>(owner);
  const std::wstring lines = FitToWorkArea(Widen(text), WorkAreaOf(wn));
  // A box opened while this one is open (the mode question keeps the window usable) has its own
  // hook; widening twice changes nothing.
  const HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, BoxHook, nullptr, GetCurrentThreadId());
  g_topmostNext = (style & MB_TOPMOST) != 0;
  const int answer = MessageBoxW(wn, lines.c_str(), Widen(caption).c_str(), style);
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  return answer;
}

void ShowProgress(Window wn, int percent) {
  const HWND w = static_cast<HWND>(wn);
  if (percent == kProgressEnded) {
    SetWindowTextA(w, progname);
    return;
  }
  char title[sizeof "FIGMERG - 100%" + 8];
  std::snprintf(title, sizeof title, "%s - %d%%", progname, percent);
  SetWindowTextA(w, title);
}
