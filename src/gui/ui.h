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
// kProgressEnded puts the title back. Called on the window's thread, only when the figure changes.
void ShowProgress(Window wn, int percent);

// How the user asked a run to stop: the Stop button or Esc, or a request to close the program.
enum class StopWay { Stop, Close };

// Runs RunJob(spec, events) and returns its result, the job's progress and stop supplied by the
// face: the Windows program runs it on a thread of its own while the window's thread goes on
// answering (it moves, repaints, shows the progress and a Stop button); the native fake runs it
// at once. Inputs of at least progressFromBytes bytes show their progress. Each time the user asks
// to stop, the face calls askStop on the window's thread; true stops the job before it writes
// anything more. Returns once the job has ended.
JobResult RunJobShown(Window wn, const JobSpec& spec, long long progressFromBytes,
                      bool (*askStop)(Window wn, StopWay way));

// Closes the program once the run's last box has closed: the user asked to close it during the
// run and said yes to stopping.
void CloseProgram(Window wn);
