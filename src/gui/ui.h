// What a run asks of the user: message boxes and the file-name dialogs. The Windows program
// serves these with the real dialogs; the native tests serve them with a scripted fake.
#pragma once
#include <cstddef>

#include "consolidate/job.h"

// The platform's window handle, opaque to the core. Null means "no owner".
using Window = void*;

// Message box styles and answers the run uses.
constexpr unsigned MB_OK_ = 0;
constexpr unsigned MB_YESNO_ = 4;
constexpr unsigned MB_ICONEXCLAMATION_ = 0x30;
// Keeps a box above every other window, its owner's included, whatever is clicked.
constexpr unsigned MB_TOPMOST_ = 0x40000;
constexpr int IDYES_ = 6;
constexpr int IDNO_ = 7;

// The file dialogs' filter: "OBJ files" showing *.OBJ; the literal's own NUL closes the list.
inline constexpr char filterOBJ[] = "OBJ files\0*.OBJ\0";

// The save dialog's file types: that pair first, giving the output as it always was, then the same
// files written with one object per figure (the filter's object lines).
inline constexpr char filterSaveOBJ[] =
    "OBJ files\0*.OBJ\0OBJ, one object per figure (*.obj)\0*.obj\0";
constexpr int kTypeAsItWas = 1;  // the file types as the dialog counts them, from 1
constexpr int kTypeObjects = 2;

// The file type of the last save dialog in which a file was chosen, kTypeAsItWas until then. The
// next save dialog opens on it; nothing of it outlives the program.
int ChosenSaveType();

// Shows a modal message box owned by owner and returns the button pressed.
int ShowBox(Window owner, const char* text, const char* caption, unsigned style);

// GetFileName's answers.
constexpr int kNameNotChosen = 0;  // cancelled, or the dialog failed
constexpr int kNameChosen = 1;
constexpr int kNameTooLong = 2;  // a path was chosen that file cannot hold

// Shows the save dialog (write non-zero) or the open dialog (write zero), owned by wn and
// captioned t, with the file-type filter f. file holds the initial name on entry and, when the
// user chose a file that fits, the chosen path on return; size is file's size in bytes. A chosen
// path that does not fit, that is longer than kMaxPathUnits UTF-16 units, or that the dialog cut
// inside a character, leaves file as it was. The
// path is never changed in case: it names the file the user picked, in any folder.
int GetFileName(Window wn, char* file, const char* t, const char* f, int write, size_t size);

// The path the last dialog handed back, as it came, whether or not it fitted the caller's
// buffer: what a "this path is too long" box shows.
const char* LastPickedPath();

// How far a run has come: percent (0 to 100) of the input read so far, shown in the title of wn;
// kProgressEnded puts the title back. The run calls it only when the figure changes.
void ShowProgress(Window wn, int percent);

// Called between the chunks of a run, on its thread: lets the system see that the program is
// alive and repaints what closed boxes left on wn, without handling any message that could start
// something else. Cheap enough to call for every chunk.
void StayResponsive(Window wn);

// Whether the user asked to close the program (the close box, "exit", Alt+F4, Esc) since the
// last look, asked during a run's writing. Input given to the program meanwhile is taken out of
// the queue as it is seen, so that none of it reaches the boxes that follow the run. Called
// between chunks, it may leave the queue to a later call; whole makes it go through all of it.
bool CloseRequested(Window wn, bool whole);
