/*
 * Reads and writes WAV recordings, cuts quiet ends off them, and turns recording errors into
 * messages for the user. trimSilence() runs the audio path: parseWavInfo() locates the samples,
 * windowRms() measures loudness window by window, and buildWav() wraps the kept range in a new
 * header. Input it cannot parse or gains little from comes back unchanged with a cut of 0.
 * mapMicError() is independent of that path and sorts errors by searching their text for known
 * words.
 */
#include "assistant/assistant_wav.h"

#include "embedding/method_channel.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// No bounds check here: the caller must know that four bytes exist at the offset, which need not
// be aligned.
quint32 u32At(const QByteArray &b, qint64 offset)
{
    return qFromLittleEndian<quint32>(b.constData() + offset);
}

quint16 u16At(const QByteArray &b, qint64 offset)
{
    return qFromLittleEndian<quint16>(b.constData() + offset);
}

void putU32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian<quint32>(v, raw);
    b.append(raw, 4);
}

void putU16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToLittleEndian<quint16>(v, raw);
    b.append(raw, 2);
}

} // namespace

QString readFourCC(const QByteArray &bytes, qint64 offset)
{
    // Out of range gives an empty string, which matches no chunk id, so callers can compare
    // without checking the length first.
    if (offset < 0 || bytes.size() - offset < 4)
        return {};
    QString out;
    for (int i = 0; i < 4; ++i)
        out += QChar(static_cast<uchar>(bytes.at(offset + i)));
    return out;
}

std::optional<WavInfo> parseWavInfo(const QByteArray &bytes)
{
    if (readFourCC(bytes, 0) != QLatin1String("RIFF") || readFourCC(bytes, 8) != QLatin1String("WAVE"))
        return std::nullopt;
    WavInfo info;
    bool haveData = false;
    const qint64 size = bytes.size();
    // Chunks start after the 12-byte RIFF/WAVE header. With a 16-byte "fmt " chunk the next one is
    // at 12 + 8 + 16 = 36, and its data begins at 44.
    qint64 chunk = 12;
    while (true) {
        if (size - chunk < 8)
            return std::nullopt;
        const QString id = readFourCC(bytes, chunk);
        // Widened to 64 bits so that adding a large 32-bit size to the position cannot wrap
        // around.
        const qint64 chunkSize = u32At(bytes, chunk + 4);
        if (id == QLatin1String("fmt ") && size - (chunk + 8) >= 16) {
            info.channels = u16At(bytes, chunk + 10);
            info.sampleRate = u32At(bytes, chunk + 12);
            info.bitsPerSample = u16At(bytes, chunk + 22);
        } else if (id == QLatin1String("data")) {
            info.dataOffset = chunk + 8;
            const qint64 available = size - info.dataOffset;
            // A size of zero or one running past the end is replaced by whatever bytes remain, so
            // a recording with an unfinished header can still be read.
            info.dataLength = (chunkSize != 0 && chunkSize <= available) ? chunkSize : available;
            haveData = true;
            break;
        } else {
            chunk += 8 + chunkSize + (chunkSize % 2);
            continue;
        }
        // Chunks are padded to even length: a 5-byte body moves the position by 8 + 5 + 1 = 14.
        chunk += 8 + chunkSize + (chunkSize % 2);
    }
    // The walk stops at "data", so a "fmt " chunk placed after it is not seen and the zero checks
    // reject the file. Callers can therefore divide by channels and rate.
    if (info.channels == 0 || info.sampleRate == 0 || !haveData || info.dataLength <= 0)
        return std::nullopt;
    return info;
}

// Root mean square over all channels of 16-bit samples, scaled so that full scale is 1.0; a
// constant 16384 gives 0.5. Samples outside the buffer are left out of the average, and no samples
// at all gives 0.
double windowRms(const QByteArray &bytes, qint64 dataOffset, qint64 firstFrame, qint64 frameCount, int channels)
{
    double sum = 0;
    qint64 n = 0;
    for (qint64 f = firstFrame; f < firstFrame + frameCount; ++f)
        for (int c = 0; c < channels; ++c) {
            const qint64 at = dataOffset + (f * channels + c) * 2;
            if (at < 0 || at + 2 > bytes.size())
                continue;
            const double s = qFromLittleEndian<qint16>(bytes.constData() + at) / 32768.0;
            sum += s * s;
            ++n;
        }
    return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

QByteArray buildWav(int bitsPerSample, int channels, const QByteArray &samples, qint64 sampleRate)
{
    const auto n = static_cast<quint32>(samples.size());
    QByteArray out;
    out.reserve(44 + samples.size());
    out.append("RIFF", 4);
    // The RIFF size excludes its own first 8 bytes: the 44-byte header less 8 is 36, plus the
    // samples.
    putU32(out, n + 36);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, static_cast<quint16>(channels));
    putU32(out, static_cast<quint32>(sampleRate));
    putU32(out, static_cast<quint32>(sampleRate * channels * bitsPerSample / 8));
    putU16(out, static_cast<quint16>(channels * bitsPerSample / 8));
    putU16(out, static_cast<quint16>(bitsPerSample));
    out.append("data", 4);
    putU32(out, n);
    out.append(samples);
    return out;
}

TrimResult trimSilence(const QByteArray &wav)
{
    const TrimResult unchanged{wav, 0};
    if (wav.size() < 44)
        return unchanged;
    const std::optional<WavInfo> info = parseWavInfo(wav);
    // windowRms() and the frame size below assume two bytes per sample.
    if (!info || info->bitsPerSample != 16)
        return unchanged;
    const qint64 frameSize = static_cast<qint64>(info->channels) * 2;
    const qint64 frames = info->dataLength / frameSize;
    const qint64 rate = info->sampleRate;
    const qint64 totalMs = frames * 1000 / rate;
    if (totalMs < 600)
        return unchanged;
    // 20 ms windows, 320 frames at 16000 Hz; the lower bound of 1 keeps the loop advancing at very
    // low rates.
    const qint64 window = std::max<qint64>(1, rate * 20 / 1000);
    std::vector<double> levels;
    for (qint64 start = 0; start + window <= frames; start += window)
        levels.push_back(windowRms(wav, info->dataOffset, start, window, info->channels));
    if (levels.empty())
        return unchanged;
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const auto count = static_cast<qint64>(sorted.size());
    // The level one fifth of the way up the sorted list serves as the noise floor: index 20 of 100
    // windows. A floor of 0.01 gives a threshold of 0.025, and pure digital silence gets the
    // minimum of 0.003.
    const qint64 at = std::clamp<qint64>(static_cast<qint64>(std::floor(count * 0.2)), 0, count - 1);
    const double threshold = std::clamp(sorted[static_cast<size_t>(at)] * 2.5, 0.003, 1.0);
    qint64 first = -1;
    qint64 last = -1;
    for (qint64 i = 0; i < count; ++i)
        if (levels[static_cast<size_t>(i)] > threshold) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return unchanged;
    const qint64 padding = rate * 150 / 1000;
    // One extra window and 150 ms are kept on both sides so soft beginnings and endings survive.
    // At 16000 Hz with 100 windows, loud ones from 40 to 59 give s = 39 and e = 60, hence frames
    // 10080 to 21920: 740 ms kept of 2000.
    const qint64 s = first == 0 ? 0 : first - 1;
    const qint64 e = last == count - 1 ? last : last + 1;
    const qint64 startFrame = std::clamp<qint64>(window * s - padding, 0, frames);
    const qint64 endFrame = std::clamp<qint64>(window * (e + 1) + padding, 0, frames);
    const qint64 span = endFrame - startFrame;
    if (span <= 0)
        return unchanged;
    const qint64 keptMs = span * 1000 / rate;
    const qint64 cutMs = totalMs - keptMs;
    // Not worth a rewrite when under 300 ms would remain or less than 5% would go; for 2000 ms the
    // cut must reach 100 ms.
    if (keptMs < 300 || cutMs * 20 < totalMs)
        return unchanged;
    const QByteArray samples = wav.mid(info->dataOffset + startFrame * frameSize, span * frameSize);
    return {buildWav(16, info->channels, samples, rate), cutMs};
}

QString fileNameOf(const QString &path)
{
    // A missing separator yields -1, so the maximum picks the last one of either kind, and -1 only
    // when there is neither.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

MicError::MicError(QString message, bool deviceMissing)
    : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_deviceMissing(deviceMissing)
{
}

bool containsChinese(const QString &text)
{
    // Only ideographs in this range count; Chinese punctuation alone does not.
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5)
            return true;
    return false;
}

namespace {

bool containsAny(const QString &haystack, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (haystack.contains(QString::fromUtf8(w)))
            return true;
    return false;
}

const std::initializer_list<const char *> kMissingWords{"device not found", "no input device", "input device",
                                                        "no default input", "找不到", "未检测到", "没有可用"};
const std::initializer_list<const char *> kDeniedWords{"permission", "not permitted", "denied", "unauthorized"};
const std::initializer_list<const char *> kBusyWords{"in use", "exclusive", "busy", "occupied", "被占用", "被独占"};

QString detailsText(const QVariant &details)
{
    if (details.isNull() || !details.isValid())
        return QStringLiteral("null");
    return details.toString();
}

} // namespace

// Expects a non-null exception pointer and rethrows it to recover the type. A MicError passes
// through as it is; anything else is classified from its combined text.
MicError mapMicError(std::exception_ptr error)
{
    QString code;
    QString message;
    QString details;
    QString own;
    bool methodError = false;
    try {
        std::rethrow_exception(error);
    } catch (const MicError &e) {
        return e;
    } catch (const MethodError &e) {
        methodError = true;
        code = e.code();
        message = e.message().isNull() ? QStringLiteral("null") : e.message();
        details = detailsText(e.details());
        own = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        own = QString::fromUtf8(e.what());
    } catch (...) {
        own = QStringLiteral("unknown error");
    }
    // Lower-cased once, so the word lists have to be in lower case to match.
    const QString haystack = QStringList{code, message, details, own}.join(QLatin1Char(' ')).toLower();
    const bool missing = containsAny(haystack, kMissingWords);
    // A channel error already worded in Chinese is shown as it stands, still carrying the
    // missing-device flag: "找不到麦克风" keeps its text with the flag true.
    if (methodError && containsChinese(message))
        return MicError(message, missing);
    // The order decides when a text matches several lists: missing comes before denied, and denied
    // before busy.
    if (missing)
        return MicError(QStringLiteral("没找到录音设备：麦克风可能没插好，或者被拔掉了"), true);
    if (containsAny(haystack, kDeniedWords))
        return MicError(QStringLiteral("麦克风权限被拒绝，请在系统设置里允许本应用访问麦克风"), false);
    if (containsAny(haystack, kBusyWords))
        return MicError(QStringLiteral("麦克风被其他程序占用了，关掉后再试"), false);
    return MicError(QStringLiteral("录音启动失败，请检查麦克风连接后重试"), false);
}
