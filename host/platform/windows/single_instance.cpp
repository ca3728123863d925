/*
 * Lets one copy of the program own a named mutex, and has a later copy bring the first one's
 * window forward instead. The owner sets a property on its main window; a later start that fails
 * to own the mutex walks the top-level windows for that property and activates the one it finds.
 * The two halves meet only through the property name, so both sides must pass the same one.
 */
#include "single_instance.h"

#include <cstdio>
#include <string>

SingleInstanceMutex::~SingleInstanceMutex()
{
    release();
}

SingleInstanceMutex::Outcome SingleInstanceMutex::acquire(const wchar_t *name, const wchar_t *windowProperty)
{
    // Drops a mutex this object already holds; otherwise its own open handle could make the name
    // look taken.
    release();
    HANDLE handle = CreateMutexW(nullptr, TRUE, name);
    // Read straight after the create call: an existing mutex still yields a valid handle, and only
    // the error code tells the two cases apart.
    const DWORD error = GetLastError();
    if (handle && error != ERROR_ALREADY_EXISTS) {
        m_handle = handle;
        return Outcome::Owner;
    }
    // Also when creation failed (another user's instance owns the name): count it as running.
    const bool activated = ActivateRunningInstance(windowProperty);
    if (handle)
        CloseHandle(handle);
    return activated ? Outcome::AnotherRunning : Outcome::AnotherRunningUnseen;
}

void ReportUnseenInstance(const wchar_t *name)
{
    std::string line = "[Instance] ";
    for (const wchar_t *c = name; *c; ++c)
        line.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
    line += " is held, but no dravix window was found to bring forward: another copy seems to be running";
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    OutputDebugStringA((line + "\n").c_str());
    MessageBoxW(nullptr, kUnseenInstanceText, kUnseenInstanceTitle, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

void SingleInstanceMutex::release()
{
    if (!m_handle)
        return;
    // Closing a handle does not give up ownership, so the release comes first.
    ReleaseMutex(m_handle);
    CloseHandle(m_handle);
    m_handle = nullptr;
}

bool MarkHostWindow(HWND window, const wchar_t *windowProperty)
{
    // Any non-null value: GetPropW answers null for a window without the property.
    return window && SetPropW(window, windowProperty, reinterpret_cast<HANDLE>(1));
}

void UnmarkHostWindow(HWND window, const wchar_t *windowProperty)
{
    if (window)
        RemovePropW(window, windowProperty);
}

namespace {

struct HostWindowSearch {
    const wchar_t *property;
    HWND found;
};

BOOL CALLBACK findMarkedWindow(HWND window, LPARAM context)
{
    auto *search = reinterpret_cast<HostWindowSearch *>(context);
    if (!GetPropW(window, search->property))
        return TRUE;
    search->found = window;
    // Returning FALSE ends the enumeration at the first match.
    return FALSE;
}

} // namespace

HWND FindHostWindow(const wchar_t *windowProperty)
{
    HostWindowSearch search{windowProperty, nullptr};
    EnumWindows(findMarkedWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool ActivateRunningInstance(const wchar_t *windowProperty)
{
    HWND window = FindHostWindow(windowProperty);
    if (!window)
        return false;
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return true;
}
