// Every item model of the application under Qt's model tester, fed a small realistic data set and
// changed the ways its screen changes it: the tester checks each signal against the rows before
// and after (a row inserted past the end, a reset that forgets to tell the views, ...).
#include "add_garments/garment_line_list.h"
#include "member_desk/card_transactions_page.h"
#include "members/card_flows.h"
#include "reports/report_detail_tables.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QTest>

namespace {

Json garment(const char *name, double amount, const char *colour = "")
{
    return Json{{"name", name}, {"actualAmount", amount}, {"quantity", 1}, {"color", colour}};
}

CardFlow flow(int id, const char *type, double funds)
{
    CardFlow f;
    f.id = QString::number(id);
    f.type = QString::fromUtf8(type);
    f.funds = funds;
    f.fundsBalance = 100 + funds;
    f.createdAt = QStringLiteral("2026-12-0%1T10:00:00").arg(id % 9 + 1);
    return f;
}

QList<CardFlow> flows(int count)
{
    QList<CardFlow> out;
    for (int i = 1; i <= count; ++i)
        out << flow(i, i % 2 ? "充值" : "消费", i % 2 ? 50 : -12.5);
    return out;
}

Json intakeRecords(int count)
{
    Json records = Json::array();
    for (int i = 1; i <= count; ++i)
        records.push_back(Json{{"order_number", "A00" + std::to_string(i)},
                               {"client_name", "张女士"},
                               {"client_phone", "13800000000"},
                               {"product_name", "衬衫"},
                               {"quantity", i},
                               {"price", 18},
                               {"actual_amount", 18 * i},
                               {"created_at", "2026-12-01T09:30:00+08:00"}});
    return records;
}

} // namespace

class TestItemModels : public QObject {
    Q_OBJECT
private slots:
    void garmentLines()
    {
        GarmentLineList list({.add = [] {}, .photo = {}, .select = [](int) {}, .edit = [](int) {}, .remove = [](int) {}},
                             false);
        QAbstractItemModel *model = list.view()->model();
        QVERIFY(model);
        QAbstractItemModelTester tester(model);
        list.setLines({garment("白衬衫", 18, "白色"), garment("西裤", 22), garment("羽绒服", 45)}, 1);
        QCOMPARE(model->rowCount(), 3);
        // One line changed in place, then lines in two parts, fewer lines, none.
        list.setLines({garment("白衬衫", 18, "白色"), garment("西裤", 30), garment("羽绒服", 45)}, 2);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->data(model->index(1, 0)).toString(), list.row(1).title);
        list.setLines({garment("白衬衫", 18)}, {garment("大衣", 60), garment("围巾", 8)}, std::nullopt);
        QCOMPARE(model->rowCount(), 3);
        list.setLines({garment("大衣", 60)}, 0);
        QCOMPARE(model->rowCount(), 1);
        list.setLines({}, std::nullopt);
        QCOMPARE(model->rowCount(), 0);
    }

    void cardFlows()
    {
        CardFlowListModel model;
        QAbstractItemModelTester tester(&model);
        model.show(flows(2), true);
        QCOMPARE(model.rowCount(), 3); // the progress row follows
        QVERIFY(model.isProgressRow(2));
        model.show(flows(4), true); // a further page: rows go in before the progress row
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.flowAt(3)->id, QStringLiteral("4"));
        model.show(flows(5), false); // the last page: one more row, the progress row goes
        QCOMPARE(model.rowCount(), 5);
        QVERIFY(!model.isProgressRow(4));
        model.show(flows(5), true);
        QCOMPARE(model.rowCount(), 6);
        QList<CardFlow> other{flow(9, "退款", -20)}; // another card: afresh
        model.show(other, false);
        QCOMPARE(model.rowCount(), 1);
        model.show({}, false);
        QCOMPARE(model.rowCount(), 0);
    }

    void reportDetailRows()
    {
        const auto spec = detailTableFor(QStringLiteral("collect_total"));
        QVERIFY(spec);
        ReportDetailTable table(*spec, QStringLiteral("collect_total"), 1.0);
        QAbstractItemModel *model = table.model();
        QAbstractItemModelTester tester(model);
        table.setRecords(intakeRecords(3), true);
        QCOMPARE(model->rowCount(), 4); // the progress row follows
        QVERIFY(model->data(model->index(0, 0)).toString().contains(QStringLiteral("A001")));
        table.setRecords(intakeRecords(5), false);
        QCOMPARE(model->rowCount(), 5);
        table.setRecords(Json::array(), false);
        QCOMPARE(model->rowCount(), 0);
    }
};

QTEST_MAIN(TestItemModels)
#include "test_item_models.moc"
