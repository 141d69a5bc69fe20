// What a run asks of the user on Windows: the system's own message boxes, the run's progress in
// the main window's title, and the signs of life that keep a long run from looking hung.
#include <windows.h>

#include <cstdio>

#include "gui/ui.h"
#include "shell/DEFINES.h"

namespace {

// The system takes a window for hung when its thread has not looked at its queue for five
// seconds; looking ten times a second is far inside that and costs nothing beside the filter.
constexpr DWORD kAliveEveryMs = 100;
DWORD g_lastAlive;

}  // namespace

int ShowBox(Window owner, const char* text, const char* caption, unsigned style) {
  return MessageBoxA(static_cast<HWND>(owner), text, caption, style);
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

void StayResponsive(Window wn) {
  const DWORD now = GetTickCount();
  if (now - g_lastAlive < kAliveEveryMs) return;
  g_lastAlive = now;
  // Only a look: a posted click or drop stays in the queue until the run has ended. A look does
  // dispatch messages sent from other threads and processes, even with PM_NOREMOVE; a run
  // they might start is refused by the run's claim, which is what keeps the filter alone. The
  // look is what tells the system the program is alive.
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  // The window's own paint, sent straight to it: a closed box leaves no picture behind.
  UpdateWindow(static_cast<HWND>(wn));
}
