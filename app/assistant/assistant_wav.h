#pragma once
// Pure helpers of push-to-talk: reading and writing WAV bytes, cutting the silence around an
// utterance, and turning a failed recording start into a message for the cashier.

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

struct WavInfo {
    int channels = 0;
    qint64 sampleRate = 0;
    int bitsPerSample = 0;
    qint64 dataOffset = 0;
    qint64 dataLength = 0;
    bool operator==(const WavInfo &) const = default;
};

struct TrimResult {
    QByteArray wav;
    qint64 cutMs = 0; // 0 when unchanged
};

// The four bytes at `offset` as characters; empty when fewer remain.
QString readFourCC(const QByteArray &bytes, qint64 offset);
// The format and the data chunk of a RIFF/WAVE file; none when it is not one or holds no data.
std::optional<WavInfo> parseWavInfo(const QByteArray &bytes);
// Root mean square of `frameCount` frames of 16-bit little-endian samples, scaled to -1 .. 1.
double windowRms(const QByteArray &bytes, qint64 dataOffset, qint64 firstFrame, qint64 frameCount, int channels);
// A PCM WAV file with the plain 44-byte header.
QByteArray buildWav(int bitsPerSample, int channels, const QByteArray &samples, qint64 sampleRate);
// The utterance with leading and trailing quiet cut off (150 ms of margin kept), or the input
// unchanged when it is not 16-bit PCM, is shorter than 600 ms, or the cut would be too small.
TrimResult trimSilence(const QByteArray &wav);
// The part of a path after its last slash or backslash.
QString fileNameOf(const QString &path);

// A recording start that failed, worded for the cashier.
class MicError : public std::runtime_error {
public:
    MicError(QString message, bool deviceMissing);
    const QString &message() const { return m_message; }
    bool deviceMissing() const { return m_deviceMissing; }

private:
    QString m_message;
    bool m_deviceMissing;
};

bool containsChinese(const QString &text);
MicError mapMicError(std::exception_ptr error);
