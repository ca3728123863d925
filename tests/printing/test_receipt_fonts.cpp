// The Windows program's receipt font, chosen over two temporary folders standing in for the Windows
// font folder and the install folder's fonts: SimHei, SimSun, then Microsoft YaHei of the Windows
// folder; the shipped Noto Sans CJK only when none of them loads; Helvetica when nothing does.
#include "core/debug_console.h"
#include "printing/pdf_fonts.h"

#include "tests/core/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A real TrueType file to copy under the names the program looks for.
const QString kTrueType = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
const QString kShipped = QStringLiteral("NotoSansCJK-Regular.ttc");

bool put(const QTemporaryDir &dir, const QString &name, bool readable)
{
    if (readable)
        return QFile::copy(kTrueType, dir.filePath(name));
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write("not a font") > 0;
}

} // namespace

class TestReceiptFonts : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setWindowsFontFoldersForTesting({}, {}); }

    void windowsFolderBeforeTheShippedFont_data()
    {
        QTest::addColumn<QStringList>("windows");    // files of the Windows font folder; "!" first: unreadable
        QTest::addColumn<bool>("shipped");           // the install folder holds Noto Sans CJK
        QTest::addColumn<QString>("chosen");         // "windows/<name>", "shipped", or "" for Helvetica
        QTest::newRow("all three") << QStringList{"simhei.ttf", "simsun.ttf", "msyh.ttf"} << true << "windows/simhei.ttf";
        QTest::newRow("SimHei missing") << QStringList{"simsun.ttf", "msyh.ttf"} << true << "windows/simsun.ttf";
        QTest::newRow("YaHei alone") << QStringList{"msyh.ttf"} << true << "windows/msyh.ttf";
        QTest::newRow("an unreadable SimHei") << QStringList{"!simhei.ttf", "msyh.ttf"} << true << "windows/msyh.ttf";
        QTest::newRow("none of them, as under wine") << QStringList{} << true << "shipped";
        QTest::newRow("only unreadable ones") << QStringList{"!simsun.ttf"} << true << "shipped";
        QTest::newRow("nothing at all") << QStringList{} << false << "";
    }
    void windowsFolderBeforeTheShippedFont()
    {
        QFETCH(QStringList, windows);
        QFETCH(bool, shipped);
        QFETCH(QString, chosen);
        QVERIFY2(QFile::exists(kTrueType), "fonts-dejavu-core is missing");
        QTemporaryDir windowsFonts;
        QTemporaryDir installFonts;
        QStringList unreadable;
        for (QString name : windows) {
            const bool readable = !name.startsWith(QLatin1Char('!'));
            name.remove(QLatin1Char('!'));
            QVERIFY(put(windowsFonts, name, readable));
            if (!readable)
                unreadable << windowsFonts.filePath(name);
        }
        if (shipped)
            QVERIFY(put(installFonts, kShipped, true));
        setWindowsFontFoldersForTesting(windowsFonts.path(), installFonts.path());
        QCOMPARE(receiptFontFiles(),
                 (QStringList{windowsFonts.filePath("simhei.ttf"), windowsFonts.filePath("simsun.ttf"),
                              windowsFonts.filePath("msyh.ttf"), installFonts.filePath(kShipped)}));

        QStringList log;
        DebugConsoleCapture capture([&log](const QString &line) { log << line; });
        const ReceiptFont font = runTask(loadReceiptFont());
        if (chosen.isEmpty()) {
            QVERIFY(font.fallback);
            QVERIFY(!heldReceiptFont());
            QVERIFY(log.contains(QStringLiteral("PdfFonts: ⚠️ 未能加载中文字体，回退 helvetica，中文可能乱码")));
            return;
        }
        const QString expected = chosen == QLatin1String("shipped") ? installFonts.filePath(kShipped)
                                                                     : windowsFonts.filePath(chosen.mid(8));
        QCOMPARE(font.path, expected);
        QVERIFY(!font.fallback);
        QCOMPARE(heldReceiptFont()->path, expected);
        QVERIFY(log.contains(QStringLiteral("PdfFonts: ✅ 已加载中文字体 ") + expected));
        // An unreadable file is tried twice before the next one.
        for (const QString &path : unreadable)
            for (const char *attempt : {"1/2", "2/2"})
                QVERIFY2(log.contains(QStringLiteral("PdfFonts: 加载字体失败 %1 (第 %2 次): not a TrueType font")
                                          .arg(path, QLatin1String(attempt))),
                         qPrintable(log.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestReceiptFonts)
#include "test_receipt_fonts.moc"
