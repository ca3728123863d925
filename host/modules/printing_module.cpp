/*
 * Fetches the function tables of the printing and raster modules. Each accessor keeps its own
 * static HostModule and passes it to moduleTable, which resolves the entry point, calls it and
 * compares the table's abi with the host's.
 */
#include "host/modules/printing_module.h"

#include "host/modules/host_module.h"

namespace {

// The table of `module`, or null with the cashier's message when it cannot be loaded or is from
// another build.
template <class Api, class Entry>
const Api *moduleTable(HostModule &module, const char *entryName, int abi, std::string &message)
{
    QString error;
    const auto entry = reinterpret_cast<Entry>(module.resolve(entryName, error));
    const Api *api = entry ? entry() : nullptr;
    // Both table types start with `abi`, so it can be read before the rest of the layout is relied
    // on.
    if (api && api->abi == abi)
        return api;
    // A table that exists but was refused needs its own text; otherwise `error` still holds what
    // resolve reported.
    if (api)
        error = QStringLiteral("%1 is from another build").arg(module.fileName());
    message = "打印组件未能加载（" + error.toStdString() + "）";
    return nullptr;
}

} // namespace

#if !defined(_WIN32)
const PrintingModuleApi *PrintingModule(std::string &message)
{
    static HostModule module(QString::fromLatin1(kPrintingModuleName));
    return moduleTable<PrintingModuleApi, PrintingModuleEntry>(module, kPrintingModuleEntry, kPrintingModuleAbi, message);
}
#endif

const RasterModuleApi *RasterModule(std::string &message)
{
    static HostModule module(QString::fromLatin1(kRasterModuleName));
    return moduleTable<RasterModuleApi, RasterModuleEntry>(module, kRasterModuleEntry, kRasterModuleAbi, message);
}
