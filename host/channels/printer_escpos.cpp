/*
 * Forwards the conversion to the printing module's function table, throwing the loader's message
 * when there is no table.
 */
#include "host/channels/printer_escpos.h"

#include "host/modules/printing_module.h"

#include <stdexcept>

QByteArray EscPosFromDocument(const QByteArray &document, int feedLines)
{
    std::string message;
    const RasterModuleApi *api = RasterModule(message);
    if (!api)
        throw std::runtime_error(message);
    return api->escPosFromDocument(document, feedLines);
}
