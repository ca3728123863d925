// dravix.exe of the Windows install folder, run under wine as a shop runs it: it starts to the
// login page (its start-up log and a picture of its window, every character drawn), a cashier
// logs in through that page and the session outlives a restart, a second start brings the first
// to the front while a "--gpu-test" start runs beside it, and the window's close and the rail's
// "关闭" both end it with exit code 0 and the database snapshot written.
//
// DRAVIX_WINDOWS_INSTALL (the install folder) and DRAVIX_WINE64 (the wine64 program) turn the
// wine cases on; WINEPREFIX must name a throw-away prefix, since each case clears the program's
// folders in it. The program talks to a fake server over real HTTP and draws on an X server
// without a window manager (the lane's, or one of the test's own): wine is told to place and
// focus dravix.exe's windows itself ("Managed" off), so that a window brought to the front shows
// in the X stacking order.
#include "windows_till.h"

#include "testkit/fake_server.h"
#include "testkit/one_shop_login.h"
#include "testkit/screenshots.h"
#include "testkit/wine_program.h"

#include "core/folders.h"
#include "core/local_database.h"
#include "ui/palette.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// A wait that fails takes three times as long (Qt Test looks again to report how late it came).
constexpr int kStepMs = kWineStepMs;

const QString kPhone = QString::fromLatin1(one_shop::kPhone);
const QString kPassword = QStringLiteral("secret");

// Requests that carry this access token: the session of that login is in use.
bool sessionInUse(const FakeServer &server, const QByteArray &accessToken)
{
    for (const RecordedRequest &r : server.requests())
        if (r.header("authorization") == "Bearer " + accessToken)
            return true;
    return false;
}

QString describe(const QList<RecordedRequest> &requests)
{
    QStringList lines;
    for (const RecordedRequest &r : requests)
        lines << QString::fromLatin1(r.method) + u' ' + r.path + u' ' + QString::fromLatin1(r.header("authorization"));
    return lines.join(u'\n');
}

int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Where the rail draws its "✕ 关闭": the pixels of the label's colour in the window's lower
// left, which no other part of the home shell paints.
std::optional<QPoint> railCloseLabel(const QImage &image)
{
    const QRgb label = QColor(pal::redL46).rgb();
    QRect found;
    for (int y = image.height() * 3 / 4; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 3; ++x)
            if (image.pixel(x, y) == label)
                found = found.united(QRect(x, y, 1, 1));
    if (found.isNull())
        return std::nullopt;
    return found.center();
}

void drawMissingGlyph(QPainter &painter, const QRawFont &font, QPointF baseline)
{
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({0});
    run.setPositions({QPointF(0, 0)});
    painter.drawGlyphRun(baseline, run);
}

} // namespace

class TestWindowsProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_till.setUp(); // without the lane's variables the wine cases skip; the picture check still runs
    }

    void init()
    {
        if (!m_till.ready())
            return;
        // The program's own folders only: the prefix's profile stays as wine made it.
        QDir(dataFolder()).removeRecursively();
        QDir(m_till.prefix().appData() + QStringLiteral("/com.quellark")).removeRecursively();
        m_documents = std::make_unique<QTemporaryDir>();
        QVERIFY(m_documents->isValid());
    }

    // The picture check itself, on the missing-glyph boxes of Noto Sans CJK and of a Latin font
    // drawn among characters whose outlines come close to one (口 日 目 国 回 and an empty check
    // box) at the sizes the till uses.
    void glyphCheckFindsMissingGlyphBoxes()
    {
        const QString notoFile = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
        const QString dejaVuFile = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        QVERIFY2(QFileInfo::exists(notoFile) && QFileInfo::exists(dejaVuFile),
                 "fonts-noto-cjk or fonts-dejavu-core is missing");
        QVERIFY(QFontDatabase::addApplicationFont(notoFile) >= 0);
        QImage picture(1000, 420, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        int expected = 0;
        int y = 40;
        for (int size : {13, 15, 18, 26, 34}) {
            QFont font(QStringLiteral("Noto Sans CJK SC"));
            font.setPixelSize(size);
            painter.setFont(font);
            painter.setPen(QColor(pal::greyL7));
            painter.drawText(QPointF(10, y), QStringLiteral("口号日期目录国回品 手机号 密码 登录"));
            drawMissingGlyph(painter, QRawFont(notoFile, size), QPointF(10 + 22 * size, y));
            // A Latin font's box, as a fallback face would draw it: an empty outline.
            drawMissingGlyph(painter, QRawFont(dejaVuFile, size), QPointF(10 + 24 * size, y));
            expected += 2;
            y += size + 30;
        }
        // The rail's tiles: bold names beside symbols that come from other fonts, a hatched square
        // (▤) among them.
        QFont bold(QStringLiteral("Noto Sans CJK SC"));
        bold.setPixelSize(20);
        bold.setBold(true);
        painter.setFont(bold);
        painter.drawText(QPointF(560, 40), QStringLiteral("⇥ 取衣 ☰ 上架 ▤ 订单 ¥ 储值 ☺ 我的 ›"));
        QFont title(QStringLiteral("Noto Sans CJK SC"));
        title.setPixelSize(30);
        painter.setFont(title);
        // White on the page's teal, as the login button and the branding panel draw.
        painter.fillRect(QRect(0, y - 10, 1000, 60), QColor(pal::teal500));
        painter.setPen(Qt::white);
        painter.drawText(QPointF(10, y + 30), QStringLiteral("立即登录 岱沃干洗收银系统"));
        drawMissingGlyph(painter, QRawFont(notoFile, 18), QPointF(600, y + 30));
        ++expected;
        // An unchecked check box: a square outline, as PosCheckBox draws one.
        painter.setPen(QPen(QColor(pal::blueGreyL841), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(960, 70, 18, 18), 4, 4);
        painter.end();
        picture.save(screenshotPath(QStringLiteral("windows_glyph_check_fixture.png")));

        const QStringList boxes = missingGlyphBoxes(picture);
        QVERIFY2(boxes.size() == expected, qPrintable(boxes.join(QStringLiteral("; "))));
    }

    void startsToTheLoginPage()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        FakeServer server;
        QVERIFY(server.listen());
        WineProcess dravix(m_till.wine64(), program(), {}, programEnvironment(server));
        QTRY_VERIFY2_WITH_TIMEOUT(startupLogHas("first frame rendered") || !dravix.running(), dravix.tail().constData(),
                                  kStepMs);
        QVERIFY2(dravix.running(), dravix.tail().constData());

        QImage page;
        const std::optional<QList<QRect>> fields = loginFields(dravix, &page);
        if (!fields)
            return;
        QVERIFY(page.save(screenshotPath(QStringLiteral("windows_login_page.png"))));
        QVERIFY2(colourCount(page) > 20, "the window shows next to nothing");
        const QStringList boxes = missingGlyphBoxes(page);
        QVERIFY2(boxes.isEmpty(), qPrintable(QStringLiteral("missing glyphs on the login page (windows_login_page.png) at ")
                                             + boxes.join(QStringLiteral("; "))));
        // The install folder's fonts were taken (the host reports a failure on standard error).
        QVERIFY2(!dravix.err().contains(QStringLiteral("[Fonts]")), dravix.tail().constData());
        // Without a stored session nothing goes out before a cashier acts.
        QVERIFY2(server.requests().isEmpty(), qPrintable(describe(server.requests())));
    }

    // A damaged file among the shipped fonts: the system refuses it, the program says so and
    // leaves it out (Qt's own loader would read past its end and end the program), and the login
    // page draws every character with the others.
    void aDamagedFontFileIsLeftOut()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        // The install folder as links, its fonts folder a folder of its own.
        QTemporaryDir copy;
        QVERIFY(copy.isValid());
        const QDir install(m_till.install());
        for (const QFileInfo &entry : install.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry.fileName() != QLatin1String("fonts"))
                QVERIFY(QFile::link(entry.absoluteFilePath(), copy.filePath(entry.fileName())));
        QDir fonts(copy.filePath(QStringLiteral("fonts")));
        QVERIFY(fonts.mkpath(QStringLiteral(".")));
        for (const QFileInfo &font : QDir(install.filePath(QStringLiteral("fonts"))).entryInfoList(QDir::Files))
            QVERIFY(QFile::link(font.absoluteFilePath(), fonts.filePath(font.fileName())));
        // A TrueType version tag and then text, sorted before the real fonts.
        QFile broken(fonts.filePath(QStringLiteral("Broken.ttf")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        const QByteArray junk("\0\1\0\0 not a font", 15);
        QCOMPARE(broken.write(junk), qint64(junk.size()));
        broken.close();

        FakeServer server;
        QVERIFY(server.listen());
        WineProcess dravix(m_till.wine64(), copy.filePath(QStringLiteral("dravix.exe")), {}, programEnvironment(server));
        QImage page;
        if (!loginFields(dravix, &page))
            return;
        saveWindowsShot(page, QStringLiteral("windows_login_page_damaged_font.png"));
        const QStringList boxes = missingGlyphBoxes(page);
        QVERIFY2(boxes.isEmpty(), qPrintable(QStringLiteral("missing glyphs at ") + boxes.join(QStringLiteral("; "))));
        QStringList reports;
        for (const QString &line : dravix.err().split(u'\n'))
            if (line.contains(QStringLiteral("[Fonts]")))
                reports << line.trimmed();
        QCOMPARE(reports, QStringList{QStringLiteral("[Fonts] %1 is not a font the system can read; left out")
                                          .arg(m_till.prefix().windowsPath(fonts.filePath(QStringLiteral("Broken.ttf"))))});
        QVERIFY(dravix.running());
    }

    // Logged in through the page with "记住我", closed by the window; started again, it is in
    // the home shell without a login (the token sealed for this Windows user opened again), and
    // the rail's "关闭" ends it.
    void logsInAndKeepsTheSession()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        FakeServer server;
        QVERIFY(server.listen());
        one_shop::serveLogin(server);
        // A character the home shell cannot draw fails the case at its end, after the close and
        // the restart have had their say.
        QStringList missingGlyphs;
        {
            WineProcess dravix(m_till.wine64(), program(), {}, programEnvironment(server));
            const std::optional<QList<QRect>> fields = loginFields(dravix);
            if (!fields)
                return;
            const quint32 window = mainWindowOf(dravix);
            QVERIFY(typeInto(window, fields->at(0), kPhone));
            QVERIFY(typeInto(window, fields->at(1), kPassword));
            // From the password to the check box beside "记住我一周", and back to send.
            QVERIFY(xdotool(m_till.displayName(), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"),
                                                QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("shift+Tab"),
                                                QStringLiteral("Return")}));
            QTRY_VERIFY2_WITH_TIMEOUT(server.count("POST", QStringLiteral("/auth/login")) == 1, dravix.tail().constData(),
                                      kStepMs);
            const Json login = server.requestsTo(QStringLiteral("/auth/login")).first().json();
            QCOMPARE(QString::fromStdString(login.value("phone", "")), kPhone);
            QCOMPARE(QString::fromStdString(login.value("password", "")), kPassword);
            QCOMPARE(login.value("remember_me", false), true);
            QTRY_VERIFY2_WITH_TIMEOUT(sessionInUse(server, "acc-shop"),
                                      qPrintable(describe(server.requests()) + u'\n' + QString::fromUtf8(dravix.tail())), kStepMs);
            // The home shell shows once its rail does (its pages ask the server for nothing
            // before the cashier acts).
            QImage shell;
            QTRY_VERIFY_WITH_TIMEOUT(railCloseLabel(shell = m_till.x().grab(window)), kStepMs);
            QVERIFY(shell.save(screenshotPath(QStringLiteral("windows_home_shell.png"))));
            missingGlyphs = missingGlyphBoxes(shell);

            const QDateTime closing = QDateTime::currentDateTime();
            closeByTheWindow(dravix, window);
            expectCleanEnd(dravix, closing);
            if (QTest::currentTestFailed())
                return;
            // The session of this run is in it: the shop entered and the account remembered.
            QFile snapshot(snapshotPath());
            QVERIFY(snapshot.open(QIODevice::ReadOnly));
            const QByteArray saved = snapshot.readAll();
            QVERIFY(saved.contains("A01"));
            QVERIFY(saved.contains(kPhone.toLatin1()));
        }

        server.clearRequests();
        WineProcess dravix(m_till.wine64(), program(), {}, programEnvironment(server));
        QTRY_VERIFY2_WITH_TIMEOUT(sessionInUse(server, "acc-run"),
                                  qPrintable(describe(server.requests()) + u'\n' + QString::fromUtf8(dravix.tail())), kStepMs);
        QCOMPARE(server.count("POST", QStringLiteral("/auth/login")), 0);
        const QList<RecordedRequest> refreshes = server.requestsTo(QStringLiteral("/auth/refresh"));
        QCOMPARE(refreshes.size(), 1);
        QCOMPARE(QString::fromStdString(refreshes.first().json().value("refresh_token", "")), QStringLiteral("ref-shop"));
        const quint32 window = mainWindowOf(dravix);
        if (!window)
            return;
        const QDateTime closing = QDateTime::currentDateTime();
        closeByTheRail(dravix, window);
        expectCleanEnd(dravix, closing);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(missingGlyphs.isEmpty(),
                 qPrintable(QStringLiteral("missing glyphs on the home shell (windows_home_shell.png) at ")
                            + missingGlyphs.join(QStringLiteral("; "))));
    }

    void secondStartBringsTheFirstToTheFront()
    {
        if (!m_till.ready())
            QSKIP(kWineUnset);
        FakeServer server;
        QVERIFY(server.listen());
        WineProcess first(m_till.wine64(), program(), {}, programEnvironment(server));
        if (!loginFields(first))
            return;
        const quint32 firstWindow = mainWindowOf(first);
        // Another program in front of it with the keyboard, as the cashier left the desk: wine
        // takes its window out of the foreground.
        const quint32 other = m_till.x().showWindowInFront(QRect(100, 100, 400, 300));
        QVERIFY(other);
        QTRY_COMPARE(m_till.x().focusWindow(), other);
        QCOMPARE(m_till.x().topWindow(), other);

        // The host writes its "[GPU]" lines with OutputDebugString, which wine's debugstr channel
        // passes on to standard error: a second start that shows none ended before choosing how
        // to render, at the single-instance check.
        WineProcess second(m_till.wine64(), program(), {QStringLiteral("--some-argument")},
                           programEnvironment(server, QStringLiteral("-all,+debugstr")));
        QVERIFY2(second.process().waitForFinished(kStepMs), second.tail().constData());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(!second.err().contains(QStringLiteral("[GPU]")), second.tail().constData());
        // Wine raises the window it activates, and asks for the X focus with the time of the
        // window thread's last message, which the X server may find older than the test's own
        // focus change and drop: the stacking order is what shows the activation.
        QTRY_COMPARE_WITH_TIMEOUT(m_till.x().topWindow(), firstWindow, kStepMs);
        QVERIFY(first.running());
        m_till.x().destroyWindow(other);

        // The GPU test of the rendering settings restarts the program beside the running one: it
        // gets past the single-instance check to the choice of the rendering mode, and on to its
        // own window.
        WineProcess gpuTest(m_till.wine64(), program(), {QStringLiteral("--gpu-test")},
                            programEnvironment(server, QStringLiteral("-all,+debugstr")));
        QTRY_VERIFY2_WITH_TIMEOUT(gpuTest.err().contains(QStringLiteral("[GPU]")) || !gpuTest.running(),
                                  gpuTest.tail().constData(), kStepMs);
        QTRY_VERIFY2_WITH_TIMEOUT(!m_till.x().windowsOf(gpuTest.pid()).isEmpty() || !gpuTest.running(), gpuTest.tail().constData(),
                                  kStepMs);
        QVERIFY2(gpuTest.running(), gpuTest.tail().constData());
        QVERIFY(first.running());
    }

private:
    QString program() const { return m_till.install() + QStringLiteral("/dravix.exe"); }
    QString dataFolder() const { return m_till.prefix().localAppData() + QLatin1Char('/') + QLatin1String(kDataFolderName); }
    QString snapshotPath() const
    {
        return m_till.prefix().appData() + QStringLiteral("/com.quellark/dravix/") + QLatin1String(kDatabaseFileName)
               + QStringLiteral(".bak");
    }

    bool startupLogHas(const char *line) const
    {
        QFile log(dataFolder() + QStringLiteral("/logs/startup.log"));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(line);
    }

    QProcessEnvironment programEnvironment(const FakeServer &server, const QString &wineDebug = QStringLiteral("-all")) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test's own Qt settings (the offscreen platform) are not the Windows program's.
        for (const QString &name : env.keys())
            if (name.startsWith(QStringLiteral("QT_")))
                env.remove(name);
        env.insert(QStringLiteral("DISPLAY"), m_till.displayName());
        env.insert(QStringLiteral("WINEDEBUG"), wineDebug);
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        env.insert(QStringLiteral("DRAVIX_API_URL"), server.httpBase());
        // Wine's Documents is the Unix home; the settings box goes to this case's folder instead.
        env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), m_till.prefix().windowsPath(m_documents->path()));
        return env;
    }

    // The program's window, once it is mapped; 0 has failed the running test.
    quint32 mainWindowOf(WineProcess &dravix)
    {
        QList<quint32> windows;
        [&] {
            QTRY_VERIFY2_WITH_TIMEOUT(!(windows = m_till.x().windowsOf(dravix.pid())).isEmpty() || !dravix.running(),
                                      dravix.tail().constData(), kStepMs);
            // An exit code of 0 here is a start that found another instance of the prefix running.
            QVERIFY2(!windows.isEmpty(), qPrintable(QStringLiteral("dravix.exe ended with exit code %1 before "
                                                                   "showing a window\n%2")
                                                        .arg(dravix.process().exitCode())
                                                        .arg(QString::fromUtf8(dravix.tail()))));
        }();
        return windows.isEmpty() ? 0 : windows.last();
    }

    // The login page's two text fields (phone, then password), found by their fill once the page
    // is drawn; nothing has failed the running test.
    std::optional<QList<QRect>> loginFields(WineProcess &dravix, QImage *picture = nullptr)
    {
        const quint32 window = mainWindowOf(dravix);
        if (!window)
            return std::nullopt;
        const QRgb fill = QColor(pal::greyL971_1).rgb();
        QList<QRect> fields;
        QImage page;
        const auto shown = [&] {
            page = m_till.x().grab(window);
            fields.clear();
            for (const QRect &band : colourBands(page, fill, 120))
                if (band.height() >= 16)
                    fields << band;
            return fields.size() == 2;
        };
        [&] { QTRY_VERIFY2_WITH_TIMEOUT(shown() || !dravix.running(), dravix.tail().constData(), kStepMs); }();
        if (!shown()) {
            // What it showed instead, for whoever reads the failure.
            page.save(screenshotPath(QStringLiteral("windows_login_page_not_found.png")));
            const QString problem =
                QStringLiteral("%1 text fields on the page, not 2\n%2").arg(fields.size()).arg(QString::fromUtf8(dravix.tail()));
            [&] { QFAIL(qPrintable(problem)); }();
            return std::nullopt;
        }
        if (picture)
            *picture = page;
        return fields;
    }

    bool typeInto(quint32 window, const QRect &field, const QString &text)
    {
        const QPoint at = field.center();
        return xdotool(m_till.displayName(), {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                                           QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                                           QStringLiteral("1")})
               && xdotool(m_till.displayName(), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
    }

    // As a window manager's close button: one request, another should one get lost.
    void closeByTheWindow(WineProcess &dravix, quint32 window)
    {
        int sent = 0;
        QElapsedTimer since;
        since.start();
        while (dravix.running() && since.elapsed() < kStepMs) {
            if (m_till.x().requestClose(window))
                ++sent;
            (void)QTest::qWaitFor([&] { return !dravix.running(); }, 5000); // or asks again
        }
        if (sent > 1)
            qWarning("the window took %d close requests", sent);
    }

    // A click where the rail shows "✕ 关闭"; until the home shell answers, again.
    void closeByTheRail(WineProcess &dravix, quint32 window)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!dravix.running() || [&] {
            const std::optional<QPoint> label = railCloseLabel(m_till.x().grab(window));
            if (label)
                xdotool(m_till.displayName(), {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                                            QString::number(label->x()), QString::number(label->y()), QStringLiteral("click"),
                                            QStringLiteral("1")});
            return dravix.process().waitForFinished(2000);
        }(), kStepMs);
    }

    // Exit code 0, the snapshot written by the close (after `closing`) and no crash. Fails the running
    // test; callers check QTest::currentTestFailed() after it.
    void expectCleanEnd(WineProcess &dravix, const QDateTime &closing)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(!dravix.running(), dravix.tail().constData(), kStepMs);
        QCOMPARE(dravix.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(dravix.process().exitCode() == 0, dravix.tail().constData());
        const QFileInfo snapshot(snapshotPath());
        QVERIFY2(snapshot.exists(), qPrintable(snapshotPath()));
        QVERIFY2(snapshot.lastModified() >= closing, qPrintable(snapshot.lastModified().toString(Qt::ISODateWithMs)));
        // The crash log beside the program has no entry of this run.
        const QFileInfo crashLog(m_till.install() + QStringLiteral("/crash.log"));
        QVERIFY2(!crashLog.exists() || crashLog.lastModified() < dravix.startedAt(), dravix.tail().constData());
    }

    WindowsTill m_till;
    std::unique_ptr<QTemporaryDir> m_documents;
};

QTEST_MAIN(TestWindowsProgram)
#include "test_windows_program.moc"
