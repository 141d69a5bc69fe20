// The window's side of a run's job (RunJobShown in gui/ui.h): what the window procedure asks of
// it while the job works on its own thread.
#pragma once
#include <windows.h>

#include <string>

#include "gui/ui.h"

// Whether a job works now: the client area shows its panel.
bool JobRunning();

// The user asked the job to stop (the Stop button, Esc, or a close request): asks the run's
// question, on the window's thread, and sets the job's stop on Yes. A request while the question
// is open is let go.
void RequestStop(HWND wn, StopWay way);

// Says under the progress that a drop of path was refused; nothing waits for an answer.
void RefuseDropDuringJob(const std::string& path);

// Says under the progress that the open command was refused; nothing waits for an answer.
void RefuseOpenDuringJob();

// Places the panel's controls in the middle of the client area, when there is a panel.
void LayOutJobPanel(HWND wn);

// The messages the job's panel handles itself; true when iMessage was one of them, with what the
// window procedure returns in *result.
bool OnJobMessage(HWND wn, UINT iMessage, WPARAM S, LRESULT* result);

// The Stop button's command id: the one Esc sends too.
int StopButtonId();
