/*
 * Parses KEY=VALUE text into one process-wide table and answers lookups from it. load and
 * loadFromText replace the whole table, and only after their checks have passed, so a failed load
 * leaves the earlier state in place. Lookups throw until a load has succeeded; the helpers at the
 * end turn that into their own defaults.
 */
#include "core/dotenv.h"

#include "core/folders.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace {

// An empty optional means not loaded, which differs from a loaded table without keys: a text
// holding just comment lines gives the latter.
std::optional<QHash<QString, QString>> &table()
{
    static std::optional<QHash<QString, QString>> t;
    return t;
}

QString unquote(QString v)
{
    v = v.trimmed();
    // The length test keeps a lone quote character from counting as both ends of a quoted value.
    // What stands between the quotes is returned untouched, so a " #" inside them does not cut the
    // value and outer blanks survive.
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                          || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\''))))) {
        return v.mid(1, v.size() - 2);
    }
    // An unquoted value ends at " #" (a trailing comment).
    const int hash = v.indexOf(QStringLiteral(" #"));
    if (hash >= 0)
        v = v.left(hash).trimmed();
    return v;
}

} // namespace

QString DotEnv::assetsDir()
{
    const QString overridden = envVar("DRAVIX_ASSETS_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    return executableDirPath() + QStringLiteral("/assets");
}

QString DotEnv::defaultPath()
{
    return assetsDir() + QStringLiteral("/.env");
}

QHash<QString, QString> DotEnv::parse(const QString &text)
{
    QHash<QString, QString> out;
    const auto lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Trimming also removes the carriage return left by Windows line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QStringLiteral("export ")))
            line = line.mid(7).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        // A line without "=" (-1) or without a key before it (0) is skipped. Only the first "="
        // splits, so A=b=c gives A the value b=c. A key written twice keeps its last value.
        if (eq <= 0)
            continue;
        out.insert(line.left(eq).trimmed(), unquote(line.mid(eq + 1)));
    }
    return out;
}

void DotEnv::load(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        throw std::runtime_error("FileNotFoundError: " + path.toStdString());
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
    const QString text = QString::fromUtf8(f.readAll());
    if (text.trimmed().isEmpty())
        throw std::runtime_error("EmptyEnvFileError: " + path.toStdString());
    table() = parse(text);
}

void DotEnv::loadFromText(const QString &text)
{
    if (text.trimmed().isEmpty())
        throw std::runtime_error("EmptyEnvFileError");
    table() = parse(text);
}

bool DotEnv::isLoaded()
{
    return table().has_value();
}

void DotEnv::resetForTesting()
{
    table().reset();
}

QString DotEnv::get(const QString &key, const QString &fallback)
{
    const auto &t = table();
    if (!t)
        throw DotEnvNotLoaded();
    // Comes after the loaded check, so the environment variable does not make get() work before a
    // load. contains() does not look at it.
    if (key == QLatin1String("VELK_API_URL") || key == QLatin1String("API_URL")) {
        const QString demo = envVar("DRAVIX_API_URL");
        if (!demo.isEmpty())
            return demo;
    }
    auto it = t->constFind(key);
    return it == t->constEnd() ? fallback : *it;
}

bool DotEnv::contains(const QString &key)
{
    const auto &t = table();
    if (!t)
        throw DotEnvNotLoaded();
    return t->contains(key);
}

bool isDevEnv()
{
    try {
        return DotEnv::get(QStringLiteral("DEV"), QStringLiteral("false")).toLower() == QLatin1String("true");
    } catch (...) {
        return false;
    }
}

QString ledComPort()
{
    try {
        return DotEnv::get(QStringLiteral("LED_COM_PORT"), QStringLiteral("COM2"));
    } catch (...) {
        return QStringLiteral("COM2");
    }
}

int ledBaudRate()
{
    try {
        bool ok = false;
        const int rate = DotEnv::get(QStringLiteral("LED_BAUD_RATE"), QStringLiteral("2400")).trimmed().toInt(&ok);
        return ok ? rate : 2400;
    } catch (...) {
        return 2400;
    }
}
