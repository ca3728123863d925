// The entry point of libdravix_printing.so; everything else in it stays hidden.
#include "host/modules/printing_module.h"

#include "host/platform/linux/cups_spooler.h"

DRAVIX_PRINTING_ENTRY const PrintingModuleApi *dravix_printing_module()
{
    static const PrintingModuleApi api{
        .abi = kPrintingModuleAbi,
        .listQueues = &cups_spooler::listQueues,
        .submitJob = &cups_spooler::submitJob,
        .jobState = &cups_spooler::jobState,
        .cancelJobsNamed = &cups_spooler::cancelJobsNamed,
    };
    return &api;
}
