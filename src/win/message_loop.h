#ifndef VORLUND_WIN_MESSAGE_LOOP_H_
#define VORLUND_WIN_MESSAGE_LOOP_H_

// The program's message handling, shared by the main loop and the event
// pump of a run: every message goes through the dialog manager of its
// top-level window first, which gives Tab, the arrow keys, Alt+letter and
// Enter their usual meaning in the window.

#include <windows.h>

namespace vorlund::win {

// Handles one message taken from the queue.
void DispatchOne(MSG& msg);

// Handles every message waiting in the queue, and returns. Returns false
// when it took the WM_QUIT message (which it puts back, for the main loop).
bool ProcessPendingMessages();

// The main loop: until WM_QUIT. Returns its exit code.
int RunMessageLoop();

}  // namespace vorlund::win

#endif  // VORLUND_WIN_MESSAGE_LOOP_H_
