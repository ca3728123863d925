#pragma once
// A minimal check runner for the Windows tests (no test framework is cross-built): CHECK and
// CHECK_EQ record failures with their line, RUN_CASE groups them, and finishChecks() prints
// "N passed, N failed" and gives the exit code.

#include <cstdio>
#include <string>

namespace wine_check {
inline int passed = 0;
inline int failed = 0;
inline const char *currentCase = "";

inline void record(bool ok, const char *what, const char *file, int line)
{
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    std::fprintf(stderr, "FAIL [%s] %s:%d: %s\n", currentCase, file, line, what);
}

inline int finishChecks()
{
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 && passed > 0 ? 0 : 1;
}
} // namespace wine_check

#define CHECK(cond) ::wine_check::record(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
#define CHECK_EQ(a, b) ::wine_check::record((a) == (b), #a " == " #b, __FILE__, __LINE__)
#define RUN_CASE(fn)                                                                             \
    do {                                                                                         \
        ::wine_check::currentCase = #fn;                                                         \
        fn();                                                                                    \
    } while (0)
