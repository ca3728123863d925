#pragma once
// The spooler under the printing plug-in and the printer channel, one interface with a side per
// system: on Linux CUPS through the printing module (the scheduler libcups finds: CUPS_SERVER,
// client.conf, the default), in dravix.exe the Windows print spooler. Blocking calls: run them
// off the UI thread. A queue is named as the spooler lists it; that name is also its "url".
// Qt-free.

#include "host/channels/printer_pulse.h"

#include <string>
#include <vector>

struct SpoolerQueue {
    std::string name;
    std::string model;
    std::string location;
    std::string info;
    bool isDefault = false;
    bool available = true;
};

// False with the cashier's message when printing cannot work at all here (the printing module
// missing).
bool SpoolerReady(std::string &message);

// The installed queues; false with a message when the spooler cannot be asked.
bool SpoolerListQueues(std::vector<SpoolerQueue> &queues, std::string &message);

// Submits one job; its id, or 0 with a message. `raw` sends the bytes unchanged.
int SpoolerSubmitJob(const std::string &queue, const std::string &title, const std::string &bytes, bool raw,
                     std::string &message);

enum class SpoolerJobOutcome { Running, Completed, Failed };
// The job's state; Failed with a message when it was aborted, cancelled or cannot be printed.
SpoolerJobOutcome SpoolerJobState(const std::string &queue, int jobId, std::string &message);

// Cancels the active jobs of the queue titled `title`; true when one was cancelled.
bool SpoolerCancelJobsNamed(const std::string &queue, const std::string &title);

// The drawer pulse as a raw job titled "Cash Drawer"; false with the cashier's message.
bool SpoolerCashDrawerPulse(const std::string &queue, const DrawerPulseArgs &args, std::string &message);
