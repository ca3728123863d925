#pragma once
// What the media module (libdravix_media.so: Qt Multimedia) offers the host: the sound device of
// the audio channel and the camera's frame source, each made by a C entry point. The caller owns
// what it gets.

class AudioDevice;
class CameraFrameSource;

inline constexpr const char *kMediaModuleName = "dravix_media";
inline constexpr const char *kMediaAudioEntry = "dravix_media_audio_device";
inline constexpr const char *kMediaCameraEntry = "dravix_media_camera_source";
inline constexpr int kMediaModuleAbi = 1;
inline constexpr const char *kMediaAbiEntry = "dravix_media_abi";

extern "C" {
using MediaAbiEntry = int (*)();
using MediaAudioEntry = AudioDevice *(*)();
using MediaCameraEntry = CameraFrameSource *(*)();
}
