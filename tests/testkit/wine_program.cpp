/*
 * Runs Windows programs under wine on a private X server and looks at them from outside, through X
 * requests and pixels. Each wine start here takes its environment through
 * counterFontEnvironment(), so the fonts do not depend on the host's configuration. WinePrefix
 * learns a prefix's folders and edits its registry by short wine runs, while WineProcess keeps one
 * program going and gathers its output. XWindows finds windows by the process id they carry, and
 * the picture functions at the end search images, such as those from grab(), for coloured areas
 * and missing-glyph boxes.
 */
#include "testkit/wine_program.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- the fonts

QString counterFontConfig()
{
    // The lambda runs once per process, on the first call, and the static folder lives until exit,
    // so the returned path stays usable. A failure is kept as well: later calls return the same
    // empty string without another try.
    static const QString config = [] {
        static QTemporaryDir folder;
        if (!folder.isValid())
            return QString();
        const QString fonts = folder.filePath(QStringLiteral("fonts"));
        if (!QDir().mkpath(fonts))
            return QString();
        // The colour emoji font, and a plain text face for wine's own captions and dialogs in the
        // place of Tahoma (else wine sizes them by the emoji font): DejaVu Sans, which the install
        // folder ships anyway.
        for (const QString &font : {QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"),
                                    QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")})
            if (QFileInfo::exists(font))
                QFile::link(font, fonts + QLatin1Char('/') + QFileInfo(font).fileName());
        // No include of the host's configuration: its rules and folders are the host's set.
        const QString text = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                            "<fontconfig>\n  <dir>%1</dir>\n  <cachedir>%2</cachedir>\n</fontconfig>\n")
                                 .arg(fonts, folder.filePath(QStringLiteral("cache")));
        const QString path = folder.filePath(QStringLiteral("fonts.conf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return QString();
        return path;
    }();
    return config;
}

QProcessEnvironment counterFontEnvironment(QProcessEnvironment env)
{
    const QString config = counterFontConfig();
    // Without a configuration the environment goes back unchanged, and fontconfig then uses its
    // ordinary lookup.
    if (!config.isEmpty())
        env.insert(QStringLiteral("FONTCONFIG_FILE"), config);
    return env;
}

// ---- the display

PrivateDisplay::PrivateDisplay(QSize size)
{
    // The server ends with the test, however the test ends.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With -displayfd the server picks a free display number itself and writes it to the given
    // descriptor, here its standard output. Tests running side by side therefore need not agree on
    // numbers.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000))
        return;
    QByteArray out;
    // The number may arrive in pieces, and only the newline shows that it is whole. The loop waits
    // at most 100 times 100 ms, about ten seconds; "99" and a newline then become the name ":99".
    // Without a full line no name is assigned.
    for (int i = 0; i < 100 && !out.contains('\n'); ++i) {
        m_server.waitForReadyRead(100);
        out += m_server.readAllStandardOutput();
    }
    if (out.contains('\n'))
        m_name = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
}

PrivateDisplay::~PrivateDisplay()
{
    // Asks the server to end and gives it five seconds; the destructor of QProcess kills one that
    // is still running after that.
    m_server.terminate();
    m_server.waitForFinished(5000);
}

// ---- the prefix

namespace {

QString prefixRoot(const QProcessEnvironment &env)
{
    // The same rule as wine's own: WINEPREFIX if it has a value, else .wine in the home folder.
    // HOME comes from the environment passed in, not from this process, so a test's private home
    // is respected.
    const QString prefix = env.value(QStringLiteral("WINEPREFIX"));
    return QDir::cleanPath(prefix.isEmpty() ? env.value(QStringLiteral("HOME")) + QStringLiteral("/.wine") : prefix);
}

// A short wine run with its output; none when it fails or does not end in time.
std::optional<QByteArray> runWine(const QString &wine64, const QProcessEnvironment &env, const QStringList &arguments)
{
    QProcess wine;
    wine.setProcessEnvironment(counterFontEnvironment(env));
    // Wine's services, started by the first program of a prefix, inherit its output and keep it
    // open; nothing here waits for the end of the output, only for the process.
    wine.setStandardInputFile(QProcess::nullDevice());
    wine.start(wine64, arguments);
    // waitForFinished() is false for a program that never started as well as for a time-out. In
    // the second case leaving the function destroys the QProcess, which kills the program. The
    // exit code means something only after a normal exit, hence the order of the tests.
    if (!wine.waitForFinished(120000) || wine.exitStatus() != QProcess::NormalExit || wine.exitCode() != 0)
        return std::nullopt;
    return wine.readAllStandardOutput();
}

} // namespace

// The first wine run also creates a prefix that does not exist yet, so the drive links are there
// by the time unixPath() needs them. Any step that fails gives nullopt rather than a half-filled
// object.
std::optional<WinePrefix> WinePrefix::open(const QString &wine64, const QProcessEnvironment &env)
{
    WinePrefix prefix;
    prefix.m_wine64 = wine64;
    prefix.m_env = env;
    prefix.m_root = prefixRoot(env);
    const std::optional<QByteArray> out = runWine(
        wine64, env, {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("echo"), QStringLiteral("%LOCALAPPDATA%;%APPDATA%")});
    if (!out)
        return std::nullopt;
    const QStringList folders = QString::fromLocal8Bit(*out).trimmed().split(u';');
    if (folders.size() != 2)
        return std::nullopt;
    // unixPath() reads m_root, which therefore has to be set before this point.
    prefix.m_localAppData = prefix.unixPath(folders.at(0));
    prefix.m_appData = prefix.unixPath(folders.at(1));
    if (prefix.m_localAppData.isEmpty() || prefix.m_appData.isEmpty())
        return std::nullopt;
    return prefix;
}

QString WinePrefix::unixPath(const QString &windowsPath) const
{
    // Only drive paths with a backslash after the colon pass; relative paths and network paths
    // give an empty string.
    if (windowsPath.size() < 3 || windowsPath.at(1) != u':' || windowsPath.at(2) != u'\\')
        return {};
    const QString drive = m_root + QStringLiteral("/dosdevices/") + windowsPath.left(2).toLower();
    const QString target = QFileInfo(drive).canonicalFilePath();
    if (target.isEmpty())
        return {};
    QString rest = windowsPath.mid(3);
    rest.replace(u'\\', u'/');
    return QDir::cleanPath(target + QLatin1Char('/') + rest);
}

// Needs a drive whose link leads to the root folder, which wine normally sets up as z:. With it,
// /tmp/a.txt becomes Z:\tmp\a.txt; with no such drive the result is empty.
QString WinePrefix::windowsPath(const QString &unixPath) const
{
    const QDir devices(m_root + QStringLiteral("/dosdevices"));
    for (const QFileInfo &link : devices.entryInfoList(QDir::System | QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The folder can hold links of other shapes, such as device names, so only a two-character
        // name ending in a colon counts as a drive.
        if (link.fileName().size() != 2 || !link.fileName().endsWith(u':') || link.canonicalFilePath() != QStringLiteral("/"))
            continue;
        QString path = QDir::cleanPath(QFileInfo(unixPath).absoluteFilePath());
        path.replace(u'/', u'\\');
        return link.fileName().toUpper() + path;
    }
    return {};
}

// The value lies under AppDefaults for the given exe name, so other programs in the prefix keep
// their settings. The /f switch overwrites without a question, which nobody could answer because
// standard input is the null device.
bool WinePrefix::setX11DriverValue(const QString &exe, const QString &name, const QString &value) const
{
    const std::optional<QByteArray> out =
        runWine(m_wine64, m_env,
                {QStringLiteral("reg"), QStringLiteral("add"),
                 QStringLiteral("HKCU\\Software\\Wine\\AppDefaults\\%1\\X11 Driver").arg(exe), QStringLiteral("/v"), name,
                 QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"), value, QStringLiteral("/f")});
    return out.has_value();
}

namespace {

// The registry key of a root certificate: wine's crypt32 names each by its SHA-1 thumbprint.
QString rootCertificateKey(const QByteArray &der)
{
    return QStringLiteral("HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\")
           + QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex().toUpper());
}

// Writes the lowest byte first whatever the host's byte order: 32 becomes 20 00 00 00.
void appendLittleEndian(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

bool WinePrefix::trustRootCertificate(const QByteArray &der) const
{
    // A serialized certificate: one property element (CERT_CERT_PROP_ID, X509_ASN_ENCODING, its
    // length) holding the DER bytes; the store works out the rest.
    QByteArray blob;
    appendLittleEndian(blob, 32);
    appendLittleEndian(blob, 1);
    // The length covers the DER bytes alone, not the twelve header bytes before them; for a
    // certificate of 1000 bytes this field is E8 03 00 00.
    appendLittleEndian(blob, quint32(der.size()));
    blob += der;
    return runWine(m_wine64, m_env,
                   {QStringLiteral("reg"), QStringLiteral("add"), rootCertificateKey(der), QStringLiteral("/v"),
                    QStringLiteral("Blob"), QStringLiteral("/t"), QStringLiteral("REG_BINARY"), QStringLiteral("/d"),
                    QString::fromLatin1(blob.toHex()), QStringLiteral("/f")})
        .has_value();
}

bool WinePrefix::removeRootCertificate(const QByteArray &der) const
{
    // The key is computed again from the bytes, so removal needs the same DER that was added and
    // nothing has to be remembered in between.
    return runWine(m_wine64, m_env, {QStringLiteral("reg"), QStringLiteral("delete"), rootCertificateKey(der), QStringLiteral("/f")})
        .has_value();
}

// ---- the program

WineProcess::WineProcess(const QString &wine64, const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &env)
{
    m_process.setProcessEnvironment(counterFontEnvironment(env));
    m_process.setWorkingDirectory(QFileInfo(program).absolutePath());
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Both readers are connected before the start, so no output is missed. They run only while an
    // event loop or one of the process's wait calls is active, and they hold `this`, so the object
    // must stay at its address.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { m_out += m_process.readAllStandardOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { m_err += m_process.readAllStandardError(); });
    // Should the test die on the way (a time-out's abort), the program goes with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Taken before the start, so this moment lies ahead of anything the program does.
    m_started = QDateTime::currentDateTime();
    m_process.start(wine64, QStringList{program} + arguments);
    if (m_process.waitForStarted(30000))
        m_pid = m_process.processId();
}

WineProcess::~WineProcess()
{
    // A program still running is killed outright, without a request to close, so anything it has
    // not saved is lost. The wait collects the dead process before m_process is destroyed.
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// The limit applies to each stream by itself: tail(2000) can give 4000 bytes of output plus the
// headings. A shorter stream comes back whole.
QByteArray WineProcess::tail(int bytes) const
{
    return "--- stdout:\n" + m_out.right(bytes) + "\n--- stderr:\n" + m_err.right(bytes);
}

// ---- X windows

struct XWindows::Connection {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    // Atoms are numbers handed out by the server, so they are asked for by name once for each
    // connection.
    xcb_atom_t pid = XCB_ATOM_NONE;
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t deleteWindow = XCB_ATOM_NONE;

    // The zero in the request means that the atom is created if no client has used the name yet. A
    // reply belongs to the caller and is released with free(), which also accepts the null of a
    // failed request.
    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    // Children of `window`, bottom to top.
    std::vector<xcb_window_t> children(xcb_window_t window, xcb_window_t *parent = nullptr) const
    {
        // `parent` is written only when the server answers, so callers have to give it a starting
        // value.
        std::vector<xcb_window_t> out;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            return out;
        // The list points into the reply and has to be copied before the reply is freed.
        const xcb_window_t *list = xcb_query_tree_children(tree);
        out.assign(list, list + xcb_query_tree_children_length(tree));
        if (parent)
            *parent = tree->parent;
        std::free(tree);
        return out;
    }

    // Viewable is stricter than mapped: every ancestor has to be mapped too. Input-only windows
    // are left out because they draw nothing. A window that has gone since it was listed gives no
    // reply and counts as not shown.
    bool viewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t *a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        std::free(a);
        return shown;
    }

    std::optional<quint32> pidOf(xcb_window_t window) const
    {
        // Asks for a single 32-bit item of type CARDINAL. A missing property or one of another
        // type comes back without a value, so the length test below turns it into nullopt.
        xcb_get_property_reply_t *p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, pid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<quint32> out;
        if (p && p->format == 32 && xcb_get_property_value_length(p) == 4)
            out = *static_cast<const quint32 *>(xcb_get_property_value(p));
        std::free(p);
        return out;
    }
};

XWindows::XWindows(const QString &display)
    : m_c(new Connection)
{
    // xcb_connect() does not return null: on failure it gives a connection in an error state,
    // which still has to be disconnected, as the destructor does. The early return leaves root at
    // 0, which isValid() reads as failure.
    m_c->c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(m_c->c))
        return;
    // Only the first screen of the display is used.
    m_c->root = xcb_setup_roots_iterator(xcb_get_setup(m_c->c)).data->root;
    m_c->pid = m_c->atom("_NET_WM_PID");
    m_c->protocols = m_c->atom("WM_PROTOCOLS");
    m_c->deleteWindow = m_c->atom("WM_DELETE_WINDOW");
}

XWindows::~XWindows()
{
    xcb_disconnect(m_c->c);
    delete m_c;
}

bool XWindows::isValid() const
{
    // The root test catches a connection that never came up, the error test one that broke later.
    return m_c->root != 0 && !xcb_connection_has_error(m_c->c);
}

// Only direct children of the root are asked, so a window that a window manager has put inside a
// frame is not found by its own property. The result runs from the bottom of the stack to the top.
QList<quint32> XWindows::windowsOf(qint64 pid) const
{
    QList<quint32> out;
    // A process id of zero or less belongs to no started program and must not be cast and
    // compared.
    if (!isValid() || pid <= 0)
        return out;
    for (xcb_window_t w : m_c->children(m_c->root)) {
        if (m_c->viewable(w) && m_c->pidOf(w) == quint32(pid))
            out << w;
    }
    return out;
}

QList<QPair<quint32, qint64>> XWindows::programWindows() const
{
    QList<QPair<quint32, qint64>> out;
    if (!isValid())
        return out;
    for (xcb_window_t w : m_c->children(m_c->root)) {
        if (!m_c->viewable(w))
            continue;
        // A window that closed in the meantime has the invalid size -1 x -1 and drops out by the
        // same test as the tiny ones.
        const QSize size = sizeOf(w);
        if (size.width() <= 8 || size.height() <= 8)
            continue; // wine's 1 x 1 helpers
        if (const std::optional<quint32> pid = m_c->pidOf(w))
            out.append({w, qint64(*pid)});
    }
    return out;
}

QString XWindows::title(quint32 window) const
{
    if (!isValid())
        return {};
    // The length is counted in units of four bytes, so at most 4096 bytes of a title are read. An
    // empty property counts as none, which lets the older name be tried.
    auto read = [this, window](xcb_atom_t property, xcb_atom_t type) -> std::optional<QByteArray> {
        xcb_get_property_reply_t *p =
            xcb_get_property_reply(m_c->c, xcb_get_property(m_c->c, 0, window, property, type, 0, 1024), nullptr);
        std::optional<QByteArray> out;
        if (p && p->format == 8 && xcb_get_property_value_length(p) > 0)
            out = QByteArray(static_cast<const char *>(xcb_get_property_value(p)), xcb_get_property_value_length(p));
        std::free(p);
        return out;
    };
    // The UTF-8 name comes first because WM_NAME of type STRING is Latin-1 and cannot hold most
    // scripts.
    if (const std::optional<QByteArray> name = read(m_c->atom("_NET_WM_NAME"), m_c->atom("UTF8_STRING")))
        return QString::fromUtf8(*name);
    if (const std::optional<QByteArray> name = read(XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
        return QString::fromLatin1(*name);
    return {};
}

quint32 XWindows::topWindow() const
{
    if (!isValid())
        return 0;
    const std::vector<xcb_window_t> all = m_c->children(m_c->root);
    // The children come bottom to top, so the walk from the end meets the front window first.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // Past the 1 x 1 windows that wine maps at the screen's corner for each process.
        const QSize size = sizeOf(*it);
        if (m_c->viewable(*it) && size.width() > 8 && size.height() > 8)
            return *it;
    }
    return 0;
}

// Climbs from parent to parent until the next one is the root: for a button in a dialog it returns
// the dialog.
quint32 XWindows::topLevelOf(quint32 window) const
{
    xcb_window_t current = window;
    // The depth limit ends the climb even if the tree is rearranged between the requests.
    for (int depth = 0; depth < 32; ++depth) {
        xcb_window_t parent = 0;
        m_c->children(current, &parent);
        // No parent is known when the window has gone, when the connection has failed, or when the
        // starting window is the root itself.
        if (parent == 0)
            return 0;
        if (parent == m_c->root)
            return current;
        current = parent;
    }
    return 0;
}

// The focus may sit on a child window, so the answer is lifted to its top-level window and can be
// compared with what windowsOf() and topWindow() return.
quint32 XWindows::focusWindow() const
{
    if (!isValid())
        return 0;
    xcb_get_input_focus_reply_t *f = xcb_get_input_focus_reply(m_c->c, xcb_get_input_focus(m_c->c), nullptr);
    const xcb_window_t focus = f ? f->focus : xcb_window_t(XCB_NONE);
    std::free(f);
    // None, PointerRoot and the root itself hold no window's focus.
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == m_c->root)
        return 0;
    return topLevelOf(focus);
}

QSize XWindows::sizeOf(quint32 window) const
{
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_c->c, xcb_get_geometry(m_c->c, window), nullptr);
    // Without a reply the size is invalid, which isEmpty() also reports as true.
    const QSize size = g ? QSize(g->width, g->height) : QSize();
    std::free(g);
    return size;
}

QImage XWindows::grab(quint32 window) const
{
    const QSize size = sizeOf(window);
    if (!isValid() || size.isEmpty())
        return {};
    // Read from the root window: a maximised window's frame reaches past the screen's edges,
    // and the server refuses to read a window that is not wholly on the screen.
    xcb_translate_coordinates_reply_t *origin =
        xcb_translate_coordinates_reply(m_c->c, xcb_translate_coordinates(m_c->c, window, m_c->root, 0, 0), nullptr);
    if (!origin)
        return {};
    // A window of 808 x 608 at -4,-4 on a screen of 800 x 600 shows the rectangle 0,0 800 x 600.
    // Its first row is then copied to row 4 of the result, starting at pixel 4. Since the pixels
    // come from the root, another window lying in front appears in the picture too.
    const QRect placed(origin->dst_x, origin->dst_y, size.width(), size.height());
    std::free(origin);
    const QRect shown = placed.intersected(QRect(QPoint(0, 0), sizeOf(m_c->root)));
    if (shown.isEmpty())
        return {};
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        m_c->c,
        xcb_get_image(m_c->c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_c->root, int16_t(shown.x()), int16_t(shown.y()),
                      uint16_t(shown.width()), uint16_t(shown.height()), ~0u),
        nullptr);
    // Stays null when the server gives no image or one in another pixel layout.
    QImage out;
    // 24 bits of colour in 32 a pixel on Xvfb, blue first: Qt's RGB32 in memory.
    if (image && image->depth == 24 && xcb_get_image_data_length(image) == shown.width() * shown.height() * 4) {
        // This image only wraps the memory of the reply, so the reply must not be freed until the
        // rows are copied.
        const QImage part(xcb_get_image_data(image), shown.width(), shown.height(), shown.width() * 4, QImage::Format_RGB32);
        // In the window's own coordinates; what lies off the screen stays black.
        out = QImage(size, QImage::Format_RGB32);
        out.fill(Qt::black);
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(out.scanLine(y + shown.y() - placed.y()) + (shown.x() - placed.x()) * 4, part.constScanLine(y),
                        size_t(part.width()) * 4);
    }
    std::free(image);
    return out;
}

// Sends the message a window manager sends for the close button, so the program can still ask a
// question or refuse. True means that the server has dealt with the request, not that the window
// has closed or even existed.
bool XWindows::requestClose(quint32 window) const
{
    if (!isValid())
        return false;
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = m_c->protocols;
    event.data.data32[0] = m_c->deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(m_c->c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // A round trip: the request has reached the server once its answer is back.
    xcb_get_input_focus_reply_t *sync = xcb_get_input_focus_reply(m_c->c, xcb_get_input_focus(m_c->c), nullptr);
    const bool ok = sync != nullptr;
    std::free(sync);
    return ok;
}

// The new window belongs to this connection: it lasts until destroyWindow() or until the
// connection closes. Zero means the connection failed.
quint32 XWindows::showWindowInFront(const QRect &geometry)
{
    if (!isValid())
        return 0;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c->c)).data;
    const xcb_window_t window = xcb_generate_id(m_c->c);
    // Override-redirect: placed as asked, there being no window manager to ask.
    const uint32_t values[] = {screen->white_pixel, 1};
    // The values are read in the order of the mask's bits, background before override-redirect,
    // whatever order the flags are written in.
    xcb_create_window(m_c->c, XCB_COPY_FROM_PARENT, window, m_c->root, int16_t(geometry.x()), int16_t(geometry.y()),
                      uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // Mapping has to come before the focus request, since the server refuses to focus a window
    // that is not viewable.
    xcb_map_window(m_c->c, window);
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_c->c, window, XCB_CONFIG_WINDOW_STACK_MODE, above);
    // When this window goes, the focus reverts to PointerRoot, which focusWindow() reports as 0.
    xcb_set_input_focus(m_c->c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_get_input_focus_reply_t *sync = xcb_get_input_focus_reply(m_c->c, xcb_get_input_focus(m_c->c), nullptr);
    const bool ok = sync != nullptr;
    std::free(sync);
    return ok ? window : 0;
}

void XWindows::destroyWindow(quint32 window)
{
    // Only sent, not confirmed: the window may still exist for a moment after the return.
    xcb_destroy_window(m_c->c, window);
    xcb_flush(m_c->c);
}

bool xdotool(const QString &display, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    // A tool that is not installed fails at the wait, so it gives false like a time-out or an
    // error code.
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// ---- pictures

QList<QRect> colourBands(const QImage &picture, QRgb colour, int minWidth)
{
    // One known layout lets the rows be read as QRgb. The alpha bits are forced on at both sides
    // of each comparison, so only the colour decides.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = colour | 0xFF000000u;
    QList<QRect> bands;
    // The band being built; null while no band is in progress.
    QRect open;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // The widest run of the colour on this row.
        int bestStart = -1, bestLength = 0;
        for (int x = 0; x < image.width();) {
            if ((row[x] | 0xFF000000u) != wanted) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && (row[x] | 0xFF000000u) == wanted)
                ++x;
            // Strictly longer, so of two equal runs the left one stays. One run is kept per row,
            // so of two areas side by side only the wider is followed.
            if (x - start > bestLength) {
                bestStart = start;
                bestLength = x - start;
            }
        }
        const QRect run = bestLength >= minWidth ? QRect(bestStart, y, bestLength, 1) : QRect();
        // A run joins the band above when their columns overlap by more than a shared edge column.
        // With minWidth 20, columns 10 to 29 on row 5 and 12 to 31 on row 6 give one band at 10,5
        // of 22 x 2. A run at 100 to 119 on row 7 would close it and open another.
        if (!run.isNull() && !open.isNull() && run.left() < open.right() && run.right() > open.left()) {
            open = open.united(run);
            continue;
        }
        if (!open.isNull())
            bands << open;
        // A row without a long enough run leaves this null, so a gap of a single row splits an
        // area into two bands.
        open = run;
    }
    // A band that reaches the last row has no later row to close it.
    if (!open.isNull())
        bands << open;
    return bands;
}

namespace {

// The weights add up to 1000, so the result stays within 0 to 255 and, divided by 4, within the 64
// bins of the histogram in inkMask(). White gives 255, pure red 76.
int luminance(QRgb c)
{
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// Ink: pixels that differ from the background around them, taken as the commonest brightness
// of the 48 x 48 block about their 16 x 16 tile, so that text, lines and the edges of filled
// areas count on any background (a gradient included) and the inside of a box does not.
std::vector<quint8> inkMask(const QImage &image)
{
    const int w = image.width(), h = image.height();
    std::vector<int> lum(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            lum[size_t(y) * w + x] = luminance(row[x]);
    }
    constexpr int tile = 16;
    constexpr int threshold = 48;
    std::vector<quint8> ink(size_t(w) * h, 0);
    for (int ty = 0; ty < h; ty += tile) {
        for (int tx = 0; tx < w; tx += tile) {
            int histogram[64] = {};
            // The block is cut off at the picture's edges: a corner tile looks at 32 x 32 pixels
            // at most.
            for (int y = std::max(0, ty - tile); y < std::min(h, ty + 2 * tile); ++y)
                for (int x = std::max(0, tx - tile); x < std::min(w, tx + 2 * tile); ++x)
                    ++histogram[lum[size_t(y) * w + x] / 4];
            // Of equally full bins the first, and so the darkest, is taken.
            const int mode = int(std::max_element(std::begin(histogram), std::end(histogram)) - std::begin(histogram));
            // The middle of the bin stands for all four of its levels. White, 255, falls in bin 63
            // and gives 254; black text differs by 254 and is ink, while a grey of 210 differs by
            // 44 and is not.
            const int background = mode * 4 + 2;
            // Only the tile itself is written. The pixels around it just take part in the vote,
            // and each pixel is decided once.
            for (int y = ty; y < std::min(h, ty + tile); ++y)
                for (int x = tx; x < std::min(w, tx + tile); ++x)
                    ink[size_t(y) * w + x] = std::abs(lum[size_t(y) * w + x] - background) > threshold ? 1 : 0;
        }
    }
    return ink;
}

// One connected piece of ink, in the picture's coordinates; the pixels are in the order of the
// search, not sorted.
struct Component {
    QRect box;
    std::vector<QPoint> pixels;
};

// A flood fill from each ink pixel not yet reached. It keeps its own stack instead of recursing,
// so a large inked area cannot exhaust the call stack.
std::vector<Component> components(const std::vector<quint8> &ink, int w, int h)
{
    std::vector<Component> out;
    std::vector<quint8> seen(ink.size(), 0);
    std::vector<QPoint> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!ink[i] || seen[i])
                continue;
            Component c;
            int left = x, right = x, top = y, bottom = y;
            // Marked when pushed, not when popped, so that no pixel enters the stack twice.
            seen[i] = 1;
            stack.push_back(QPoint(x, y));
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                c.pixels.push_back(p);
                left = std::min(left, p.x());
                right = std::max(right, p.x());
                top = std::min(top, p.y());
                bottom = std::max(bottom, p.y());
                // Diagonal neighbours count as joined, which keeps a thin slanting stroke in one
                // piece.
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x() + dx, ny = p.y() + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        const size_t j = size_t(ny) * w + nx;
                        if (ink[j] && !seen[j]) {
                            seen[j] = 1;
                            stack.push_back(QPoint(nx, ny));
                        }
                    }
                }
            }
            // Both corners belong to the box: columns 3 to 7 make a width of 5.
            c.box = QRect(QPoint(left, top), QPoint(right, bottom));
            out.push_back(std::move(c));
        }
    }
    return out;
}

// Whether a missing-glyph box: a closed outline with nothing inside (taller than wide, unlike
// the square of a check box or the character 口) or crossed corner to corner by both diagonals.
bool isMissingGlyphBox(const Component &c, const std::vector<quint8> &ink, int imageWidth)
{
    const QRect b = c.box;
    if (b.width() < 5 || b.height() < 7 || b.width() > 64 || b.height() > 80)
        return false;
    // A first, wide limit for both kinds of box; an empty one has to pass a stricter ratio further
    // down.
    const double ratio = double(b.height()) / b.width();
    if (ratio < 0.9 || ratio > 2.2)
        return false;
    // A mask of this piece alone. Strokes of other pieces inside the same box are missing here but
    // present in `ink`, and the tests below rely on that difference.
    std::vector<quint8> local(size_t(b.width()) * b.height(), 0);
    for (const QPoint &p : c.pixels)
        local[size_t(p.y() - b.top()) * b.width() + (p.x() - b.left())] = 1;
    // Positions outside the box read as empty, so the probes around the diagonals need no bounds
    // checks of their own.
    const auto at = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < b.width() && y < b.height() && local[size_t(y) * b.width() + x];
    };
    // The tolerance grows with the box: 1 pixel for 10 x 14, 3 pixels for 24 x 32.
    const int edge = std::max(1, std::min(b.width(), b.height()) / 8);
    // Each side inked along nearly all its length, within `edge` pixels of the side.
    const auto sideCovered = [&](bool horizontal, bool far) {
        const int length = horizontal ? b.width() : b.height();
        int covered = 0;
        for (int i = 0; i < length; ++i) {
            bool hit = false;
            for (int d = 0; d < edge && !hit; ++d) {
                // The far sides are searched from the outer edge inwards, like the near ones.
                const int across = far ? (horizontal ? b.height() : b.width()) - 1 - d : d;
                hit = horizontal ? at(i, across) : at(across, i);
            }
            covered += hit ? 1 : 0;
        }
        // Nine tenths, rounded down: a side of 14 needs 12 inked positions, which allows for
        // rounded or blurred corners.
        return covered >= length * 9 / 10;
    };
    if (!sideCovered(true, false) || !sideCovered(true, true) || !sideCovered(false, false) || !sideCovered(false, true))
        return false;
    // Inside the outline: nothing, or the two diagonals.
    const int inset = edge + 1;
    // The inset goes one pixel past the outline's tolerance on each side. A box of 10 x 14 has an
    // inset of 2 and an inside of 6 x 10.
    const int iw = b.width() - 2 * inset, ih = b.height() - 2 * inset;
    if (iw < 2 || ih < 3)
        return false;
    // Any ink inside counts against an empty box (回 holds a box of its own); only the outline's
    // own strokes count as its diagonals.
    int inked = 0, anyInk = 0;
    for (int y = inset; y < inset + ih; ++y) {
        for (int x = inset; x < inset + iw; ++x) {
            // `inked` counts this piece's own pixels and `anyInk` those of every piece.
            inked += at(x, y) ? 1 : 0;
            anyInk += ink[size_t(b.top() + y) * imageWidth + b.left() + x];
        }
    }
    // One thirtieth of the inside may be stray ink: 2 pixels of 6 x 10, none below 30 pixels. A
    // box this empty is decided by its shape alone and never goes on to the test for a cross.
    if (anyInk <= iw * ih / 30)
        return ratio >= 1.15;
    // Takes 16 points along one diagonal, each at the middle of its step so that none falls on a
    // corner. A point counts when ink lies within one pixel of it, and 12 hits are enough, so
    // uneven or smoothed strokes still pass.
    const auto diagonal = [&](bool rising) {
        constexpr int samples = 16;
        int hits = 0;
        for (int s = 0; s < samples; ++s) {
            const double t = (s + 0.5) / samples;
            const int x = inset + int(t * iw);
            const int y = inset + int((rising ? 1.0 - t : t) * ih);
            bool hit = false;
            for (int dy = -1; dy <= 1 && !hit; ++dy)
                for (int dx = -1; dx <= 1 && !hit; ++dx)
                    hit = at(x + dx, y + dy);
            hits += hit ? 1 : 0;
        }
        return hits >= samples * 4 / 5;
    };
    // Between the arms of the cross nothing: the middles of its four triangles are clear, where
    // a glyph's bars or a hatched square (▤) would pass.
    const auto clear = [&](double fx, double fy) { return !at(inset + int(fx * iw), inset + int(fy * ih)); };
    // Each point lies near the middle of one side of the inside, where the strokes of a true cross
    // do not reach.
    const bool open = clear(0.5, 0.15) && clear(0.5, 0.85) && clear(0.15, 0.5) && clear(0.85, 0.5);
    // Too small an inside leaves no room to tell a cross from the outline (the 口 of a small 架).
    return iw >= 5 && ih >= 6 && inked <= iw * ih * 2 / 5 && open && diagonal(true) && diagonal(false);
}

} // namespace

// Gives one entry for each box found, as position and size: "12,40 10x14" is a box 10 wide and 14
// high. The entries follow the row order of each piece's first pixel. An empty list means that no
// piece matched, which is also the answer for an empty picture.
QStringList missingGlyphBoxes(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QStringList out;
    // The mask of the whole picture goes to the check along with each piece, because ink of other
    // pieces inside a box speaks against it.
    const std::vector<quint8> ink = inkMask(image);
    for (const Component &c : components(ink, image.width(), image.height())) {
        if (isMissingGlyphBox(c, ink, image.width()))
            out << QStringLiteral("%1,%2 %3x%4").arg(c.box.x()).arg(c.box.y()).arg(c.box.width()).arg(c.box.height());
    }
    return out;
}
