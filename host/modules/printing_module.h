#pragma once
// What the printing modules offer the host: libdravix_printing.so the spooler (CUPS), which the
// first listing of the printers loads at start, and libdravix_raster.so (dravix.exe:
// libdravix_raster.dll) the PDF raster of raw receipts (poppler), which only a raw print needs.
// Each is one table of functions fetched by its C entry point; `abi` changes with the table, so
// that a module left from another build is refused instead of called wrongly. dravix.exe has no
// printing module: the Windows spooler is linked in.

#include "host/channels/print_spooler.h"

#include <QByteArray>

inline constexpr const char *kPrintingModuleName = "dravix_printing";
inline constexpr const char *kPrintingModuleEntry = "dravix_printing_module";
inline constexpr int kPrintingModuleAbi = 1;

struct PrintingModuleApi {
    int abi;
    bool (*listQueues)(std::vector<SpoolerQueue> &queues, std::string &message);
    int (*submitJob)(const std::string &queue, const std::string &title, const std::string &bytes, bool raw,
                     std::string &message);
    SpoolerJobOutcome (*jobState)(const std::string &queue, int jobId, std::string &message);
    bool (*cancelJobsNamed)(const std::string &queue, const std::string &title);
};

inline constexpr const char *kRasterModuleName = "dravix_raster";
inline constexpr const char *kRasterModuleEntry = "dravix_raster_module";
inline constexpr int kRasterModuleAbi = 1;

struct RasterModuleApi {
    int abi;
    // Throws std::runtime_error when a PDF cannot be read.
    QByteArray (*escPosFromDocument)(const QByteArray &document, int feedLines);
};

// How an entry point leaves its module; everything else in it stays hidden.
#if defined(_WIN32)
#define DRAVIX_PRINTING_ENTRY extern "C" __declspec(dllexport)
#else
#define DRAVIX_PRINTING_ENTRY extern "C" __attribute__((visibility("default")))
#endif

extern "C" {
using PrintingModuleEntry = const PrintingModuleApi *(*)();
using RasterModuleEntry = const RasterModuleApi *(*)();
}

// The module's table, loaded on first use (from any thread); null with `message` (Chinese, for
// the cashier) when the module cannot be loaded.
#if !defined(_WIN32)
const PrintingModuleApi *PrintingModule(std::string &message);
#endif
const RasterModuleApi *RasterModule(std::string &message);
