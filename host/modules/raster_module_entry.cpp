// The entry point of libdravix_raster.so; everything else in it stays hidden.
#include "host/modules/printing_module.h"

#include "host/channels/escpos_raster.h"

extern "C" __attribute__((visibility("default"))) const RasterModuleApi *dravix_raster_module()
{
    static const RasterModuleApi api{.abi = kRasterModuleAbi, .escPosFromDocument = &EscPosRaster};
    return &api;
}
