#pragma once
// What the Linux and the Windows audio channel share, without Qt: the channel's error codes and
// Chinese messages, the recording format, the 44-byte header of a recording, and the size
// repair of a WAV file whose writer did not know its final length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace audio_texts {
inline constexpr const char *kBadArgs = "bad_args";
inline constexpr const char *kPlayFailed = "play_failed";
inline constexpr const char *kRecordFailed = "record_failed";
inline constexpr const char *kMissingPlayPath = "缺少音频文件路径";
inline constexpr const char *kMissingRecordPath = "缺少录音文件路径";
inline constexpr const char *kPlayFailedMessage = "音频播放失败，请检查系统音频设备";
inline constexpr const char *kRecordFailedMessage = "录音启动失败：请检查麦克风是否可用、是否被其他程序占用";
inline constexpr const char *kRecordSaveFailedMessage = "录音文件写入失败";
} // namespace audio_texts

// How the stop of a recording went.
enum class RecordStop {
    idle,         // nothing was recording
    saved,        // stopped; the file holds every recorded byte and its header
    headerFailed, // stopped, but the header could not be written: the file is no WAV file
};

// Recordings are PCM, 1 channel, 16000 samples per second, 16 bits; the driver hands them over
// in buffers of 100 ms.
inline constexpr std::uint32_t kRecordSampleRate = 16000;
inline constexpr std::uint16_t kRecordChannels = 1;
inline constexpr std::uint16_t kRecordBitsPerSample = 16;
inline constexpr std::uint16_t kRecordBlockAlign = 2;
inline constexpr std::uint32_t kRecordBytesPerSecond = 32000;
inline constexpr std::uint32_t kRecordBufferBytes = kRecordBlockAlign * 1600; // 3200 bytes
inline constexpr int kRecordBufferCount = 4;
inline constexpr std::size_t kWavHeaderBytes = 44;

// "RIFF", byteCount + 36, "WAVE", the 16-byte "fmt " chunk of the recording format, "data",
// byteCount; little-endian.
std::array<std::uint8_t, kWavHeaderBytes> RecordingWavHeader(std::uint32_t byteCount);

// The size fields to write into a WAV file, found from its first bytes (up to 64) and its size.
struct WavSizeRepair {
    std::size_t dataChunkOffset = 0;
    std::optional<std::uint32_t> riffSize; // to write at offset 4, when it differs
    std::optional<std::uint32_t> dataSize; // to write at dataChunkOffset + 4, when it differs
    bool needed() const { return riffSize || dataSize; }
};
inline constexpr std::size_t kWavRepairReadBytes = 64;

// Nothing (no repair) unless the head is a RIFF/WAVE file of 44 bytes to 4 GiB - 1 whose chunks
// lead, within the bytes read, to a "data" chunk that ends within the file. Every byte after
// the data chunk's header counts as audio.
std::optional<WavSizeRepair> PlanWavSizeRepair(const std::uint8_t *head, std::size_t headBytes,
                                               std::uint64_t fileSize);

inline void PutLe32(std::uint8_t *out, std::uint32_t v)
{
    out[0] = std::uint8_t(v);
    out[1] = std::uint8_t(v >> 8);
    out[2] = std::uint8_t(v >> 16);
    out[3] = std::uint8_t(v >> 24);
}
