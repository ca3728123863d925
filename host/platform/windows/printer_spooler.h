#pragma once
// The Windows side of the spooler interface (host/channels/print_spooler.h, whose functions
// printer_spooler.cpp defines over winspool) and of the printer channel: the cash drawer pulse
// as a raw spooler job, the system's text of an error code, and the channel's answer to
// "openCashDrawer". Qt-free.

#include "host/channels/print_spooler.h"
#include "host/channels/printer_pulse.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The spooler calls the pulse makes; tests put recording ones in place.
struct SpoolerOps {
    std::function<BOOL(LPWSTR name, HANDLE *printer)> openPrinter;
    std::function<DWORD(HANDLE printer, const wchar_t *docName, const wchar_t *dataType)> startDoc;
    std::function<BOOL(HANDLE printer)> startPage;
    std::function<BOOL(HANDLE printer, const void *data, DWORD size, DWORD *written)> write;
    std::function<BOOL(HANDLE printer)> endPage;
    std::function<BOOL(HANDLE printer)> endDoc;
    std::function<BOOL(HANDLE printer)> closePrinter;
    std::function<DWORD()> lastError;

    static SpoolerOps system();
};

// The system's text for the code (trailing line breaks and blanks removed), or "错误码 " + code.
std::string WindowsErrorText(DWORD code);

// True when all 5 bytes went into a spooler job; otherwise false and a Chinese message.
bool CashDrawerPulse(const std::string &printerUtf8, const DrawerPulseArgs &args, std::string &message,
                     const SpoolerOps &ops = SpoolerOps::system());

// The arguments of "openCashDrawer" as the channel's codec delivered them: a value of another
// type than a text or a 32-bit integer is absent.
struct OpenDrawerArguments {
    bool isMap = false;
    std::optional<std::string> printer;
    std::optional<std::int32_t> pin;
    std::optional<std::int32_t> onMs;
    std::optional<std::int32_t> offMs;
};

struct ChannelAnswer {
    enum class Kind { Success, Error, NotImplemented } kind = Kind::NotImplemented;
    std::string code;
    std::string message;
};

ChannelAnswer PrinterChannelHandler(const std::string &method, const OpenDrawerArguments &arguments,
                                    const SpoolerOps &ops = SpoolerOps::system());

// A job's outcome from what GetJob reports: `found` false when the job has left the queue (the
// spooler keeps no finished job), else its JOB_STATUS_ bits. A job the queue holds for the
// printer (offline, out of paper, paused) still runs: the caller's time-out decides.
SpoolerJobOutcome JobOutcomeOfStatus(bool found, DWORD status, std::string &message);

// Whether a printer of these PRINTER_STATUS_ bits and PRINTER_ATTRIBUTE_ flags takes jobs now.
bool PrinterAvailable(DWORD status, DWORD attributes);
