/*
 * Lets the user pick one of several matching cards and hands the choice back to a waiting
 * coroutine. open puts the dialog on the host's overlay and suspends; the dialog builds one row
 * per card, and each row holds its own copy of its card. A left click on a row emits that copy,
 * the dialog dismisses itself with it, and the wait in open ends with the card. Missing card
 * fields show as placeholder texts or zero amounts instead of stopping the dialog.
 */
#include "intake_tab/card_choice_dialog.h"

#include "core/lenient_json.h"
#include "members/discount_format.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// An absent key and a value that is no map both give an empty text, which the callers test to
// choose their fallback.
QString textAt(const Json &map, const char *key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    return it == map.end() ? QString() : jsonTextForm(*it);
}

// A count or amount as the card carries it; absent: 0.
QString countText(const Json &card, const char *key)
{
    const QString text = textAt(card, key);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

double amountAt(const Json &card, const char *key)
{
    return lenientDoubleAt(card, key);
}

QLabel *label(const QString &text, const QString &style, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Names, phones and shop names are stored data: with QLabel's automatic format, a text that
    // looks like markup would be rendered as such.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

} // namespace

QString cardDiscountText(const Json &card)
{
    // Stays 1 when the field is absent, is neither number nor text, or is a text that does not
    // parse. A stored 0.85 and a stored "0.85" thus show the same discount.
    double rate = 1;
    if (card.is_object()) {
        if (auto it = card.find("discount"); it != card.end()) {
            if (it->is_number())
                rate = it->get<double>();
            else if (it->is_string())
                rate = parseDecimalText(QString::fromStdString(it->get<std::string>())).value_or(1);
        }
    }
    return formatDiscount(rate);
}

CardChoiceRow::CardChoiceRow(const Json &card, bool largePrint, QWidget *parent) : QFrame(parent), m_card(card)
{
    setObjectName(QStringLiteral("cardChoiceRow"));
    setCursor(Qt::PointingHandCursor);
    // Large print multiplies the font sizes by 1.3 before screen scaling, so 13 becomes 16.9; the
    // row margins stay as they are.
    const double s = largePrint ? 1.3 : 1.0;
    const QString small = "font-size:%1px;color:@blueGrey600;"_qss.arg(sppx(13 * s));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(10));

    // The contains test has to come first: operator[] on a const Json needs the key to exist.
    const Json client = card.is_object() && card.contains("client") && card["client"].is_object() ? card["client"]
                                                                                                  : Json::object();
    auto *left = new QVBoxLayout;
    auto *first = new QHBoxLayout;
    const QString holder = textAt(client, "name");
    first->addWidget(label(holder.isEmpty() ? QStringLiteral("未知客户") : holder,
                           "font-size:%1px;font-weight:bold;color:@blueGrey900;"_qss.arg(sppx(16 * s)), this));
    first->addWidget(label(textAt(client, "phone"), small, this));
    first->addStretch(1);
    left->addLayout(first);

    auto *second = new QHBoxLayout;
    // The title falls back from the card's name to its type, then to a fixed text, so it is never
    // blank.
    QString name = textAt(card, "name");
    if (name.isEmpty())
        name = textAt(card, "type");
    if (name.isEmpty())
        name = QStringLiteral("标准卡");
    second->addWidget(label(name, "font-size:%1px;color:@blueGrey800;"_qss.arg(sppx(14 * s)), this));
    second->addWidget(label(cardDiscountText(card),
                            "font-size:%1px;color:@orange900;background:@orange50;border-radius:6px;"_qss
                                           "padding:1px 6px;"
                                .arg(sppx(12 * s)),
                            this));
    second->addStretch(1);
    left->addLayout(second);

    auto *number = label(QStringLiteral("卡号: ") + textAt(card, "number"), small, this);
    number->setFont(QFont(QStringLiteral("Courier")));
    number->setObjectName(QStringLiteral("cardChoiceNumber"));
    left->addWidget(number);
    // value() throws on anything but a map, hence the test; a missing shop gives null, which fails
    // is_string and leaves the line out.
    const Json shopName = card.is_object() ? card.value("shop_name", Json()) : Json();
    if (shopName.is_string() && !shopName.get<std::string>().empty())
        left->addWidget(label(QStringLiteral("发卡门店: ") + QString::fromStdString(shopName.get<std::string>()), small, this));
    layout->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QString big = "font-size:%1px;font-weight:bold;color:@teal700;"_qss.arg(sppx(22 * s));
    // Only this exact type text gets the count layout. With free_times 3 and total_free_times 10
    // it shows "3次" over "总次数: 10次"; any other type shows money.
    if (textAt(card, "type") == QStringLiteral("计次卡")) {
        right->addWidget(label(QStringLiteral("剩余次数"), small, this), 0, Qt::AlignRight);
        right->addWidget(label(countText(card, "free_times") + QStringLiteral("次"), big, this), 0, Qt::AlignRight);
        right->addWidget(label(QStringLiteral("总次数: ") + countText(card, "total_free_times") + QStringLiteral("次"),
                               small, this),
                         0, Qt::AlignRight);
    } else {
        // The presence of bonus_funds decides, not its amount: a card with bonus_funds 0 and
        // gift_funds 50 shows 0.
        const double bonus = card.is_object() && card.contains("bonus_funds") ? amountAt(card, "bonus_funds")
                                                                              : amountAt(card, "gift_funds");
        right->addWidget(label(QStringLiteral("储值余额"), small, this), 0, Qt::AlignRight);
        right->addWidget(label(formatMoney(amountAt(card, "funds")), big, this), 0, Qt::AlignRight);
        right->addWidget(label(QStringLiteral("折扣: ") + cardDiscountText(card) + QStringLiteral("  赠送余额: ")
                                   + formatMoney(bonus),
                               small, this),
                         0, Qt::AlignRight);
    }
    layout->addLayout(right);
}

void CardChoiceRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts on release and only inside the row, so pressing and then dragging off the row chooses
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit chosen(m_card);
    QFrame::mouseReleaseEvent(event);
}

CardChoiceDialog::CardChoiceDialog(const Json &cards, bool largePrint, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cardChoiceDialog"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // id selector below keeps the white, rounded look from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#cardChoiceDialog{background:white;border-radius:12px;}"));
    const double s = largePrint ? 1.3 : 1.0;
    setMinimumWidth(wpx(520 * s));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(wpx(20), hpx(16), wpx(20), hpx(16));
    layout->addWidget(label(QStringLiteral("发现多个匹配卡号，请选择"),
                            "font-size:%1px;font-weight:bold;color:@blueGrey900;"_qss.arg(sppx(18 * s)), this));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(hpx(420 * s));
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Dividers go before every row but the first, so three cards get two lines and a single card
    // none.
    bool firstRow = true;
    for (const Json &card : cards) {
        if (!firstRow) {
            auto *divider = new QFrame(list);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet("color:@grey300;"_qss);
            rows->addWidget(divider);
        }
        firstRow = false;
        auto *row = new CardChoiceRow(card, largePrint, list);
        // The overlay is looked up at the click, not here, because open creates the dialog without
        // a parent and it joins an overlay only when shown.
        connect(row, &CardChoiceRow::chosen, this, [this](const Json &chosen) {
            if (Overlay *overlay = Overlay::of(this))
                overlay->dismissContaining(this, chosen);
        });
        m_rows.push_back(row);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    // Must follow the row loop, as it measures the finished list. A list lower than the cap gets
    // its full height and needs no scrolling; a taller one is held at the cap, the same value as
    // the maximum height above, and scrolls.
    scroll->setMinimumHeight(std::min(list->sizeHint().height(), hpx(420 * s)));
    layout->addWidget(scroll);
}

// `cards` is taken by value, so the coroutine owns its list and does not depend on the caller's. A
// null host, or one without an overlay, gives no card at once, which the caller cannot tell from a
// dialog closed without a choice.
QCoro::Task<std::optional<Json>> CardChoiceDialog::open(QWidget *host, Json cards, bool largePrint)
{
    Overlay *overlay = host ? Overlay::of(host) : nullptr;
    if (!overlay)
        co_return std::nullopt;
    DialogOptions options;
    options.tag = QStringLiteral("card_choice");
    auto shown = overlay->showDialogFor<Json>(new CardChoiceDialog(cards, largePrint), options);
    std::optional<Json> card = co_await shown;
    co_return card;
}
