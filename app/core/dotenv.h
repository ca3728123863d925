#pragma once
// The deployment's ".env" configuration (KEY=VALUE lines in the assets folder beside the
// executable), read once at start-up into a process-wide table. Reads name their default for
// a missing key; before a successful load every read throws DotEnvNotLoaded, and the callers
// fall back to their own defaults.
//
// For demos and tests the environment variable DRAVIX_API_URL, when set, stands for both
// server address keys (VELK_API_URL and API_URL).

#include <QHash>
#include <QString>

#include <stdexcept>

class DotEnvNotLoaded : public std::runtime_error {
public:
    DotEnvNotLoaded() : std::runtime_error("NotInitializedError: .env has not been loaded") {}
};

class DotEnv {
public:
    // The asset folder: $DRAVIX_ASSETS_DIR, else "assets" beside the executable.
    static QString assetsDir();
    static QString defaultPath(); // <assets>/.env

    // Loads the table; throws std::runtime_error when the file is missing, empty or
    // unreadable (the table then stays unloaded).
    static void load(const QString &path = defaultPath());
    // Loads from text (tests); throws on empty text like load().
    static void loadFromText(const QString &text);
    static bool isLoaded();
    static void resetForTesting();

    // The value of `key`, or `fallback` when the key is absent. Throws DotEnvNotLoaded.
    static QString get(const QString &key, const QString &fallback = {});
    static bool contains(const QString &key);

private:
    static QHash<QString, QString> parse(const QString &text);
};

// DEV lower-cased equals "true"; false when anything else or the table was never loaded.
bool isDevEnv();
// Pole display settings with their defaults ("COM2", 2400; 2400 for a non-integer rate).
QString ledComPort();
int ledBaudRate();
