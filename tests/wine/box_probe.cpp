// Shows one message box through the program's own ShowBox, as the run shows its boxes, and prints
// the button that closed it, so that a script can measure the box from outside at any DPI.
//   box_probe CAPTION TEXT STYLE      (UTF-8, the program's code page; STYLE a number)
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "gui/ui.h"
#include "shell/DEFINES.h"

const char* const progname = "FIGMERG";

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: box_probe CAPTION TEXT STYLE\n", stderr);
    return 2;
  }
  const unsigned style = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0));
  std::printf("answer=%d\n", ShowBox(nullptr, argv[2], argv[1], style));
  return 0;
}
