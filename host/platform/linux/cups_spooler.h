#pragma once
// The CUPS calls of the printing module (host/channels/print_spooler.h says what each does).
// Blocking.

#include "host/channels/print_spooler.h"

namespace cups_spooler {
bool listQueues(std::vector<SpoolerQueue> &queues, std::string &message);
int submitJob(const std::string &queue, const std::string &title, const std::string &bytes, bool raw,
              std::string &message);
SpoolerJobOutcome jobState(const std::string &queue, int jobId, std::string &message);
bool cancelJobsNamed(const std::string &queue, const std::string &title);
} // namespace cups_spooler
