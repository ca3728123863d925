#pragma once
// One ordinary dravix per machine: a named kernel mutex in the global namespace. A start that
// finds it brings the running instance's main window to the front and ends.

#include <windows.h>

inline constexpr const wchar_t *kHostMutexName = L"Global\\QIV_POS_APP_MUTEX_V1";
// The window property that marks dravix's main window. Qt's window classes are shared by every
// Qt program, so the class cannot tell our window from another's; the property only we set can.
inline constexpr const wchar_t *kHostWindowProperty = L"DravixHostWindow";

class SingleInstanceMutex {
public:
    // AnotherRunningUnseen: the mutex is there (or could not be created), but no marked window
    // was found to bring forward: a copy that is still ending, hung, or another user's.
    enum class Outcome { Owner, AnotherRunning, AnotherRunningUnseen };

    SingleInstanceMutex() = default;
    ~SingleInstanceMutex();
    SingleInstanceMutex(const SingleInstanceMutex &) = delete;
    SingleInstanceMutex &operator=(const SingleInstanceMutex &) = delete;

    // Creates the mutex with initial ownership. When it already existed or cannot be created,
    // another instance counts as running: its window is activated, the handle closed, and
    // AnotherRunning returned (AnotherRunningUnseen when there was no window to activate).
    Outcome acquire(const wchar_t *name = kHostMutexName, const wchar_t *windowProperty = kHostWindowProperty);
    bool held() const { return m_handle != nullptr; }
    // Releases and closes the mutex (when held); only the thread that acquired it may.
    void release();

private:
    HANDLE m_handle = nullptr;
};

// Sets or removes the mark on a main window (its native window; again after Qt recreates it).
bool MarkHostWindow(HWND window, const wchar_t *windowProperty = kHostWindowProperty);
void UnmarkHostWindow(HWND window, const wchar_t *windowProperty = kHostWindowProperty);

// A top-level window carrying the mark, whatever its title or class; null when there is none.
HWND FindHostWindow(const wchar_t *windowProperty = kHostWindowProperty);

// Finds the marked window, restores it when minimised and brings it to the foreground. False
// when there is none.
bool ActivateRunningInstance(const wchar_t *windowProperty = kHostWindowProperty);

// What the cashier is told when another copy holds the mutex but shows no window.
inline constexpr const wchar_t *kUnseenInstanceTitle = L"岱沃干洗收银系统";
inline constexpr const wchar_t *kUnseenInstanceText =
    L"收银程序似乎已经在运行，但无法把它的窗口调到前面。\n\n"
    L"请稍等片刻再打开；如果仍然打不开，请重新启动电脑。";
// Logs it and shows it in a message box, until the cashier confirms.
void ReportUnseenInstance(const wchar_t *name = kHostMutexName);
