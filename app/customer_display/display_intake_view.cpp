/*
 * Turns one member card and one list of garment lines into a fixed widget tree: the view's
 * constructor stacks card panel, line table and totals, and each builder returns a root widget
 * owned by the parent it is given. Data flows one way, from Json through the rule and field
 * helpers into label text. No widget keeps the Json, so changed data needs a newly built view.
 * Pixel sizes go through px with the same scale, which keeps the proportions of the three parts
 * equal.
 */
#include "customer_display/display_intake_view.h"

#include "customer_display/display_icons.h"
#include "customer_display/display_rules.h"
#include "core/json_fields.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Gives bare declarations without a selector, closed by a semicolon, so callers can append more,
// as makeRow does with its background. `extra` has to be complete declarations of its own; left
// out, the result is just the font size.
QString font(double size, double scale, const QString &extra = {})
{
    return QStringLiteral("font-size:%1px;%2").arg(px(size, scale)).arg(extra);
}

} // namespace

// Lays out client, money and card number in widths of 3:2:2, with the close mark taking only its
// own width at the end. Missing client or number texts get placeholders, so a card with few fields
// still gives a full panel.
QWidget *buildDisplayCardPanel(const Json &card, double s, QWidget *parent)
{
    const QString typeName = cardTypeName(card);
    const bool premium = isPremiumCard(typeName);
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("displayCardPanel"));
    panel->setProperty("premium", premium);
    // The gradient is tied to the object name so that it doesn't repeat on child frames, while the
    // QLabel rule is meant to reach every label inside. A label's own style can still replace the
    // white, as the group summary does with amber.
    panel->setStyleSheet(QStringLiteral("#displayCardPanel{border-radius:%1px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                        "stop:0 %2,stop:1 %3);} QLabel{color:white;background:transparent;}")
                             .arg(px(18, s))
                             .arg(premium ? QString(pal::twBlue900) : QString(pal::slate500),
                                  premium ? QString(pal::slate900) : QString(pal::slate700)));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(px(24, s), px(18, s), px(24, s), px(18, s));
    row->setSpacing(px(24, s));

    const Json &client = objectAt(card, "client");
    auto *who = new QVBoxLayout;
    auto *avatar = new QFrame(panel);
    avatar->setObjectName(QStringLiteral("displayAvatar"));
    avatar->setFixedSize(px(56, s), px(56, s));
    // The radius of 28 is half the fixed side of 56, which turns the square into a circle. Change
    // the two together.
    avatar->setStyleSheet(QStringLiteral("#displayAvatar{background:rgba(255,255,255,40);border-radius:%1px;}").arg(px(28, s)));
    auto *avatarLayout = new QVBoxLayout(avatar);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    avatarLayout->addWidget(displayIcon(DisplayIconKind::Person, px(40, s), QColor(pal::whiteA90), avatar), 0, Qt::AlignCenter);
    const QString name = textAt(client, "name", QStringLiteral("未知客户"));
    const QString phone = textAt(client, "phone", QStringLiteral("无手机号"));
    auto *nameLabel = namedLabel(QStringLiteral("displayClientName"), name, panel, font(26, s, QStringLiteral("font-weight:700;")));
    auto *phoneLabel = namedLabel(QStringLiteral("displayClientPhone"), phone, panel, font(18, s, QStringLiteral("color:rgba(255,255,255,200);")));
    // Wrapping lets a long name or phone text grow downwards instead of widening the client column
    // at the cost of the money column.
    nameLabel->setWordWrap(true);
    phoneLabel->setWordWrap(true);
    auto *clientRow = new QHBoxLayout;
    clientRow->addWidget(avatar);
    auto *clientText = new QVBoxLayout;
    clientText->addWidget(nameLabel);
    clientText->addWidget(phoneLabel);
    clientRow->addLayout(clientText, 1);
    who->addLayout(clientRow);
    // The label exists only for a card with a group card, so a lookup by this object name has to
    // expect no result.
    if (hasGroupCard(card)) {
        auto *group = namedLabel(QStringLiteral("displayGroupSummary"), groupCardSummary(card), panel,
                                 font(16, s, "color:@twAmber400;font-weight:600;"_qss));
        group->setWordWrap(true);
        who->addWidget(group);
    }
    auto *tags = new QHBoxLayout;
    // The inner placeholders are filled before font() sees the text, so they can't mix with its
    // own %1 and %2. The value 10 serves as both corner radius and side padding, 3 as the padding
    // above and below.
    const QString tagStyle = font(15, s, QStringLiteral("background:rgba(255,255,255,40);border-radius:%1px;padding:%2px %3px;")
                                             .arg(px(10, s)).arg(px(3, s)).arg(px(10, s)));
    tags->addWidget(namedLabel(QStringLiteral("displayCardType"), typeName, panel, tagStyle));
    tags->addWidget(namedLabel(QStringLiteral("displayDiscountTag"), discountTagText(card), panel, tagStyle));
    // Takes up the spare width so that both tags stay at the left in their natural size.
    tags->addStretch();
    who->addLayout(tags);
    row->addLayout(who, 3);

    auto *money = new QVBoxLayout;
    money->addWidget(plainLabel(QStringLiteral("余额详情"), panel, font(15, s, QStringLiteral("color:rgba(255,255,255,190);"))));
    money->addWidget(namedLabel(QStringLiteral("displayFunds"), formatMoney(numberAt(card, "funds")), panel,
                                font(40, s, QStringLiteral("font-weight:800;"))));
    // The bonus is worked out by cardBonus from the whole card, unlike the funds above, which are
    // read from one field.
    money->addWidget(namedLabel(QStringLiteral("displayBonus"), QStringLiteral("赠: ") + formatMoney(cardBonus(card)), panel,
                                font(17, s)));
    row->addLayout(money, 2);

    auto *number = new QVBoxLayout;
    number->addWidget(plainLabel(QStringLiteral("CARD NUMBER"), panel, font(13, s, QStringLiteral("color:rgba(255,255,255,170);letter-spacing:2px;"))));
    const QString cardNo = textAt(card, "number", QStringLiteral("**** **** ****"));
    number->addWidget(namedLabel(QStringLiteral("displayCardNumber"), cardNo, panel,
                                 font(22, s, QStringLiteral("font-family:monospace;font-weight:600;"))));
    number->addStretch();
    row->addLayout(number, 2);

    // The intake tab's close button; it does nothing on the customer's side.
    auto *close = plainLabel(QStringLiteral("✕"), panel, font(20, s, QStringLiteral("color:rgba(255,255,255,150);")));
    // The label is as tall as the row, so without the top alignment the mark would sit at
    // mid-height instead of in the corner.
    close->setAlignment(Qt::AlignTop | Qt::AlignRight);
    row->addWidget(close);
    return panel;
}

// Puts the header straight into the table and the garment lines into a scroll area below it, so
// the titles stay visible while the lines scroll. With no lines it returns early with an icon and
// a hint in place of the scroll area.
QWidget *buildDisplayLineTable(const Json &items, double s, QWidget *parent)
{
    auto *table = new QFrame(parent);
    table->setObjectName(QStringLiteral("displayLineTable"));
    table->setStyleSheet(QStringLiteral("#displayLineTable{background:white;border-radius:%1px;}").arg(px(14, s)));
    auto *column = new QVBoxLayout(table);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    struct Col { QString title; int stretch; Qt::Alignment align; };
    // The order here is the order of the cells and styles lists passed to makeRow, and the loop
    // there counts to 8, so a new column means changing all of these. The stretches add up to 15:
    // name and details have a share of 3/15, a fifth of the width each, and quantity 1/15.
    const Col cols[] = {{QStringLiteral("衣物名称"), 3, Qt::AlignLeft}, {QStringLiteral("价格类型"), 2, Qt::AlignLeft},
                        {QStringLiteral("数量"), 1, Qt::AlignHCenter}, {QStringLiteral("颜色"), 1, Qt::AlignHCenter},
                        {QStringLiteral("细节/配件/效果"), 3, Qt::AlignLeft}, {QStringLiteral("标签金额"), 2, Qt::AlignRight},
                        {QStringLiteral("优惠"), 1, Qt::AlignRight}, {QStringLiteral("实收"), 2, Qt::AlignRight}};
    // Captures `column` by reference and reads it on each call, so the same lambda fills the table
    // at first and the scroll body once `column` is repointed. The row starts as a child of the
    // table; adding it to a layout gives it that layout's widget as parent.
    auto makeRow = [&](const QStringList &cells, const QStringList &styles, const QString &background, const QString &name) {
        auto *row = new QFrame(table);
        row->setObjectName(name);
        // Selecting by the row's own name keeps the bottom border off the cells, which would
        // otherwise each draw one.
        row->setStyleSheet("#%1{background:%2;border-bottom:1px solid @gray200;}"_qss.arg(name, background));
        auto *grid = new QHBoxLayout(row);
        grid->setContentsMargins(px(16, s), px(10, s), px(16, s), px(10, s));
        grid->setSpacing(px(8, s));
        for (int i = 0; i < 8; ++i) {
            auto *cell = plainLabel(cells[i], row, styles[i] + QStringLiteral("background:transparent;"));
            cell->setAlignment(cols[i].align | Qt::AlignVCenter);
            // Only the details column, index 4, may wrap and make its row taller; the other texts
            // stay on one line and are cut off when too long.
            cell->setWordWrap(i == 4);
            // Replaces the minimum a label takes from its text. Each row has a layout of its own,
            // so a long name that forced its cell wider would push that row's columns out of line
            // with the header.
            cell->setMinimumWidth(1);
            addCell(grid, cell, cols[i].stretch);
        }
        column->addWidget(row);
        return row;
    };
    QStringList titles;
    QStringList headStyles;
    for (const Col &c : cols) {
        titles << c.title;
        headStyles << font(15, s, "color:@slate500;font-weight:700;"_qss);
    }
    makeRow(titles, headStyles, QString(pal::slate100), QStringLiteral("displayLineHeader"));

    // Null or any other non-array counts as no lines. An array with only non-object entries is not
    // empty by this test: its entries are skipped below and the body stays blank, without the
    // hint.
    const bool empty = !items.is_array() || items.empty();
    if (empty) {
        auto *box = new QWidget(table);
        auto *v = new QVBoxLayout(box);
        QWidget *icon = displayIcon(DisplayIconKind::Basket, px(72, s), QColor(pal::slate300), box);
        auto *text = namedLabel(QStringLiteral("displayEmptyLines"), QStringLiteral("暂无衣物，请点击上方按钮添加"), box,
                                font(20, s, "color:@slate400;"_qss));
        text->setAlignment(Qt::AlignCenter);
        v->addStretch();
        v->addWidget(icon, 0, Qt::AlignHCenter);
        v->addWidget(text);
        v->addStretch();
        // The stretch gives the box all the height under the header, and the stretches inside it
        // centre the icon and text in that height.
        column->addWidget(box, 1);
        return table;
    }
    auto *scroll = new QScrollArea(table);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the body follow the viewport's width, which the column stretches need to match the
    // header. With the horizontal bar off, a wider body would have a part nobody could scroll to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setStyleSheet(QStringLiteral("background:white;"));
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    // Keeps the table's own layout, since `column` points to the scroll body from the next line on
    // and the scroll area itself still has to go into the table.
    QVBoxLayout *outer = column;
    column = bodyColumn;
    // Counts drawn lines, not array positions. An object, a null and an object become displayLine0
    // and displayLine1, and the stripes keep alternating without a gap.
    int index = 0;
    for (const Json &line : items) {
        if (!line.is_object())
            continue;
        // Eight texts in the order of `cols`. A line without a quantity is shown as one piece.
        const QStringList cells{textAt(line, "name"), textAt(line, "priceType"),
                                QString::number(jsonWholeAt(line, "quantity", 1)), textAt(line, "color"), lineDetailText(line),
                                formatMoney(jsonNumberAt(line, "tagAmount")), formatMoney(jsonNumberAt(line, "discount")),
                                formatMoney(jsonNumberAt(line, "actualAmount"))};
        // One style for each cell by position; the discount is red and the amount actually charged
        // is bold blue.
        const QStringList styles{font(18, s, "font-weight:700;color:@slate900;"_qss),
                                 font(16, s, "color:@slate500;"_qss), font(17, s, "color:@slate900;"_qss),
                                 font(17, s, "color:@slate900;"_qss), font(13, s, "color:@slate500;"_qss),
                                 font(17, s, "color:@slate900;"_qss), font(17, s, "color:@twRed600;"_qss),
                                 font(18, s, "font-weight:700;color:@twBlue600;"_qss)};
        makeRow(cells, styles, index % 2 == 1 ? QString(pal::slate50) : QStringLiteral("white"),
                QStringLiteral("displayLine%1").arg(index));
        ++index;
    }
    // Keeps a short list packed at the top; without it the rows would spread over the whole
    // height.
    bodyColumn->addStretch();
    // Comes after the body has its layout, as QScrollArea requires for the widget to show
    // properly. The scroll area owns the body from here on.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    return table;
}

// Every figure comes from a single collectTotals result, so the sums shown agree with each other;
// this function only decides which figures appear and in what order.
QWidget *buildCollectTotalsPanel(const Json &items, const Json &card, double s, QWidget *parent)
{
    const CollectTotals t = collectTotals(items, card);
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("collectTotalsPanel"));
    panel->setStyleSheet(QStringLiteral("#collectTotalsPanel{background:white;border-radius:%1px;}").arg(px(14, s)));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(px(24, s), px(14, s), px(24, s), px(14, s));
    row->setSpacing(px(28, s));
    // Appends a titled value at the end of the row, so the order of the calls is the order on
    // screen. `name` is the object name of the value label, not of the title.
    auto figure = [&](const QString &title, const QString &value, const QString &name, const QString &color) {
        auto *box = new QVBoxLayout;
        box->addWidget(plainLabel(title, panel, font(15, s, "color:@slate500;"_qss)));
        box->addWidget(namedLabel(name, value, panel, font(24, s, QStringLiteral("font-weight:700;color:%1;").arg(color))));
        row->addLayout(box);
    };
    figure(QStringLiteral("总件数"), QString::number(t.pieces) + QStringLiteral(" 件"), QStringLiteral("totalPieces"), QString(pal::slate900));
    figure(QStringLiteral("总额"), formatMoney(t.total), QStringLiteral("totalAmount"), QString(pal::slate900));
    // The minus sign is plain text in front of the formatted amount, so the discounts are taken as
    // a positive sum, and a zero discount carries the sign too.
    figure(QStringLiteral("总优惠"), QStringLiteral("-") + formatMoney(t.discounts), QStringLiteral("totalDiscount"), QString(pal::twRed600));
    if (t.uses > 0)
        figure(QStringLiteral("计次抵扣"), QString::number(t.uses) + QStringLiteral(" 次"), QStringLiteral("totalUses"), QString(pal::twOrange600));
    // Separates what was ordered, on the left, from how it is paid, on the right. Figures added
    // after this line land on the payment side.
    row->addStretch();
    // The test is on cardMoney but the figure shows cardDeduction, so a card that has money keeps
    // this figure even when nothing is deducted.
    if (t.cardMoney > 0)
        figure(QStringLiteral("卡内余额抵扣"), QStringLiteral("-") + formatMoney(t.cardDeduction), QStringLiteral("cardDeduction"),
               QString(pal::twGreen600));
    auto *cash = new QVBoxLayout;
    cash->addWidget(plainLabel(QStringLiteral("实付现金"), panel, font(16, s, "color:@slate500;font-weight:600;"_qss)));
    cash->addWidget(namedLabel(QStringLiteral("cashToPay"), formatMoney(t.cash), panel, font(40, s, "font-weight:800;color:@slate900;"_qss)));
    row->addLayout(cash);
    return panel;
}

// Both values are read only while the children are built and are not stored. The items go to the
// table and to the totals, so the two describe the same lines.
DisplayIntakeView::DisplayIntakeView(Json card, Json items, double scale, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("displayIntakeView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildDisplayCardPanel(card, scale, this));
    column->addSpacing(px(24, scale));
    // Only the table has a stretch, so it takes all spare height while card panel and totals keep
    // their natural height.
    column->addWidget(buildDisplayLineTable(items, scale, this), 1);
    column->addSpacing(px(16, scale));
    column->addWidget(buildCollectTotalsPanel(items, card, scale, this));
}
