#pragma once
// The fallback window of a start that could not open the local database or build the main
// application: what the cashier should do, and the full error for support. It also explains
// native-library load failures (wrong bit width, missing library, missing VC++/UCRT runtime).

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class Engine;

struct NativeLoadDiagnosis {
    QString title;
    QString message;
    QStringList missingFiles;
    QString library;
    std::optional<qint64> errorCode;

    QString describe() const;
};

// Where the runtime-file check looks and how it tests a file; injectable for tests and for
// platforms without those files.
struct NativeLoadEnvironment {
    QString executableDir;
    QString systemRoot;                       // SystemRoot; C:\Windows when empty
    std::function<bool(const QString &path)> fileExists;
};

NativeLoadEnvironment currentNativeLoadEnvironment();

std::optional<NativeLoadDiagnosis> diagnoseNativeLoadFailure(const QString &errorText,
                                                             const NativeLoadEnvironment &env);
std::optional<NativeLoadDiagnosis> diagnoseNativeLoadFailure(const QString &errorText);
QStringList dllSearchDirs(const QString &libraryPath, const NativeLoadEnvironment &env);
QString baseName(const QString &path);

class StartupFailureApp : public QWidget {
    Q_OBJECT
public:
    StartupFailureApp(QString failureText, std::optional<NativeLoadDiagnosis> diagnosis, QWidget *parent = nullptr);
    const QString &failureText() const { return m_failureText; }
    const std::optional<NativeLoadDiagnosis> &diagnosis() const { return m_diagnosis; }

private:
    QString m_failureText;
    std::optional<NativeLoadDiagnosis> m_diagnosis;
};

// Logs the failed start (crash entry, error mark, diagnosis mark) and puts StartupFailureApp
// in the engine's window. Closing that window ends the program. Never throws.
void showBootstrapFailure(Engine &engine, const QString &errorText, const QString &stack);
