#include "single_instance.h"

SingleInstanceMutex::~SingleInstanceMutex()
{
    release();
}

SingleInstanceMutex::Outcome SingleInstanceMutex::acquire(const wchar_t *name, const wchar_t *windowClass)
{
    release();
    HANDLE handle = CreateMutexW(nullptr, TRUE, name);
    const DWORD error = GetLastError();
    if (handle && error != ERROR_ALREADY_EXISTS) {
        m_handle = handle;
        return Outcome::Owner;
    }
    // Also when creation failed (another user's instance owns the name): count it as running.
    ActivateRunningInstance(windowClass);
    if (handle)
        CloseHandle(handle);
    return Outcome::AnotherRunning;
}

void SingleInstanceMutex::release()
{
    if (!m_handle)
        return;
    ReleaseMutex(m_handle);
    CloseHandle(m_handle);
    m_handle = nullptr;
}

bool ActivateRunningInstance(const wchar_t *windowClass)
{
    HWND window = FindWindowW(windowClass, nullptr);
    if (!window)
        return false;
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return true;
}
