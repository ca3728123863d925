#pragma once
// One ordinary dravix per machine: a named kernel mutex in the global namespace. A start that
// finds it brings the running instance's main window to the front and ends.

#include <windows.h>

inline constexpr const wchar_t *kHostMutexName = L"Global\\QIV_POS_APP_MUTEX_V1";
// Registered by the main window and looked up by a second start, whatever the window's title.
inline constexpr const wchar_t *kHostWindowClass = L"DRAVIX_HOST_WINDOW";

class SingleInstanceMutex {
public:
    enum class Outcome { Owner, AnotherRunning };

    SingleInstanceMutex() = default;
    ~SingleInstanceMutex();
    SingleInstanceMutex(const SingleInstanceMutex &) = delete;
    SingleInstanceMutex &operator=(const SingleInstanceMutex &) = delete;

    // Creates the mutex with initial ownership. When it already existed or cannot be created,
    // another instance counts as running: its window is activated, the handle closed, and
    // AnotherRunning returned.
    Outcome acquire(const wchar_t *name = kHostMutexName, const wchar_t *windowClass = kHostWindowClass);
    bool held() const { return m_handle != nullptr; }
    // Releases and closes the mutex (when held); only the thread that acquired it may.
    void release();

private:
    HANDLE m_handle = nullptr;
};

// Finds a top-level window of the class, restores it when minimised and brings it to the
// foreground. False when there is none.
bool ActivateRunningInstance(const wchar_t *windowClass);
