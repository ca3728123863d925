#pragma once
// A throw-away home for one test: every folder the program looks up (data folder parent, roaming
// application data, home, Documents, the XDG folders, temp) points inside one temporary folder
// while the object lives, so no test reads or writes the real user's files. The variables are
// set for this process (QStandardPaths and our own lookups read them on each call) and can be
// handed to child processes through environment().
//
// Variables set: LOCALAPPDATA, APPDATA, HOME, USERPROFILE, XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR, XDG_STATE_HOME, TMPDIR, TMP, TEMP.
// QStandardPaths::DocumentsLocation resolves to documents(), AppDataLocation to a folder under
// dataHome(), TempLocation to temp(). The previous values (or their absence) come back on
// destruction. Not thread-safe: create it on the test's main thread before other threads start.

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

class TempHome {
public:
    // Unset: LOCALAPPDATA is removed instead (and comes back on destruction), as on a Linux
    // desktop, where the data folder is then the XDG data home's.
    enum class LocalAppData { Set, Unset };
    explicit TempHome(LocalAppData local = LocalAppData::Set);
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }

    QString localAppData() const; // LOCALAPPDATA
    QString appData() const;      // APPDATA (roaming)
    QString home() const;         // HOME, USERPROFILE
    QString documents() const;    // <home>/Documents
    QString dataHome() const;     // XDG_DATA_HOME
    QString configHome() const;   // XDG_CONFIG_HOME
    QString cacheHome() const;    // XDG_CACHE_HOME
    QString runtimeDir() const;   // XDG_RUNTIME_DIR (mode 0700)
    QString temp() const;         // TMPDIR, TMP, TEMP

    // The program's data folder, "com.quellark.dravix" under LOCALAPPDATA, or under the XDG data
    // home when LOCALAPPDATA is unset (not created).
    QString dataFolder() const;

    // The process environment with this home's variables, for QProcess::setProcessEnvironment.
    QProcessEnvironment environment() const;

    // Writes a file below root() (relative path), creating its folders; returns its full path.
    QString writeFile(const QString &relativePath, const QByteArray &contents) const;

private:
    void set(const char *name, const QString &value);
    void unset(const char *name);

    QTemporaryDir m_dir;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
    std::vector<std::pair<QString, QString>> m_vars;
    std::vector<QString> m_unset;
    bool m_localAppData = true;
};
