// The login failure file: record shape, the size cap and the summary copied for support.
#include "server/login_diagnostics.h"

#include "testkit/temp_home.h"
#include "testkit/json_keys.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Exercises the login failure log from the text helpers up to whole files: masking and shortening
// text, writing a record, cutting an oversized file and building the summary. The tests that touch
// the disk first make a TempHome, then a LoginDiagnostics, and reach the log through the path it
// reports. writeLines prepares a file of numbered records, and those numbers later show which
// lines survived a cut or reached the summary.
class LoginDiagnosticsTest : public QObject {
    Q_OBJECT

    static void writeLines(const QString &path, int count, int padTo = 0)
    {
        // Opening a file for writing does not create missing folders, so the path has to be made
        // first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failing QVERIFY marks the test as failed but returns only from this helper; the
        // calling test runs on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray all;
        for (int i = 1; i <= count; ++i)
            all += "{\"n\":" + QByteArray::number(i) + "}\n\n";
        // The 11 is the fixed part of the filler: 8 bytes before the x's and 3 after them. The 400
        // records take 4292 bytes, so a padTo of 1048576 needs 1044273 x's. The size comes out
        // exact only if at least 11 bytes are left to fill.
        if (padTo > all.size()) {
            // Make the file exactly padTo bytes with one long last line.
            const QByteArray filler = "{\"pad\":\"" + QByteArray(padTo - all.size() - 11, 'x') + "\"}\n";
            all += filler;
        }
        f.write(all);
    }

private slots:
    void textHelpers_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("masked");
        QTest::newRow("mobile") << "13812345678" << "138****5678";
        QTest::newRow("six") << "123456" << "123456";
        // Four stars go between the first three and the last four characters, so seven characters
        // become eleven. Six characters stay as they are.
        QTest::newRow("seven grows") << "1234567" << "123****4567";
    }
    void textHelpers()
    {
        QFETCH(QString, input);
        QFETCH(QString, masked);
        QCOMPARE(maskPhone(input), masked);
    }

    void truncation()
    {
        QCOMPARE(truncateForLog(QString(500, 'a')), QString(500, 'a'));
        // The limit of 500 is inclusive: 500 characters pass unchanged, while 501 become the first
        // 500 plus three dots, 503 in all.
        QCOMPARE(truncateForLog(QString(501, 'a')), QString(500, 'a') + "...");
    }

    void serverMessageAndHint()
    {
        // A message nested under "data" wins over a top-level "error".
        QCOMPARE(serverMessageOf(Json{{"data", {{"message", "内层"}}}, {"error", "外层"}}).value(), QStringLiteral("内层"));
        // An error that is an object is shown as its JSON text, and a body with no known key is
        // shown whole. Only a missing body gives no message.
        QCOMPARE(serverMessageOf(Json{{"error", {{"code", "X"}}}}).value(), QStringLiteral("{\"code\":\"X\"}"));
        QCOMPARE(serverMessageOf(Json{{"a", 1}}).value(), QStringLiteral("{\"a\":1}"));
        QVERIFY(!serverMessageOf(std::nullopt));
        TransportFailureInfo t;
        // This text mentions both the handshake and the certificate code, and the more specific
        // certificate hint has to win.
        t.innerError = QStringLiteral("HandshakeException: CERTIFICATE_VERIFY_FAILED");
        QCOMPARE(networkHintOf(t, {}).value(), QStringLiteral("tls_certificate_verify_failed"));
        t.innerError = QStringLiteral("Handshake error in client");
        QCOMPARE(networkHintOf(t, {}).value(), QStringLiteral("tls_handshake_failed"));
        t.innerError.clear();
        QVERIFY(!networkHintOf(t, QStringLiteral("timeout")));
    }

    void recordCarriesTransportFields()
    {
        TempHome home;
        LoginDiagnostics diag([] { return QStringLiteral(" http://h/api/v1 "); });
        TransportFailureInfo t{"connectionError", 502, "http://h/api/v1/auth/login", "POST",
                               Json{{"message", "网关错误"}}, "SocketException: refused", "failed"};
        const auto path = diag.recordLoginFailure("passwordLogin", LoginFailureInfo{"NetworkError", "boom", t},
                                                  "  网络不可用 ", "a\n\n b\nc", QStringLiteral(" 13812345678 "));
        QVERIFY(path);
        QCOMPARE(*path, QDir(home.localAppData()).filePath("dravix/logs/auth_login_failures.log"));
        QFile f(*path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Parsing the whole file as one value works only while it holds exactly one record.
        const Json rec = Json::parse(f.readAll().toStdString());
        const std::vector<std::string> keys = jsonKeys(rec);
        const std::vector<std::string> expected{"time", "stage", "os", "base_url", "phone_masked",
                                                "resolved_message", "error_type", "error", "transport_type",
                                                "status_code", "request_uri", "request_method", "server_message",
                                                "inner_error", "stack"};
        // Comparing vectors also checks the order, so a moved, added or missing key fails here.
        QVERIFY(keys == expected);
        QVERIFY(rec["base_url"] == "http://h/api/v1");
        QVERIFY(rec["phone_masked"] == "138****5678");
        QVERIFY(rec["resolved_message"] == "网络不可用");
        QVERIFY(rec["server_message"] == "网关错误");
        // Stack lines are trimmed, blank ones are dropped, and the rest are joined into one line.
        QVERIFY(rec["stack"] == "a | b | c");
    }

    void sizeCapAppliesAboveOneMebibyte_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("cut");
        QTest::newRow("at the limit") << 1048576 << false;
        QTest::newRow("one byte over") << 1048577 << true;
    }
    void sizeCapAppliesAboveOneMebibyte()
    {
        QFETCH(int, size);
        QFETCH(bool, cut);
        TempHome home;
        LoginDiagnostics diag([] { return QString(); });
        writeLines(diag.filePath(), 400, size);
        QCOMPARE(QFileInfo(diag.filePath()).size(), qint64(size));
        QVERIFY(diag.recordLoginFailure("selectShop", LoginFailureInfo{"X", "y", std::nullopt}, {}, {}));
        QFile f(diag.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // Blank lines are left out of the count because writeLines puts one after each numbered
        // record.
        int nonBlank = 0;
        for (const auto &l : lines)
            nonBlank += l.trimmed().isEmpty() ? 0 : 1;
        // 400 records and the filler, or the last 300 of them, plus the new one.
        QCOMPARE(nonBlank, cut ? 301 : 402);
        // The padded file has 401 non-blank lines, the filler being the last. Keeping 300 drops
        // the first 101, so record 102 leads.
        if (cut)
            QVERIFY(lines.first() == "{\"n\":102}");
    }

    void summaryHoldsTheLastFortyLines_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("shown");
        QTest::newRow("55") << 55 << 40;
        QTest::newRow("12") << 12 << 12;
    }
    void summaryHoldsTheLastFortyLines()
    {
        QFETCH(int, lines);
        QFETCH(int, shown);
        TempHome home;
        LoginDiagnostics diag([] { return QString(); });
        // With no log file yet, the summary is empty and has no header lines.
        QVERIFY(diag.readLoginFailureDiagnostics().isEmpty());
        writeLines(diag.filePath(), lines);
        const QStringList out = diag.readLoginFailureDiagnostics().split('\n');
        QCOMPARE(out[0], QStringLiteral("POS_LOGIN_DIAG"));
        QCOMPARE(out[1], "log_path=" + diag.filePath());
        // Blank lines do not count as entries. For 55 records this reads 40/55, and the first line
        // shown is 55 - 40 + 1 = 16.
        QCOMPARE(out[2], QStringLiteral("entries=%1/%2").arg(shown).arg(lines));
        QCOMPARE(out.size(), 3 + shown);
        QCOMPARE(out[3], QStringLiteral("{\"n\":%1}").arg(lines - shown + 1));
        QCOMPARE(out.last(), QStringLiteral("{\"n\":%1}").arg(lines));
    }
};

QTEST_MAIN(LoginDiagnosticsTest)
#include "test_login_diagnostics.moc"
