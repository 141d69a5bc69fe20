// The test build's taskbar log: Wine shows no progress on a taskbar button, so the tests read the
// calls the window made from a file instead, one line a call, as "SetProgressValue 37/100 ->
// 0x00000000". Nothing is written when FIGMERG_TASKBAR_LOG is unset.
#include <windows.h>

#include <cstdio>

#include "shell/DEFINES.h"

namespace {
constexpr char kLogVariable[] = "FIGMERG_TASKBAR_LOG";
// A Windows path in UTF-8 with room to spare.
constexpr DWORD kPathBytes = 4 * MAX_PATH;
}  // namespace

void TestHookTaskbar(const char* call, const char* args, HRESULT hr) {
  char path[kPathBytes];
  const DWORD n = GetEnvironmentVariableA(kLogVariable, path, kPathBytes);
  if (n == 0 || n >= kPathBytes) return;
  // Opened and closed for each line, so that a test reads every call made so far while the
  // program runs; in binary, so that the lines end as a script reading them expects.
  FILE* log = fopen(path, "ab");
  if (log == nullptr) return;
  fprintf(log, "%s%s%s -> 0x%08lx\n", call, *args != '\0' ? " " : "", args,
          static_cast<unsigned long>(hr));
  fclose(log);
}
