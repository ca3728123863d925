/*
 * Sends method calls to a channel and waits for their outcome, turning thrown errors into plain
 * values a test can compare. It also reads a recorded WAV file back into its header fields and a
 * loudness figure. The reader does not judge what it finds: the format and size checks are
 * separate, and the other values mean something once those hold.
 */
#pragma once
// Calls on the audio channel as the application makes them, and a look into the WAV files the
// channel writes.

#include "core/run_task.h"

#include "embedding/method_channel.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

// Holds one of three outcomes: ok with a value, a code and message from a MethodError, or
// notImplemented.
struct AudioAnswer {
    bool ok = false;
    bool notImplemented = false;
    QVariant value;
    QString code;
    QString message;
};

// The method and arguments are taken by value because a coroutine keeps its parameters across a
// suspension, where a reference to a caller's temporary could dangle. The channel is a pointer and
// must outlive the task. Other exception types pass through to the caller.
inline QCoro::Task<AudioAnswer> callChannel(const MethodChannel *channel, QString method, QVariant arguments)
{
    AudioAnswer answer;
    try {
        answer.value = co_await channel->invokeMethod(std::move(method), std::move(arguments));
        answer.ok = true;
    } catch (const MethodError &e) {
        answer.code = e.code();
        answer.message = e.message();
    } catch (const MethodNotImplemented &) {
        answer.notImplemented = true;
    }
    co_return answer;
}

inline AudioAnswer call(const MethodChannel &channel, const QString &method, const QVariant &arguments = {})
{
    return runTask(callChannel(&channel, method, arguments));
}

inline QVariantMap recordArgs(const QString &path, QVariant device = {})
{
    QVariantMap map{{QStringLiteral("path"), path}};
    // An invalid QVariant leaves the key out altogether. An empty string is still a valid QVariant
    // and is sent.
    if (device.isValid())
        map.insert(QStringLiteral("device"), device);
    return map;
}

// The fields of a recording's 44-byte header and the loudness of its samples.
struct RecordedWav {
    qint64 fileSize = 0;
    QByteArray riff, wave, fmt, data;
    quint32 riffSize = 0, fmtSize = 0, sampleRate = 0, byteRate = 0, dataSize = 0;
    quint16 formatTag = 0, channels = 0, blockAlign = 0, bits = 0;
    double rms = 0; // of the 16-bit samples after the header, 0 .. 1

    static RecordedWav read(const QString &path)
    {
        RecordedWav w;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return w;
        const QByteArray b = file.readAll();
        w.fileSize = b.size();
        // A missing or short file keeps the default header fields, so both checks below return
        // false.
        if (b.size() < 44)
            return w;
        auto u32 = [&](int o) { return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData() + o)); };
        auto u16 = [&](int o) { return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(b.constData() + o)); };
        w.riff = b.mid(0, 4);
        w.riffSize = u32(4);
        w.wave = b.mid(8, 4);
        w.fmt = b.mid(12, 4);
        w.fmtSize = u32(16);
        w.formatTag = u16(20);
        w.channels = u16(22);
        w.sampleRate = u32(24);
        w.byteRate = u32(28);
        w.blockAlign = u16(32);
        w.bits = u16(34);
        w.data = b.mid(36, 4);
        w.dataSize = u32(40);
        double sum = 0;
        // A trailing odd byte is dropped. Samples scale by 32768, so a constant 16384 gives an rms
        // of 0.5.
        const qsizetype n = (b.size() - 44) / 2;
        for (qsizetype i = 0; i < n; ++i) {
            const double s = qFromLittleEndian<qint16>(reinterpret_cast<const uchar *>(b.constData() + 44 + 2 * i)) / 32768.0;
            sum += s * s;
        }
        w.rms = n > 0 ? std::sqrt(sum / double(n)) : 0.0;
        return w;
    }

    bool isRecordingFormat() const
    {
        return riff == "RIFF" && wave == "WAVE" && fmt == "fmt " && data == "data" && fmtSize == 16 && formatTag == 1
            && channels == 1 && sampleRate == 16000 && byteRate == 32000 && blockAlign == 2 && bits == 16;
    }
    // Both size fields agree with the file.
    bool sizesMatch() const { return dataSize == fileSize - 44 && riffSize == dataSize + 36; }
};
