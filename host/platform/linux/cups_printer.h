#pragma once
// The CUPS side of the printing plug-in and the printer channel. Blocking calls: run them off
// the UI thread. The scheduler is the one libcups finds (CUPS_SERVER, client.conf, default).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CupsQueue {
    std::string name;
    std::string model;
    std::string location;
    std::string info;
    bool isDefault = false;
    bool available = true;
};

// The installed queues; false with a message when the scheduler cannot be asked.
bool CupsListQueues(std::vector<CupsQueue> &queues, std::string &message);

// Submits one job; its id, or 0 with a message. `raw` sends the bytes unchanged.
int CupsSubmitJob(const std::string &queue, const std::string &title, const std::string &bytes, bool raw,
                  std::string &message);

enum class CupsJobOutcome { Running, Completed, Failed };
// The job's state; Failed with a message when it was aborted, cancelled or stopped.
CupsJobOutcome CupsJobState(const std::string &queue, int jobId, std::string &message);

// Cancels the active jobs of the queue titled `title`; true when one was cancelled.
bool CupsCancelJobsNamed(const std::string &queue, const std::string &title);

// The drawer pulse as a raw job titled "Cash Drawer".
bool CupsCashDrawerPulse(const std::string &queue, const std::string &bytes, std::string &message);
