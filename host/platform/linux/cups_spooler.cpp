/*
 * Talks to the default CUPS server to list queues, submit a job in one document, and follow or
 * cancel jobs. Submitting runs in a fixed order: create the job, start its document, write the
 * bytes, finish. Failures are turned into text from the last CUPS error, which later CUPS calls
 * may replace, so it is read right after the call that failed.
 */
#include "host/platform/linux/cups_spooler.h"

#include <cups/cups.h>

#include <cstring>

namespace {

std::string option(const cups_dest_t &dest, const char *name)
{
    const char *v = cupsGetOption(name, dest.num_options, dest.options);
    return v ? v : "";
}

std::string lastError()
{
    const char *e = cupsLastErrorString();
    return e && *e ? e : "unknown CUPS error";
}

} // namespace

namespace cups_spooler {

bool listQueues(std::vector<SpoolerQueue> &queues, std::string &message)
{
    queues.clear();
    cups_dest_t *dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // Zero destinations can be a plain empty list or a failed query; the last error tells them
    // apart.
    if (n == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        message = lastError();
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const cups_dest_t &d = dests[i];
        // An instance is a saved option set of a queue, such as "office/draft". Skipping it lists
        // the queue once.
        if (d.instance)
            continue;
        SpoolerQueue q;
        q.name = d.name;
        q.model = option(d, "printer-make-and-model");
        q.location = option(d, "printer-location");
        q.info = option(d, "printer-info");
        q.isDefault = d.is_default != 0;
        const std::string state = option(d, "printer-state");
        const std::string accepting = option(d, "printer-is-accepting-jobs");
        // A queue that lacks either option counts as available, because option() then gives an
        // empty string, which matches neither value.
        q.available = state != "5" && accepting != "false";
        queues.push_back(q);
    }
    cupsFreeDests(n, dests);
    return true;
}

int submitJob(const std::string &queue, const std::string &title, const std::string &bytes, bool raw,
                  std::string &message)
{
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), title.c_str(), 0, nullptr);
    if (id <= 0) {
        message = lastError();
        return 0;
    }
    const char *format = raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_PDF;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), id, title.c_str(), format, 1) != HTTP_STATUS_CONTINUE) {
        message = lastError();
        // The job already exists on the server, so it is cancelled rather than left without a
        // document. The message is taken first, since the cancel sets its own last error.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
        return 0;
    }
    // Empty input skips the write and goes straight to finishing the document.
    if (!bytes.empty()
        && cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
        message = lastError();
        // The open document is closed before its job is cancelled, which leaves the shared
        // connection ready for the next request.
        cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
        return 0;
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        message = lastError();
        return 0;
    }
    return id;
}

SpoolerJobOutcome jobState(const std::string &queue, int jobId, std::string &message)
{
    cups_job_t *jobs = nullptr;
    // Finished jobs are asked for too; with active jobs alone a completed one could not be found.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    SpoolerJobOutcome outcome = SpoolerJobOutcome::Running;
    bool found = false;
    for (int i = 0; i < n; ++i) {
        if (jobs[i].id != jobId)
            continue;
        found = true;
        switch (jobs[i].state) {
        case IPP_JSTATE_COMPLETED:
            outcome = SpoolerJobOutcome::Completed;
            break;
        case IPP_JSTATE_ABORTED:
            message = "打印任务被打印队列中止（打印机可能离线）";
            outcome = SpoolerJobOutcome::Failed;
            break;
        case IPP_JSTATE_CANCELED:
            message = "打印任务已被取消";
            outcome = SpoolerJobOutcome::Failed;
            break;
        // Other states keep the Running set before the loop.
        default:
            break;
        }
    }
    cupsFreeJobs(n, jobs);
    if (!found && n >= 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        message = lastError();
        return SpoolerJobOutcome::Failed;
    }
    return outcome;
}

bool cancelJobsNamed(const std::string &queue, const std::string &title)
{
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    bool cancelled = false;
    for (int i = 0; i < n; ++i) {
        // Titles must match exactly, and a job without one is passed over. A refused cancel does
        // not end the loop, so the remaining matches are still tried.
        if (jobs[i].title && title == jobs[i].title
            && cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), jobs[i].id, 0) == IPP_STATUS_OK)
            cancelled = true;
    }
    cupsFreeJobs(n, jobs);
    return cancelled;
}

} // namespace cups_spooler
