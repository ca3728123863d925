// The shelf rules: the editor's checks as a table, the overlap marks, and the page over the fake
// server by clicks: the table, a new rule shown without a reload, an edit and a deletion, and
// refusals in successful answers; the page's and the editor's sizes in both print modes.

#include "core/display_flags.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_rules_page.h"
#include "shelving/shelf_service.h"
#include "testkit/fake_server.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "widget_sizes.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using fake::FakeResponse;
using fake::RecordedRequest;

// Lets the overlap table carry Json cells, which Qt Test keeps in QVariant.
Q_DECLARE_METATYPE(Json)

namespace {

// Builds the editor's inputs from UTF-8 literals. The bounds stay texts, since judging what was
// typed is the job of validateShelfRule.
ShelfRuleDraft draft(const char *name, const char *start, const char *end, bool autoAssign, const char *style = "上衣")
{
    ShelfRuleDraft d;
    d.name = QString::fromUtf8(name);
    d.start = QString::fromUtf8(start);
    d.end = QString::fromUtf8(end);
    d.autoAssign = autoAssign;
    // A null style leaves the field unset, which the "neither style nor stuff" row relies on.
    if (style)
        d.style = QString::fromUtf8(style);
    return d;
}

// r1 and r3 meet at 200, so exactly two rules are marked at the start. r2 has no range and both
// flags off, for the fallback texts, and r3 has a text bound, a real bound and no flags, for the
// conversions. The counts, banner and row numbers in the tests below depend on these values and
// their order.
Json rulesJson()
{
    return Json::parse(R"([
      {"id": "r1", "name": "衬衣类", "short_name": "衬衣", "position_start": 100, "position_end": 200, "style": "上衣", "stuff": null, "enabled": true, "auto_assign": true},
      {"id": "r2", "name": "皮具", "short_name": "", "position_start": null, "position_end": null, "style": "皮具", "stuff": null, "enabled": false, "auto_assign": false},
      {"id": "r3", "name": "大衣", "position_start": "200", "position_end": 300.0, "style": "外套"}])");
}

// Each row names the widget to search, the object name inside it, what to measure, and the
// expected size in normal and then in large print. For example, the page title's font is 18
// normally and 24 in large print.
const SizeRow kRuleSizes[] = {
    {"page", "rulesTitle", SizeRow::font, 18, 24},
    {"page", "rulesShopName", SizeRow::font, 14, 18},
    {"page", "addRule", SizeRow::font, 14, 18},
    {"page", "addRule", SizeRow::minHeight, 32, 48},
    {"page", "ruleRow_0", SizeRow::minHeight, 44, 60},
    {"page", "editRule_0", SizeRow::font, 14, 18},
    {"editor", "ruleEditorTitle", SizeRow::font, 18, 24},
    {"editor", "posTextFieldInput", SizeRow::font, 14, 18}, // the name field
    {"editor", "posTextFieldInput", SizeRow::minHeight, 32, 48},
    {"editor", "dropdownBox", SizeRow::font, 14, 18},
    {"editor", "dropdownBox", SizeRow::minHeight, 32, 48},
    {"editor", "ruleSave", SizeRow::minHeight, 32, 48},
};

} // namespace

// Drives the page as a user would: clicks on the page and its editor go through the service and
// client to the fake server, and the results are read back from labels, toasts and the page's
// state. The answers arrive through the event loop, so checks on them wait with QTRY macros, while
// checks on local validation read at once.
class TestShelfRulesPage : public QObject {
    Q_OBJECT
private:
    // The window comes after everything its page uses, so it is destroyed before them even if
    // cleanup has not run.
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<ShelfService> m_service;
    std::unique_ptr<CurrentShopProvider> m_shop;
    std::unique_ptr<QWidget> m_window;
    // Not owned here. It belongs with m_window, so use it only between init and cleanup.
    Overlay *m_overlay = nullptr;

    // The page is handed m_window as its parent, which is why nothing here deletes it. It loads by
    // itself, so callers must wait for opened() before they look at rows. The fourth argument,
    // null here, is the print mode notifier that largePrintSizes passes.
    ShelfRulesPage *openPage()
    {
        auto *page = new ShelfRulesPage(m_service.get(), m_shop.get(), nullptr, nullptr, m_window.get());
        page->resize(1024, 700);
        page->show();
        return page;
    }

private slots:
    void init()
    {
        // ScreenAdapt is one instance shared by the whole program, and largePrintSizes changes its
        // screen size. Setting it before each test keeps that change from reaching the next one.
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        m_server = std::make_unique<fake::FakeServer>();
        QVERIFY(m_server->listen());
        // The rules must be in place before a page opens, because opening sends the request.
        m_server->on("GET", QStringLiteral("/shelf-rules"), FakeResponse::data(Json{{"rules", rulesJson()}}));
        m_client = std::make_unique<ApiClient>(m_server->apiBase(), nullptr, [] { return QStringLiteral("s1"); });
        m_service = std::make_unique<ShelfService>([this] { return m_client.get(); });
        m_shop = std::make_unique<CurrentShopProvider>();
        // Without a current shop the page reports "未选择门店" and sends nothing, so the shop is set
        // before any page exists.
        Shop shop;
        shop.id = QStringLiteral("S1");
        shop.name = QStringLiteral("一号店");
        m_shop->set(shop);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1024, 768);
        m_overlay = Overlay::install(m_window.get());
        m_window->show();
    }

    void cleanup()
    {
        // The window goes first and takes the page with it, since the page holds plain pointers to
        // the shop and the service.
        m_window.reset();
        m_shop.reset();
        m_service.reset();
        m_client.reset();
        m_server.reset();
    }

    void editorChecks_data()
    {
        // The row is an index into the drafts of editorChecks, so the two lists must keep the same
        // order. An empty message means that the draft passes.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank name") << 0 << QStringLiteral("请输入规则名称");
        // "x" gives no number, so the end counts as missing, and auto-assign needs both ends.
        QTest::newRow("end of letters") << 1 << QStringLiteral("自动分配格架号时必须填写格架号范围");
        QTest::newRow("start 0") << 2 << QStringLiteral("格架号范围不合法");
        QTest::newRow("end below start") << 3 << QStringLiteral("格架号范围不合法");
        // A range of a single number, 150 to 150, is allowed; only an end below its start is
        // refused.
        QTest::newRow("one number") << 4 << QString();
        // "ab" is no number and so counts as blank, which passes without auto-assign. The "3" of
        // the next row is a number, and that is refused even with a blank end.
        QTest::newRow("letters without auto-assign are empty") << 5 << QString();
        QTest::newRow("range without auto-assign") << 6 << QStringLiteral("不分配货架号时不能填写格架号范围（两者互斥）");
        QTest::newRow("neither style nor stuff") << 7 << QStringLiteral("规则必须限定大类或小类（至少一项），否则会命中所有商品，属无效规则");
    }

    void editorChecks()
    {
        QFETCH(int, row);
        QFETCH(QString, message);
        // One draft for each table row, in the same order. A new row needs its draft here, or the
        // index runs past the end.
        const ShelfRuleDraft drafts[] = {draft("  ", "1", "2", true),       draft("a", "100", "x", true),
                                         draft("a", "0", "5", true),        draft("a", "200", "100", true),
                                         draft("a", "150", "150", true),    draft("a", "ab", "", false),
                                         draft("a", "3", "", false),        draft("a", "1", "2", true, nullptr)};
        const ShelfRuleCheck check = validateShelfRule(drafts[row]);
        // A draft that passes has no message, which value_or turns into the empty text of the
        // table.
        QCOMPARE(check.message.value_or(QString()), message);
    }

    void editorMap()
    {
        // The name is trimmed and blank bounds are stored as null, but a blank short name stays an
        // empty text. Comparing dumps also fixes the order of the keys.
        ShelfRuleDraft d = draft(" 衬衣类 ", "", "", false);
        d.stuff = QStringLiteral("衬衫");
        const Json rule = validateShelfRule(d).rule;
        QCOMPARE(rule.dump(), Json::parse(R"({"name": "衬衣类", "short_name": "", "position_start": null, "position_end": null,
                                             "style": "上衣", "stuff": "衬衫", "enabled": true, "auto_assign": false})").dump());
        // An edited rule's inputs: stored bounds of 1 or more as text, flags on when absent.
        const ShelfRuleDraft edited = ShelfRuleDraft::fromRule(rulesJson()[2]);
        QCOMPARE(edited.start, QStringLiteral("200"));
        // The stored 300.0 must appear as "300", without decimals, so that an unchanged save reads
        // as the same whole number.
        QCOMPARE(edited.end, QStringLiteral("300"));
        QVERIFY(edited.enabled && edited.autoAssign);
        QCOMPARE(edited.shortName, QString());
    }

    void overlaps_data()
    {
        QTest::addColumn<Json>("rules");
        QTest::addColumn<QList<int>>("marked");
        QTest::newRow("ends belong to the range") << Json::parse(R"([{"position_start": 100, "position_end": 200}, {"position_start": 200, "position_end": 300}])")
                                                  << QList<int>{0, 1};
        // 199 and 200 are neighbours and share no number, so neither rule is marked.
        QTest::newRow("touching only") << Json::parse(R"([{"position_start": 100, "position_end": 199}, {"position_start": 200, "position_end": 300}])")
                                       << QList<int>{};
        // The text "5" is read as 5, and 5-6 lies inside 1-10. The marks are indexes into the
        // list, not rule ids, so the middle rule's 1 is missing.
        QTest::newRow("first and third") << Json::parse(R"([{"position_start": 1, "position_end": 10}, {"position_start": 20, "position_end": 30}, {"position_start": "5", "position_end": 6}])")
                                         << QList<int>{0, 2};
        // An absent bound, a null and a 0 all mean no range. Read as zeros, the two rules would
        // wrongly overlap each other.
        QTest::newRow("no ranges") << Json::parse(R"([{}, {"position_start": null, "position_end": 0}])") << QList<int>{};
    }

    void overlaps()
    {
        QFETCH(Json, rules);
        QFETCH(QList<int>, marked);
        ShelfRulesPageState state;
        markOverlappingRules(state, rules);
        // values() promises no order, so the indexes are sorted before the comparison.
        QList<int> got = state.overlappingRules.values();
        std::sort(got.begin(), got.end());
        QCOMPARE(got, marked);
    }

    void tableAndChanges()
    {
        ShelfRulesPage *page = openPage();
        // opened() turns true after the load has been answered; QTRY_VERIFY keeps the event loop
        // running until then.
        QTRY_VERIFY(page->opened());
        QCOMPARE(page->state().rules.size(), size_t(3));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("overlapBanner"))->text(),
                 QStringLiteral("⚠ 检测到 2 条规则的格架号范围存在叠加，已用橙色高亮标记"));
        // Rows are named by list index, so this is r2, the rule without a range. The labels are
        // gathered without regard to column: the checks prove that each text is somewhere in the
        // row, not where.
        QWidget *second = page->findChild<QWidget *>(QStringLiteral("ruleRow_1"));
        QStringList cells;
        for (QLabel *label : second->findChildren<QLabel *>())
            cells << label->text();
        QVERIFY(cells.contains(QStringLiteral("未分配")));
        QVERIFY(cells.contains(QStringLiteral("禁用")));
        QVERIFY(cells.contains(QStringLiteral("否")));
        QVERIFY(cells.contains(QStringLiteral("-")));
        QVERIFY(cells.contains(QStringLiteral("(不限)")));
        saveScreenshot(m_window.get(), QStringLiteral("shelving_rules_page.png"));

        // A new rule: created, then shown at the end without a reload.
        m_server->on("POST", QStringLiteral("/shelf-rules"), [](const RecordedRequest &r) {
            // The answer is the sent rule plus an id, so the page has what it needs to add the row
            // from the answer alone.
            Json created = r.json();
            created["id"] = "r4";
            return FakeResponse::data(created);
        });
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("addRule")), Qt::LeftButton);
        // The click opens the editor at once, so it is read without waiting. The cast gives null
        // if another dialog is on top.
        auto *editor = qobject_cast<ShelfRuleEditor *>(m_overlay->topDialog());
        QVERIFY(editor);
        QTest::keyClicks(editor->findChild<PosTextField *>(QStringLiteral("ruleName"))->lineEdit(), QStringLiteral("Trousers"));
        QTest::keyClicks(editor->findChild<PosTextField *>(QStringLiteral("ruleStart"))->lineEdit(), QStringLiteral("250"));
        QTest::keyClicks(editor->findChild<PosTextField *>(QStringLiteral("ruleEnd"))->lineEdit(), QStringLiteral("260"));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("ruleSave")), Qt::LeftButton);
        // This refusal comes from the local check, so the toast is there straight after the click.
        // The editor stays open and is used again below.
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("规则必须限定大类或小类（至少一项），否则会命中所有商品，属无效规则"));
        editor->draft().stuff = QStringLiteral("西裤"); // the box offers no stuff without a style
        // This counts requests of every method, yet it is compared with GETs alone afterwards. The
        // two agree only because the refused save sent no POST.
        const int reads = m_server->count(QStringLiteral("/shelf-rules"));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("ruleSave")), Qt::LeftButton);
        QTRY_COMPARE(page->state().rules.size(), size_t(4));
        QCOMPARE(m_server->count("GET", QStringLiteral("/shelf-rules")), reads);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("创建成功"));
        // The marks are worked out again after the local addition: r1 and r3 still meet at 200,
        // and the new rule joins them.
        QCOMPARE(page->state().overlappingRules.size(), 3); // 250-260 meets 200-300

        // An update refused in a successful answer is a failure, not "更新成功".
        m_server->onPattern("PUT", QRegularExpression(QStringLiteral("^/shelf-rules/")),
                            [](const RecordedRequest &) {
                                // The refusal can be told only from the error object in the body,
                                // and its message must end up in the toast.
                                return FakeResponse::json(Json{{"error", Json{{"code", "CONFLICT"}, {"message", "规则已被修改"}}}});
                            });
        // r1 is saved unchanged. It has a style and a valid range, so it passes the local check
        // and the PUT really goes out.
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("editRule_0")), Qt::LeftButton);
        editor = qobject_cast<ShelfRuleEditor *>(m_overlay->topDialog());
        QVERIFY(editor);
        // Proves that this is a fresh editor filled from r1, not the one that created the new
        // rule.
        QCOMPARE(editor->draft().name, QStringLiteral("衬衣类"));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("ruleSave")), Qt::LeftButton);
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("操作失败: 规则已被修改"));
        QCOMPARE(m_server->requestsTo(QStringLiteral("/shelf-rules/r1")).size(), 1);

        // A deletion refused in a successful answer is reported, and the list stays.
        m_server->onPattern("DELETE", QRegularExpression(QStringLiteral("^/shelf-rules/")),
                            [](const RecordedRequest &) {
                                return FakeResponse::json(Json{{"error", Json{{"code", "FORBIDDEN"}, {"message", "规则正在使用"}}}});
                            });
        // Answers the confirmation in advance, so it must be set before the click. Each deletion
        // below sets its own.
        m_overlay->presetAnswer(true);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("deleteRule_1")), Qt::LeftButton);
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("删除失败: 规则正在使用"));
        QCOMPARE(page->state().rules.size(), size_t(4));
        // Accepted: "删除成功" and a reload.
        m_server->onPattern("DELETE", QRegularExpression(QStringLiteral("^/shelf-rules/")),
                            [](const RecordedRequest &) { return FakeResponse::data(Json{{"ok", true}}); });
        // Counted just before the click, so that exactly one further GET proves the reload.
        const int before = m_server->count("GET", QStringLiteral("/shelf-rules"));
        m_overlay->presetAnswer(true);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("deleteRule_1")), Qt::LeftButton);
        QTRY_COMPARE(m_server->count("GET", QStringLiteral("/shelf-rules")), before + 1);
        // Read without waiting: the toast must be up by the time the reload has reached the
        // server.
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("删除成功"));
    }

    // The page follows a switch of the mode while shown; the editor opens at the mode's sizes.
    void largePrintSizes()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1280, 800)); // scaled sizes differ from the design
        ElderModeNotifier elder;
        auto *page = new ShelfRulesPage(m_service.get(), m_shop.get(), nullptr, &elder, m_window.get());
        page->resize(1024, 700);
        page->show();
        // ruleRow_0 and editRule_0 exist only once the rules are loaded, and the size table
        // measures both.
        QTRY_VERIFY(page->opened());
        // Normal print comes first and then large on the same page, so the second turn fails if
        // the page misses the switch. The editor is made anew in each turn.
        for (const bool large : {false, true}) {
            elder.setValue(large);
            QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("addRule")), Qt::LeftButton);
            auto *editor = qobject_cast<ShelfRuleEditor *>(m_overlay->topDialog());
            QVERIFY(editor);
            // The result lists the sizes that differ, so comparing it with an empty list prints
            // them when the test fails.
            QCOMPARE(sizeMismatches(kRuleSizes, {{"page", page}, {"editor", editor}}, large), QStringList());
            if (large)
                saveScreenshot(m_window.get(), QStringLiteral("shelving_rule_editor_large.png"), 8);
            // Closes this turn's editor, so that the next topDialog() is the new one.
            m_overlay->dismissOverlay();
        }
    }

    void noShopAndFailedLoad()
    {
        // The shop is removed before the page opens. The page still reaches opened(), but with an
        // error and without a request.
        m_shop->set(std::nullopt);
        ShelfRulesPage *page = openPage();
        QTRY_VERIFY(page->opened());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("rulesError"))->text(), QStringLiteral("加载失败: 未选择门店"));
        QVERIFY(m_server->sentinel());
        QCOMPARE(m_server->count(QStringLiteral("/shelf-rules")), 0);
        Shop shop;
        shop.id = QStringLiteral("S1");
        m_shop->set(shop);
        // Replaces the three rules from init before the retry, so that the reload finds none and
        // shows the placeholder.
        m_server->on("GET", QStringLiteral("/shelf-rules"), FakeResponse::data(Json{{"rules", Json::array()}}));
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("retryRules")), Qt::LeftButton);
        // The label is looked up again on each try, because it does not exist until the reload is
        // answered.
        QTRY_VERIFY(page->findChild<QLabel *>(QStringLiteral("rulesPlaceholder")));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("rulesPlaceholder"))->text(), QStringLiteral("▦ 暂无规则，点击\"新增规则\"创建"));
    }
};

// Real widgets need a QApplication, which QTEST_MAIN provides and the guiless variant does not.
QTEST_MAIN(TestShelfRulesPage)
#include "test_shelf_rules_page.moc"
