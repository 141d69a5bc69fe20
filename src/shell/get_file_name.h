// The common open and save dialogs through which the user names a mesh file, and the one
// OPENFILENAME record both of them share for the life of the program.
#pragma once
#include <windows.h>  // brings commdlg.h

#include <cstddef>

#include "gui/ui.h"

// A file name without its folder is at most 255 characters on every file system the program
// meets, but in a multibyte code page (UTF-8 among them) those can take up to three times as many
// bytes: a longer title is cut by the dialog. Nothing reads the title.
constexpr size_t kTitleSize = 256;

extern OPENFILENAMEA ofn;
extern char tit[kTitleSize];

// The path the last dialog handed back, as it came, whether or not it fitted the caller's
// buffer: what a "this path is too long" box shows.
const char* LastPickedPath();
