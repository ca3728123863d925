// The entry points of libdravix_media.so.
#include "host/modules/media_module.h"

#include "host/platform/linux/audio_device.h"
#include "host/platform/linux/camera_source.h"

extern "C" {

__attribute__((visibility("default"))) int dravix_media_abi()
{
    // The constant is compiled into the module, so the host compares the value this library was
    // built with against the one in its own build.
    return kMediaModuleAbi;
}

__attribute__((visibility("default"))) AudioDevice *dravix_media_audio_device()
{
    return new QtAudioDevice;
}

__attribute__((visibility("default"))) CameraFrameSource *dravix_media_camera_source()
{
    return new QtCameraFrameSource;
}

} // extern "C"
