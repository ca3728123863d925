#pragma once
// The end of the process after the main window's close, also when it hands over to another one
// (the updater, a restart of the program).
//
// The window's close runs the database close with its snapshot in a worker and waits for it only
// so long before the window goes; the process must not end under it. The close registers that
// work here, and every way of ending the process waits for it, up to the close's own limit.

#include <chrono>
#include <functional>

// How long the end of the process waits for the close of the main window, from its start: the
// updater and a restarted program wait for this process far longer.
inline constexpr std::chrono::milliseconds kClosingWorkLimit{8000};

// From the UI thread, before the work starts; the limit counts from now.
void closingWorkStarted(std::chrono::milliseconds limit);
// From the worker, once the work is over (also after a failure).
void closingWorkFinished();
// Blocks until the closing work is over or its limit has passed, writing a debug line while it
// is still running. True when nothing is left running.
bool waitForClosingWork();

// Once the application's event loop has ended, the process waits for the closing work and then
// ends with `code` through `exit`. Without `exit`: on Windows at once, without the libraries'
// detach (which under wine can hang with the threads of the window's rendering and keep the
// process, and whoever waits for it, alive); elsewhere the program returns as usual.
void endProcessWhenEventLoopEnds(int code, std::function<void(int code)> exit = {});
// The closing work waited for, then `exit` (the system's immediate end when empty).
void endProcessAfterClose(int code, const std::function<void(int code)> &exit = {});
