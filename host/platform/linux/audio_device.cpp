/*
 * Plays WAV files and records microphone audio into WAV files through Qt Multimedia. For playback,
 * playWav repairs the file's size fields, parses it into samples, and feeds them to a sink from a
 * memory buffer; a timer releases both after the sound has ended. For recording, startRecord
 * reserves space for the header, takeRecordedAudio appends data as it arrives, and stopRecord
 * writes the header from the byte count. m_sink and m_source double as the playing and recording
 * flags, so they are set and cleared together with their buffer and device pointers.
 */
#include "audio_device.h"

#include "host/channels/audio_wav.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Reads through a byte pointer because chunk fields may lie at any address, aligned or not.
quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(p));
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(p));
}

void logLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QAudioFormat recordingFormat()
{
    QAudioFormat format;
    format.setSampleRate(int(kRecordSampleRate));
    format.setChannelCount(kRecordChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

// False means that nothing was changed, which covers a correct header as well as a file that
// cannot be opened or understood.
bool RepairWavHeader(const QString &path)
{
    QFile file(path);
    // ExistingOnly keeps a wrong path from creating an empty file.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    const qint64 size = file.size();
    if (size < qint64(kWavHeaderBytes))
        return false;
    const QByteArray head = file.read(qint64(kWavRepairReadBytes));
    const auto repair = PlanWavSizeRepair(reinterpret_cast<const std::uint8_t *>(head.constData()),
                                          size_t(head.size()), std::uint64_t(size));
    if (!repair || !repair->needed())
        return false;
    bool written = false;
    auto patch = [&](qint64 offset, std::uint32_t value) {
        std::uint8_t bytes[4];
        PutLe32(bytes, value);
        // Runs once per field, so the result is true if at least one of the two was written.
        if (file.seek(offset) && file.write(reinterpret_cast<const char *>(bytes), 4) == 4)
            written = true;
    };
    if (repair->riffSize)
        patch(4, *repair->riffSize);
    // The size field follows the chunk's four-byte name: a data chunk at offset 36 has its size at
    // 40.
    if (repair->dataSize)
        patch(qint64(repair->dataChunkOffset) + 4, *repair->dataSize);
    return written;
}

// Walks the chunks from byte 12, remembering the format until the data chunk is met. The format
// must come first: data met before it finds formatTag 0 and gives an empty result.
PlayableWav ReadPlayableWav(const QByteArray &file)
{
    PlayableWav wav;
    if (file.size() < 12 || !file.startsWith("RIFF") || file.sliced(8, 4) != "WAVE")
        return {};
    int formatTag = 0, channels = 0, rate = 0, bits = 0;
    qint64 offset = 12;
    while (offset + 8 <= file.size()) {
        const char *chunk = file.constData() + offset;
        const quint32 size = le32(chunk + 4);
        const qint64 body = offset + 8;
        if (QByteArrayView(chunk, 4) == "fmt " && size >= 16 && body + 16 <= file.size()) {
            formatTag = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = int(le32(chunk + 12));
            bits = le16(chunk + 22);
            // WAVE_FORMAT_EXTENSIBLE names the real format in the first two bytes of its GUID.
            if (formatTag == 0xFFFE && size >= 40 && body + 40 <= file.size())
                formatTag = le16(chunk + 8 + 24);
        } else if (QByteArrayView(chunk, 4) == "data") {
            const qint64 available = file.size() - body;
            // A size of zero, or one reaching past the end of the file, means the writer never
            // filled it in; the rest of the file is taken.
            const qint64 length = size == 0 || qint64(size) > available ? available : qint64(size);
            const bool pcm = formatTag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool real = formatTag == 3 && bits == 32;
            if ((!pcm && !real) || channels <= 0 || rate <= 0)
                return {};
            // Only whole frames are kept: 16-bit stereo has 2 * 16 / 8 = 4 bytes a frame, so 1003
            // bytes are cut to 1000.
            const int frame = channels * bits / 8;
            QByteArray samples = file.mid(body, length - length % frame);
            if (bits == 24) {
                // Qt plays no 24-bit samples: each one becomes the top three bytes of 32.
                QByteArray wide(samples.size() / 3 * 4, '\0');
                for (qsizetype i = 0, o = 0; i + 2 < samples.size(); i += 3, o += 4) {
                    // Byte o + 0 stays zero as the lowest of the little-endian sample: 56 34 12
                    // becomes 00 56 34 12, which keeps the loudness.
                    wide[o + 1] = samples[i];
                    wide[o + 2] = samples[i + 1];
                    wide[o + 3] = samples[i + 2];
                }
                samples = wide;
                bits = 32;
            }
            if (samples.isEmpty())
                return {};
            wav.channels = channels;
            wav.sampleRate = rate;
            wav.bitsPerSample = bits;
            wav.isFloat = real;
            wav.samples = samples;
            return wav;
        }
        // Chunks are padded to an even length that the size leaves out: a size of 5 moves on by 6
        // bytes.
        offset = body + qint64(size) + (size & 1u);
    }
    return {};
}

QtAudioDevice::QtAudioDevice(QObject *parent) : AudioDevice(parent) {}

// A recording still running at this point is dropped and its file deleted, as in cancelRecord.
QtAudioDevice::~QtAudioDevice()
{
    stopSound();
    cancelRecord();
}

// The file and the output are checked before the old sound is stopped, so an unreadable file
// leaves that one playing.
bool QtAudioDevice::playWav(const QString &path)
{
    if (path.isEmpty())
        return false;
    // The result does not matter: playback goes on with the file as it is when nothing was
    // repaired.
    RepairWavHeader(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const PlayableWav wav = ReadPlayableWav(file.readAll());
    if (wav.channels == 0)
        return false;
    QAudioFormat format;
    format.setSampleRate(wav.sampleRate);
    format.setChannelCount(wav.channels);
    format.setSampleFormat(wav.isFloat ? QAudioFormat::Float
                           : wav.bitsPerSample == 8  ? QAudioFormat::UInt8
                           : wav.bitsPerSample == 16 ? QAudioFormat::Int16
                                                     : QAudioFormat::Int32);
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        return false;
    // A new sound replaces the one that was playing.
    stopSound();
    m_playing = std::make_unique<QBuffer>();
    m_playing->setData(wav.samples);
    m_playing->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(output, format);
    // durationForBytes gives microseconds, hence the division: one second of 16 kHz mono 16-bit
    // audio is 32000 bytes, 1000000 µs, 1000 ms.
    const qint64 durationMs = format.durationForBytes(qint32(wav.samples.size())) / 1000;
    // Each sound gets its own number, so a timer left from an earlier sound cannot release the
    // sink of a later one.
    const quint64 generation = ++m_playGeneration;
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this, durationMs, generation](QAudio::State state) {
        // Idle: every sample has been handed to the sound server, which still holds the last of
        // them; the sink is released only once the sound's own length has passed.
        if (state != QAudio::IdleState || !m_sink || !m_playing || !m_playing->atEnd())
            return;
        // The 150 ms are added even when the length has already passed. A 2000 ms sound that goes
        // idle at 1900 ms is released 250 ms later.
        const qint64 left = std::max<qint64>(0, durationMs - m_playClock.elapsed()) + 150;
        QTimer::singleShot(left, this, [this, generation] {
            if (m_sink && generation == m_playGeneration) {
                releasePlayback();
                emit playbackFinished();
            }
        });
    });
    m_playClock.start();
    m_sink->start(m_playing.get());
    // start() returns nothing, so a refused format or device shows only in the error or the state.
    if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
        releasePlayback();
        return false;
    }
    return true;
}

void QtAudioDevice::releasePlayback()
{
    if (m_sink) {
        // Disconnected first, so the state change caused by stop() does not reach the handler in
        // playWav.
        m_sink->disconnect(this);
        m_sink->stop();
    }
    // The sink goes before the buffer, because it reads from it.
    m_sink.reset();
    m_playing.reset();
}

void QtAudioDevice::stopSound()
{
    releasePlayback();
}

QStringList QtAudioDevice::recordDevices()
{
    QStringList names;
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        names << device.description();
    return names;
}

// The source stays local until it is known to run, so a failed start leaves m_source null and
// isRecording() false.
bool QtAudioDevice::openSource(const QAudioDevice &device)
{
    if (device.isNull())
        return false;
    auto source = std::make_unique<QAudioSource>(device, recordingFormat());
    QIODevice *io = source->start();
    if (!io || source->error() != QAudio::NoError || source->state() == QAudio::StoppedState)
        return false;
    m_source = std::move(source);
    m_sourceIo = io;
    connect(m_sourceIo, &QIODevice::readyRead, this, &QtAudioDevice::takeRecordedAudio);
    return true;
}

// The position in recordDevices() is the deviceId, as both follow the order of audioInputs(). An
// id outside that list, such as -1, records from the default input.
bool QtAudioDevice::startRecord(const QString &path, int deviceId)
{
    if (path.isEmpty() || isRecording())
        return false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Reserves the header's place, so the audio lands directly behind it and stopRecord can fill
    // it in without moving anything.
    const char placeholder[kWavHeaderBytes] = {};
    if (m_file.write(placeholder, qint64(kWavHeaderBytes)) != qint64(kWavHeaderBytes)) {
        m_file.close();
        return false;
    }
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    int opened = -1;
    bool ok = false;
    if (deviceId >= 0 && deviceId < inputs.size()) {
        ok = openSource(inputs.at(deviceId));
        if (ok)
            opened = deviceId;
    }
    // An explicit device that is gone or refuses records from the default device instead.
    if (!ok)
        ok = openSource(QMediaDevices::defaultAudioInput());
    if (!ok) {
        m_file.close(); // the placeholder file stays; the caller deletes it
        return false;
    }
    m_byteCount = 0;
    // When the default device was used, `opened` is -1 and the line shows 4294967295.
    logLine(QStringLiteral("Record: start device=%1 %2Hz/%3ch/%4bit buffer=%5ms x%6")
                .arg(quint32(opened))
                .arg(kRecordSampleRate)
                .arg(kRecordChannels)
                .arg(kRecordBitsPerSample)
                .arg(100)
                .arg(kRecordBufferCount)
                .toUtf8());
    return true;
}

// Called by readyRead and once more by stopRecord; without a source or an open file it does
// nothing.
void QtAudioDevice::takeRecordedAudio()
{
    if (!m_sourceIo || !m_file.isOpen())
        return;
    const QByteArray bytes = m_sourceIo->readAll();
    if (bytes.isEmpty())
        return;
    // Only what reached the file counts, so the header always matches the file.
    const qint64 written = m_file.write(bytes);
    if (written > 0)
        m_byteCount += quint32(written);
    m_file.flush(); // the file grows as the audio arrives
}

RecordStop QtAudioDevice::stopRecord()
{
    if (!m_source)
        return RecordStop::idle;
    // What the sound server already holds belongs to the recording.
    takeRecordedAudio();
    // Disconnected before the stop, so no late readyRead comes in while the source is taken down.
    m_sourceIo->disconnect(this);
    m_source->stop();
    m_source.reset();
    // The source owned this device, so the pointer is dangling after the reset and must be
    // cleared.
    m_sourceIo = nullptr;
    bool headerWritten = false;
    if (m_file.isOpen()) {
        const auto header = RecordingWavHeader(m_byteCount);
        // Goes back over the placeholder; a failed seek, write or flush makes the result
        // headerFailed, though the audio stays in the file.
        headerWritten = m_file.seek(0)
                        && m_file.write(reinterpret_cast<const char *>(header.data()), qint64(header.size()))
                               == qint64(header.size())
                        && m_file.flush();
    }
    if (!headerWritten)
        logLine("Record: header write failed: " + m_file.errorString().toUtf8());
    // 32000 bytes are one second at 16000 samples of 2 bytes, so 80000 bytes are logged as 2.50s.
    logLine(QByteArray("Record: stop bytes=") + QByteArray::number(m_byteCount) + " ("
            + QByteArray::number(m_byteCount / 32000.0, 'f', 2) + "s)");
    m_file.close();
    m_byteCount = 0;
    return headerWritten ? RecordStop::saved : RecordStop::headerFailed;
}

// Finishes the recording the normal way, which closes the file, and then deletes it. When idle it
// removes nothing, so an earlier saved recording whose name m_file still holds is kept.
bool QtAudioDevice::cancelRecord()
{
    const QString path = m_file.fileName();
    const bool stopped = stopRecord() != RecordStop::idle;
    if (stopped && !path.isEmpty())
        QFile::remove(path);
    return stopped;
}
