// The include graph of app/ reads top-down: each folder includes only itself, the folders its
// row below names, and the embedding layer. A new folder has to be given a row here.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

using LayerTable = QHash<QString, QSet<QString>>;

// Lower layers first; a feature reaches another feature only where its row says so.
LayerTable appLayers()
{
    const QSet<QString> base{QStringLiteral("core"), QStringLiteral("server"), QStringLiteral("ui")};
    LayerTable t;
    t[QStringLiteral("core")] = {};
    t[QStringLiteral("server")] = {QStringLiteral("core"), QStringLiteral("embedding")};
    t[QStringLiteral("ui")] = {QStringLiteral("core"), QStringLiteral("server"), QStringLiteral("embedding")};
    for (const char *feature : {"login", "catalogue", "members", "printing", "customer_display", "update", "support",
                                "game", "assistant", "campaigns"})
        t[QString::fromLatin1(feature)] = base + QSet<QString>{QStringLiteral("embedding")};
    t[QStringLiteral("shelving")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("catalogue")};
    t[QStringLiteral("intake")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("catalogue"),
                                                      QStringLiteral("members")};
    t[QStringLiteral("personal")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("login"),
                                                        QStringLiteral("update"), QStringLiteral("customer_display")};
    t[QStringLiteral("printing")] << QStringLiteral("customer_display"); // the pole display test tab
    t[QStringLiteral("receipts")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("printing"),
                                                        QStringLiteral("intake")};
    t[QStringLiteral("admin")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("catalogue")};
    t[QStringLiteral("coupons")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("admin"),
                                                       QStringLiteral("campaigns"), QStringLiteral("printing"),
                                                       QStringLiteral("receipts")};
    t[QStringLiteral("orgs")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("admin"),
                                                    QStringLiteral("members")};
    t[QStringLiteral("camera")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("catalogue"),
                                                      QStringLiteral("intake")};
    t[QStringLiteral("reports")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("printing"),
                                                       QStringLiteral("receipts"), QStringLiteral("admin")};
    t[QStringLiteral("add_garments")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("catalogue"),
                                                            QStringLiteral("members"), QStringLiteral("intake"),
                                                            QStringLiteral("camera"), QStringLiteral("customer_display")};
    t[QStringLiteral("payment")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("intake"),
                                                       QStringLiteral("members"), QStringLiteral("shelving"),
                                                       QStringLiteral("customer_display"), QStringLiteral("printing"),
                                                       QStringLiteral("receipts")};
    t[QStringLiteral("payment")] << QStringLiteral("campaigns");
    t[QStringLiteral("intake_tab")] = base + QSet<QString>{QStringLiteral("embedding"), QStringLiteral("intake"),
                                                          QStringLiteral("members"), QStringLiteral("catalogue"),
                                                          QStringLiteral("camera"), QStringLiteral("shelving"),
                                                          QStringLiteral("customer_display"), QStringLiteral("printing"),
                                                          QStringLiteral("receipts"), QStringLiteral("add_garments"),
                                                          QStringLiteral("admin")};
    QSet<QString> everything{QStringLiteral("embedding")};
    for (auto it = t.cbegin(); it != t.cend(); ++it)
        everything.insert(it.key());
    t[QStringLiteral("app")] = everything;
    return t;
}

// "file:line: includes x" for every quoted include under `appRoot` that the table does not
// allow; files of a folder the table does not know are reported too.
QStringList layeringViolations(const QString &appRoot, const LayerTable &table)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s+"([^"]+)")re"));
    QStringList violations;
    const QDir root(appRoot);
    QDirIterator it(appRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        const QString folder = relative.section(QLatin1Char('/'), 0, 0);
        // Platform code is built apart and includes only its own headers.
        if (relative.section(QLatin1Char('/'), 1, 1) == QLatin1String("platform"))
            continue;
        if (!table.contains(folder)) {
            violations << relative + QStringLiteral(": folder \"") + folder + QStringLiteral("\" has no layer");
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            violations << relative + QStringLiteral(": unreadable");
            continue;
        }
        int lineNumber = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++lineNumber;
            const auto match = include.match(line);
            if (!match.hasMatch())
                continue;
            const QString target = match.captured(1);
            if (!target.contains(QLatin1Char('/')))
                continue; // beside the file (generated moc output)
            const QString targetFolder = target.section(QLatin1Char('/'), 0, 0);
            if (targetFolder == folder || table.value(folder).contains(targetFolder))
                continue;
            violations << QStringLiteral("%1:%2: includes \"%3\"").arg(relative).arg(lineNumber).arg(target);
        }
    }
    violations.sort();
    return violations;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

class TestLayering : public QObject {
    Q_OBJECT
private slots:
    void appFollowsTheTable()
    {
        const QString root = qEnvironmentVariable("DRAVIX_SOURCE_DIR") + QStringLiteral("/app");
        QVERIFY(QDir(root + QStringLiteral("/core")).exists());
        const QStringList violations = layeringViolations(root, appLayers());
        QVERIFY2(violations.isEmpty(), qPrintable(violations.join(QLatin1Char('\n'))));
    }

    void plantedIncludesAreCaught()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        writeFile(root + QStringLiteral("/core/clock.h"), "#pragma once\n#include <QString>\n#include \"core/json.h\"\n");
        writeFile(root + QStringLiteral("/core/kv_store.cpp"), "#include \"core/kv_store.h\"\n\n  #include \"ui/overlay.h\"\n");
        writeFile(root + QStringLiteral("/catalogue/picker.cpp"), "#include \"intake/pricing.h\"\n#include \"ui/overlay.h\"\n");
        writeFile(root + QStringLiteral("/intake/cart.cpp"), "#include \"catalogue/picker.h\"\n#include \"app/app_scope.h\"\n");
        writeFile(root + QStringLiteral("/app/root.cpp"), "#include \"intake/cart.h\"\n#include \"tests/support/x.h\"\n");
        writeFile(root + QStringLiteral("/newfeature/a.cpp"), "#include \"core/json.h\"\n");
        writeFile(root + QStringLiteral("/server/platform/windows/seal.cpp"), "#include \"ui/anything.h\"\n");

        const QStringList expected{
            QStringLiteral("app/root.cpp:2: includes \"tests/support/x.h\""),
            QStringLiteral("catalogue/picker.cpp:1: includes \"intake/pricing.h\""),
            QStringLiteral("core/kv_store.cpp:3: includes \"ui/overlay.h\""),
            QStringLiteral("intake/cart.cpp:2: includes \"app/app_scope.h\""),
            QStringLiteral("newfeature/a.cpp: folder \"newfeature\" has no layer"),
        };
        QCOMPARE(layeringViolations(root, appLayers()), expected);
    }
};

QTEST_GUILESS_MAIN(TestLayering)
#include "test_layering.moc"
