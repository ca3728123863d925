#pragma once
// The UTF-8 argument list of the process, as the application receives it.

#include <string>
#include <vector>

// UTF-16 to UTF-8 that fails on invalid input: an unpaired surrogate or a null pointer gives "".
std::string Utf8FromUtf16(const wchar_t *text);

// The command line split by the system's splitter, without the program path; every element
// converted with Utf8FromUtf16 (empty results kept). Empty when splitting fails.
std::vector<std::string> CommandLineArgsUtf8(const wchar_t *commandLine);
std::vector<std::string> CommandLineArgsUtf8(); // of this process

// The full path of this process's program file (any length); empty when the system cannot tell.
std::wstring RunningProgramPath();
