// The include graph of app/ reads bottom-up: each folder includes only itself and the folders its
// row below names, every pair a row names is used by some include, no folders include each other
// round a cycle, and the folder list of app/CMakeLists.txt names each folder after every folder
// it includes. Only the server's platform folder, built apart, is skipped. A new folder gets a
// row here and a place in that list. The folders and files that app/CMakeLists.txt builds against
// Qt Core and Network only include no header of another Qt module.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

using LayerTable = QHash<QString, QSet<QString>>;

// Turns a row's literals into a set, so the order of names within a row has no meaning and a
// repeated name counts once.
QSet<QString> names(std::initializer_list<const char *> list)
{
    QSet<QString> set;
    for (const char *name : list)
        set.insert(QString::fromLatin1(name));
    return set;
}

// Each folder's row, bottom-up: the folders outside itself that it includes, no more.
LayerTable appLayers()
{
    // The bottom-up order here is for the reader only, since a QHash keeps none; the build order
    // is checked against the CMake list. A row permits one direction: "shelving" may include
    // "catalogue", but not the reverse.
    LayerTable t;
    // An empty row still matters: it makes the folder known with nothing allowed. Without it each
    // file in core/ would be reported as having no layer.
    t[QStringLiteral("core")] = {};
    t[QStringLiteral("server")] = names({"core"});
    t[QStringLiteral("ui")] = names({"core", "server"});
    t[QStringLiteral("backoffice")] = names({"core", "server", "ui"});
    t[QStringLiteral("login")] = names({"core", "server", "ui"});
    t[QStringLiteral("catalogue")] = names({"core", "server", "ui"});
    t[QStringLiteral("shelving")] = names({"core", "server", "ui", "backoffice", "catalogue"});
    t[QStringLiteral("members")] = names({"core", "server", "ui"});
    t[QStringLiteral("intake")] = names({"core", "server", "catalogue"});
    // "embedding" is allowed here but has no row of its own. It can be the target of an include,
    // yet a scanned file in a folder of that name, or its entry in the CMake list, would be
    // reported.
    t[QStringLiteral("camera")] = names({"core", "server", "ui", "catalogue", "intake", "embedding"});
    t[QStringLiteral("customer_display")] = names({"core", "server", "ui", "embedding"});
    t[QStringLiteral("printing")] = names({"core", "server", "ui", "customer_display", "embedding"});
    t[QStringLiteral("receipts")] = names({"core", "server", "ui", "intake", "printing"});
    t[QStringLiteral("shelving_tab")] = names({"core", "server", "ui", "intake", "shelving", "printing", "receipts"});
    t[QStringLiteral("add_garments")] = names({"core", "server", "ui", "catalogue", "members", "intake", "camera",
                                               "customer_display"});
    t[QStringLiteral("campaigns")] = names({"core", "server"});
    t[QStringLiteral("payment")] = names({"core", "server", "ui", "shelving", "printing", "receipts", "campaigns"});
    t[QStringLiteral("pickup")] = names({"core", "server", "ui", "shelving", "members", "intake", "printing", "receipts",
                                         "payment"});
    t[QStringLiteral("update")] = names({"core", "server", "ui"});
    t[QStringLiteral("support")] = names({"core", "server", "ui"});
    t[QStringLiteral("game")] = names({"core", "server", "ui"});
    t[QStringLiteral("assistant")] = names({"core", "server", "ui", "embedding"});
    t[QStringLiteral("admin")] = names({"core", "server", "ui", "backoffice", "catalogue"});
    t[QStringLiteral("coupons")] = names({"core", "server", "ui", "backoffice", "printing", "campaigns"});
    t[QStringLiteral("intake_tab")] = names({"core", "server", "ui", "backoffice", "catalogue", "shelving",
                                             "members", "intake", "camera", "customer_display", "add_garments"});
    t[QStringLiteral("orgs")] = names({"core", "server", "ui", "backoffice", "members"});
    t[QStringLiteral("reports")] = names({"core", "server", "ui", "backoffice", "printing", "receipts"});
    t[QStringLiteral("personal")] = names({"core", "server", "ui"});
    t[QStringLiteral("member_desk")] = names({"core", "server", "ui", "members"});
    t[QStringLiteral("orders_tab")] = names({"core", "server", "ui", "shelving", "intake", "camera", "customer_display", "printing",
                                             "receipts", "payment"});
    t[QStringLiteral("card_ops")] = names({"core", "server", "ui", "members", "customer_display", "printing", "receipts",
                                           "coupons", "member_desk"});
    // The top of the graph: no other row names "app". Only direct includes count, so "intake" is
    // absent although "camera" and others include it, and adding it without a direct include would
    // be reported as unused.
    t[QStringLiteral("app")] = names({"core", "server", "ui", "backoffice", "login", "catalogue", "shelving",
                                      "members", "camera", "customer_display", "printing", "receipts", "campaigns",
                                      "payment", "update", "support", "game", "assistant", "admin", "coupons",
                                      "intake_tab", "orgs", "reports", "personal", "pickup", "member_desk", "orders_tab", "embedding", "shelving_tab",
                                      "card_ops"});
    return t;
}

// Built apart, against the platform's own headers only.
bool isSkipped(const QString &relative) { return relative.startsWith(QLatin1String("server/platform/")); }

// Which folder includes which, with the first include that does it ("file:line").
using IncludeGraph = QMap<QString, QMap<QString, QString>>;

// The graph also records includes that the table forbids, so the cycle and order checks work on
// what the sources really do. Its maps are sorted by folder name, which keeps the walk in cycles()
// repeatable.
struct Scan {
    IncludeGraph graph;
    QStringList violations;
};

// Every quoted include with a folder under `appRoot`; files of a folder the table does not know,
// and includes its row does not allow, are violations.
Scan scanIncludes(const QString &appRoot, const LayerTable &table)
{
    // Matches text, not preprocessed code: a directive inside an inactive #if branch counts, while
    // one behind "//" doesn't. Spaces before and after the "#" are accepted.
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s+"([^"]+)")re"));
    Scan scan;
    const QDir root(appRoot);
    QDirIterator it(appRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        if (isSkipped(relative))
            continue;
        // The first path part is the folder, so "ui/platform/x.cpp" belongs to "ui". A source
        // placed directly in app/ yields its own file name and is then reported as having no
        // layer.
        const QString folder = relative.section(QLatin1Char('/'), 0, 0);
        // Reported once per file, and its includes are not read, so an unknown folder never
        // becomes a source in the graph.
        if (!table.contains(folder)) {
            scan.violations << relative + QStringLiteral(": folder \"") + folder + QStringLiteral("\" has no layer");
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            scan.violations << relative + QStringLiteral(": unreadable");
            continue;
        }
        int lineNumber = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            // Counted before any continue, so the numbers start at 1 and include lines that don't
            // match.
            ++lineNumber;
            const auto match = include.match(line);
            if (!match.hasMatch())
                continue;
            const QString target = match.captured(1);
            if (!target.contains(QLatin1Char('/')))
                continue; // beside the file (generated moc output)
            const QString targetFolder = target.section(QLatin1Char('/'), 0, 0);
            // Includes within a folder are dropped here, so the graph has no edge from a folder to
            // itself.
            if (targetFolder == folder)
                continue;
            const QString where = QStringLiteral("%1:%2").arg(relative).arg(lineNumber);
            // Only the first include met for a pair is kept as evidence. QDirIterator promises no
            // order, so with several candidates the file named in a message may differ between
            // runs.
            if (!scan.graph[folder].contains(targetFolder))
                scan.graph[folder][targetFolder] = where;
            // Reported for each offending include, not once per pair, so one run lists all the
            // lines to change.
            if (!table.value(folder).contains(targetFolder))
                scan.violations << where + QStringLiteral(": includes \"") + target + QLatin1Char('"');
        }
    }
    return scan;
}

// "row "a" allows "b", which no include uses" for every pair of the table the graph lacks.
QStringList unusedPairs(const LayerTable &table, const IncludeGraph &graph)
{
    QStringList out;
    // A folder without outside includes is missing from the graph; value() then gives an empty
    // map, and each pair of its row is reported. The hash order of the output doesn't matter
    // because the caller sorts.
    for (auto row = table.cbegin(); row != table.cend(); ++row)
        for (const QString &allowed : row.value())
            if (!graph.value(row.key()).contains(allowed))
                out << QStringLiteral("row \"%1\" allows \"%2\", which no include uses").arg(row.key(), allowed);
    return out;
}

// "cycle between a, b: a -> b -> a (a/x.h:3, b/y.cpp:5)" for each group of folders that include
// each other, with the shortest way round from its first folder.
QStringList cycles(const IncludeGraph &graph)
{
    // Tarjan's strongly connected components over the folders.
    QHash<QString, int> index, low;
    // Holds the folders visited whose group is not complete yet. onStack mirrors it for quick
    // lookup, so both must change together.
    QStringList stack;
    QSet<QString> onStack;
    QList<QStringList> groups;
    int counter = 0;
    // A std::function because the lambda calls itself by name. The depth of the recursion is
    // bounded by the number of folders.
    std::function<void(const QString &)> visit = [&](const QString &node) {
        index[node] = low[node] = counter++;
        stack << node;
        onStack.insert(node);
        // A folder that is only ever a target has no entry, so this loop does nothing and the
        // folder ends as a group of one.
        for (const QString &next : graph.value(node).keys()) {
            if (!index.contains(next)) {
                visit(next);
                low[node] = std::min(low[node], low[next]);
            } else if (onStack.contains(next)) {
                // Only folders still on the stack count. One that has left it belongs to a
                // finished group, from which no path leads back to this folder.
                low[node] = std::min(low[node], index[next]);
            }
        }
        // The folder is the first visited of its group, so everything above it on the stack
        // belongs with it. For core -> ui -> core, core gets index 0 and ui 1; ui meets core on
        // the stack and its low falls to 0. Back at core, low equals index and both are taken off
        // together.
        if (low[node] == index[node]) {
            QStringList group;
            QString member;
            do {
                member = stack.takeLast();
                onStack.remove(member);
                group << member;
            } while (member != node);
            // Folders never point to themselves in this graph, so a group of one is no cycle.
            if (group.size() > 1)
                groups << group;
        }
    };
    for (const QString &node : graph.keys())
        if (!index.contains(node))
            visit(node);

    QStringList out;
    for (QStringList group : groups) {
        // Sorting fixes both the listed names and the start folder, whatever order the search
        // found them in.
        std::sort(group.begin(), group.end());
        const QSet<QString> members(group.begin(), group.end());
        // The shortest way round from the group's first folder back to it.
        const QString start = group.first();
        // Maps each folder reached to the one it was reached from. The start never gets an entry,
        // because meeting it ends the search.
        QHash<QString, QString> cameFrom;
        QStringList queue{start};
        QString last;
        // A breadth-first search, so the first way back found is a shortest one. The group is
        // strongly connected, so some member always leads back and last is set.
        while (!queue.isEmpty() && last.isEmpty()) {
            const QString node = queue.takeFirst();
            for (const QString &next : graph.value(node).keys()) {
                // A folder outside the group can't lie on a way back to the start.
                if (!members.contains(next))
                    continue;
                if (next == start) {
                    // The break leaves only the inner loop; the outer one ends because last is no
                    // longer empty.
                    last = node;
                    break;
                }
                // The first arrival is the shortest, so a later one must not replace it.
                if (!cameFrom.contains(next)) {
                    cameFrom[next] = node;
                    queue << next;
                }
            }
        }
        QStringList path{start};
        // Walks back from the last folder, inserting at position 1 so that the names end up in
        // forward order. For a -> b -> c -> a, last is c and the path grows from [a] to [a, c] to
        // [a, b, c]; the start is appended afterwards.
        for (QString node = last; node != start; node = cameFrom.value(node))
            path.insert(1, node);
        path << start;
        QStringList evidence;
        // Each neighbouring pair in the path is an edge of the graph, so each has its "file:line".
        for (qsizetype i = 0; i + 1 < path.size(); ++i)
            evidence << graph.value(path[i]).value(path[i + 1]);
        out << QStringLiteral("cycle between ") + group.join(QStringLiteral(", ")) + QStringLiteral(": ") +
                   path.join(QStringLiteral(" -> ")) + QStringLiteral(" (") +
                   evidence.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return out;
}

// The folder list of app/CMakeLists.txt ("set(_layers ...)").
QStringList cmakeLayers(const QString &cmakeText)
{
    // Takes the text up to the first closing parenthesis, across line breaks. A CMake comment
    // inside the list would be read as folder names.
    static const QRegularExpression list(QStringLiteral(R"re(set\(_layers\s+([^)]*)\))re"));
    const auto match = list.match(cmakeText);
    if (!match.hasMatch())
        return {};
    return match.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The list must name every folder of the table once, each after every folder it includes.
QStringList orderViolations(const QStringList &layers, const LayerTable &table, const IncludeGraph &graph)
{
    QStringList out;
    // Returns at once, as otherwise each row would also be reported as not listed.
    if (layers.isEmpty())
        return {QStringLiteral("app/CMakeLists.txt: no set(_layers ...)")};
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (position.contains(layers[i]))
            out << QStringLiteral("app/CMakeLists.txt: \"%1\" is listed twice").arg(layers[i]);
        // For a name listed twice the later position replaces the earlier one and is used in the
        // order check.
        position.insert(layers[i], i);
        if (!table.contains(layers[i]))
            out << QStringLiteral("app/CMakeLists.txt: \"%1\" has no row").arg(layers[i]);
    }
    for (auto row = table.cbegin(); row != table.cend(); ++row)
        if (!position.contains(row.key()))
            out << QStringLiteral("app/CMakeLists.txt: \"%1\" is not listed").arg(row.key());
    // Pairs with an unlisted end are passed over, as they have no position to compare. With
    // catalogue at 2 and ui at 3, an include of ui from catalogue is reported, since what is
    // included must come first.
    for (auto from = graph.cbegin(); from != graph.cend(); ++from) {
        if (!position.contains(from.key()))
            continue;
        for (auto to = from.value().cbegin(); to != from.value().cend(); ++to)
            if (position.contains(to.key()) && position[to.key()] > position[from.key()])
                out << QStringLiteral("app/CMakeLists.txt: \"%1\" comes before \"%2\", which it includes (%3)")
                           .arg(from.key(), to.key(), to.value());
    }
    return out;
}

// Everything wrong with the tree under `appRoot`, the table and the folder list, sorted.
QStringList layeringViolations(const QString &appRoot, const LayerTable &table, const QStringList &layers)
{
    // The checks overlap on purpose of coverage: a single include can break its row, close a cycle
    // and contradict the folder list, giving three entries.
    Scan scan = scanIncludes(appRoot, table);
    QStringList out = scan.violations;
    for (auto row = table.cbegin(); row != table.cend(); ++row)
        if (!QDir(appRoot + QLatin1Char('/') + row.key()).exists())
            out << QStringLiteral("row \"%1\" names no folder").arg(row.key());
    out << unusedPairs(table, scan.graph) << cycles(scan.graph) << orderViolations(layers, table, scan.graph);
    // The rows come from a hash in no fixed order, so sorting is what makes the result comparable
    // with a fixed list.
    out.sort();
    return out;
}

// A list of app/CMakeLists.txt ("set(<name> ...)"), its words in order.
QStringList cmakeList(const QString &cmakeText, const QString &name)
{
    // The name is escaped before it enters the pattern, and the white space required after it
    // keeps a name from matching a longer one that starts the same way.
    const QRegularExpression list(QStringLiteral(R"re(set\(%1\s+([^)]*)\))re").arg(QRegularExpression::escape(name)));
    const auto match = list.match(cmakeText);
    if (!match.hasMatch())
        return {};
    return match.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// "file:line: includes <QWidget> of QtWidgets" for each header of a Qt module other than Core and
// Network that a file of `folders` (or one of `files`) includes. `qtHeaders` is Qt's include
// folder, one folder a module.
QStringList otherQtModules(const QString &appRoot, const QStringList &folders, const QStringList &files,
                           const QString &qtHeaders)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s+<([^>]+)>)re"));
    const QStringList modules = QDir(qtHeaders).entryList({QStringLiteral("Qt*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    // Gives an empty string for what is not a Qt header. A path such as "QtGui/QImage" is judged
    // by its first part alone; a bare "QImage" is looked up as a file in each module folder, so
    // the result depends on the headers present under qtHeaders.
    auto moduleOf = [&](const QString &header) -> QString {
        const QString first = header.section(QLatin1Char('/'), 0, 0);
        if (header.contains(QLatin1Char('/')))
            return modules.contains(first) ? first : QString();
        for (const QString &module : modules)
            if (QFileInfo::exists(qtHeaders + QLatin1Char('/') + module + QLatin1Char('/') + header))
                return module;
        return {};
    };
    QStringList paths;
    const QDir root(appRoot);
    for (const QString &folder : folders) {
        QDirIterator it(appRoot + QLatin1Char('/') + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = root.relativeFilePath(it.next());
            if (!isSkipped(relative))
                paths << relative;
        }
    }
    // Added after the folders and without the skip test, so single files can be checked from
    // folders that are not covered as a whole.
    paths << files;
    QStringList out;
    for (const QString &relative : paths) {
        QFile file(appRoot + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::ReadOnly)) {
            // Also the result for a listed file that doesn't exist, so a stale name in the list
            // fails the check.
            out << relative + QStringLiteral(": unreadable");
            continue;
        }
        int lineNumber = 0;
        while (!file.atEnd()) {
            const auto match = include.match(QString::fromUtf8(file.readLine()));
            ++lineNumber;
            if (!match.hasMatch())
                continue;
            const QString module = moduleOf(match.captured(1));
            // Standard and third-party headers have no module and pass.
            if (!module.isEmpty() && module != QLatin1String("QtCore") && module != QLatin1String("QtNetwork"))
                out << QStringLiteral("%1:%2: includes <%3> of %4").arg(relative).arg(lineNumber).arg(match.captured(1), module);
        }
    }
    out.sort();
    return out;
}

// Creates the parent folders as needed. A failed QVERIFY marks the test as failed but returns only
// from this helper, so the caller carries on.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// Two tests read the real source tree and expect no findings. Two others plant known faults in
// temporary folders and compare the complete output, which shows that an empty result on the real
// tree means something. The last one checks the reading of the CMake list from plain text.
class TestLayering : public QObject {
    Q_OBJECT
private slots:
    void appFollowsTheTable()
    {
        const QString source = qEnvironmentVariable("DRAVIX_SOURCE_DIR");
        const QString root = source + QStringLiteral("/app");
        // An unset variable makes root "/app", so this check stops the test before it reports on
        // the wrong place.
        QVERIFY(QDir(root + QStringLiteral("/core")).exists());
        QFile cmake(root + QStringLiteral("/CMakeLists.txt"));
        QVERIFY(cmake.open(QIODevice::ReadOnly));
        const QStringList layers = cmakeLayers(QString::fromUtf8(cmake.readAll()));
        const QStringList violations = layeringViolations(root, appLayers(), layers);
        QVERIFY2(violations.isEmpty(), qPrintable(violations.join(QLatin1Char('\n'))));
    }

    // Runs all the checks on a small tree with its own table and folder list, and requires exactly
    // the expected messages: a missed fault and an extra finding both fail.
    void plantedFaultsAreCaught()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        // Neither include may appear in the result: the first has angle brackets, the second stays
        // in its own folder. The included files need not exist, because only the text is read.
        writeFile(root + QStringLiteral("/core/clock.h"), "#pragma once\n#include <QString>\n#include \"core/json.h\"\n");
        writeFile(root + QStringLiteral("/core/kv_store.cpp"), "#include \"core/kv_store.h\"\n\n  #include \"ui/overlay.h\"\n");
        writeFile(root + QStringLiteral("/ui/overlay.h"), "#include \"core/clock.h\"\n");
        writeFile(root + QStringLiteral("/catalogue/picker.cpp"), "#include \"intake/pricing.h\"\n#include \"ui/overlay.h\"\n");
        writeFile(root + QStringLiteral("/intake/cart.cpp"), "#include \"catalogue/picker.h\"\n#include \"app/app_scope.h\"\n");
        writeFile(root + QStringLiteral("/app/root.cpp"), "#include \"intake/cart.h\"\n#include \"tests/testkit/x.h\"\n");
        writeFile(root + QStringLiteral("/newfeature/a.cpp"), "#include \"core/json.h\"\n");
        // Only the server's platform folder is skipped; another one is read like any file.
        writeFile(root + QStringLiteral("/server/platform/windows/seal.cpp"), "#include \"app/anything.h\"\n");
        writeFile(root + QStringLiteral("/ui/platform/x.cpp"), "#include \"login/x.h\"\n");
        LayerTable table;
        table[QStringLiteral("core")] = {};
        table[QStringLiteral("server")] = {};
        table[QStringLiteral("ui")] = names({"core", "server"}); // server: nothing uses it
        // This row and the next allow each other, so the table has no objection and only the cycle
        // check can report the pair.
        table[QStringLiteral("catalogue")] = names({"ui", "intake"});
        table[QStringLiteral("intake")] = names({"catalogue"});
        table[QStringLiteral("app")] = names({"intake"});
        // Neither created on disk nor listed, so this one row must give two entries.
        table[QStringLiteral("gone")] = {};
        // catalogue stands before ui and intake, both of which it includes, so it must be reported
        // once for each.
        const QStringList layers{QStringLiteral("core"), QStringLiteral("server"), QStringLiteral("catalogue"),
                                 QStringLiteral("ui"), QStringLiteral("intake"), QStringLiteral("app")};

        // In the sorted order of layeringViolations(); a new message has to be put in its sorted
        // place.
        const QStringList expected{
            QStringLiteral("app/CMakeLists.txt: \"catalogue\" comes before \"intake\", which it includes (catalogue/picker.cpp:1)"),
            QStringLiteral("app/CMakeLists.txt: \"catalogue\" comes before \"ui\", which it includes (catalogue/picker.cpp:2)"),
            QStringLiteral("app/CMakeLists.txt: \"core\" comes before \"ui\", which it includes (core/kv_store.cpp:3)"),
            QStringLiteral("app/CMakeLists.txt: \"gone\" is not listed"),
            QStringLiteral("app/CMakeLists.txt: \"intake\" comes before \"app\", which it includes (intake/cart.cpp:2)"),
            QStringLiteral("app/root.cpp:2: includes \"tests/testkit/x.h\""),
            QStringLiteral("core/kv_store.cpp:3: includes \"ui/overlay.h\""),
            QStringLiteral("cycle between app, catalogue, intake: app -> intake -> app (app/root.cpp:1, intake/cart.cpp:2)"),
            QStringLiteral("cycle between core, ui: core -> ui -> core (core/kv_store.cpp:3, ui/overlay.h:1)"),
            QStringLiteral("intake/cart.cpp:2: includes \"app/app_scope.h\""),
            QStringLiteral("newfeature/a.cpp: folder \"newfeature\" has no layer"),
            QStringLiteral("row \"gone\" names no folder"),
            QStringLiteral("row \"ui\" allows \"server\", which no include uses"),
            QStringLiteral("ui/platform/x.cpp:1: includes \"login/x.h\""),
        };
        const QStringList found = layeringViolations(root, table, layers);
        QVERIFY2(found == expected, qPrintable(found.join(QLatin1Char('\n'))));
    }

    void coreLayersIncludeOnlyCoreAndNetwork()
    {
        const QString root = qEnvironmentVariable("DRAVIX_SOURCE_DIR") + QStringLiteral("/app");
        QFile cmake(root + QStringLiteral("/CMakeLists.txt"));
        QVERIFY(cmake.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(cmake.readAll());
        const QStringList folders = cmakeList(text, QStringLiteral("_core_layers"));
        // The folders are fixed here as well, so changing the CMake list means changing this line
        // too.
        QCOMPARE(folders, (QStringList{QStringLiteral("core"), QStringLiteral("server"), QStringLiteral("intake")}));
        const QStringList files = cmakeList(text, QStringLiteral("_core_records"));
        // A renamed or missing list reads as empty, and its files would then go unchecked without
        // a failure.
        QVERIFY(!files.isEmpty());
        const QString qtHeaders = QLibraryInfo::path(QLibraryInfo::HeadersPath);
        // Bare names such as <QWidget> are recognised only if the installed headers are found.
        // With a wrong path the search would find nothing and the test would pass without checking
        // them.
        QVERIFY2(QFileInfo::exists(qtHeaders + QStringLiteral("/QtWidgets/QWidget")), qPrintable(qtHeaders));
        const QStringList found = otherQtModules(root, folders, files, qtHeaders);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    void plantedScreenHeadersAreCaught()
    {
        QTemporaryDir qt;
        QVERIFY(qt.isValid());
        for (const char *header : {"QtCore/QString", "QtCore/qstring.h", "QtNetwork/QNetworkReply", "QtGui/QImage",
                                   "QtGui/qimage.h", "QtWidgets/QWidget"})
            writeFile(qt.path() + QLatin1Char('/') + QString::fromLatin1(header), "");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        writeFile(root + QStringLiteral("/core/clock.h"), "#include <QString>\n#include <optional>\n  #  include <QWidget>\n");
        // Only the third line is a fault: the first two belong to Network and Core, and QCoro is
        // not one of the Qt module folders.
        writeFile(root + QStringLiteral("/server/client.cpp"),
                  "#include <QNetworkReply>\n#include <QtCore/qstring.h>\n#include <QtGui/QImage>\n#include <QCoro/QCoroTask>\n");
        writeFile(root + QStringLiteral("/server/platform/windows/seal.cpp"), "#include <QWidget>\n");
        writeFile(root + QStringLiteral("/intake/cart.cpp"), "#include <qimage.h>\n");
        // ui is not among the folders passed below, so this include must not be reported.
        writeFile(root + QStringLiteral("/ui/overlay.cpp"), "#include <QWidget>\n");
        writeFile(root + QStringLiteral("/catalogue/records.cpp"), "#include <QImage>\n");
        // In the same folder as records.cpp but not named in the file list, so it must stay out of
        // the result.
        writeFile(root + QStringLiteral("/catalogue/picker.cpp"), "#include <QWidget>\n");

        const QStringList expected{
            QStringLiteral("catalogue/records.cpp:1: includes <QImage> of QtGui"),
            QStringLiteral("core/clock.h:3: includes <QWidget> of QtWidgets"),
            QStringLiteral("intake/cart.cpp:1: includes <qimage.h> of QtGui"),
            QStringLiteral("server/client.cpp:3: includes <QtGui/QImage> of QtGui"),
        };
        const QStringList found = otherQtModules(root, {QStringLiteral("core"), QStringLiteral("server"), QStringLiteral("intake")},
                                                 {QStringLiteral("catalogue/records.cpp")}, qt.path());
        QVERIFY2(found == expected, qPrintable(found.join(QLatin1Char('\n'))));
        QCOMPARE(cmakeList(QStringLiteral("set(_core_records a/b.cpp\n    a/b.h)\n"), QStringLiteral("_core_records")),
                 (QStringList{QStringLiteral("a/b.cpp"), QStringLiteral("a/b.h")}));
    }

    void folderListIsReadFromCMake()
    {
        // Covers text before the list, double spaces and a line break. The later find_package(Y)
        // must not leak into the names.
        QCOMPARE(cmakeLayers(QStringLiteral("# x\nset(_layers core  server\n  ui app)\nfind_package(Y)\n")),
                 (QStringList{QStringLiteral("core"), QStringLiteral("server"), QStringLiteral("ui"), QStringLiteral("app")}));
        // With the table and graph empty too, the missing list must still be reported, and by this
        // one message alone.
        QCOMPARE(orderViolations({}, {}, {}), QStringList{QStringLiteral("app/CMakeLists.txt: no set(_layers ...)")});
    }
};

QTEST_GUILESS_MAIN(TestLayering)
#include "test_layering.moc"
