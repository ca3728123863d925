// The entry point of libdravix_raster.so (libdravix_raster.dll); everything else in it stays hidden.
#include "host/modules/printing_module.h"

#include "host/channels/escpos_raster.h"

DRAVIX_PRINTING_ENTRY const RasterModuleApi *dravix_raster_module()
{
    static const RasterModuleApi api{.abi = kRasterModuleAbi, .escPosFromDocument = &EscPosRaster};
    return &api;
}
