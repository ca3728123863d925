// Stands in for the till and for programs that get in the updater's way:
//   (no arguments)          the restarted host: writes "started.txt" into its working folder
//   --sleep <ms>            a process to wait for
//   --hold <path> <ms>      keeps a file open without sharing
//   --hold-when <path> <ms> waits for the file to appear, then holds it like --hold
//   --hold-mutex <name> <ready> <ms>  owns the named mutex (and shows no window), writes the
//                           file <ready> once it does, and holds it for <ms>
#include <windows.h>

#include <cwchar>
#include <shellapi.h>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc <= 1) {
        HANDLE f = CreateFileW(L"started.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE)
            CloseHandle(f);
        return 0;
    }
    const std::wstring mode = argv[1];
    if (mode == L"--sleep" && argc > 2) {
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
        return 0;
    }
    if ((mode == L"--hold" || mode == L"--hold-when") && argc > 3) {
        const DWORD ms = static_cast<DWORD>(_wtoi(argv[3]));
        HANDLE f = INVALID_HANDLE_VALUE;
        const ULONGLONG until = GetTickCount64() + ms;
        do {
            f = CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (f != INVALID_HANDLE_VALUE || mode == L"--hold")
                break;
            Sleep(1);
        } while (GetTickCount64() < until);
        if (f == INVALID_HANDLE_VALUE)
            return 1;
        Sleep(ms);
        CloseHandle(f);
        return 0;
    }
    if (mode == L"--hold-mutex" && argc > 4) {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, argv[2]);
        if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS)
            return 1;
        HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE)
            CloseHandle(ready);
        Sleep(static_cast<DWORD>(_wtoi(argv[4])));
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 0;
    }
    return 2;
}
