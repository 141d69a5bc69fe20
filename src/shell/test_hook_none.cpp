// The release build's test hooks: they handle nothing and write nothing.
#include "shell/DEFINES.h"

LRESULT TestHook(HWND, UINT, WPARAM, LPARAM, bool* handled) {
  *handled = false;
  return 0;
}

void TestHookTaskbar(const char*, const char*, HRESULT) {}
