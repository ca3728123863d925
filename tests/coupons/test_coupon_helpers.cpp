// The coupon screens' value helpers (loose integers, dash texts, coupon times) and the coupon
// table elements: row height, text sizes and weights, the actions cell and its callbacks, the
// dividers and the sideways scrolling.

#include "coupons/coupon_table.h"
#include "core/loose_values.h"
#include "testkit/screenshots.h"
#include "ui/elided_label.h"
#include "ui/screen_adapt.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace {

// Folds the optional result into text, so one string column can expect either a number or a
// refusal; "none" cannot be mistaken for a number.
QString parseIntText(const Json &value)
{
    const auto n = parseIntLoose(value);
    return n ? QString::number(*n) : QStringLiteral("none");
}

// Searches nested children too and keeps the order found, so comparing the list checks the order
// of the buttons as well as their texts.
QStringList buttonTexts(QWidget *cell)
{
    QStringList texts;
    for (auto *b : cell->findChildren<QPushButton *>())
        texts << b->text();
    return texts;
}

// Sets just the fields that most tests vary; emphasis, colour and line limit keep their defaults
// unless the caller changes them afterwards.
CouponTableCell cell(const QString &text, int flex, bool header = false)
{
    CouponTableCell c;
    c.text = text;
    c.flex = flex;
    c.header = header;
    return c;
}

} // namespace

// Qt Test runs initTestCase first and then the other slots, feeding valueHelpers one row of
// valueHelpers_data at a time. Each widget test builds its own cells or table; what they share is
// the screen size held by ScreenAdapt.
class TestCouponHelpers : public QObject {
    Q_OBJECT
private slots:
    // Must come before any widget is built: it pins the screen size, so the pixel sizes compared
    // below do not depend on the machine's display.
    void initTestCase() { ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768)); }

    void valueHelpers_data()
    {
        QTest::addColumn<QString>("helper");
        // The input stays JSON source, so that 10, 10.0 and "10" reach the helpers as different
        // value types.
        QTest::addColumn<QByteArray>("input"); // JSON
        QTest::addColumn<QString>("expected");

        QTest::newRow("int: whole number") << "int" << QByteArray("7") << "7";
        QTest::newRow("int: real cut down") << "int" << QByteArray("7.9") << "7";
        // Cutting drops the fraction, so -2.5 gives -2; rounding down would give -3.
        QTest::newRow("int: negative real cut toward zero") << "int" << QByteArray("-2.5") << "-2";
        QTest::newRow("int: numeric text") << "int" << QByteArray(R"("12")") << "12";
        QTest::newRow("int: signed text with blanks") << "int" << QByteArray(R"(" -3 ")") << "-3";
        // Text is held to a stricter rule than numbers: a sign and outer blanks pass, but a
        // decimal point is refused even when the value is whole.
        QTest::newRow("int: text with a point") << "int" << QByteArray(R"("12.0")") << "none";
        QTest::newRow("int: empty text") << "int" << QByteArray(R"("")") << "none";
        QTest::newRow("int: letters") << "int" << QByteArray(R"("12a")") << "none";
        QTest::newRow("int: none") << "int" << QByteArray("null") << "none";
        QTest::newRow("int: flag") << "int" << QByteArray("true") << "none";
        // Converting a real that does not fit the integer type is undefined in C++, so the range
        // has to be checked before the cast.
        QTest::newRow("int: too large real") << "int" << QByteArray("1e300") << "none";

        QTest::newRow("dash: none") << "dash" << QByteArray("null") << "-";
        QTest::newRow("dash: blanks") << "dash" << QByteArray(R"("   ")") << "-";
        // Zero is a value, not a missing one, so it must not turn into a dash.
        QTest::newRow("dash: zero") << "dash" << QByteArray("0") << "0";
        // Outer blanks are trimmed while the blank between the words stays.
        QTest::newRow("dash: two words") << "dash" << QByteArray(R"("  满100 减20  ")") << "满100 减20";
        QTest::newRow("dash: real keeps its point") << "dash" << QByteArray("10.0") << "10.0";
        QTest::newRow("dash: whole number") << "dash" << QByteArray("10") << "10";

        // The test runs with TZ=Asia/Shanghai (UTC+8).
        QTest::newRow("time: empty") << "time" << QByteArray(R"("")") << "-";
        QTest::newRow("time: none") << "time" << QByteArray("null") << "-";
        QTest::newRow("time: no date") << "time" << QByteArray(R"("明天下午")") << "明天下午";
        QTest::newRow("time: local, blank") << "time" << QByteArray(R"("2024-03-05 09:07:00")") << "2024-03-05 09:07";
        // Seconds are dropped, not rounded: 09:07:59.999 remains 09:07.
        QTest::newRow("time: local, T") << "time" << QByteArray(R"("2024-03-05T09:07:59.999")") << "2024-03-05 09:07";
        // 23:30 UTC plus eight hours is 07:30 on the next day, so the date has to move along with
        // the hour.
        QTest::newRow("time: UTC") << "time" << QByteArray(R"("2024-03-04T23:30:00Z")") << "2024-03-05 07:30";
        // 09:07 at +09:00 is 00:07 UTC, which is 08:07 at UTC+8.
        QTest::newRow("time: offset") << "time" << QByteArray(R"("2024-03-05T09:07:00+09:00")") << "2024-03-05 08:07";
        // February 2024 has 29 days. The text comes back as it was instead of rolling over to 1
        // March.
        QTest::newRow("time: invalid day") << "time" << QByteArray(R"("2024-02-30 10:00")") << "2024-02-30 10:00";
    }

    void valueHelpers()
    {
        QFETCH(QString, helper);
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        const Json value = Json::parse(input.toStdString());
        // A tag other than "int" or "dash" goes to formatCouponTime, so a further helper needs its
        // own branch here.
        const QString got = helper == QLatin1String("int")    ? parseIntText(value)
                            : helper == QLatin1String("dash") ? textOrDash(value)
                                                              : formatCouponTime(value);
        QCOMPARE(got, expected);
    }

    void cellLook()
    {
        struct Case {
            const char *name;
            bool header;
            bool emphasised;
            int pixelSize;
            int weight;
        };
        const Case cases[] = {
            {"plain", false, false, kCouponCellTextSize, QFont::Medium},
            {"header", true, false, kCouponCellTextSize, QFont::Bold},
            {"emphasised", false, true, kCouponEmphasisedTextSize, QFont::Bold},
        };
        for (const Case &c : cases) {
            CouponTableCell spec = cell(QStringLiteral("A8K2Q7"), 2, c.header);
            spec.emphasised = c.emphasised;
            std::unique_ptr<QWidget> w(buildCouponCell(spec));
            // The cases share one test function, so the name in the message tells which one
            // failed; a failure also ends the function and skips the remaining cases.
            QVERIFY2(w->font().pixelSize() == c.pixelSize, c.name);
            QVERIFY2(w->font().weight() == c.weight, c.name);
        }

        // A long text is cut with an ellipsis after maxLines lines.
        CouponTableCell longText = cell(QString(60, QChar(u'券')), 1);
        longText.maxLines = 2;
        std::unique_ptr<QWidget> w(buildCouponCell(longText));
        auto *label = qobject_cast<ElidedLabel *>(w.get());
        QVERIFY(label);
        // Two lines would have to hold 30 characters each, which leaves 4 px per character at this
        // width, so the text must be cut.
        w->resize(120, 60);
        const QStringList lines = label->shownLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
    }

    void actionsCell()
    {
        // The callbacks capture this list by reference, so it is declared before the cells and
        // outlives them.
        QStringList called;
        CouponRowActions actions;
        actions.flex = 3;
        actions.onPrint = [&] { called << QStringLiteral("print"); };
        actions.onUsage = [&] { called << QStringLiteral("usage"); };
        actions.onVoid = [&] { called << QStringLiteral("void"); };

        // onVoid is set in both halves, so it is the active flag that decides whether the void
        // button appears.
        actions.active = false;
        std::unique_ptr<QWidget> inactive(buildCouponActions(actions));
        QCOMPARE(buttonTexts(inactive.get()), QStringList({QStringLiteral("打印"), QStringLiteral("用量")}));

        actions.active = true;
        std::unique_ptr<QWidget> active(buildCouponActions(actions));
        QCOMPARE(buttonTexts(active.get()), QStringList({QStringLiteral("打印"), QStringLiteral("用量"), QStringLiteral("作废")}));
        for (auto *b : active->findChildren<QPushButton *>()) {
            // The cell has not been shown yet, so the buttons must have their height from building
            // alone.
            QCOMPARE(b->height(), kCouponActionHeight);
            b->click();
        }
        QCOMPARE(called, QStringList({QStringLiteral("print"), QStringLiteral("usage"), QStringLiteral("void")}));

        // Too narrow for the three buttons side by side: they wrap onto further lines.
        active->resize(70, 120);
        active->show();
        QVERIFY(QTest::qWaitForWindowExposed(active.get()));
        // Collects the distinct top edges in the cell's own coordinates; more than one means the
        // buttons stand on several lines.
        QSet<int> lines;
        for (auto *b : active->findChildren<QPushButton *>())
            lines.insert(b->mapTo(active.get(), QPoint(0, 0)).y());
        QVERIFY(lines.size() > 1);
    }

    void narrowRowKeepsItsButtonsInside()
    {
        // With flex 8 to 1, the actions column's share of a 400 px row is about 44 px, too little
        // for three buttons in a line.
        CouponRowActions actions;
        actions.flex = 1;
        actions.active = true;
        CouponTableRow header{{cell(QStringLiteral("券码"), 8, true), cell(QStringLiteral("操作"), 1, true)}};
        CouponTable table(360);
        table.setRows(header, {CouponTableRow{{cell(QStringLiteral("A8K2Q7"), 8), actions}}});
        table.resize(400, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        auto *row = table.widget()->findChildren<CouponTableRowWidget *>().at(1);
        const auto buttons = row->findChildren<QPushButton *>();
        // No callbacks are set here, yet all three buttons are expected: building them depends on
        // active, not on the callbacks.
        QCOMPARE(buttons.size(), 3);
        QTRY_VERIFY(buttons.last()->isVisible());
        for (auto *b : buttons) {
            // Mapped to the row's coordinates and compared as a whole rectangle, so a button cut
            // off at any edge fails.
            const QRect inRow(b->mapTo(row, QPoint(0, 0)), b->size());
            QVERIFY2(row->rect().contains(inRow), qPrintable(b->text()));
        }
        // The header's cell above stays in line with the buttons.
        auto *headerRow = table.widget()->findChildren<CouponTableRowWidget *>().at(0);
        // The header has no buttons to widen its last column, so equal positions show that both
        // rows share out their width alike.
        QCOMPARE(headerRow->cell(1)->x(), row->cell(1)->x());
    }

    // Large print: taller rows, larger texts and buttons; a switch rebuilds the same rows, whose
    // buttons still act, and switching back restores the screen-scaled sizes.
    void largePrintSizesTheRows()
    {
        QStringList called;
        CouponRowActions actions;
        actions.flex = 3;
        actions.active = true;
        actions.onVoid = [&] { called << QStringLiteral("void"); };
        CouponTableCell code = cell(QStringLiteral("A8K2Q7"), 2);
        code.emphasised = true;
        const CouponTableRow header{{cell(QStringLiteral("券码"), 2, true), cell(QStringLiteral("名称"), 2, true),
                                     cell(QStringLiteral("操作"), 3, true)}};
        CouponTable table(900);
        table.setRows(header, {CouponTableRow{{code, cell(QStringLiteral("洗衣券"), 2), actions}}});
        table.resize(900, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));

        struct Look {
            int rowHeight, codePx, textPx, headerPx, buttonHeight;
            QStringList texts;
        };
        // Looks the widgets up afresh on each call, because switching the print size rebuilds the
        // rows and pointers kept from before could dangle.
        auto look = [&table] {
            const auto rows = table.widget()->findChildren<CouponTableRowWidget *>();
            Look l{};
            // Anything but one header and one record gives an all-zero Look. Its row height of 0
            // fails the waits below, so they go on polling until the rebuild has settled.
            if (rows.size() != 2)
                return l;
            CouponTableRowWidget *row = rows.at(1);
            l.rowHeight = row->height();
            l.codePx = row->cell(0)->font().pixelSize();
            l.textPx = row->cell(1)->font().pixelSize();
            l.headerPx = rows.at(0)->cell(0)->font().pixelSize();
            l.buttonHeight = row->findChild<QPushButton *>(QStringLiteral("couponVoid"))->height();
            // The first two cells are text labels; the third holds the actions and would not cast
            // to ElidedLabel.
            for (int i = 0; i < 2; ++i)
                l.texts << qobject_cast<ElidedLabel *>(row->cell(i))->text();
            return l;
        };
        const Look normal = look();
        QCOMPARE(normal.rowHeight, kCouponRowHeight);
        QCOMPARE(normal.textPx, kCouponCellTextSize);

        table.setLargePrint(true);
        // Waits for the rebuilt rows; the plain comparisons that follow rely on this having
        // passed.
        QTRY_VERIFY(look().rowHeight > normal.rowHeight);
        const Look large = look();
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(large.texts, normal.texts);
        QVERIFY(large.textPx >= 18 && large.textPx > normal.textPx);
        QVERIFY(large.headerPx > normal.headerPx);
        QVERIFY(large.codePx > normal.codePx && large.codePx > large.textPx);
        QVERIFY(large.buttonHeight > normal.buttonHeight);
        table.widget()->findChild<QPushButton *>(QStringLiteral("couponVoid"))->click();
        // Exactly one entry: the callback survived the rebuild and was not connected twice.
        QCOMPARE(called, QStringList{QStringLiteral("void")});
        // The three buttons still fit beside each other at the larger size.
        const auto buttons = table.widget()->findChildren<CouponTableRowWidget *>().at(1)->findChildren<QPushButton *>();
        QTRY_VERIFY(buttons.last()->isVisible());
        QCOMPARE(buttons.first()->y(), buttons.last()->y());

        table.setLargePrint(false);
        QTRY_COMPARE(look().rowHeight, normal.rowHeight);
        QCOMPARE(look().textPx, normal.textPx);
        QCOMPARE(look().codePx, normal.codePx);
    }

    void tableRowsAndScrolling()
    {
        CouponTableRow header{{cell(QStringLiteral("券码"), 2, true), cell(QStringLiteral("状态"), 1, true),
                               cell(QStringLiteral("操作"), 1, true)}};
        std::vector<CouponTableRow> rows;
        for (int i = 0; i < 3; ++i) {
            CouponRowActions actions;
            actions.flex = 1;
            actions.active = i == 0;
            CouponTableCell code = cell(QStringLiteral("A8K2Q%1").arg(i), 2);
            code.emphasised = true;
            CouponTableCell status = cell(i == 0 ? QStringLiteral("可用") : QStringLiteral("已作废"), 1);
            status.colour = i == 0 ? QColor(0x2E, 0x7D, 0x32) : QColor(0x9E, 0x9E, 0x9E);
            rows.push_back({{code, status, actions}});
        }
        CouponTable table(800);
        table.setRows(header, rows);
        table.resize(400, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));

        QCOMPARE(table.rowCount(), 3);
        const auto rowWidgets = table.widget()->findChildren<CouponTableRowWidget *>();
        QCOMPARE(rowWidgets.size(), 4);
        const auto dividers = table.widget()->findChildren<QFrame *>(QStringLiteral("couponDivider"));
        // One divider fewer than the four row widgets.
        QCOMPARE(dividers.size(), 3);
        for (auto *d : dividers)
            QCOMPARE(d->height(), 1);
        // The content keeps the 800 px given to the constructor although the table is only 400 px
        // wide; the scroll range checked below comes from that difference.
        QTRY_COMPARE(table.widget()->width(), 800);
        for (auto *row : rowWidgets)
            QCOMPARE(row->height(), kCouponRowHeight);
        // The cells share the row by flex: the code cell gets twice the name cell's width.
        auto *first = rowWidgets[1];
        const auto cells = first->findChildren<ElidedLabel *>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(cells.size(), 2);
        // Flex 2, 1, 1 over 800 px gives roughly 400, 200 and 200; the 16 px leave room for
        // margins and spacing.
        QVERIFY(qAbs(cells[0]->width() - 2 * cells[1]->width()) <= 16);
        QVERIFY(table.horizontalScrollBar()->maximum() > 0);
        // Only the first record may still be voided.
        QCOMPARE(table.widget()->findChildren<QPushButton *>(QStringLiteral("couponVoid")).size(), 1);

        saveScreenshot(table.widget(), QStringLiteral("coupon_table.png"), 3);

        // Setting new rows replaces the old ones.
        table.setRows(header, {rows[1]});
        QCOMPARE(table.rowCount(), 1);
        // The row count is right at once, but the old widgets may take a while to go, so this
        // waits until just the header and one record remain.
        QTRY_COMPARE(table.widget()->findChildren<CouponTableRowWidget *>().size(), 2);
    }
};

// Creates the application object that widgets need and runs the slots. The moc output is included
// after it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestCouponHelpers)
#include "test_coupon_helpers.moc"
