// The lazily built row column: rows carried over to new places keep their widgets, the margins and
// the footer take their room, and only the rows within the look-ahead exist.
#include "ui/lazy_row_list.h"
#include "ui/screen_adapt.h"

#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <vector>

namespace {

constexpr int kRowHeight = 30;

// Rows of one height, each named by its index when built, counting the builds.
struct Column {
    int built = 0;
    LazyRowList list{[this](int index) {
        ++built;
        auto *row = new QWidget;
        row->setObjectName(QString::number(index));
        row->setFixedHeight(kRowHeight);
        return row;
    }};

    Column()
    {
        list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list.resize(300, 200);
        list.show();
    }
};

} // namespace

class TestLazyRowList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768)); }

    void rowsCarriedOverKeepTheirWidgets()
    {
        Column c;
        c.list.setRows(4, 0);
        QCOMPARE(c.built, 4);
        const QList<QWidget *> before = c.list.builtRows();
        QPointer<QWidget> dropped = before.at(1);

        c.list.setRows(std::vector<int>{2, 0, -1, 2}); // the second claim on row 2 is a new row
        QCOMPARE(c.list.rowCount(), 4);
        QCOMPARE(c.built, 6);
        const QList<QWidget *> after = c.list.builtRows();
        QCOMPARE(after.size(), 4);
        QCOMPARE(after.at(0), before.at(2));
        QCOMPARE(after.at(1), before.at(0));
        QVERIFY(!before.contains(after.at(2)) && !before.contains(after.at(3)));
        QCOMPARE(after.at(1)->y(), kRowHeight); // laid out at its new place
        QVERIFY(!dropped || !dropped->isVisible());

        c.list.setRows(6, 4); // a page appended: the rows before stay as they are
        QCOMPARE(c.list.builtRows().mid(0, 4), after);
        QCOMPARE(c.built, 8);

        c.list.rebuildRows();
        QCOMPARE(c.built, 14);
        for (QWidget *row : c.list.builtRows())
            QVERIFY(!after.contains(row));
    }

    void marginsAndFooterTakeTheirRoom()
    {
        Column c;
        c.list.setRowMargins(QMargins(8, 4, 8, 10));
        auto *footer = new QWidget;
        footer->setFixedSize(40, 20);
        c.list.setFooter(footer);
        c.list.setRows(10, 0);
        QScrollBar *bar = c.list.verticalScrollBar();
        const int viewHeight = c.list.viewport()->height();
        QCOMPARE(bar->maximum(), 4 + 10 * kRowHeight + 20 + 10 - viewHeight);
        QWidget *first = c.list.rowWidget(0);
        QCOMPARE(first->geometry(), QRect(8, 4, c.list.viewport()->width() - 16, kRowHeight));

        bar->setValue(bar->maximum());
        QVERIFY(footer->isVisible());
        QCOMPARE(footer->geometry().center().x(), first->geometry().center().x()); // centred on the rows
        QCOMPARE(footer->geometry().bottom() + 1, viewHeight - 10);

        c.list.setFooterShown(false);
        QVERIFY(!footer->isVisible());
        QTRY_COMPARE(bar->maximum(), 4 + 10 * kRowHeight + 10 - viewHeight);
        QCOMPARE(c.list.rowWidget(9)->geometry().bottom() + 1, viewHeight - 10);
        c.list.setFooterShown(true);
        QTRY_VERIFY(footer->isVisible());
    }

    void onlyRowsWithinTheLookAheadExist()
    {
        Column c;
        c.list.setRows(100, 0);
        const int viewHeight = c.list.viewport()->height();
        // Where the last row built ends: the first row that reaches the look-ahead's edge.
        const auto reach = [&] { return c.list.builtRows().last()->geometry().bottom() + 1; };
        QCOMPARE(c.list.rowWidget(0)->y(), 0);
        QVERIFY(reach() >= viewHeight + viewHeight / 4 && reach() < viewHeight + viewHeight / 4 + kRowHeight);
        c.list.setLookAhead(1.0);
        QVERIFY(reach() >= 2 * viewHeight && reach() < 2 * viewHeight + kRowHeight);
        QVERIFY(!c.list.rowWidget(99));
        c.list.verticalScrollBar()->setValue(c.list.verticalScrollBar()->maximum());
        QVERIFY(c.list.rowWidget(99) && !c.list.rowWidget(0));
    }
};

QTEST_MAIN(TestLazyRowList)
#include "test_lazy_row_list.moc"
