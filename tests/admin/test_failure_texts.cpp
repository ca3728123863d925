// What the SMS dialogs, the product library, the former-system lists and their import dialog
// show of a failure: the error's own text, not errorText's wording; the check, the import, the
// rollback and the completion drop its "Exception: " words. Any other list keeps errorText.
#include "admin_fixture.h"

#include "admin/legacy_import_dialog.h"
#include "admin/legacy_pages.h"
#include "admin/product_library_page.h"
#include "admin/sms_dialogs.h"
#include "reports/shop_client_list_page.h"

#include <QLabel>
#include <QSignalSpy>

using fake::FakeResponse;

namespace {

// The three failures: the server's refusal, a connection closed without an answer, and an
// answer whose error object cannot be read.
FakeResponse failing(const QString &kind)
{
    // A well-formed error object, whose code and message can both be read.
    if (kind == QLatin1String("server"))
        return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("参数错误"));
    if (kind == QLatin1String("transport"))
        return FakeResponse::close();
    // The code is the number 5 where a string is expected, so reading the error fails in its own
    // right and that failure is what gets shown.
    return FakeResponse::json(Json{{"error", {{"code", 5}, {"message", "坏"}}}}, 400);
}

Json formerMember()
{
    // The positive id and the phone let the check go out, and "yes" under imported gives the row
    // its rollback button.
    return Json{{"id", 3}, {"name", "会员三"}, {"phone", "13800001003"}, {"imported", "yes"}, {"legacy_card_no", "C1"}};
}

// The text of the label when it shows, empty otherwise.
QString labelText(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// Opens the screen with its request failing as `kind` says and gives what it shows.
QString shownFailure(AdminFixture &f, const QString &screen, const QString &kind)
{
    // Load failures carry this prefix. It is cut off by its length, so the expected texts in the
    // table hold only the error's part.
    const QString load = QStringLiteral("加载失败: ");
    if (screen == QLatin1String("SMS settings")) {
        f.server.on("GET", QStringLiteral("/user/shop/sms-settings"), failing(kind));
        openSmsSettingsDialog(f.window.get(), f.env);
        // QVERIFY and its relatives return without a value, so they cannot be used in a function
        // that returns a string. A timed-out wait gives a text in brackets instead, which matches
        // no expected text and so fails the row with a readable reason.
        if (!QTest::qWaitFor([&] { return !labelText(f.window.get(), QStringLiteral("smsSettingsError")).isEmpty(); }))
            return QStringLiteral("(nothing shown)");
        return labelText(f.window.get(), QStringLiteral("smsSettingsError")).remove(0, load.size());
    }
    if (screen == QLatin1String("SMS log")) {
        f.server.on("GET", QStringLiteral("/admin/sms-logs"), failing(kind));
        openSmsLogDialog(f.window.get(), f.env);
        if (!QTest::qWaitFor([&] { return !labelText(f.window.get(), QStringLiteral("smsLogError")).isEmpty(); }))
            return QStringLiteral("(nothing shown)");
        return labelText(f.window.get(), QStringLiteral("smsLogError")).remove(0, load.size());
    }
    // These stay unset for the check, the import and the row actions, which are handled further
    // down.
    QWidget *page = nullptr;
    QString label;
    if (screen == QLatin1String("product library")) {
        f.server.on("GET", QStringLiteral("/admin/products/library"), failing(kind));
        page = f.show(new ProductLibraryPage(f.env));
        label = QStringLiteral("libraryError");
    } else if (screen == QLatin1String("former members")) {
        f.server.on("GET", QStringLiteral("/admin/legacy/members"), failing(kind));
        page = f.show(new LegacyMemberListPage(f.env));
        label = QStringLiteral("legacyError");
    } else if (screen == QLatin1String("former orders")) {
        f.server.on("GET", QStringLiteral("/admin/legacy/orders"), failing(kind));
        page = f.show(new LegacyOrderListPage(f.env));
        label = QStringLiteral("legacyError");
    } else if (screen == QLatin1String("shop clients")) {
        f.server.on("GET", QStringLiteral("/admin/clients"), failing(kind));
        page = f.show(new ShopClientListPage(f.env));
        label = QStringLiteral("clientsError");
    }
    if (page) {
        // Waiting for the prefix, not just for some text, makes sure that the cut below removes
        // exactly the prefix.
        if (!QTest::qWaitFor([&] { return labelText(page, label).startsWith(load); }))
            return QStringLiteral("(nothing shown)");
        return labelText(page, label).remove(0, load.size());
    }

    if (screen == QLatin1String("check") || screen == QLatin1String("import")) {
        const bool importing = screen == QLatin1String("import");
        // For the import the check has to succeed first, since only then can the import be
        // confirmed. Its suggestion brings a name and a discount of 0.9, so the form itself gives
        // no reason to refuse.
        f.server.on("POST", QStringLiteral("/admin/legacy/members/check"),
                    importing ? FakeResponse::data(Json{{"checked_phone", "13800001003"}, {"suggested_import", {{"name", "会员三"}, {"discount", 0.9}}}})
                              : failing(kind));
        f.server.on("POST", QStringLiteral("/admin/legacy/members/import"), failing(kind));
        auto *dialog = f.show(new LegacyMemberImportDialog(f.env, formerMember(), false, nullptr));
        // Both spies exist before the click, so no signal can be missed.
        QSignalSpy checked(dialog, &LegacyMemberImportDialog::checkFinished);
        QSignalSpy imported(dialog, &LegacyMemberImportDialog::importFinished);
        AdminFixture::click(dialog, QStringLiteral("legacyCheck"));
        if (!QTest::qWaitFor([&] { return checked.count() == 1; }))
            return QStringLiteral("(no check)");
        if (importing) {
            AdminFixture::click(dialog, QStringLiteral("legacyImportConfirm"));
            if (!QTest::qWaitFor([&] { return imported.count() == 1; }))
                return QStringLiteral("(no import)");
        }
        // The dialog's error has no load prefix, so the text is returned whole.
        return labelText(dialog, QStringLiteral("legacyImportError"));
    }

    // The row actions: their failure is a toast.
    if (screen == QLatin1String("rollback")) {
        // The list itself loads well; only the action on its row fails.
        f.server.on("GET", QStringLiteral("/admin/legacy/members"), FakeResponse::data(Json{{"list", Json::array({formerMember()})}, {"total", 1}}));
        f.server.on("POST", QStringLiteral("/admin/legacy/members/rollback"), failing(kind));
        page = f.show(new LegacyMemberListPage(f.env));
        label = QStringLiteral("legacyRollback");
    } else {
        // This branch serves "complete". The order's id 31 appears again in the path of the
        // failing request.
        f.server.on("GET", QStringLiteral("/admin/legacy/orders"),
                    FakeResponse::data(Json{{"legacyOrders", Json::array({{{"id", 31}, {"serial_no", "L001"}, {"status", "ready"}}})}, {"total", 1}}));
        f.server.on("POST", QStringLiteral("/admin/legacy/orders/31/complete"), failing(kind));
        page = f.show(new LegacyOrderListPage(f.env));
        label = QStringLiteral("legacyComplete");
    }
    // Exactly one button means that the one row has been drawn.
    if (!QTest::qWaitFor([&] { return AdminFixture::buttons(page, label).size() == 1; }))
        return QStringLiteral("(no row)");
    AdminFixture::click(page, label);
    f.confirm();
    // The wait below asks for a text that differs from this one, so a toast already showing is not
    // taken for the failure.
    const QString before = f.toast();
    if (!QTest::qWaitFor([&] { return f.toast() != before && !f.toast().isEmpty(); }))
        return QStringLiteral("(no toast)");
    return f.toast();
}

} // namespace

// A table-driven test: each row names a screen, a kind of failure and the text expected for the
// pair. shownFailure sets up the failing request, opens the screen, triggers the action where
// there is one, and gives back the visible text. A new screen needs a branch there as well as its
// rows here.
class TestFailureTexts : public QObject {
    Q_OBJECT
private slots:
    void eachScreenShowsItsWording_data()
    {
        // Values in each row follow the order of these columns: screen, kind, shown.
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");
        // The reader's message for the unreadable error object, shared by the rows that differ
        // only in what stands before it.
        const QString format = QStringLiteral("error \"code\" must be a string, got number");
        // The error's text form as it is.
        for (const char *screen : {"SMS settings", "SMS log", "product library", "former members", "former orders"}) {
            const QString name = QString::fromLatin1(screen);
            QTest::addRow("%s, server", screen) << name << "server" << QStringLiteral("AppException(INVALID_PARAMS): 参数错误");
            QTest::addRow("%s, transport", screen)
                << name << "transport" << QStringLiteral("AppException(NETWORK): 网络连接不可用，请检查网络后重试");
            QTest::addRow("%s, format", screen) << name << "format" << QStringLiteral("FormatException: ") + format;
        }
        // Without "Exception: ".
        for (const char *screen : {"check", "import", "rollback", "complete"}) {
            const QString name = QString::fromLatin1(screen);
            // Same text as for the lists above: in "AppException(INVALID_PARAMS): " a bracket
            // follows the word, so "Exception: " does not occur in it and nothing is dropped.
            QTest::addRow("%s, server", screen) << name << "server" << QStringLiteral("AppException(INVALID_PARAMS): 参数错误");
            QTest::addRow("%s, transport", screen)
                << name << "transport" << QStringLiteral("AppException(NETWORK): 网络连接不可用，请检查网络后重试");
            // Here the words do occur. "FormatException: error …" without "Exception: " becomes
            // "Formaterror …", with no space left between, and that is the exact text expected.
            QTest::addRow("%s, format", screen) << name << "format" << QStringLiteral("Format") + format;
        }
        // Every other list: errorText.
        QTest::newRow("shop clients, server") << "shop clients" << "server" << QStringLiteral("参数错误");
        QTest::newRow("shop clients, transport") << "shop clients" << "transport" << QStringLiteral("网络连接不可用，请检查网络后重试");
        // errorText hides the detail of an unreadable answer behind one general sentence.
        QTest::newRow("shop clients, format") << "shop clients" << "format" << QStringLiteral("服务器返回的数据无法识别");
    }
    void eachScreenShowsItsWording()
    {
        QFETCH(QString, screen);
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        // A new fixture for each row keeps the handlers and toasts of one case out of the next.
        AdminFixture f;
        QCOMPARE(shownFailure(f, screen, kind), shown);
    }
};

QTEST_MAIN(TestFailureTexts)
#include "test_failure_texts.moc"
