#pragma once
// The Windows programs of an install folder, run under wine and driven from a test the way a
// cashier drives them: on an X server of the test's own, seen through their X windows (wine
// names each with the program's process id), clicked and typed at with xdotool, and closed as a
// window manager closes a window.
//
// Wine hands a program the profile folders of its prefix (LOCALAPPDATA, APPDATA, TEMP, the
// user's Documents) whatever the Unix environment says, so a run is isolated by clearing the
// program's own folders in the prefix (WinePrefix) and not by pointing those variables elsewhere.
// Other variables reach the program as they are, but for the fonts (counterFontEnvironment).

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The fonts a shop's Windows PC offers a program beside wine's own: wine hands its programs
// whatever fontconfig lists, and a Linux host's set (Symbola, Unifont, DejaVu Sans Mono) would
// draw the characters that the install folder's fonts must. Every wine run here sees, through a
// private fontconfig configuration, only a colour emoji font in the place of Segoe UI Emoji (Noto
// Color Emoji, when the host has it) and a text face in the place of Tahoma (DejaVu Sans). The
// configuration lasts as long as the test. Wine registers the fonts it finds when it makes a
// prefix, by their paths, and loads them in every later program: the prefix must be made with a
// set like this one too (scripts/test-windows makes it so).
QString counterFontConfig();
// The environment with FONTCONFIG_FILE naming that configuration; unchanged when it could not
// be written.
QProcessEnvironment counterFontEnvironment(QProcessEnvironment env);

// An Xvfb of its own; its display number comes back through -displayfd.
class PrivateDisplay {
public:
    explicit PrivateDisplay(QSize size = QSize(1280, 900));
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    // ":N"; empty when the server did not start.
    const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// The prefix of WINEPREFIX (~/.wine without it) as its programs see it.
class WinePrefix {
public:
    // Asks wine for the profile folders (one cmd.exe run); none when it does not answer or
    // names a drive the prefix does not map.
    static std::optional<WinePrefix> open(const QString &wine64, const QProcessEnvironment &env);

    // The Unix folders behind a program's %LOCALAPPDATA% and %APPDATA%.
    const QString &localAppData() const { return m_localAppData; }
    const QString &appData() const { return m_appData; }

    // The Unix path of a Windows one ("C:\users\..."), through the prefix's drive links; empty
    // for a drive it does not map.
    QString unixPath(const QString &windowsPath) const;
    // The Windows path of a Unix one, on the drive that maps "/" (Z: in a new prefix); empty
    // when none does.
    QString windowsPath(const QString &unixPath) const;

    // A value of wine's X11 driver for one program (HKCU\Software\Wine\AppDefaults\<exe>\X11
    // Driver), written with wine's reg.exe.
    bool setX11DriverValue(const QString &exe, const QString &name, const QString &value) const;
    // Makes the prefix's programs trust a certificate (DER) as a root: an entry of the current
    // user's "Root" store in wine's registry, which the chain checks of Schannel (the TLS of Qt's
    // Windows build) consult. remove takes it out again.
    bool trustRootCertificate(const QByteArray &der) const;
    bool removeRootCertificate(const QByteArray &der) const;

private:
    QString m_wine64;
    QProcessEnvironment m_env;
    QString m_root;
    QString m_localAppData;
    QString m_appData;
};

// One Windows program under wine64, its output collected as it arrives (the test's event loop
// must run, as QTRY_* loops do). A program started by its path runs in wine64's own process, so
// process().processId() is the id on its X windows, and its exit code is wine64's.
class WineProcess {
public:
    WineProcess(const QString &wine64, const QString &program, const QStringList &arguments,
                const QProcessEnvironment &env);
    // A program still running is killed: wine's server cleans up after it.
    ~WineProcess();
    WineProcess(const WineProcess &) = delete;
    WineProcess &operator=(const WineProcess &) = delete;

    QProcess &process() { return m_process; }
    qint64 pid() const { return m_pid; }
    const QDateTime &startedAt() const { return m_started; }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString out() const { return QString::fromUtf8(m_out); }
    QString err() const { return QString::fromUtf8(m_err); }
    // The end of both outputs, for a failure message.
    QByteArray tail(int bytes = 3000) const;

private:
    QProcess m_process;
    qint64 m_pid = 0;
    QDateTime m_started;
    QByteArray m_out;
    QByteArray m_err;
};

// The X side of the windows on one display, over a connection of its own.
class XWindows {
public:
    explicit XWindows(const QString &display);
    ~XWindows();
    XWindows(const XWindows &) = delete;
    XWindows &operator=(const XWindows &) = delete;

    bool isValid() const;
    // The mapped top-level windows of a process (by _NET_WM_PID), bottom to top.
    QList<quint32> windowsOf(qint64 pid) const;
    // The mapped top-level window above all others (wine's 1 x 1 helpers aside); 0 when there is
    // none.
    quint32 topWindow() const;
    // The top-level window that holds the keyboard focus; 0 when none does.
    quint32 focusWindow() const;
    QSize sizeOf(quint32 window) const;
    // The mapped top-level windows of every process (by _NET_WM_PID), bottom to top, as
    // (window, process id): also those of programs that another program started.
    QList<QPair<quint32, qint64>> programWindows() const;
    // The window's title (_NET_WM_NAME, else WM_NAME).
    QString title(quint32 window) const;
    // What the window shows, in its own coordinates (parts off the screen black); null when it
    // cannot be read.
    QImage grab(quint32 window) const;
    // A window manager's close: WM_DELETE_WINDOW in a WM_PROTOCOLS message.
    bool requestClose(quint32 window) const;
    // A window of the test's own put in front of all others with the keyboard focus, as another
    // program's would be; it lasts until destroyed or this connection ends. 0 when it cannot.
    quint32 showWindowInFront(const QRect &geometry);
    void destroyWindow(quint32 window);

private:
    quint32 topLevelOf(quint32 window) const;
    struct Connection;
    Connection *m_c;
};

// Runs xdotool on the display (input through XTEST, as a user's); true when it succeeded.
bool xdotool(const QString &display, const QStringList &arguments);

// The glyph check of a picture of another process's window, whose widgets a test cannot walk:
// each place where a character was drawn as a missing-glyph box, as "x,y wxh". A box is a closed
// rectangular outline of a glyph's size that is empty inside or crossed by both diagonals (the
// "no glyph" box of Noto Sans CJK); the outlines that characters and controls draw are wider,
// or carry strokes of their own inside.
QStringList missingGlyphBoxes(const QImage &picture);

// The bands of a picture filled with one colour across at least `minWidth` pixels (the fill of
// a text field, a button), top to bottom.
QList<QRect> colourBands(const QImage &picture, QRgb colour, int minWidth);
