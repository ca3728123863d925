/*
 * Shows a real IntakeTab in the garments rig's window and drives it with key presses and mouse
 * clicks. The constructor wires the state to the rig's client, shop and catalogue, then puts the
 * tab on top of that state. search only sends the keys, while selectCardWithLines also waits for
 * the card and then fills the cart through nextGarments.
 */
#include "tab_rig.h"

#include "intake_tab/intake_work_area.h"
#include "intake_tab/order_line_table.h"
#include "intake_tab/order_totals_panel.h"
#include "ui/pos_text_field.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

Json orgCard()
{
    Json card = memberCard();
    card["id"] = "c9";
    card["number"] = "G0009";
    card["organization_id"] = "org-1";
    return card;
}

// The organization_id matches the one orgCard carries, so keep the two in step.
Json orgContextReply()
{
    return {{"context", {{"organization_id", "org-1"}, {"organization_name", "蓝天物业"}, {"billing_mode", "org_account"},
                         {"funds", 5000}}},
            {"products", Json::array({{{"id", "g1"}, {"name", "制服"}, {"price", 30}}})}};
}

// Amounts are per line, not per piece: two of p1 have a tag of 40, one has 20. The totals are 135
// tag, 22 discount and 113 to pay, over 7 pieces; p1 appears twice on purpose-separate lines.
CartLines sixLines()
{
    auto line = [](const char *id, const char *name, const char *type, int quantity, const char *color, double tag,
                   double discount) {
        return Json{{"id", id},         {"name", name},         {"priceType", type},
                    {"quantity", quantity}, {"color", color},   {"tagAmount", tag},
                    {"discount", discount}, {"actualAmount", tag - discount}};
    };
    CartLines lines = {line("p1", "白衬衫", "标准价", 2, "白色", 40, 8), line("p2", "真丝衬衫", "标准价", 1, "红色", 45, 9),
                       line("p3", "T恤", "计次抵扣", 1, "", 0, 0), line("p4", "西裤", "一口价", 1, "黑色", 25, 0),
                       line("p1", "白衬衫", "标准价", 1, "白色", 20, 4), line("p5", "加急费", "标准价", 1, "", 5, 1)};
    // These extras go by position, so reordering the list above moves them to other garments.
    lines[0]["details"] = "污渍";
    lines[0]["effects"] = "去渍";
    lines[1]["parts"] = "腰带";
    lines[2]["is_free_times"] = true;
    lines[3]["is_fixed_price"] = true;
    return lines;
}

TabRig::TabRig(bool pageSeams) : f(std::make_unique<GarmentsRig>())
{
    IntakeTabEnv env;
    GarmentsRig *rig = f.get();
    env.client = [rig] { return rig->client.get(); };
    env.shop = &f->shop;
    env.elderMode = &elder;
    env.garments.catalogue = f->providers.get();
    env.garments.dynamicSort = &f->dynamicSort;
    env.garments.shop = &f->shop;
    // Without the seam env.addGarments stays unset and nextGarments is not used.
    if (pageSeams)
        env.addGarments = [this](QWidget *, Json, CartLines, bool) -> QCoro::Task<std::optional<CartLines>> {
            co_return nextGarments;
        };
    state = std::make_unique<IntakeTabState>(env);
    tab = new IntakeTab(*state, IntakeTabWatch{&elder, &f->shop, nullptr}, f->window.get());
    tab->resize(f->window->size());
    tab->show();
    // Answers any keyword with the same member card; a test that needs orgCard has to register its
    // own answer.
    f->server.on("GET", QStringLiteral("/cards"), FakeResponse::data({{"cards", Json::array({memberCard()})}}));
    f->server.on("GET", QStringLiteral("/org-card-context"), FakeResponse::data(orgContextReply()));
}

TabRig::~TabRig()
{
    // The tab holds a reference to the state, so it goes first. The QPointer is null if the tab is
    // already gone, and deleting null does nothing.
    delete tab.data();
    state.reset();
}

void TabRig::search(const QString &keyword)
{
    QLineEdit *field = tab->searchField()->lineEdit();
    field->clear();
    QTest::keyClicks(field, keyword);
    QTest::keyClick(field, Qt::Key_Return);
}

void TabRig::selectCardWithLines(CartLines lines)
{
    search(QStringLiteral("A0001"));
    // The panel alone is not enough: the search must also have ended before the add button is
    // clicked.
    QVERIFY(QTest::qWaitFor([this] { return tab->cardPanel() && !state->searching(); }, 5000));
    nextGarments = std::move(lines);
    // Counted from nextGarments because lines has just been moved from.
    const size_t expected = nextGarments->size();
    QTest::mouseClick(tab->workArea()->addButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return state->lines().size() == expected; }, 5000));
}

QPushButton *TabRig::submit() const
{
    return tab->workArea()->totals()->submitButton();
}
