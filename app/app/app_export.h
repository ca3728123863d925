#pragma once
// What the host program calls in the till's library. On Linux a version script chooses the
// exports (app/product_exports.map); a Windows DLL exports what its declarations mark.

#if defined(_WIN32)
#if defined(DRAVIX_APP_LIBRARY)
#define DRAVIX_APP_EXPORT __declspec(dllexport)
#else
#define DRAVIX_APP_EXPORT __declspec(dllimport)
#endif
#else
#define DRAVIX_APP_EXPORT
#endif
