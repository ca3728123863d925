// The start-up against the receipt font: a font load made slow on purpose holds up neither the
// start-up sequence nor its first frame, and a receipt printed at once after the start waits for
// that load and embeds the CJK receipt font, not the stand-in.

#include "tests/core/fake_engine.h"
#include "tests/core/run_task.h"
#include "tests/receipts/pdf_tools.h"
#include "tests/receipts/receipt_fixture.h"
#include "tests/testkit/print_rig.h"
#include "tests/testkit/temp_home.h"

#include "app/app_scope.h"
#include "app/bootstrap.h"
#include "core/device_identity.h"
#include "core/dotenv.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "core/preferences_store.h"
#include "core/startup_log.h"
#include "printing/pdf_fonts.h"
#include "receipts/receipt_printing.h"
#include "ui/money_format.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

QStringList marks()
{
    QFile f(StartupLog::filePath());
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression re(QStringLiteral("^\\S+ \\[\\+\\d+ms\\] (.*)$"));
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const auto m = re.match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

void resetProcessState()
{
    KVStore::resetForTesting();
    PreferencesStore::resetShared();
    StartupLog::resetForTesting();
    DotEnv::resetForTesting();
    DeviceIdentity::resetCacheForTesting();
    resetDatabaseStateForTesting();
    setReceiptFontFilesForTesting({});
}

constexpr auto kSlowLoad = 4000ms;

} // namespace

class TestStartupFonts : public QObject {
    Q_OBJECT

private slots:
    void init() { resetProcessState(); }
    void cleanup()
    {
        setReceiptFontLoadDelayForTesting(0ms);
        resetProcessState();
    }

    void firstFrameComesBeforeASlowFontLoadAndAnEarlyReceiptWaitsForIt()
    {
        TempHome home;
        const QString env = home.writeFile(QStringLiteral("assets/.env"), "VELK_API_URL=http://127.0.0.1:9\n");
        setReceiptFontLoadDelayForTesting(kSlowLoad);

        FakeEngine engine;
        BootstrapHooks hooks;
        hooks.createMainRoot = [](AppScope &, Engine &) -> QWidget * { return new QLabel(QStringLiteral("main")); };
        hooks.openDatabase = [] { return openDatabase({QString(), std::chrono::milliseconds(5), {}}); };
        hooks.connectPoleDisplay = [](int, const QString &) {};
        hooks.apiBaseUrl = [] { return QStringLiteral("http://127.0.0.1:9/api/v1"); };
        hooks.dotEnvPath = env;
        AppRuntime runtime(engine, hooks);

        QElapsedTimer sinceStart;
        sinceStart.start();
        runTask(runtime.bootstrap({}));
        QCOMPARE(runtime.outcome(), AppRuntime::Outcome::MainApplication);
        QVERIFY(engine.fireFrame());
        QTRY_VERIFY(marks().contains(QStringLiteral("window shown & maximized")));
        QVERIFY2(marks().contains(QStringLiteral("first frame rendered")), qPrintable(marks().join(QLatin1Char('\n'))));
        // The load started with the sequence and is still running: had the sequence or the frame
        // waited for it, the font would be held by now.
        QVERIFY(!heldReceiptFont());
        QVERIFY(!pdfFontsWarm());

        MoneyDisplaySettings::current().currencySuffix = QString();
        const QString printer = QStringLiteral("前台小票");
        PrintRigOptions options;
        options.ownHome = false; // the settings box the start-up opened
        options.printers = {printer};
        PrintRig rig(options);
        rig.servePrintData(QStringLiteral("o-1"), receipts_test::samplePrintData());
        runTask(rig.service().setReceiptPrinterName(printer));
        runTask(rig.service().setReceiptStoreCopyEnabled(false));
        const ReceiptOrderRef order = receiptOrderRefById(Json("o-1"), QStringLiteral("2024050112345"), QStringLiteral("s-1"));
        runTask(printOrderReceipt(&rig.service(), rig.reporter(), order, true));

        QCOMPARE(rig.pdfs.size(), 1);
        QVERIFY2(sinceStart.elapsed() >= std::chrono::milliseconds(kSlowLoad).count(), "the receipt did not wait for the font");
        const QString fonts = receipts_test::pdfFonts(rig.pdfs.constFirst());
        QVERIFY2(fonts.contains(QLatin1String("NotoSansCJK")), qPrintable(fonts));
        QVERIFY2(!fonts.contains(QLatin1String("Helvetica")), qPrintable(fonts));
        // Every font of the document is embedded: the "emb" column of each row under the rule.
        const QStringList lines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const qsizetype rule = lines.indexOf(QRegularExpression(QStringLiteral("-+( -+)+"))); // whole-line match
        QVERIFY2(rule >= 0 && rule + 1 < lines.size(), qPrintable(fonts));
        int rows = 0;
        for (const QString &line : lines.mid(rule + 1)) {
            QVERIFY2(line.contains(QLatin1String(" yes ")), qPrintable(fonts));
            ++rows;
        }
        QVERIFY2(rows > 0, qPrintable(fonts));
        QVERIFY(receipts_test::pdfText(rig.pdfs.constFirst()).contains(QStringLiteral("洗衣单 客户联")));
        QTRY_VERIFY(pdfFontsWarm());
        QCOMPARE(heldReceiptFont()->family, QStringLiteral("Noto Sans CJK SC"));
    }
};

QTEST_MAIN(TestStartupFonts)
#include "test_startup_fonts.moc"
