// The attribute catalogue page over the fake server.
#include "admin_fixture.h"

#include "admin/attribute_catalog_page.h"
#include "core/display_flags.h"
#include "tests/testkit/late_answers.h"
#include "ui/elided_label.h"
#include "ui/pos_text_field.h"
#include "ui/pull_refresh_area.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>
#include <map>

using fake::FakeResponse;

// Runs AttributeCatalogPage against a fake server and checks both what it shows and what it sends.
// Each test sets up the server's answers before it shows the page, because the page loads its list
// without being asked. Controls are then found by object name and clicked, and results are awaited
// with the QTRY macros, since answers come in through the event loop. Clicks that follow a write
// wait for loading() to fall first. The tests cover saving, restoring, deleting and filtering,
// then late answers, then the large-print sizes.
class TestAttributeCatalogPage : public QObject {
    Q_OBJECT
private slots:
    void attributesSaveSendsTheSurchargeAndRaisesTheCatalogue()
    {
        AdminFixture f;
        // The two entries differ on purpose. Entry 5 is an adjusted system entry with a price,
        // entry 6 a shop entry without one, so the row buttons and the price filter can tell them
        // apart.
        Json items = Json::array({{{"id", 5}, {"type", "颜色"}, {"name", "荧光粉"}, {"source", "system"}, {"adjusted", true}, {"od", 3},
                                   {"extra", {{"price", 3}, {"hex", "#FF00FF"}}}},
                                  {{"id", 6}, {"type", "细节"}, {"name", "血渍"}, {"status", "停用"}, {"source", "shop"}}});
        // Reloads are answered from the same list, which no write below changes, so button indexes
        // keep pointing at the same entries throughout the test.
        f.server.on("GET", QStringLiteral("/admin/categories"), [&](const RecordedRequest &) { return FakeResponse::data(Json{{"items", items}}); });
        // Prefix handlers cover the paths of both entries; the POST one also takes
        // /admin/categories/5/restore.
        f.server.onPrefix("PUT", QStringLiteral("/admin/categories/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        f.server.onPrefix("DELETE", QStringLiteral("/admin/categories/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        f.server.onPrefix("POST", QStringLiteral("/admin/categories/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        auto *page = f.show(new AttributeCatalogPage(f.env));
        QSignalSpy loaded(page, &AttributeCatalogPage::itemsLoaded);
        QTRY_COMPARE(int(page->entries().size()), 2);
        // With no type chosen the parameter is left out of the query altogether, not sent empty.
        QVERIFY(!f.server.requestsTo(QStringLiteral("/admin/categories")).first().query.hasQueryItem("type"));
        // One button of each kind for two entries: the clicks below show that restore belongs to
        // entry 5 and delete to entry 6.
        QCOMPARE(int(AdminFixture::buttons(page, "attributeRestore").size()), 1);
        QCOMPARE(int(AdminFixture::buttons(page, "attributeDelete").size()), 1);
        // The box narrows shownEntries() at once, without a wait. It is cleared again so that both
        // cards are back for the clicks that follow.
        page->findChild<QCheckBox *>(QStringLiteral("attributePricedOnly"))->setChecked(true);
        QCOMPARE(int(page->shownEntries().size()), 1);
        page->findChild<QCheckBox *>(QStringLiteral("attributePricedOnly"))->setChecked(false);

        // The catalogue version is compared with this starting value. Each of the three successful
        // writes must raise it by exactly one: before + 1 for the save, + 2 for the restore, + 3
        // for the delete.
        const int before = f.versions.value(QStringLiteral("catalog:s1"));
        AdminFixture::click(page, "attributeEdit", 0);
        QTRY_VERIFY(f.topDialog());
        QWidget *dialog = f.topDialog();
        // The field is filled from the entry's extra.price, which is 3.
        QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("attributeSurcharge"))->text(), QStringLiteral("3"));
        // The name of this system entry cannot be edited, though it is still part of the saved
        // body.
        QVERIFY(!dialog->findChild<PosTextField *>(QStringLiteral("attributeName"))->lineEdit()->isEnabled());
        // Text that is no number does not stop the save: "abc" goes out as a price of 0.0 in the
        // body checked below.
        AdminFixture::type(dialog, "attributeSurcharge", "abc");
        AdminFixture::click(dialog, "attributeSave");
        QTRY_COMPARE(f.server.count("PUT", QStringLiteral("/admin/categories/5")), 1);
        // The whole body is compared, so an additional key would fail too. The status is sent as
        // 正常 although the loaded entry has none, and extra carries the price alone, without the
        // loaded hex.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/categories/5")).last().json(),
                 (Json{{"type", "颜色"}, {"name", "荧光粉"}, {"status", "正常"}, {"od", 3}, {"extra", {{"price", 0.0}}}}));
        QTRY_COMPARE(f.versions.value(QStringLiteral("catalog:s1")), before + 1);

        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, "attributeRestore");
        QTRY_COMPARE(f.toast(), QStringLiteral("已恢复默认"));
        QCOMPARE(f.server.count("POST", QStringLiteral("/admin/categories/5/restore")), 1);
        QTRY_COMPARE(f.versions.value(QStringLiteral("catalog:s1")), before + 2);

        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, "attributeDelete");
        // The first round opens the question and cancels it; the second, further down, confirms
        // it.
        QTRY_COMPARE(f.confirmText(), QStringLiteral("已被订单使用过的项不能删除，可改为「停用」"));
        QTest::mouseClick(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmCancel")), Qt::LeftButton);
        QTRY_VERIFY(!f.topDialog());
        // Cancelling must send nothing. The count of exactly 1 after the confirmed round would
        // also catch a request that slipped out here.
        QCOMPARE(f.server.count("DELETE", QStringLiteral("/admin/categories/6")), 0);
        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, "attributeDelete");
        f.confirm();
        QTRY_COMPARE(f.server.count("DELETE", QStringLiteral("/admin/categories/6")), 1);
        QTRY_COMPARE(f.versions.value(QStringLiteral("catalog:s1")), before + 3);

        // A type chip reloads with its filter.
        QTRY_VERIFY(!page->loading());
        // Chips count from 0, where 0 is 全部, 1 is 颜色 and 2 is 细节.
        AdminFixture::click(page, "attributeFilterChip", 2);
        // The unfiltered loads are in the server's record as well, so only the last request is
        // looked at.
        QTRY_COMPARE(f.server.requestsTo(QStringLiteral("/admin/categories")).last().queryValue("type"), QStringLiteral("细节"));
    }

    // A long name is cut after two lines; pulling the list down loads it again; an older answer
    // that arrives after a newer one is dropped.
    void attributeNamesPullAndLateAnswers()
    {
        AdminFixture f;
        // One entry whose name is far too long for two lines at the width set below.
        const Json items = Json::array({{{"id", 5}, {"type", "细节"}, {"source", "shop"},
                                         {"name", "袖口与领口处的陈旧性油渍、汗渍以及圆珠笔墨迹，需要分区域多次手工处理后再机洗，"
                                                   "洗后低温熨烫并单独包装，交付前由店长复核衣物状态并拍照留存备查"}}});
        // This standing answer serves the loads of this test, except the one taken over by
        // answerNext further down.
        f.server.on("GET", QStringLiteral("/admin/categories"), FakeResponse::data(Json{{"items", items}}));
        auto *page = f.show(new AttributeCatalogPage(f.env));
        QTRY_COMPARE(int(page->entries().size()), 1);
        // The entries can be there before their cards are, so the label is awaited on its own.
        QTRY_VERIFY(page->findChild<ElidedLabel *>(QStringLiteral("attributeCardName")));
        auto *name = page->findChild<ElidedLabel *>(QStringLiteral("attributeCardName"));
        // A fixed width of 200 keeps the line breaks independent of the window's size.
        name->resize(200, name->height());
        QCOMPARE(name->shownLines().size(), 2);
        QVERIFY(name->shownLines().last().endsWith(QStringLiteral("…")));

        // Created after the first load, so it counts from the pull onwards: one signal for the
        // pull, a second for the newer filter answer.
        QSignalSpy loaded(page, &AttributeCatalogPage::itemsLoaded);
        page->findChild<PullRefreshArea *>(QStringLiteral("attributeList"))->triggerRefresh();
        QVERIFY(loaded.wait());
        QCOMPARE(f.server.count("GET", QStringLiteral("/admin/categories")), 2);

        // "颜色" answered late, after "全部" was chosen again: the list stays the newer one.
        f.server.answerNext(QStringLiteral("/admin/categories"),
                            FakeResponse::data(Json{{"items", Json::array({{{"id", 9}, {"type", "颜色"}, {"name", "荧光粉"}}})}}).after(300));
        // The third GET must have reached the server before the next chip is clicked. Otherwise
        // the delayed answer could go to the 全部 request instead of the 颜色 one, and the order under
        // test would be lost.
        AdminFixture::click(page, "attributeFilterChip", 1);
        QTRY_COMPARE(f.server.count("GET", QStringLiteral("/admin/categories")), 3);
        AdminFixture::click(page, "attributeFilterChip", 0);
        // This signal belongs to the 全部 request, which is answered at once while the older answer
        // is still held back.
        QVERIFY(loaded.wait());
        // The 400 here is larger than the 300 by which the old answer is delayed, so that answer
        // has come in before the checks below.
        QVERIFY(probeAnswered(f.server, *f.client, 400));
        // Pull plus newer answer make 2; a third signal would mean that the late answer had been
        // taken in.
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(page->entries(), items);
        // Dropping an answer must not leave the page marked as loading.
        QVERIFY(!page->loading());
    }

    // Every text of the page and its dialog grows to its large-print size when the mode comes on
    // while the page is open; the list, the filter and the search text stay.
    void attributePageFollowsLargePrint()
    {
        AdminFixture f;
        ElderModeNotifier elder;
        // The notifier goes into the environment before the page is built from it.
        f.env.elder = &elder;
        // A priced shop entry gives a card with a name, a tag, an edit button and a delete button,
        // so a single entry serves all the card rows in the table below.
        const Json items = Json::array({{{"id", 5}, {"type", "颜色"}, {"name", "荧光粉"}, {"source", "shop"}, {"extra", {{"price", 3}}}}});
        f.server.on("GET", QStringLiteral("/admin/categories"), FakeResponse::data(Json{{"items", items}}));
        auto *page = f.show(new AttributeCatalogPage(f.env));
        QTRY_VERIFY(page->findChild<ElidedLabel *>(QStringLiteral("attributeCardName")));
        // A filter other than the first one is chosen, so that its survival of the size change can
        // be seen.
        AdminFixture::click(page, "attributeFilterChip", 1);
        QTRY_COMPARE(f.server.count("GET", QStringLiteral("/admin/categories")), 2);
        QTRY_VERIFY(!page->loading());
        // The text is part of the entry's name 荧光粉, so the card stays on show while the search is
        // set.
        AdminFixture::type(page, "attributeSearch", QStringLiteral("荧光"));

        // Hidden widgets with the same name are passed over. Null means that none shows yet, which
        // allShown relies on while it waits.
        auto shown = [page](const QString &name) -> QWidget * {
            for (QWidget *w : page->findChildren<QWidget *>(name))
                if (w->isVisibleTo(page))
                    return w;
            return nullptr;
        };
        // Polishing first makes sure that style sheet fonts are applied. QFontInfo then gives the
        // size really used, where QFont::pixelSize() is -1 for a font set in points.
        auto px = [](QWidget *w) {
            w->ensurePolished();
            return QFontInfo(w->font()).pixelSize();
        };
        // Each row keeps a way to find its widget, not a pointer, because a render may replace the
        // widget when the mode changes.
        struct Row {
            const char *name;
            std::function<QWidget *()> find;
            int largePx;
        };
        const std::vector<Row> rows{
            {"title", [&]() -> QWidget * {
                 // The title is looked up by its text, the other controls by object name.
                 for (QLabel *label : page->findChildren<QLabel *>())
                     if (label->text() == QStringLiteral("分类管理") && label->isVisibleTo(page))
                         return label;
                 return nullptr;
             }, 24},
            {"refresh", [&] { return shown(QStringLiteral("attributeRefresh")); }, 18},
            {"search", [&] { return static_cast<QWidget *>(static_cast<PosTextField *>(shown(QStringLiteral("attributeSearch")))->lineEdit()); }, 18},
            {"query", [&] { return shown(QStringLiteral("attributeQuery")); }, 18},
            {"type chip", [&] { return shown(QStringLiteral("attributeFilterChip")); }, 18},
            {"priced only", [&] { return shown(QStringLiteral("attributePricedOnly")); }, 18},
            {"card name", [&] { return shown(QStringLiteral("attributeCardName")); }, 20},
            {"tag", [&] { return shown(QStringLiteral("attributeTag")); }, 15},
            {"edit", [&] { return shown(QStringLiteral("attributeEdit")); }, 18},
            {"delete", [&] { return shown(QStringLiteral("attributeDelete")); }, 18},
        };
        // Controls built by a render show with a queued call.
        const auto allShown = [&rows] { return std::ranges::all_of(rows, [](const Row &row) { return row.find() != nullptr; }); };
        QTRY_VERIFY(allShown());
        // Sizes before the switch, kept by row name for comparison afterwards.
        std::map<std::string, int> standard;
        for (const Row &row : rows) {
            QWidget *w = row.find();
            QVERIFY2(w, row.name);
            standard[row.name] = px(w);
        }

        elder.setValue(true);
        QTRY_VERIFY(allShown());
        for (const Row &row : rows) {
            QWidget *w = row.find();
            QVERIFY2(w, row.name);
            // Both conditions are needed: the exact size, and growth. A card name that measured 20
            // in standard mode already would match its 20 and still fail.
            QVERIFY2(px(w) == row.largePx && row.largePx > standard[row.name],
                     qPrintable(QStringLiteral("%1: %2 (standard %3)").arg(QLatin1String(row.name)).arg(px(w)).arg(standard[row.name])));
        }
        QCOMPARE(static_cast<PosTextField *>(shown(QStringLiteral("attributeSearch")))->text(), QStringLiteral("荧光"));
        // Chip 1 is the one clicked before the switch.
        QVERIFY(static_cast<QPushButton *>(AdminFixture::buttons(page, "attributeFilterChip").at(1))->isChecked());
        QCOMPARE(int(page->entries().size()), 1);
        QCOMPARE(f.server.count("GET", QStringLiteral("/admin/categories")), 2); // a new size loads nothing
        f.screenshot(f.window.get(), QStringLiteral("admin_attributes_large_print"));

        // Opened with the mode already on, so this checks that a newly built dialog starts at the
        // large size, not that an open one grows.
        AdminFixture::click(page, "attributeAdd");
        QTRY_VERIFY(f.topDialog() && f.topDialog()->findChild<PosTextField *>(QStringLiteral("attributeName")));
        QWidget *dialog = f.topDialog();
        QCOMPARE(px(dialog->findChild<PosTextField *>(QStringLiteral("attributeName"))->lineEdit()), 18);
        QCOMPARE(px(dialog->findChild<QPushButton *>(QStringLiteral("attributeSave"))), 18);
        QCOMPARE(px(dialog->findChild<QPushButton *>(QStringLiteral("attributeTypeChip"))), 18);
        f.screenshot(dialog, QStringLiteral("admin_attribute_dialog_large_print"));
    }
};

QTEST_MAIN(TestAttributeCatalogPage)
#include "test_attribute_catalog_page.moc"
