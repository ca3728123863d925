/*
 * Searches pickup orders and redraws the result area when the notifier or the large-print flag
 * reports a change, and when the tab is shown. The search bar is built once and stays; render
 * discards the body below it and builds one of five cases: loading, error, results, prompt or no
 * match. Control runs in a circle: field, buttons and sort toggle start a search on the notifier,
 * whose changed signal leads back to render. Tapping a card opens the order dialog, and a
 * confirmed pickup repeats the search. Pointers to widgets in the body hold only until the next
 * render.
 */
#include "pickup/pickup_tab.h"

#include "pickup/pickup_notifier.h"
#include "pickup/pickup_rules.h"
#include "pickup/pickup_widgets.h"

#include "core/clock.h"
#include "core/credit_settlement.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "members/discount_format.h"
#include "ui/flow_layout.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Openings closer together than this count as one: after one at 1000 ms, a tap at 1700 is dropped
// and a tap at 1800 opens.
constexpr qint64 kOpenGuardMs = 800;
// Up to this many member cards are shown without a link to expand them.
constexpr int kCollapsedCards = 3;

// The style of the small coloured labels on a card. Each further arg call fills the lowest marker
// still open, so the calls have to stay in the order of %3 to %6.
QString chipSheet(QLatin1String fill, QLatin1String text, int fontPx)
{
    return QStringLiteral("background:%1;color:%2;border-radius:%3px;padding:%4px %5px;font-size:%6px;")
        .arg(fill, text)
        .arg(px(4))
        .arg(hpx(1))
        .arg(wpx(6))
        .arg(fontPx);
}

// A centred icon over a message, as the failed and the empty search show them.
QWidget *messageBox(const QString &icon, const QString &iconSheet, const QString &name, const QString &text,
                    const QString &textSheet, QWidget *parent)
{
    auto *box = new QWidget(parent);
    // The error case casts this layout back to QVBoxLayout to append its retry button, so the type
    // must not change alone.
    auto *layout = new QVBoxLayout(box);
    QLabel *mark = plainLabel(icon, box, iconSheet);
    mark->setAlignment(Qt::AlignCenter);
    layout->addWidget(mark);
    QLabel *message = namedLabel(name, text, box, textSheet);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    return box;
}

} // namespace

// The order matters: the controller has to exist before the search bar, whose field is built on
// it, and the body holder before the first render.
PickupTab::PickupTab(PickupEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("pickupTab"));
    setAttribute(Qt::WA_StyledBackground, true);
    m_controller = new TextController(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildPickupSearchBar());
    auto *divider = new QWidget(this);
    divider->setFixedHeight(px(1));
    divider->setAttribute(Qt::WA_StyledBackground, true);
    divider->setStyleSheet("background:@grey300;"_qss);
    layout->addWidget(divider);
    // The holder stays for the life of the tab; render swaps the single widget inside it. Its
    // stretch gives the body all the height the bar and divider leave.
    m_bodyHolder = new QVBoxLayout();
    m_bodyHolder->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_bodyHolder, 1);

    // Both notifiers are optional. Without the pickup notifier the tab still draws itself, from a
    // default search state.
    if (m_env.pickup)
        connect(m_env.pickup, &PickupNotifier::changed, this, &PickupTab::render);
    if (m_env.elderMode)
        connect(m_env.elderMode, &ElderModeNotifier::changed, this, &PickupTab::render);
    // Follows the controller rather than the keyboard, so text set or cleared by code also updates
    // the clear button.
    connect(m_controller, &TextController::textChanged, this, [this](const QString &text) {
        if (m_clearButton)
            m_clearButton->setVisible(!text.isEmpty());
    });
    render();
}

PickupTab::~PickupTab() = default;

// Without the notifier the print is normal.
bool PickupTab::largePrint() const { return m_env.elderMode && m_env.elderMode->value(); }

// Large print multiplies the plain size and cuts off the fraction, without the screen scaling: 15
// gives 18, from 18.75.
int PickupTab::font(double size) const { return largePrint() ? int(size * 1.25) : sppx(size); }

// A clock from the environment wins over the current one, so the opening guard can run on a
// supplied time.
qint64 PickupTab::nowMs() const { return (m_env.clock ? *m_env.clock : Clock::current()).nowMillis(); }

void PickupTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    render(); // money settings may have changed on another page meanwhile
}

// Sizes here use sppx directly and not font(): the bar is not rebuilt by render, so a switch to
// large print would not reach it.
QWidget *PickupTab::buildPickupSearchBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pickupSearchBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet("#pickupSearchBar{background:@white;}"_qss);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(wpx(20), hpx(12), wpx(20), hpx(12));
    row->setSpacing(wpx(10));
    row->addWidget(plainLabel(QStringLiteral("⌕"), bar, "color:@grey600;font-size:%1px;"_qss.arg(sppx(22))));
    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("输入订单号后5位 / 手机号后4位 / 卡号后5位 / 姓名");
    options.keyboardType = KeyboardKind::Text;
    options.styleSheet = "QLineEdit{border:none;background:transparent;font-size:%1px;color:@grey900;}"_qss.arg(sppx(16));
    m_field = new PosTextField(m_controller, options, bar);
    m_field->setObjectName(QStringLiteral("pickupSearchField"));
    // Submitting the field and pressing the search button take the same path.
    m_field->onSubmitted = [this](const QString &) { runPickupSearch(); };
    row->addWidget(m_field, 1);
    m_clearButton = new QPushButton(QStringLiteral("✕"), bar);
    m_clearButton->setObjectName(QStringLiteral("pickupSearchClear"));
    m_clearButton->setCursor(Qt::PointingHandCursor);
    m_clearButton->setStyleSheet(FlatButtonStyle().colors(pal::whiteClear, pal::grey500).padding(hpx(2), wpx(6)).font(sppx(16)).sheet());
    // The controller starts empty; from here on its textChanged connection decides the visibility.
    m_clearButton->setVisible(false);
    connect(m_clearButton, &QPushButton::clicked, this, [this] {
        // Only the text goes. No search is started, so the results on screen stay, and the focus
        // returns to the field for the next input.
        m_controller->clear();
        if (m_field->lineEdit())
            m_field->lineEdit()->setFocus();
    });
    row->addWidget(m_clearButton);
    m_searchButton = new QPushButton(QStringLiteral("查询订单"), bar);
    m_searchButton->setObjectName(QStringLiteral("pickupSearchButton"));
    m_searchButton->setCursor(Qt::PointingHandCursor);
    m_searchButton->setStyleSheet(FlatButtonStyle().colors(pal::blue700, pal::white).font(sppx(15), 600).padding(hpx(8), wpx(20)).sheet());
    connect(m_searchButton, &QPushButton::clicked, this, &PickupTab::runPickupSearch);
    row->addWidget(m_searchButton);
    return bar;
}

void PickupTab::runPickupSearch()
{
    // Reset before the search, so that the member cards of the next result start collapsed.
    m_cardsExpanded = false;
    // The call only starts the search; its progress and result come back through the changed
    // signal. Spaces around the key are cut off.
    if (m_env.pickup)
        spawnGuarded(m_env.pickup->searchPickupOrders(m_controller->text().trimmed()));
}

void PickupTab::togglePickupSort()
{
    // The order changes through a new search with the flag reversed, not by rearranging the loaded
    // list. The member cards keep their expanded state, unlike after a normal search.
    if (m_env.pickup)
        spawnGuarded(m_env.pickup->searchPickupOrders(m_controller->text().trimmed(), !m_env.pickup->state().sortAscending));
}

// Index 1 brings the focus into the search field; another index takes it away if the field has it.
void PickupTab::followHomeTab(int index)
{
    QLineEdit *edit = m_field ? m_field->lineEdit() : nullptr;
    if (!edit)
        return;
    if (index == 1) {
        // Put off to the next turn of the event loop, because the page may not be visible yet
        // while the tabs are switching. Visibility is tested again then, in case the user has
        // already moved on.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && m_field->lineEdit())
                m_field->lineEdit()->setFocus();
        });
    } else if (edit->hasFocus()) {
        // Releases the field so that typing does not keep going into it after the switch.
        edit->clearFocus();
    }
}

// The order is taken by value: a render during the wait can remove the card that held it, and the
// coroutine needs its own copy.
QCoro::Task<> PickupTab::openPickupOrder(Json order)
{
    const qint64 now = nowMs();
    // The card and its details button both lead here, so the guard covers a double tap on either
    // and one tap on each.
    if (now - m_lastOpenedAt < kOpenGuardMs)
        co_return;
    // Stamped before the dialog opens, so the interval counts from the opening and not from the
    // closing.
    m_lastOpenedAt = now;
    // The tab may be destroyed while the dialog is open, so it is checked again before the search.
    QPointer<PickupTab> self(this);
    emit orderOpened();
    // The dialog gets an object in either case; anything else is replaced by an empty one.
    Json copy = order.is_object() ? std::move(order) : Json::object();
    auto opened = openPickupOrderDialog(this, std::move(copy), m_env);
    const bool confirmed = co_await opened;
    // A confirmed pickup changes the order, so the list is fetched again with the text now in the
    // field. A cancelled dialog leaves the list as it is.
    if (confirmed && self)
        runPickupSearch();
}

QList<QWidget *> PickupTab::orderCards() const
{
    QList<QWidget *> cards = findChildren<QWidget *>(QStringLiteral("pickupOrderCard"));
    // The cards are sorted by the index set while the list was built, so the result follows the
    // screen and not the search through the children.
    std::sort(cards.begin(), cards.end(), [](QWidget *a, QWidget *b) { return a->property("index").toInt() < b->property("index").toInt(); });
    return cards;
}

QList<QWidget *> PickupTab::cardTiles() const { return findChildren<QWidget *>(QStringLiteral("pickupCardTile")); }

void PickupTab::render()
{
    // Set on each render, because the background depends on the print size: white for large print,
    // grey otherwise.
    setStyleSheet(largePrint() ? "#pickupTab{background:@white;}"_qss : "#pickupTab{background:@grey100;}"_qss);
    clearLayout(m_bodyHolder);
    // These point into the body just cleared, and the next case may create none of them. Null
    // tells a caller that the widget is not on screen.
    m_retry = m_sortToggle = m_cardsLink = nullptr;
    m_summaryOrders = m_summaryPieces = nullptr;
    // The new body has no parent until the next line adds it to the holder.
    m_body = buildPickupResults();
    m_bodyHolder->addWidget(m_body);
}

// The first matching case wins, so the order of the tests is the rule: loading hides an older
// error or list, and an error hides orders still held in the state.
QWidget *PickupTab::buildPickupResults()
{
    // Static, so the reference below stays valid when there is no notifier to supply a state.
    static const PickupSearchState idle;
    const PickupSearchState &state = m_env.pickup ? m_env.pickup->state() : idle;
    auto *body = new QWidget();
    body->setObjectName(QStringLiteral("pickupResults"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(wpx(20), hpx(16), wpx(20), hpx(12));
    layout->setSpacing(hpx(12));
    // Equal stretches above and below keep the widget in the middle of the free height.
    const auto centred = [&](QWidget *widget) {
        layout->addStretch(1);
        layout->addWidget(widget, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    };
    if (state.loading) {
        // Names the chosen case on the body, so it can be told apart without looking at the
        // widgets inside.
        body->setProperty("case", QStringLiteral("loading"));
        auto *ring = new ProgressRing(rpx(40), QColor(pal::blue700), body);
        ring->setObjectName(QStringLiteral("pickupSpinner"));
        centred(ring);
        return body;
    }
    if (state.errorMessage) {
        body->setProperty("case", QStringLiteral("error"));
        QWidget *box = messageBox(QStringLiteral("⚠"), "color:@red400;font-size:%1px;"_qss.arg(font(40)),
                                  QStringLiteral("pickupError"), *state.errorMessage,
                                  "color:@grey800;font-size:%1px;"_qss.arg(font(15)), body);
        // Holds because messageBox builds its layout as a QVBoxLayout; the retry button goes below
        // the message.
        auto *boxLayout = static_cast<QVBoxLayout *>(box->layout());
        m_retry = new QPushButton(QStringLiteral("重试"), box);
        m_retry->setObjectName(QStringLiteral("pickupRetry"));
        m_retry->setCursor(Qt::PointingHandCursor);
        m_retry->setStyleSheet(FlatButtonStyle().colors(pal::blue700, pal::white).font(font(14), 600).padding(hpx(6), wpx(20)).sheet());
        connect(m_retry, &QPushButton::clicked, this, &PickupTab::runPickupSearch);
        boxLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
        centred(box);
        return body;
    }
    if (!state.orders.empty()) {
        body->setProperty("case", QStringLiteral("results"));
        // Member cards appear only together with orders. A search that finds cards but no orders
        // ends in the no-match case without them.
        if (!state.cards.empty())
            layout->addWidget(buildPickupMemberCards(body));
        layout->addWidget(buildPickupSummary(body));
        auto *scroll = new QScrollArea(body);
        scroll->setObjectName(QStringLiteral("pickupOrderList"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
        auto *list = new QWidget(scroll);
        list->setObjectName(QStringLiteral("pickupOrderListContent"));
        list->setStyleSheet(QStringLiteral("#pickupOrderListContent{background:transparent;}"));
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(hpx(10));
        int index = 0;
        for (const Json &order : state.orders) {
            QWidget *card = buildPickupOrderCard(order, list);
            // The position in the list, which orderCards sorts by.
            card->setProperty("index", index++);
            listLayout->addWidget(card);
        }
        // Takes up the spare height, so that a short list stays at the top instead of spreading
        // out.
        listLayout->addStretch(1);
        scroll->setWidget(list);
        layout->addWidget(scroll, 1);
        return body;
    }
    // Without orders the key decides: an empty one means there is nothing to search for yet, any
    // other means the search found nothing.
    if (state.searchKey.isEmpty()) {
        body->setProperty("case", QStringLiteral("prompt"));
        QLabel *prompt = namedLabel(QStringLiteral("pickupPrompt"), QStringLiteral("请在上方搜索框输入信息开始查询"), body,
                                    "color:@grey500;font-size:%1px;"_qss.arg(font(16)));
        centred(prompt);
        return body;
    }
    body->setProperty("case", QStringLiteral("empty"));
    QWidget *box = messageBox(QStringLiteral("∅"), "color:@grey400;font-size:%1px;"_qss.arg(font(40)),
                              QStringLiteral("pickupNoMatch"), QStringLiteral("未找到匹配的订单"),
                              "color:@grey600;font-size:%1px;"_qss.arg(font(16)), body);
    centred(box);
    return body;
}

QWidget *PickupTab::buildPickupMemberCards(QWidget *parent)
{
    // The notifier is used unchecked because this is reached only with cards in its state; the
    // default state used without a notifier does not lead here.
    const std::vector<Json> &cards = m_env.pickup->state().cards;
    const int count = int(cards.size());
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("pickupMemberCards"));
    block->setAttribute(Qt::WA_StyledBackground, true);
    block->setStyleSheet("#pickupMemberCards{background:@white;border-radius:%1px;}"_qss.arg(px(pal::radius)));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(wpx(14), hpx(10), wpx(14), hpx(10));
    layout->setSpacing(hpx(6));
    QString heading = QStringLiteral("▤ 会员卡");
    // With 5 cards the heading gives the total of 5, three tiles are shown and the link offers the
    // remaining 2.
    if (count > kCollapsedCards)
        heading += QStringLiteral("(共%1张)").arg(count);
    layout->addWidget(namedLabel(QStringLiteral("pickupCardsHeading"), heading, block,
                                 "color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(font(15))));
    auto *tiles = new QWidget(block);
    auto *flow = new FlowLayout(tiles, wpx(8));
    flow->setContentsMargins(0, 0, 0, 0);
    // The expanded flag counts only above the limit; with three cards or fewer all are shown
    // whatever it says.
    const int shown = (count > kCollapsedCards && !m_cardsExpanded) ? kCollapsedCards : count;
    for (int i = 0; i < shown; ++i) {
        const Json &card = cards[size_t(i)];
        QString number = cardNumberText(valueAt(card, "number"));
        // A card without a number still gets a tile, so its balances remain visible.
        if (number.isEmpty())
            number = QStringLiteral("-");
        const QString funds = cardMoneyText(valueAt(card, "funds"));
        const QString bonus = cardMoneyText(valueAt(card, "bonus_funds"));
        auto *tile = new QWidget(tiles);
        tile->setObjectName(QStringLiteral("pickupCardTile"));
        tile->setAttribute(Qt::WA_StyledBackground, true);
        tile->setStyleSheet("#pickupCardTile{background:@blue50;border:1px solid @blue200;border-radius:%1px;}"_qss.arg(px(6)));
        auto *tileRow = new QHBoxLayout(tile);
        tileRow->setContentsMargins(wpx(10), hpx(6), wpx(10), hpx(6));
        tileRow->setSpacing(wpx(4));
        QString text;
        // Large print puts everything into one label of one size. Normal print splits the text
        // into three labels so that the balance can stand out larger and bold.
        if (largePrint()) {
            text = number + QStringLiteral(": ¥") + funds + QStringLiteral(" (赠: ¥") + bonus + QStringLiteral(")");
            tileRow->addWidget(plainLabel(text, tile, "color:@blue900;font-size:%1px;"_qss.arg(font(16))));
        } else {
            text = number + QStringLiteral(":") + funds + QStringLiteral(",赠:") + bonus;
            tileRow->addWidget(plainLabel(number + QStringLiteral(":"), tile, "color:@grey800;font-size:%1px;"_qss.arg(font(14))));
            tileRow->addWidget(plainLabel(funds, tile, "color:@blue900;font-weight:bold;font-size:%1px;"_qss.arg(font(20))));
            tileRow->addWidget(plainLabel(QStringLiteral(",赠:") + bonus, tile, "color:@grey700;font-size:%1px;"_qss.arg(font(14))));
        }
        // The whole text is kept on the tile, so it can be read the same way whether it was drawn
        // as one label or three.
        tile->setProperty("text", text);
        flow->addWidget(tile);
    }
    layout->addWidget(tiles);
    if (count > kCollapsedCards) {
        m_cardsLink = new QPushButton(m_cardsExpanded ? QStringLiteral("收起")
                                                      : QStringLiteral("展开全部 (%1张)").arg(count - kCollapsedCards),
                                      block);
        m_cardsLink->setObjectName(QStringLiteral("pickupCardsLink"));
        m_cardsLink->setCursor(Qt::PointingHandCursor);
        m_cardsLink->setStyleSheet(FlatButtonStyle().colors(pal::whiteClear, pal::blue700).padding(hpx(2), 0).font(font(13)).sheet());
        // Expanding needs no search: the cards are already in the state, so flipping the flag and
        // drawing again is enough.
        connect(m_cardsLink, &QPushButton::clicked, this, [this] {
            m_cardsExpanded = !m_cardsExpanded;
            render();
        });
        layout->addWidget(m_cardsLink, 0, Qt::AlignLeft);
    }
    return block;
}

QWidget *PickupTab::buildPickupSummary(QWidget *parent)
{
    const PickupSearchState &state = m_env.pickup->state();
    // Added up with the same function that fills the piece count on each card, so the total
    // matches the cards listed below.
    long long pieces = 0;
    for (const Json &order : state.orders)
        pieces += countPiecesToPickUp(order);
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("pickupSummary"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet("#pickupSummary{background:@white;border-radius:%1px;}"_qss.arg(px(pal::radius)));
    const QString sheet = "color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(font(15));
    m_summaryOrders = namedLabel(QStringLiteral("pickupSummaryOrders"),
                                 QStringLiteral("总计订单: %1 单").arg(state.orders.size()), panel, sheet);
    m_summaryPieces = namedLabel(QStringLiteral("pickupSummaryPieces"), QStringLiteral("未取件数: %1 件").arg(pieces), panel, sheet);
    // Shows the order in force, not the one a click would bring.
    m_sortToggle = new QPushButton(state.sortAscending ? QStringLiteral("⇅ 正序") : QStringLiteral("⇅ 倒序"), panel);
    m_sortToggle->setObjectName(QStringLiteral("pickupSortToggle"));
    m_sortToggle->setCursor(Qt::PointingHandCursor);
    m_sortToggle->setStyleSheet(FlatButtonStyle().colors(pal::grey100, pal::grey800, QStringLiteral("1px solid ") + pal::grey300)
                                    .font(font(14))
                                    .padding(hpx(4), wpx(12))
                                    .sheet());
    connect(m_sortToggle, &QPushButton::clicked, this, &PickupTab::togglePickupSort);
    // The 40 are the left and right margins of the results body, 20 each, so this is the width
    // left for the panel.
    const int inner = std::max(0, width() - wpx(40));
    // A width of 0 means no size is known yet, and the single row is taken. Below 420 scaled
    // pixels the three parts go into a flow layout that can wrap.
    if (width() == 0 || inner >= wpx(420)) {
        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(wpx(14), hpx(10), wpx(14), hpx(10));
        row->addWidget(m_summaryOrders, 1);
        row->addWidget(m_summaryPieces, 1);
        row->addWidget(m_sortToggle);
    } else {
        auto *flow = new FlowLayout(panel, wpx(12));
        flow->setContentsMargins(wpx(14), hpx(10), wpx(14), hpx(10));
        flow->addWidget(m_summaryOrders);
        flow->addWidget(m_summaryPieces);
        flow->addWidget(m_sortToggle);
    }
    return panel;
}

// Builds one card: the order's facts on the left, its status and the details button on the right.
// Missing fields get a substitute text, so an incomplete order still yields a full card.
QWidget *PickupTab::buildPickupOrderCard(const Json &order, QWidget *parent)
{
    auto *card = new TapArea(parent);
    card->setObjectName(QStringLiteral("pickupOrderCard"));
    // Lets a card be matched to its order without reading its labels.
    card->setProperty("orderId", pickupValueText(valueAt(order, "id")));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet("#pickupOrderCard{background:@white;border:1px solid @grey200;border-radius:%1px;}"_qss.arg(px(pal::radius)));
    // The handler keeps its own copy of the order, because the list in the state can be replaced
    // while the card still exists.
    card->onTap = [this, order] { spawnGuarded(openPickupOrder(order)); };
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    row->setSpacing(wpx(12));

    auto *left = new QWidget(card);
    auto *lines = new QVBoxLayout(left);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(hpx(6));
    const int small = font(12);

    auto *first = new QWidget(left);
    auto *firstFlow = new FlowLayout(first, wpx(8));
    firstFlow->setContentsMargins(0, 0, 0, 0);
    // fieldAt gives a pointer that is null without a value, which lets the card show "-" where the
    // plain text function would leave a gap.
    const Json *number = fieldAt(order, "order_number");
    firstFlow->addWidget(namedLabel(QStringLiteral("cardOrderNumber"),
                                    QStringLiteral("订单: ") + (number ? pickupValueText(*number) : QStringLiteral("-")), first,
                                    "color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(font(16))));
    // The colour is chosen by comparing the badge text, so these two texts have to change together
    // with those in paymentBadgeText. Cancelled is grey, owed credit red, anything else blue.
    const QString badge = paymentBadgeText(order);
    const bool cancelled = badge == QStringLiteral("已取消");
    const bool owes = badge == QStringLiteral("赊账");
    QLabel *payment = plainLabel(badge, first,
                                 cancelled ? chipSheet(pal::grey200, pal::grey700, small)
                                 : owes    ? chipSheet(pal::red50, pal::red700, small)
                                           : chipSheet(pal::blue50, pal::blue800, small));
    payment->setObjectName(QStringLiteral("cardPaymentBadge"));
    firstFlow->addWidget(payment);
    firstFlow->addWidget(namedLabel(QStringLiteral("cardPieces"), QStringLiteral("共%1件").arg(countPiecesToPickUp(order)), first,
                                    "color:@grey700;font-size:%1px;"_qss.arg(font(14))));
    // Only credit orders carry this chip. A settled one says so in green without an amount, an
    // open one shows its credit amount in red.
    if (isCreditOrder(order)) {
        QLabel *credit = isCreditSettled(order)
            ? plainLabel(QStringLiteral("已结清"), first, chipSheet(pal::green50, pal::green700, small))
            : plainLabel(QStringLiteral("待结清: ") + formatMoney(parseAmount(valueAt(order, "credit_amount"))), first,
                         chipSheet(pal::red50, pal::red700, small));
        credit->setObjectName(QStringLiteral("cardCreditChip"));
        firstFlow->addWidget(credit);
    }
    // Warns before the dialog is opened that part of the order has no place on the shelf yet.
    if (isOrderNotFullyShelved(order)) {
        QLabel *unshelved = plainLabel(QStringLiteral("▲ 未上架"), first, chipSheet(pal::orange50, pal::orange800, small));
        unshelved->setObjectName(QStringLiteral("cardUnshelvedChip"));
        firstFlow->addWidget(unshelved);
    }
    lines->addWidget(first);

    auto *second = new QWidget(left);
    auto *secondFlow = new FlowLayout(second, wpx(14));
    secondFlow->setContentsMargins(0, 0, 0, 0);
    const Json *name = fieldAt(order, "client_name");
    const Json *phone = fieldAt(order, "client_phone");
    const QString sheet = "color:@grey700;font-size:%1px;"_qss.arg(font(14));
    secondFlow->addWidget(namedLabel(QStringLiteral("cardClient"),
                                     (name ? pickupValueText(*name) : QStringLiteral("匿名")) + QStringLiteral(" (")
                                         + (phone ? pickupValueText(*phone) : QStringLiteral("-")) + QStringLiteral(")"),
                                     second, sheet));
    secondFlow->addWidget(namedLabel(QStringLiteral("cardCreatedAt"), formatPickupTime(valueAt(order, "created_at")), second, sheet));
    // The adjustment made at pickup is counted in: 100 paid and an adjustment of 15 show as 115.
    const double paid = parseAmount(valueAt(order, "total_amount_paid")) + parseAmount(valueAt(order, "pickup_adjustment_amount"));
    secondFlow->addWidget(namedLabel(QStringLiteral("cardPaid"), QStringLiteral("¥") + formatMoneyNoPrefix(paid, true), second,
                                     "color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(font(14))));
    lines->addWidget(second);

    // Trimmed before the test, so a remark of nothing but spaces adds no empty row.
    const QString remark = pickupValueText(valueAt(order, "remark")).trimmed();
    if (!remark.isEmpty()) {
        auto *remarkLabel = new CappedLabel(QStringLiteral("✎ 备注: ") + remark, 4, left);
        remarkLabel->setObjectName(QStringLiteral("cardRemark"));
        remarkLabel->setStyleSheet("color:@orange800;font-size:%1px;"_qss.arg(font(13)));
        lines->addWidget(remarkLabel);
    }
    // The stretch gives the left side the spare width, while the right side keeps to what its
    // badge and button need.
    row->addWidget(left, 1);

    auto *right = new QWidget(card);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(hpx(8));
    // An order without a status is shown as waiting to be handled.
    const Json *status = fieldAt(order, "status");
    QLabel *statusBadge = plainLabel(status ? pickupValueText(*status) : QStringLiteral("待处理"), right,
                                     chipSheet(pal::indigo50, pal::indigo600, small));
    statusBadge->setObjectName(QStringLiteral("cardStatus"));
    statusBadge->setAlignment(Qt::AlignCenter);
    rightLayout->addWidget(statusBadge, 0, Qt::AlignRight);
    auto *details = new QPushButton(QStringLiteral("明细列表"), right);
    details->setObjectName(QStringLiteral("cardDetails"));
    details->setCursor(Qt::PointingHandCursor);
    details->setStyleSheet(FlatButtonStyle().colors(pal::blue700, pal::white).font(font(14), 600).padding(hpx(6), wpx(14)).sheet());
    // Does the same as tapping the card, with its own copy of the order for the same reason.
    connect(details, &QPushButton::clicked, this, [this, order] { spawnGuarded(openPickupOrder(order)); });
    rightLayout->addWidget(details, 0, Qt::AlignRight);
    // Keeps the badge and the button at the top when the left side grows taller, for instance with
    // a long remark.
    rightLayout->addStretch(1);
    row->addWidget(right);
    return card;
}
