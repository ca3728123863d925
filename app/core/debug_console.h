#pragma once
// The debug console is the process's standard output: one diagnostic line per call, flushed at
// once so that a till that dies still shows what it was doing. Tests may capture the lines.

#include <QString>

#include <functional>

void debugConsole(const QString &line);

// The stack of the calling thread as text, one frame a line; empty when it cannot be read.
QString currentStackText();

class DebugConsoleCapture {
public:
    // While alive, every debugConsole line also goes to `sink` (the newest capture wins).
    explicit DebugConsoleCapture(std::function<void(const QString &)> sink);
    ~DebugConsoleCapture();
    DebugConsoleCapture(const DebugConsoleCapture &) = delete;
    DebugConsoleCapture &operator=(const DebugConsoleCapture &) = delete;

private:
    std::function<void(const QString &)> m_previous;
};
