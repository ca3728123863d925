// The host's modules: printing (CUPS, poppler) and sound and camera (Qt Multimedia) are loaded by
// the first channel call that needs them, not when the window is made or torn down, and a
// missing module makes each of those calls fail with its reason.
#include "audio_test_support.h"

#include "host_window.h"
#include "host/channels/printer_escpos.h"
#include "host/channels/printer_plugin.h"
#include "host/modules/module_devices.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Searches the process's own memory map, where Linux names the file behind each mapping, so the
// name matches anywhere in a path: "libcups" also finds "libcups.so.2". A map that cannot be
// opened counts as not mapped.
bool isMapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// Returns the names found instead of a bool, so that a failed comparison with an empty list prints
// which library was loaded too early.
QStringList mappedOf(std::initializer_list<const char *> libraries)
{
    QStringList found;
    for (const char *library : libraries)
        if (isMapped(library))
            found << QString::fromLatin1(library);
    return found;
}

const std::initializer_list<const char *> kPrintingLibraries{"libdravix_printing", "libcups", "libdravix_raster",
                                                             "libpoppler"};
// Used whole only to show that nothing is loaded; the check after loading names just the first
// two.
const std::initializer_list<const char *> kMediaLibraries{"libdravix_media", "libQt6Multimedia", "libpulse"};

// With the writer's default 1200 dpi, the 400 x 200 block is about 8.5 x 4.2 mm, well inside the
// 80 x 40 mm page.
QByteArray onePagePdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QSizeF(80, 40), QPageSize::Millimeter));
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, 400, 200), Qt::black);
    // Ending the painter completes the PDF; before that `bytes` lacks its closing part and cannot
    // be read as a document.
    painter.end();
    return bytes;
}

// One "printPdf" job as the application runs it: it answers the layout with `document` and
// hands back the "onCompleted" arguments.
QVariantMap printJob(Messenger &messenger, const QByteArray &document)
{
    QVariantMap completed;
    // Set before the job starts, so that no callback can arrive without a handler.
    messenger.setHandler(QString::fromLatin1(kPrintingCallbackChannelName),
                         [&](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
                             if (method == QLatin1String("onLayout"))
                                 co_return MethodResult::success(document);
                             if (method == QLatin1String("onCompleted"))
                                 completed = arguments.toMap();
                             co_return MethodResult::success();
                         });
    const QVariantMap job{{QStringLiteral("job"), 7}, {QStringLiteral("printer"), QStringLiteral("nowhere")},
                          {QStringLiteral("name"), QStringLiteral("t")}, {QStringLiteral("raw"), true}};
    MethodChannel plugin(messenger, QString::fromLatin1(kPrintingPluginChannelName));
    const AudioAnswer started = call(plugin, QStringLiteral("printPdf"), job);
    // A refused start returns a map without "completed", so the caller's comparison of that key
    // with false fails.
    if (!started.ok)
        return {{QStringLiteral("started"), started.message}};
    // The event loop runs during the wait, which lets the callbacks in; after 20 seconds without a
    // result the map says so itself.
    if (!QTest::qWaitFor([&completed] { return !completed.isEmpty(); }, 20000))
        completed.insert(QStringLiteral("timedOut"), true);
    // The handler refers to `completed` and `document`, which do not outlive this call, so it is
    // removed before returning.
    messenger.setHandler(QString::fromLatin1(kPrintingCallbackChannelName), {});
    return completed;
}

} // namespace

// Qt Test runs the slots in declared order in one process, and both tests look at the same memory
// map, so their order matters.
class TestHostModules : public QObject {
    Q_OBJECT
private slots:
    // Without this check, a build that never produced the modules would pass the missing-module
    // test for the wrong reason.
    void initTestCase()
    {
        for (const char *file : {"/libdravix_printing.so", "/libdravix_raster.so", "/libdravix_media.so"})
            QVERIFY2(QFileInfo::exists(qEnvironmentVariable("DRAVIX_BUILD_DIR") + QString::fromLatin1(file)), file);
    }

    // First: a module once loaded stays for the rest of the process.
    void aMissingModuleFailsEachCallWithItsReason()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        qputenv("DRAVIX_MODULE_DIR", QFile::encodeName(empty.path()));
        // Runs on an early return from a failed check too, so the next test looks for the modules
        // in their usual place again.
        const auto restore = qScopeGuard([] { qunsetenv("DRAVIX_MODULE_DIR"); });
        const QString reason = QStringLiteral("打印组件未能加载");

        HostWindow window({});
        MethodChannel plugin(window.messenger(), QString::fromLatin1(kPrintingPluginChannelName));
        const AudioAnswer listed = call(plugin, QStringLiteral("listPrinters"));
        QCOMPARE(listed.code, QStringLiteral("list_failed"));
        QVERIFY2(listed.message.contains(reason) && listed.message.contains(QStringLiteral("libdravix_printing.so")),
                 qPrintable(listed.message));

        // The job is accepted at first; the missing module shows only in "onCompleted", as
        // completed = false with the reason in "error".
        const QVariantMap completed = printJob(window.messenger(), "\x1B\x40");
        QCOMPARE(completed.value(QStringLiteral("completed")), QVariant(false));
        QVERIFY2(completed.value(QStringLiteral("error")).toString().startsWith(reason),
                 qPrintable(completed.value(QStringLiteral("error")).toString()));

        MethodChannel printer(window.messenger(), QString::fromLatin1(kPrinterChannel));
        const AudioAnswer drawer = call(printer, QStringLiteral("openCashDrawer"), QVariantMap{{QStringLiteral("printer"), QStringLiteral("P")}});
        QCOMPARE(drawer.code, QStringLiteral("open_drawer_failed"));
        QVERIFY2(drawer.message.startsWith(reason), qPrintable(drawer.message));

        MethodChannel audio(window.messenger(), QString::fromLatin1(kAudioChannel));
        QCOMPARE(call(audio, QStringLiteral("playWav"), QStringLiteral("/tmp/none.wav")).code, QStringLiteral("play_failed"));
        // Unlike playing, listing the recording devices does not fail without the module: it
        // succeeds with an empty list.
        const AudioAnswer devices = call(audio, QStringLiteral("listRecordDevices"));
        QVERIFY(devices.ok);
        QCOMPARE(devices.value.toList(), QVariantList());

        ModuleCameraFrameSource camera;
        QCOMPARE(camera.videoInputs(), QStringList());
        QVERIFY(!camera.start(QStringLiteral("any")));

        // The failed attempts must not have brought in any of the libraries by another way, such
        // as a direct link from the host.
        QCOMPARE(mappedOf(kPrintingLibraries), QStringList());
        QCOMPARE(mappedOf(kMediaLibraries), QStringList());
    }

    void theFirstCallThatNeedsAModuleLoadsIt()
    {
        {
            // Made and torn down with its stop steps, nothing played or printed: nothing loaded.
            HostWindow window({});
            QVERIFY(window.createHostWindow());
            window.destroyHost();
            ModuleCameraFrameSource camera;
            // Stopping a camera that never started, and asking for its pixel format, must be
            // answered without the module.
            camera.stop();
            QCOMPARE(camera.pixelFormat(), QStringLiteral("unknown"));
        }
        // Checked after the block, so that the destructors of the window and the camera are
        // covered as well.
        QCOMPARE(mappedOf(kPrintingLibraries), QStringList());
        QCOMPARE(mappedOf(kMediaLibraries), QStringList());

        HostWindow window({});
        MethodChannel plugin(window.messenger(), QString::fromLatin1(kPrintingPluginChannelName));
        const AudioAnswer listed = call(plugin, QStringLiteral("listPrinters"));
        // The scheduler answers, or CUPS says why not (no scheduler, no queue yet).
        QVERIFY2(!listed.message.contains(QStringLiteral("打印组件")), qPrintable(listed.message));
        QVERIFY(isMapped("libdravix_printing") && isMapped("libcups"));
        // Listing and plain PDF jobs do not need the raster of raw receipts.
        QVERIFY(!isMapped("libpoppler"));

        // Called directly, without a channel or printer, so the raster module's loading can be
        // seen apart from the listing above.
        const QByteArray raster = EscPosFromDocument(onePagePdf(), 3);
        QVERIFY(raster.startsWith("\x1B\x40"));
        // The length is given because the command ends in a zero byte; without it the array would
        // stop there and only three bytes would be searched for.
        QVERIFY(raster.contains(QByteArray("\x1D\x76\x30\x00", 4)));
        QVERIFY(raster.endsWith(QByteArray("\x1B\x64\x03\x1D\x56\x01")));
        QVERIFY(isMapped("libdravix_raster") && isMapped("libpoppler"));

        // Both printing modules are loaded by now, which shows that they do not bring the media
        // module with them.
        QCOMPARE(mappedOf(kMediaLibraries), QStringList());
        MethodChannel audio(window.messenger(), QString::fromLatin1(kAudioChannel));
        QVERIFY(call(audio, QStringLiteral("listRecordDevices")).ok);
        // The listing also succeeds when the module is missing, so only the memory map proves that
        // it was loaded.
        QVERIFY(isMapped("libdravix_media") && isMapped("libQt6Multimedia"));

        ModuleCameraFrameSource camera;
        // An unknown camera is refused just as any camera is without the module, so the source is
        // checked as well.
        QVERIFY(!camera.start(QStringLiteral("no such camera")));
        QVERIFY(camera.source());
    }
};

// The windows need a GUI application, which a guiless test main would not create.
QTEST_MAIN(TestHostModules)
#include "test_host_modules.moc"
