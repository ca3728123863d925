// Where files that other local users must not read or plant go when LOCALAPPDATA and APPDATA are
// unset (Linux): the login-failure log, the garment photo workspace and the assistant's
// recordings live in the user's own data folder, owner-only, never in the shared temporary one.

#include "assistant/assistant_audio.h"
#include "camera/intake_photo_store.h"
#include "core/folders.h"
#include "embedding/method_channel.h"
#include "server/login_diagnostics.h"
#include "testkit/temp_home.h"

#include "tests/core/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

// Asks the login log, the photo store and the assistant where they write, then checks each place
// against the data folder of a temporary home. The assistant's path is caught by a fake audio
// channel, so nothing is recorded.
class TestPrivateFolders : public QObject {
    Q_OBJECT

private slots:
    void filesStayOutOfTheSharedTemporaryFolder()
    {
        TempHome home;
        qunsetenv("LOCALAPPDATA");
        qunsetenv("APPDATA");
        const QString own = dataFolderPath();
        QVERIFY(own.startsWith(home.dataHome()));

        LoginDiagnostics diagnostics([] { return QStringLiteral("http://127.0.0.1:1"); });
        const auto log = diagnostics.recordLoginFailure(QStringLiteral("login"),
                                                        LoginFailureInfo{QStringLiteral("ApiError"), QStringLiteral("x"), std::nullopt},
                                                        QStringLiteral("x"), QString(), QStringLiteral("13800000000"));
        QVERIFY(log);

        Messenger messenger;
        QString recording;
        // The handler answers every method with success so that startRecording() can finish, and
        // keeps the path from the arguments of startRecord, the only place where the test sees it.
        messenger.setHandler(QString::fromLatin1(kAudioChannelName),
                             [&](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
                                 if (method == QLatin1String("startRecord"))
                                     recording = arguments.toMap().value(QStringLiteral("path")).toString();
                                 co_return MethodResult::success(QVariant());
                             });
        AssistantAudio audio(&messenger);
        runTask(audio.startRecording(QStringLiteral("0")));
        QVERIFY(!recording.isEmpty());

        // The loop checks the folder that holds each path, so the workspace, itself a folder, gets
        // a made-up file name; x.jpg need not exist.
        const QList<QPair<const char *, QString>> places{
            {"login-failure log", *log},
            {"photo workspace", IntakePhotoStore::workspaceFolder() + QStringLiteral("/x.jpg")},
            {"assistant recording", recording},
        };
        for (const auto &[what, path] : places) {
            // The added slash keeps out a neighbour with the same beginning: if own is /a/data,
            // then /a/data2/x does not pass.
            QVERIFY2(path.startsWith(own + QLatin1Char('/')), qPrintable(QStringLiteral("%1: %2").arg(what, path)));
            QVERIFY2(!path.startsWith(QDir::tempPath()), what);
            const QFileInfo folder(QFileInfo(path).absolutePath());
            QVERIFY2(folder.isDir(), what);
            // Not one group or other bit may be set: mode 0700 passes, 0750 fails on the group's
            // read and execute bits.
            QVERIFY2(!(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                               | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther)),
                     what);
        }
        // The log is also checked as a file: 0600 passes, 0644 does not.
        QVERIFY(!(QFileInfo(*log).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
    }
};

QTEST_GUILESS_MAIN(TestPrivateFolders)
#include "test_private_folders.moc"
