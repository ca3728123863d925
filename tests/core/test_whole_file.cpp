// A whole-file write either replaces the file with all of the new bytes or leaves the old file.
#include "core/whole_file.h"

#include "testkit/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Drives saveWholeFile against a settings file in a temporary home and looks at two things
// afterwards: the bytes that readAll finds at the path, and the folder listing from leftovers,
// which would show a stray sibling file. The tests share one home and one path, so a test that
// needs old content writes it first.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestWholeFile : public QObject {
    Q_OBJECT
    TempHome m_home;

    QString path() const { return m_home.root() + QStringLiteral("/settings.json"); }
    QStringList leftovers() const
    {
        return QDir(m_home.root()).entryList({QStringLiteral("settings.json*")}, QDir::Files | QDir::Hidden);
    }

private slots:
    void replacesTheWholeFile()
    {
        // An empty optional means success; a held string is the error.
        QVERIFY(!saveWholeFile(path(), "old content"));
        QVERIFY(!saveWholeFile(path(), "new"));
        QCOMPARE(readAll(path()), QByteArray("new"));
        QCOMPARE(leftovers(), QStringList{QStringLiteral("settings.json")});
    }

    // The disk takes only four bytes (the process may not grow a file beyond them).
    void aShortWriteKeepsTheOldFile()
    {
        QVERIFY(!saveWholeFile(path(), "old"));
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit stays as it was, since an unprivileged process could not raise it again.
        rlimit small = before;
        small.rlim_cur = 4;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // A failing check returns from the test at once, so the limit and the handler are put back
        // before the result is checked.
        const std::optional<QString> error = saveWholeFile(path(), "a longer new content");
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(error);
        QCOMPARE(readAll(path()), QByteArray("old"));
        QCOMPARE(leftovers(), QStringList{QStringLiteral("settings.json")});
    }

    void aFolderThatIsNotThereIsAnError()
    {
        const std::optional<QString> error = saveWholeFile(m_home.root() + QStringLiteral("/none/x.json"), "x");
        QVERIFY(error && !error->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "test_whole_file.moc"
