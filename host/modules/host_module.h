#pragma once
// A module of the host: a shared library beside the host's own library that is loaded on its
// first use, so that what it links (the spooler and PDF rendering, the sound system) is not
// mapped while the till starts. DRAVIX_MODULE_DIR, when set, names another folder to look in.

#include <QFunctionPointer>
#include <QMutex>
#include <QString>

#include <memory>

class QLibrary;

class HostModule {
public:
    // `name` without prefix or suffix: "dravix_printing" is libdravix_printing.so.
    explicit HostModule(QString name);
    ~HostModule();
    HostModule(const HostModule &) = delete;
    HostModule &operator=(const HostModule &) = delete;

    // The module's function `symbol`, loading the library on the first call (from any thread).
    // Null with `error` set when the library or the function is missing; a later call tries
    // again. A loaded library stays loaded.
    QFunctionPointer resolve(const char *symbol, QString &error);
    bool isLoaded() const;

    QString fileName() const;

private:
    QString m_name;
    mutable QMutex m_mutex;
    std::unique_ptr<QLibrary> m_library; // set once loaded
};

// Where the modules are looked for: DRAVIX_MODULE_DIR, else the folder of the host's library.
QString HostModuleFolder();
