// The native stand-in for message boxes and file dialogs: it answers from a script and keeps a
// transcript of every box and dialog, so a test reads like the conversation a user has.
#pragma once
#include <string>
#include <vector>

#include "gui/ui.h"

// The window handle the tests pass as the main window; the transcript calls it "main".
extern const Window kFakeMainWindow;

// Forgets the script and the transcript.
void FakeUiReset();

// Queues the answer to the next message box (an IDYES_ or any other button number).
void FakeUiAnswerBox(int answer);

// Queues the next dialog's answer: choose path, or cancel when path is null.
void FakeUiAnswerDialog(const char* path, int type = kTypeAsItWas);

// Runs fn when the next message box opens, before it is answered (a drop or a menu command
// arriving while the box is open).
void FakeUiDuringNextBox(void (*fn)());

// Runs fn when the next file dialog opens, before it is answered.
void FakeUiDuringNextDialog(void (*fn)());

// One line per box, dialog or change of the progress shown, in order:
//   box <owner> "<text>" "<caption>" <style>
//   open|save <owner> "<initial name>" "<caption>"
//   progress <owner> <percent>|ended
const std::vector<std::string>& FakeUiTranscript();

// How often the job passed from one chunk to the next since the last reset.
long long FakeUiResponsiveCalls();

// Makes the nth look at close requests from now on (counted from 1) find one; 0 finds none.
void FakeUiRequestCloseAt(long long nth);

// How often the run looked for a close request since the last reset. A close request found is
// answered by the run's stop question.
long long FakeUiCloseLooks();

// How often the run closed the program since the last reset.
long long FakeUiCloseCalls();
