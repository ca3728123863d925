#pragma once
// dravix.exe of the Windows install folder under wine, driven as a cashier drives it: the lane's
// program and prefix, the program's folders in the prefix, its environment, and the screens a
// case walks through (the login page, the rail, the personal page's rows), found by their colours
// in pictures of the window.
//
// DRAVIX_WINDOWS_INSTALL (the install folder) and DRAVIX_WINE64 (the wine64 program) turn the
// wine cases on; WINEPREFIX must name a throw-away prefix, since each case clears the program's
// folders in it. Without a DISPLAY the fixture draws on an X server of its own.
#include "testkit/wine_program.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// Wine's first start in a prefix takes several seconds, many more on a loaded machine.
inline constexpr int kWineStepMs = 60000;
inline constexpr const char *kWineUnset =
    "DRAVIX_WINDOWS_INSTALL and DRAVIX_WINE64 are unset (scripts/test-windows sets them)";

// Whether the program that owns a window is still there, and what it said, for the waits.
struct Alive {
    std::function<bool()> running;
    std::function<QByteArray()> tail;
};
Alive aliveOf(WineProcess &dravix);

class WindowsTill {
public:
    WindowsTill();
    ~WindowsTill();

    // From initTestCase: false when the lane's variables are unset (the wine cases skip); a
    // program or prefix that is not usable fails the running test.
    bool setUp();
    bool ready() const { return m_prefix.has_value(); }
    // From init(): the program's own folders in the prefix go; the prefix's profile stays.
    void clearProgramFolders();

    const QString &install() const { return m_install; }
    const QString &wine64() const { return m_wine64; }
    const QString &displayName() const { return m_displayName; }
    const WinePrefix &prefix() const { return *m_prefix; }
    XWindows &x() { return *m_x; }

    // The program's Documents folder (its settings box) as a Unix path.
    QString documentsFolder() const;
    // %LOCALAPPDATA%\com.quellark.dravix as a Unix path.
    QString dataFolder() const;
    QByteArray startupLog() const;
    QByteArray updaterLog() const;

    // The program's environment: the lane's, without the test's own Qt settings, with the
    // settings box in this case's folder. serverBase, when given, is the API address
    // (DRAVIX_API_URL); without it the install folder's .env decides.
    QProcessEnvironment environment(const QString &serverBase = {}, const QString &wineDebug = QStringLiteral("-all")) const;

    // The program's window once it is mapped; 0 has failed the running test.
    quint32 mainWindowOf(WineProcess &dravix);
    // The login page's two text fields (phone, then password) once it is drawn; none has failed
    // the running test.
    std::optional<QList<QRect>> loginFields(WineProcess &dravix, QImage *picture = nullptr);
    std::optional<QList<QRect>> loginFields(quint32 window, const Alive &alive, QImage *picture = nullptr);
    bool typeInto(quint32 window, const QRect &field, const QString &text);
    bool click(quint32 window, QPoint at);
    // Phone and password typed, "记住我一周" ticked, sent; true once the home shell shows its rail.
    bool logIn(quint32 window, const Alive &alive, const QString &phone, const QString &password);
    // A window of a program that another program started: alive while it is mapped.
    Alive aliveWhileMapped(quint32 window);

    // The rail's tiles, top to bottom, and its "✕ 关闭" label (none while the home shell is not
    // drawn).
    struct Rail {
        QList<QRect> tiles;
        QPoint close;
    };
    std::optional<Rail> rail(quint32 window);
    // The rail's "我的" (the last tile above "关闭") clicked until the personal page shows its
    // tools card at the bottom (scrolled there); false has failed the running test.
    bool openPersonalPage(quint32 window, const Alive &alive);
    // The rows of the personal page's last card ("系统工具"), as drawn once scrolled to the end:
    // 检查更新, 重新安装, 启动客显屏, the GPU tile, 退出登录.
    struct ToolRows {
        QRect checkUpdate;
        QRect gpu;
        QRect logout;
    };
    std::optional<ToolRows> toolRows(quint32 window);
    // The centre of a button filled with `fill`, inside `area` when given.
    std::optional<QPoint> filledButton(quint32 window, QRgb fill, const QRect &area = {});
    // The same on a dialog: only while the home shell behind it is dimmed (its rail not drawn in
    // its own colours), so that a button of the page itself does not count.
    std::optional<QPoint> dialogButton(quint32 window, QRgb fill);

    // Waits for `condition`; on a time-out the window's picture goes to the screenshots as
    // `shot`, for whoever reads the failure.
    bool waitFor(const std::function<bool()> &condition, quint32 window, const QString &shot, int ms = kWineStepMs);

    // Every program window on the display that no process of `known` owns.
    QList<QPair<quint32, qint64>> windowsBesides(const QList<qint64> &known) const;

private:
    QString m_install;
    QString m_wine64;
    QString m_displayName;
    std::unique_ptr<PrivateDisplay> m_ownDisplay;
    std::optional<WinePrefix> m_prefix;
    std::unique_ptr<XWindows> m_x;
    std::unique_ptr<QTemporaryDir> m_documents;
};

// The stages of a picture, for a failure message: saved under the screenshots folder.
void saveWindowsShot(const QImage &picture, const QString &name);
