#pragma once
// The CUPS calls of the printing module (see cups_printer.h for what each does). Blocking.

#include "host/platform/linux/cups_printer.h"

namespace cups_spooler {
bool listQueues(std::vector<CupsQueue> &queues, std::string &message);
int submitJob(const std::string &queue, const std::string &title, const std::string &bytes, bool raw,
              std::string &message);
CupsJobOutcome jobState(const std::string &queue, int jobId, std::string &message);
bool cancelJobsNamed(const std::string &queue, const std::string &title);
} // namespace cups_spooler
