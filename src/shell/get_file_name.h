// The common open and save dialogs through which the user names a mesh file, and the one
// OPENFILENAME record both of them share for the life of the program.
#pragma once
#include <windows.h>  // brings commdlg.h

#include <cstddef>

#include "platform/ui.h"

// A file name without its folder is at most 255 characters on every file system the program
// meets, so the title buffer never truncates.
constexpr size_t kTitleSize = 256;

extern OPENFILENAMEA ofn;
extern char tit[kTitleSize];

// The path the last dialog handed back, as it came, whether or not it fitted the caller's
// buffer: what a "this path is too long" box shows.
const char* LastPickedPath();
