/*
 * Builds a folder tree in a fresh temporary directory, points the process's environment at it, and
 * puts the environment back on destruction. The constructor makes the folders first, then passes
 * each variable through set() or unset(), which record the old value before changing it. The same
 * two calls fill the lists from which environment() builds a child's variables. The path getters
 * only join fixed names to the temporary root.
 */
#include "testkit/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {
const char *const kLocal = "localappdata";
const char *const kRoaming = "appdata";
const char *const kHome = "home";
const char *const kData = "xdg/data";
const char *const kConfig = "xdg/config";
const char *const kCache = "xdg/cache";
const char *const kRuntime = "xdg/runtime";
const char *const kState = "xdg/state";
const char *const kTemp = "tmp";
} // namespace

TempHome::TempHome(LocalAppData local)
    : m_dir(QDir::tempPath() + QStringLiteral("/dravix-home-XXXXXX"))
{
    if (!m_dir.isValid())
        throw std::runtime_error("TempHome: cannot create a temporary folder");
    QDir root(m_dir.path());
    for (const char *sub : {kLocal, kRoaming, kHome, kData, kConfig, kCache, kRuntime, kState, kTemp})
        root.mkpath(QString::fromLatin1(sub));
    root.mkpath(QStringLiteral("home/Documents"));
    // Qt refuses a runtime folder that others can read.
    QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                            | QFileDevice::ExeOwner);

    // Kept for dataFolder(), whose parent folder must match the variables chosen here.
    m_localAppData = local == LocalAppData::Set;
    if (m_localAppData)
        set("LOCALAPPDATA", localAppData());
    else
        unset("LOCALAPPDATA");
    set("APPDATA", appData());
    set("HOME", home());
    set("USERPROFILE", home());
    set("XDG_DATA_HOME", dataHome());
    set("XDG_CONFIG_HOME", configHome());
    set("XDG_CACHE_HOME", cacheHome());
    set("XDG_RUNTIME_DIR", runtimeDir());
    set("XDG_STATE_HOME", root.filePath(QString::fromLatin1(kState)));
    set("TMPDIR", temp());
    set("TMP", temp());
    set("TEMP", temp());
}

// The body runs before m_dir is destroyed, so the variables point back at their old places before
// the temporary tree is deleted.
TempHome::~TempHome()
{
    // Newest first, so that a variable recorded twice would still end with its oldest value.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

void TempHome::set(const char *name, const QString &value)
{
    // Stays empty when the variable does not exist, which is not the same as existing with an
    // empty value; the destructor removes the first and puts back the second.
    std::optional<QByteArray> old;
    if (qEnvironmentVariableIsSet(name))
        old = qgetenv(name);
    m_saved.emplace_back(QByteArray(name), std::move(old));
    m_vars.emplace_back(QString::fromLatin1(name), value);
    qputenv(name, QFile::encodeName(value));
}

void TempHome::unset(const char *name)
{
    std::optional<QByteArray> old;
    if (qEnvironmentVariableIsSet(name))
        old = qgetenv(name);
    m_saved.emplace_back(QByteArray(name), std::move(old));
    m_unset.push_back(QString::fromLatin1(name));
    qunsetenv(name);
}

QString TempHome::localAppData() const { return m_dir.filePath(QString::fromLatin1(kLocal)); }
QString TempHome::appData() const { return m_dir.filePath(QString::fromLatin1(kRoaming)); }
QString TempHome::home() const { return m_dir.filePath(QString::fromLatin1(kHome)); }
QString TempHome::documents() const { return m_dir.filePath(QStringLiteral("home/Documents")); }
QString TempHome::dataHome() const { return m_dir.filePath(QString::fromLatin1(kData)); }
QString TempHome::configHome() const { return m_dir.filePath(QString::fromLatin1(kConfig)); }
QString TempHome::cacheHome() const { return m_dir.filePath(QString::fromLatin1(kCache)); }
QString TempHome::runtimeDir() const { return m_dir.filePath(QString::fromLatin1(kRuntime)); }
QString TempHome::temp() const { return m_dir.filePath(QString::fromLatin1(kTemp)); }

QString TempHome::dataFolder() const
{
    return (m_localAppData ? localAppData() : dataHome()) + QStringLiteral("/com.quellark.dravix");
}

QProcessEnvironment TempHome::environment() const
{
    // This already carries the changes made to the process. Applying both lists again makes the
    // result hold even if a test has altered one of the variables since.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : m_vars)
        env.insert(name, value);
    for (const QString &name : m_unset)
        env.remove(name);
    return env;
}

QString TempHome::writeFile(const QString &relativePath, const QByteArray &contents) const
{
    const QString path = m_dir.filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A byte count other than the full size is a failure too, not only a file that will not open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(contents) != contents.size())
        throw std::runtime_error("TempHome: cannot write " + path.toStdString());
    return path;
}
