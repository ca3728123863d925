/*
 * Builds the header of a recording and works out which size fields of an existing WAV file must be
 * rewritten. Both functions work on bytes in memory; reading and writing the file is left to the
 * caller. The repair walks the chunks up to "data" and compares the stored sizes with those the
 * file's length implies.
 */
#include "host/channels/audio_wav.h"

#include <cstring>

namespace {

void put16(std::uint8_t *out, std::uint16_t v)
{
    out[0] = std::uint8_t(v);
    out[1] = std::uint8_t(v >> 8);
}

std::uint32_t le32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

std::array<std::uint8_t, kWavHeaderBytes> RecordingWavHeader(std::uint32_t byteCount)
{
    std::array<std::uint8_t, kWavHeaderBytes> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 44 - 8 = 36 header bytes are added: one
    // second of audio, 32000 bytes, gives 32036.
    PutLe32(h.data() + 4, byteCount + 36);
    std::memcpy(h.data() + 8, "WAVE", 4);
    std::memcpy(h.data() + 12, "fmt ", 4);
    PutLe32(h.data() + 16, 16);
    put16(h.data() + 20, 1);
    put16(h.data() + 22, kRecordChannels);
    PutLe32(h.data() + 24, kRecordSampleRate);
    PutLe32(h.data() + 28, kRecordBytesPerSecond);
    put16(h.data() + 32, kRecordBlockAlign);
    put16(h.data() + 34, kRecordBitsPerSample);
    std::memcpy(h.data() + 36, "data", 4);
    PutLe32(h.data() + 40, byteCount);
    return h;
}

std::optional<WavSizeRepair> PlanWavSizeRepair(const std::uint8_t *head, std::size_t headBytes, std::uint64_t fileSize)
{
    if (fileSize < kWavHeaderBytes || fileSize > 0xFFFFFFFFull || headBytes < kWavHeaderBytes)
        return std::nullopt;
    if (headBytes > fileSize)
        headBytes = std::size_t(fileSize);
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::uint64_t offset = 12;
    while (offset + 8 <= headBytes) {
        const std::uint8_t *chunk = head + offset;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            WavSizeRepair repair;
            repair.dataChunkOffset = std::size_t(offset);
            // With "data" at offset 36 in a file of 32044 bytes, riff is 32036 and data is 32000.
            // The file size limit above keeps both casts lossless.
            const auto riff = std::uint32_t(fileSize - 8);
            const auto data = std::uint32_t(fileSize - offset - 8);
            if (le32(head + 4) != riff)
                repair.riffSize = riff;
            if (size != data)
                repair.dataSize = data;
            return repair;
        }
        // A zero-sized chunk before the data is no chunk we can step over safely.
        if (size == 0)
            return std::nullopt;
        // Chunks are padded to an even length that their size field leaves out: a chunk of 5 bytes
        // at offset 12 puts the next one at 12 + 8 + 5 + 1 = 26. The 64-bit sum cannot wrap for a
        // size near 4 GiB.
        const std::uint64_t next = offset + 8 + size + (size & 1u);
        if (next > fileSize)
            return std::nullopt;
        offset = next;
    }
    // The bytes read ended before a "data" chunk header was found.
    return std::nullopt;
}
