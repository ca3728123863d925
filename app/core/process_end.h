#pragma once
// The end of a process that hands over to another one (the updater, a restart of the program).

// Once the application's event loop has ended (the ordinary close done: database closed, snapshot
// written), the process ends with `code` at once. On Windows that skips the libraries' detach,
// which under wine can hang with the Direct2D/OpenGL threads of the window's rendering, keeping
// the process (and whoever waits for it) alive; elsewhere nothing changes.
void endProcessWhenEventLoopEnds(int code);
