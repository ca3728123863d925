#include "host/platform/linux/cups_printer.h"

#include "host/modules/host_module.h"
#include "host/modules/printing_module.h"

namespace {

// The table of `module`, or null with the cashier's message when it cannot be loaded or is from
// another build.
template <class Api, class Entry>
const Api *moduleTable(HostModule &module, const char *entryName, int abi, std::string &message)
{
    QString error;
    const auto entry = reinterpret_cast<Entry>(module.resolve(entryName, error));
    const Api *api = entry ? entry() : nullptr;
    if (api && api->abi == abi)
        return api;
    if (api)
        error = QStringLiteral("%1 is from another build").arg(module.fileName());
    message = "打印组件未能加载（" + error.toStdString() + "）";
    return nullptr;
}

} // namespace

const PrintingModuleApi *PrintingModule(std::string &message)
{
    static HostModule module(QString::fromLatin1(kPrintingModuleName));
    return moduleTable<PrintingModuleApi, PrintingModuleEntry>(module, kPrintingModuleEntry, kPrintingModuleAbi, message);
}

const RasterModuleApi *RasterModule(std::string &message)
{
    static HostModule module(QString::fromLatin1(kRasterModuleName));
    return moduleTable<RasterModuleApi, RasterModuleEntry>(module, kRasterModuleEntry, kRasterModuleAbi, message);
}

bool CupsListQueues(std::vector<CupsQueue> &queues, std::string &message)
{
    queues.clear();
    const PrintingModuleApi *api = PrintingModule(message);
    return api && api->listQueues(queues, message);
}

int CupsSubmitJob(const std::string &queue, const std::string &title, const std::string &bytes, bool raw,
                  std::string &message)
{
    const PrintingModuleApi *api = PrintingModule(message);
    return api ? api->submitJob(queue, title, bytes, raw, message) : 0;
}

CupsJobOutcome CupsJobState(const std::string &queue, int jobId, std::string &message)
{
    const PrintingModuleApi *api = PrintingModule(message);
    return api ? api->jobState(queue, jobId, message) : CupsJobOutcome::Failed;
}

bool CupsCancelJobsNamed(const std::string &queue, const std::string &title)
{
    std::string message;
    const PrintingModuleApi *api = PrintingModule(message);
    return api && api->cancelJobsNamed(queue, title);
}

bool CupsCashDrawerPulse(const std::string &queue, const std::string &bytes, std::string &message)
{
    if (!PrintingModule(message))
        return false;
    std::string why;
    if (CupsSubmitJob(queue, "Cash Drawer", bytes, true, why) > 0)
        return true;
    message = "找不到打印机「" + queue + "」（" + why + "）";
    return false;
}
