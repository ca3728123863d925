/*
 * Drives a Windows program under wine on an X display: its screens are found by scanning window
 * grabs for palette colours, and it is worked with xdotool clicks and keys. setUp has to succeed
 * first, since it settles the display name and opens the wine prefix and the XWindows object that
 * the window methods use. clearProgramFolders then gives a case empty program folders and a new
 * documents directory, which environment hands to the program. Lookups such as rail and toolRows
 * judge a single grab and return nullopt when it does not match; logIn and openPersonalPage poll
 * them until they match, the program ends or time runs out.
 */
#include "windows_till.h"

#include "testkit/screenshots.h"

#include "core/folders.h"
#include "ui/palette.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

WindowsTill::WindowsTill() = default;
WindowsTill::~WindowsTill()
{
    // The XWindows object was made for a display that m_ownDisplay may be serving, so it goes
    // first.
    m_x.reset();
    m_ownDisplay.reset();
}

bool WindowsTill::setUp()
{
    m_install = qEnvironmentVariable("DRAVIX_WINDOWS_INSTALL");
    m_wine64 = qEnvironmentVariable("DRAVIX_WINE64");
    // Returns without a test failure, so the caller can skip; m_prefix is still empty and ready()
    // answers false.
    if (m_install.isEmpty() || m_wine64.isEmpty())
        return false;
    bool ok = false;
    // The QtTest check macros leave the enclosing function with a plain return, which a bool
    // method cannot compile. Inside this lambda a failed check ends only the lambda, and ok stays
    // false because it is set after the last check. The same wrapping recurs below.
    [&] {
        QVERIFY2(QFileInfo(m_install + QStringLiteral("/dravix.exe")).isFile(), qPrintable(m_install));
        QVERIFY2(QFileInfo(m_wine64).isExecutable(), qPrintable(m_wine64));
        QVERIFY2(!qEnvironmentVariableIsEmpty("WINEPREFIX"),
                 "WINEPREFIX must name a throw-away prefix: the cases clear dravix's folders in it");
        // Wine's desktop sizes the screen for every program of the prefix by the display its
        // services started on: the lane's, or else one of the fixture's own.
        m_displayName = qEnvironmentVariable("DISPLAY");
        if (m_displayName.isEmpty()) {
            m_ownDisplay = std::make_unique<PrivateDisplay>();
            QVERIFY2(!m_ownDisplay->name().isEmpty(), "Xvfb did not start");
            m_displayName = m_ownDisplay->name();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A private display is not in the system environment, so wine has to be given its name
        // here.
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        m_prefix = WinePrefix::open(m_wine64, env);
        QVERIFY2(m_prefix, "wine did not name the prefix's profile folders");
        // Wine places and focuses dravix.exe's windows itself, there being no window manager.
        QVERIFY(m_prefix->setX11DriverValue(QStringLiteral("dravix.exe"), QStringLiteral("Managed"), QStringLiteral("N")));
        m_x = std::make_unique<XWindows>(m_displayName);
        QVERIFY(m_x->isValid());
        ok = true;
    }();
    // A check after WinePrefix::open may have failed with the prefix already held; dropping it
    // keeps ready() in step with the returned value.
    if (!ok)
        m_prefix.reset();
    return ok;
}

// Needs a successful setUp, because m_prefix is dereferenced. Replacing m_documents deletes the
// previous case's directory with its contents, so a path taken earlier from documentsFolder() is
// stale after this call.
void WindowsTill::clearProgramFolders()
{
    QDir(dataFolder()).removeRecursively();
    QDir(m_prefix->appData() + QStringLiteral("/com.quellark")).removeRecursively();
    m_documents = std::make_unique<QTemporaryDir>();
}

QString WindowsTill::dataFolder() const
{
    return m_prefix->localAppData() + QLatin1Char('/') + QLatin1String(kDataFolderName);
}

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that is missing or cannot be opened reads the same as an empty one, so a log can be
    // polled before the program has written it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

QByteArray WindowsTill::startupLog() const
{
    return fileBytes(dataFolder() + QStringLiteral("/logs/startup.log"));
}

QByteArray WindowsTill::updaterLog() const
{
    return fileBytes(dataFolder() + QStringLiteral("/logs/updater.log"));
}

QString WindowsTill::documentsFolder() const
{
    // Empty until clearProgramFolders has run once.
    return m_documents ? m_documents->path() : QString();
}

QProcessEnvironment WindowsTill::environment(const QString &serverBase, const QString &wineDebug) const
{
    // keys() returns a list of its own, so removing entries in the loop below does not disturb the
    // iteration.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test's own Qt settings (the offscreen platform) are not the Windows program's.
    for (const QString &name : env.keys())
        if (name.startsWith(QStringLiteral("QT_")))
            env.remove(name);
    // Dropped even when serverBase is empty, so that an address set for the test run does not
    // reach the program by inheritance.
    env.remove(QStringLiteral("DRAVIX_API_URL"));
    env.insert(QStringLiteral("DISPLAY"), m_displayName);
    env.insert(QStringLiteral("WINEDEBUG"), wineDebug);
    // Nothing after the equals sign disables both libraries, which keeps wine from offering to
    // install Mono and Gecko in a new prefix.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    if (!serverBase.isEmpty())
        env.insert(QStringLiteral("DRAVIX_API_URL"), serverBase);
    // Wine's Documents is the Unix home; the settings box goes to this case's folder instead.
    if (m_documents)
        env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), m_prefix->windowsPath(m_documents->path()));
    return env;
}

quint32 WindowsTill::mainWindowOf(WineProcess &dravix)
{
    QList<quint32> windows;
    [&] {
        // The wait also ends when the program exits, so a crash at startup does not use up the
        // whole time-out. The check after it tells the two endings apart.
        QTRY_VERIFY2_WITH_TIMEOUT(!(windows = m_x->windowsOf(dravix.pid())).isEmpty() || !dravix.running(),
                                  dravix.tail().constData(), kWineStepMs);
        QVERIFY2(!windows.isEmpty(), qPrintable(QStringLiteral("dravix.exe ended with exit code %1 before showing a window\n%2")
                                                    .arg(dravix.process().exitCode())
                                                    .arg(QString::fromUtf8(dravix.tail()))));
    }();
    return windows.isEmpty() ? 0 : windows.last();
}

Alive aliveOf(WineProcess &dravix)
{
    // Both functions hold a reference to dravix, so the returned Alive must not outlive it.
    return {[&dravix] { return dravix.running(); }, [&dravix] { return dravix.tail(); }};
}

Alive WindowsTill::aliveWhileMapped(quint32 window)
{
    // By its process too: the X server gives a later program's window the same id again.
    qint64 pid = 0;
    for (const QPair<quint32, qint64> &w : m_x->programWindows())
        if (w.first == window)
            pid = w.second;
    // The pid is the one seen at the time of the call. If window 42 belonged to pid 100 and a
    // later program with pid 200 gets id 42, the list holds (42, 200) and the answer is false. The
    // function captures this, so the fixture has to outlive the result.
    return {[this, window, pid] {
                for (const QPair<quint32, qint64> &w : m_x->programWindows())
                    if (w.first == window && w.second == pid)
                        return true;
                return false;
            },
            [] { return QByteArray("(started by another program: no output)"); }};
}

std::optional<QList<QRect>> WindowsTill::loginFields(WineProcess &dravix, QImage *picture)
{
    const quint32 window = mainWindowOf(dravix);
    if (!window)
        return std::nullopt;
    return loginFields(window, aliveOf(dravix), picture);
}

std::optional<QList<QRect>> WindowsTill::loginFields(quint32 window, const Alive &alive, QImage *picture)
{
    const QRgb fill = QColor(pal::greyL971_1).rgb();
    QList<QRect> fields;
    QImage page;
    // Each call replaces page and fields together, so the rectangles returned at the end belong to
    // the picture handed out with them. Bands lower than 16 pixels are not counted as fields.
    const auto shown = [&] {
        page = m_x->grab(window);
        fields.clear();
        for (const QRect &band : colourBands(page, fill, 120))
            if (band.height() >= 16)
                fields << band;
        return fields.size() == 2;
    };
    [&] { QTRY_VERIFY2_WITH_TIMEOUT(shown() || !alive.running(), alive.tail().constData(), kWineStepMs); }();
    // The wait passes quietly when the program ends, so the page is looked at once more, and QFAIL
    // below is what fails the test in that case.
    if (!shown()) {
        saveWindowsShot(page, QStringLiteral("windows_login_page_not_found.png"));
        const QString problem =
            QStringLiteral("%1 text fields on the page, not 2\n%2").arg(fields.size()).arg(QString::fromUtf8(alive.tail()));
        [&] { QFAIL(qPrintable(problem)); }();
        return std::nullopt;
    }
    if (picture)
        *picture = page;
    return fields;
}

bool WindowsTill::click(quint32 window, QPoint at)
{
    // With --window the coordinates count from the window's top left corner, the same origin as
    // the rectangles found in its grabs.
    return xdotool(m_displayName, {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                                   QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

bool WindowsTill::typeInto(quint32 window, const QRect &field, const QString &text)
{
    // The click gives the field the focus. If it fails nothing is typed, so the text cannot land
    // in whatever had the focus before.
    return click(window, field.center())
           && xdotool(m_displayName, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
}

bool WindowsTill::logIn(quint32 window, const Alive &alive, const QString &phone, const QString &password)
{
    const std::optional<QList<QRect>> fields = loginFields(window, alive);
    if (!fields)
        return false;
    if (!typeInto(window, fields->at(0), phone) || !typeInto(window, fields->at(1), password))
        return false;
    // From the password to the check box beside "记住我一周", and back to send.
    if (!xdotool(m_displayName, {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Tab"),
                                 QStringLiteral("space"), QStringLiteral("shift+Tab"), QStringLiteral("Return")}))
        return false;
    bool shell = false;
    // If the program ends first the wait passes and shell stays false, so the return value is what
    // tells the caller.
    [&] {
        QTRY_VERIFY2_WITH_TIMEOUT((shell = rail(window).has_value()) || !alive.running(), alive.tail().constData(), kWineStepMs);
    }();
    return shell;
}

std::optional<WindowsTill::Rail> WindowsTill::rail(quint32 window)
{
    const QImage image = m_x->grab(window);
    if (image.isNull())
        return std::nullopt;
    // "✕ 关闭" in the label's colour, which nothing else of the home shell paints, at the lower left.
    const QRgb label = QColor(pal::redL46).rgb();
    QRect close;
    // Only the bottom quarter and left third are searched. united() with a null rectangle returns
    // the other one, so the first matching pixel starts the box and later ones stretch it.
    for (int y = image.height() * 3 / 4; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 3; ++x)
            if (image.pixel(x, y) == label)
                close = close.united(QRect(x, y, 1, 1));
    if (close.isNull())
        return std::nullopt;
    // The tiles that are not selected are filled with their plain colour; their column is the
    // close label's.
    Rail rail;
    rail.close = close.center();
    // The strip repeats the label's left margin on its right and adds 40 pixels. A label from x 30
    // to 69 gives 69 + 30 + 40 = 139 pixels, cut to the image's width. It stops above the label,
    // so the label is not scanned.
    const QImage column = image.copy(0, 0, std::min(image.width(), close.right() + close.left() + 40), close.top());
    for (const QRect &band : colourBands(column, QColor(pal::greyL959).rgb(), 12))
        if (band.height() >= 24)
            rail.tiles << band;
    // A Rail that is returned has at least one tile, which openPersonalPage relies on when it
    // takes the last.
    if (rail.tiles.isEmpty())
        return std::nullopt;
    return rail;
}

bool WindowsTill::openPersonalPage(quint32 window, const Alive &alive)
{
    std::optional<Rail> shell = rail(window);
    if (!shell) {
        [] { QFAIL("the home shell's rail is not drawn"); }();
        return false;
    }
    // Taken once, before the first click: a selected tile loses the plain fill and drops out of
    // tiles, so a later last() could be a different tile.
    const QPoint me = shell->tiles.last().center();
    bool found = false;
    const auto attempt = [&] {
        click(window, me);
        // The page is taller than the window: its last card shows once scrolled to the end.
        const QSize size = m_x->sizeOf(window);
        // Puts the pointer over the page, clear of the rail, and turns the wheel down 25 notches
        // (button 5). In a window of 1200 by 900 it goes to (800, 450).
        xdotool(m_displayName, {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                                QString::number(size.width() * 2 / 3), QString::number(size.height() / 2),
                                QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("25"),
                                QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("5")});
        return (found = QTest::qWaitFor([&] { return toolRows(window).has_value(); }, 3000));
    };
    // Each attempt clicks, scrolls and then gives the page three seconds to be drawn. Whether the
    // program runs is asked first, so no click is sent once it has ended.
    [&] { QTRY_VERIFY2_WITH_TIMEOUT(!alive.running() || attempt(), alive.tail().constData(), kWineStepMs); }();
    if (!found)
        saveWindowsShot(m_x->grab(window), QStringLiteral("windows_personal_page_not_found.png"));
    return found;
}

std::optional<WindowsTill::ToolRows> WindowsTill::toolRows(quint32 window)
{
    const QImage image = m_x->grab(window);
    if (image.isNull())
        return std::nullopt;
    // "退出登录" is the one title in the red of a warning; the card's dividers are one pixel of
    // their own grey across the card.
    const QRgb red = QColor(pal::twRed600).rgb();
    QRect logoutText;
    // The left fifth is skipped, which leaves the rail's side of the window out of the search.
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 5; x < image.width(); ++x)
            if (image.pixel(x, y) == red)
                logoutText = logoutText.united(QRect(x, y, 1, 1));
    if (logoutText.isNull())
        return std::nullopt;
    QList<QRect> dividers;
    for (const QRect &band : colourBands(image, QColor(pal::blueGreyL95).rgb(), 300))
        if (band.height() <= 2 && band.bottom() < logoutText.top() && band.left() <= logoutText.left())
            dividers << band;
    // Four above the logout row: after 检查更新, 重新安装, 启动客显屏 and the GPU tile.
    if (dividers.size() < 4)
        return std::nullopt;
    // The last four are the ones nearest the logout row; dividers of cards further up fall away.
    dividers = dividers.mid(dividers.size() - 4);
    const QRect &afterUpdate = dividers.at(0);
    // With one-pixel dividers at y 500, 560, 620 and 700 the row height is 560 - 500 = 60. The
    // update row, whose upper edge is not looked for, is then taken as 440 to 499, and the logout
    // row starts at 701. The GPU tile is measured between its own dividers, 621 to 699, since its
    // height may differ.
    const int rowHeight = dividers.at(1).top() - afterUpdate.bottom();
    if (rowHeight < 20)
        return std::nullopt;
    ToolRows rows;
    rows.checkUpdate = QRect(afterUpdate.left(), afterUpdate.top() - rowHeight, afterUpdate.width(), rowHeight);
    rows.gpu = QRect(afterUpdate.left(), dividers.at(2).bottom() + 1, afterUpdate.width(),
                     dividers.at(3).top() - dividers.at(2).bottom() - 1);
    rows.logout = QRect(afterUpdate.left(), dividers.at(3).bottom() + 1, afterUpdate.width(), rowHeight);
    return rows;
}

std::optional<QPoint> WindowsTill::filledButton(quint32 window, QRgb fill, const QRect &area)
{
    QImage image = m_x->grab(window);
    if (image.isNull())
        return std::nullopt;
    // Bands found in the cropped image count from the crop's corner, so the corner is added back.
    // With an area at (200, 300), a band centred on (50, 20) gives (250, 320) in the window.
    const QPoint origin = area.isNull() ? QPoint() : area.topLeft();
    if (!area.isNull())
        image = image.copy(area);
    // The label breaks the fill's rows; the padding on either side of it still gives runs.
    for (const QRect &band : colourBands(image, fill, 8))
        if (band.height() >= 10 && band.width() >= 40)
            return band.center() + origin;
    return std::nullopt;
}

std::optional<QPoint> WindowsTill::dialogButton(quint32 window, QRgb fill)
{
    if (rail(window))
        return std::nullopt;
    return filledButton(window, fill);
}

bool WindowsTill::waitFor(const std::function<bool()> &condition, quint32 window, const QString &shot, int ms)
{
    if (QTest::qWaitFor(condition, ms))
        return true;
    // A window of 0 means there is nothing to picture. The time-out itself does not fail the test;
    // the caller has to check the result.
    if (window)
        saveWindowsShot(m_x->grab(window), shot);
    return false;
}

QList<QPair<quint32, qint64>> WindowsTill::windowsBesides(const QList<qint64> &known) const
{
    QList<QPair<quint32, qint64>> out;
    if (!m_x) // the lane's variables are unset: no display was opened
        return out;
    // Filtering goes by process id, so a further window opened by a known process is left out as
    // well.
    for (const QPair<quint32, qint64> &w : m_x->programWindows())
        if (!known.contains(w.second))
            out << w;
    return out;
}

void saveWindowsShot(const QImage &picture, const QString &name)
{
    // A grab that failed leaves no file behind.
    if (!picture.isNull())
        picture.save(screenshotPath(name));
}
