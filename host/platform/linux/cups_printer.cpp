// The Linux side of the spooler interface: CUPS, in the printing module.
#include "host/channels/print_spooler.h"

#include "host/modules/printing_module.h"

// Forwards the spooler calls to the printing module, whose function table is looked up anew on
// each call. Without the table the calls answer with their failure value: false, job id 0 or
// Failed. The drawer pulse is built here and sent through the ordinary job path as raw bytes.
bool SpoolerReady(std::string &message)
{
    return PrintingModule(message) != nullptr;
}

bool SpoolerListQueues(std::vector<SpoolerQueue> &queues, std::string &message)
{
    // Cleared before the lookup, so a failed call leaves no old queues behind.
    queues.clear();
    const PrintingModuleApi *api = PrintingModule(message);
    return api && api->listQueues(queues, message);
}

int SpoolerSubmitJob(const std::string &queue, const std::string &title, const std::string &bytes, bool raw,
                     std::string &message)
{
    const PrintingModuleApi *api = PrintingModule(message);
    return api ? api->submitJob(queue, title, bytes, raw, message) : 0;
}

SpoolerJobOutcome SpoolerJobState(const std::string &queue, int jobId, std::string &message)
{
    const PrintingModuleApi *api = PrintingModule(message);
    return api ? api->jobState(queue, jobId, message) : SpoolerJobOutcome::Failed;
}

bool SpoolerCancelJobsNamed(const std::string &queue, const std::string &title)
{
    // The signature has no message to hand back, so the lookup's text is dropped.
    std::string message;
    const PrintingModuleApi *api = PrintingModule(message);
    return api && api->cancelJobsNamed(queue, title);
}

bool SpoolerCashDrawerPulse(const std::string &queue, const DrawerPulseArgs &args, std::string &message)
{
    if (!PrintingModule(message))
        return false;
    const auto pulse = DrawerPulseBytes(args);
    std::string why;
    // Job ids are positive; 0 means failure, with its reason in `why`.
    if (SpoolerSubmitJob(queue, "Cash Drawer", std::string(pulse.begin(), pulse.end()), true, why) > 0)
        return true;
    message = "找不到打印机「" + queue + "」（" + why + "）";
    return false;
}
