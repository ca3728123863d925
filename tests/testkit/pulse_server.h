#pragma once
// A PulseAudio server of the test's own: started on a private socket in a temporary folder,
// with a null sink as the only output ("dravix_test_out"), a microphone that hears what the
// sink plays ("dravix_test_mic", the default input) and a second microphone that hears only
// silence ("dravix_test_quiet"). While it lives, PULSE_SERVER points this process (and the
// children given environment()) at it; the destructor stops the server and restores the
// variable. Create it before anything touches Qt Multimedia's devices: Qt connects to the
// sound server once per process.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class PrivatePulseServer {
public:
    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer &) = delete;
    PrivatePulseServer &operator=(const PrivatePulseServer &) = delete;

    // False with a reason in error() when the server did not come up (pulseaudio missing, ...).
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }
    QString serverAddress() const; // "unix:<socket>"

    // The names of the recording devices as Qt lists them, in the server's order.
    static QString microphoneName() { return QStringLiteral("Dravix-Test-Microphone"); }
    static QString quietMicrophoneName() { return QStringLiteral("Dravix-Test-Quiet-Microphone"); }
    static QString sinkName() { return QStringLiteral("dravix_test_out"); }

    // The process environment pointed at this server, for QProcess::setProcessEnvironment.
    QProcessEnvironment environment() const;

    // Starts playing a WAV file into the null sink (paplay); the process ends when it has played.
    std::unique_ptr<QProcess> playIntoSink(const QString &wavPath) const;

    // Runs a pactl command against this server; its standard output, or nothing on failure.
    std::optional<QByteArray> pactl(const QStringList &arguments) const;

private:
    void keepSinkPrompt();

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_listener;
    bool m_running = false;
    QString m_error;
    std::optional<QByteArray> m_savedServer;
};

// Speech made by espeak-ng as the bytes of a WAV file (22050 Hz, mono, 16 bits); empty when
// espeak-ng is missing or fails. The header's size fields are those of a stream whose length
// the writer did not know.
QByteArray SpeechWav(const QString &text, const QString &voice = QStringLiteral("zh"));
