/*
 * Builds the widget tree for one lookup state: a hint, a waiting line, an error, a registration
 * offer, a list of matches, or a client's profile with his cards. build() picks the panel from the
 * status, and the client panels are put together from profileCard(), buildCardArea(), cardTile()
 * and cardActions(). Nothing is updated in place: a click calls an action of the page, and the
 * page later asks for a whole new panel. Handlers therefore capture the page and copies of their
 * data, since both the builder and the state it reads may be gone when the click comes.
 */
#include "member_desk/member_lookup_panels.h"

#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "members/discount_format.h"
#include "members/member_desk_rules.h"
#include "members/phone_rules.h"
#include "server/current_shop_provider.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The optional name decides which label helper is used. Only texts that need to be found by object
// name pass one; icons and captions mostly go without.
QLabel *styled(const QString &text, const QString &style, QWidget *parent, const QString &name = {})
{
    QLabel *label = name.isEmpty() ? plainLabel(text, parent) : namedLabel(name, text, parent);
    label->setStyleSheet(style);
    return label;
}

// Adds only the upper stretch. A caller appends its widgets and then a second stretch of 1, and
// the two equal shares keep the content in the middle. Callers cast panel->layout() to
// QVBoxLayout, so the layout type here must not change without them.
QWidget *centredColumn(const QString &name, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    auto *layout = new QVBoxLayout(panel);
    layout->addStretch(1);
    return panel;
}

} // namespace

// Appends a rule for the disabled state to the plain sheet, so a button styled here turns grey by
// setEnabled(false) alone, as the register button does.
QString deskButtonSheet(const QString &fill, const QString &text, int font, int weight, const QString &border)
{
    return FlatButtonStyle().colors(fill, text, border).font(font, weight).sheet()
           + QStringLiteral("QPushButton:disabled{background:%1;color:%2;}").arg(pal::blueGrey100, pal::blueGrey400);
}

QPushButton *deskButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

MemberLookupPanels::MemberLookupPanels(MemberLookupPage *page, const MemberDeskEnv &env) : m_page(page), m_env(env) {}

QString MemberLookupPanels::shopId() const { return m_env.shop ? m_env.shop->shopId() : QString(); }
// Without a dialogs object nothing is offered, so the buttons that ask here stay hidden.
bool MemberLookupPanels::offers(CardDialog dialog) const { return m_env.dialogs && m_env.dialogs->offers(dialog); }
// Multiplies the font sizes and a few heights and widths before they are adapted to the screen: in
// elder mode a 16 becomes 20, otherwise it stays 16. Paddings written into the style sheets do not
// grow with it.
double MemberLookupPanels::scale() const { return m_env.elderMode && m_env.elderMode->value() ? 1.25 : 1.0; }

QWidget *MemberLookupPanels::build(const MemberLookupState &state) const
{
    switch (state.status) {
    case MemberLookupStatus::idle:
        return buildIdlePanel();
    case MemberLookupStatus::loading:
        return buildLoadingPanel();
    case MemberLookupStatus::success:
        // The client is read without a test. This relies on states being made by the factories of
        // MemberLookupState, where success() and noCards() fill it; a state put together by hand
        // with this status must do the same.
        return buildSuccessPanel(*state.client);
    case MemberLookupStatus::noCards:
        return buildNoCardPanel(*state.client);
    case MemberLookupStatus::notFound:
        return buildNotFoundPanel();
    case MemberLookupStatus::multiple:
        // A missing list is shown as zero matches instead of being dereferenced.
        return buildMatchesPanel(state.clients.value_or(QList<Client>()));
    case MemberLookupStatus::error:
        return buildErrorPanel(state.message.value_or(QStringLiteral("未知错误")));
    }
    // Reached only if the status holds a value outside the enum. There is no default in the
    // switch, so a compiler that checks enum switches can point out a status added later.
    return buildIdlePanel();
}

QWidget *MemberLookupPanels::buildIdlePanel() const
{
    QWidget *panel = centredColumn(QStringLiteral("lookupIdle"), m_page);
    auto *layout = static_cast<QVBoxLayout *>(panel->layout());
    layout->addWidget(styled(QStringLiteral("👤"), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(56 * scale())).arg(pal::blueGrey200), panel),
                      0, Qt::AlignCenter);
    layout->addWidget(styled(QStringLiteral("请输入手机号、卡号或客户姓名开始查询"),
                             QStringLiteral("font-size:%1px;color:%2;").arg(sppx(16 * scale())).arg(pal::blueGrey500), panel),
                      0, Qt::AlignCenter);
    layout->addStretch(1);
    return panel;
}

QWidget *MemberLookupPanels::buildLoadingPanel() const
{
    // search() sets the loading state before it sends its request, so this panel replaces the
    // previous result and nobody can act on the earlier client while waiting.
    QWidget *panel = centredColumn(QStringLiteral("lookupLoading"), m_page);
    auto *layout = static_cast<QVBoxLayout *>(panel->layout());
    layout->addWidget(styled(QStringLiteral("◌ 查询中..."), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(15 * scale())).arg(pal::blueGrey500), panel),
                      0, Qt::AlignCenter);
    layout->addStretch(1);
    return panel;
}

QWidget *MemberLookupPanels::buildErrorPanel(const QString &message) const
{
    QWidget *panel = centredColumn(QStringLiteral("lookupError"), m_page);
    auto *layout = static_cast<QVBoxLayout *>(panel->layout());
    layout->addWidget(styled(QStringLiteral("⚠"), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(48 * scale())).arg(pal::red400), panel),
                      0, Qt::AlignCenter);
    QLabel *text = styled(message, QStringLiteral("font-size:%1px;color:%2;").arg(sppx(15 * scale())).arg(pal::blueGrey800), panel,
                          QStringLiteral("lookupErrorText"));
    // The message can carry a server's text of any length, so it wraps instead of widening the
    // window.
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignCenter);
    QPushButton *retry = deskButton(QStringLiteral("lookupRetry"), QStringLiteral("重试"), panel);
    retry->setStyleSheet(deskButtonSheet(pal::blue700, pal::white, sppx(14 * scale())));
    // Retry searches for what the field holds at the moment of the click, not for the keyword that
    // failed. After a correction the new text is used; with an emptied field only the toast
    // appears.
    QObject::connect(retry, &QPushButton::clicked, m_page, &MemberLookupPage::runSearch);
    layout->addWidget(retry, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return panel;
}

QWidget *MemberLookupPanels::buildNotFoundPanel() const
{
    // The state does not carry the keyword, so it is read from the search field as the panel is
    // built. Typing on does not change this panel until the next rebuild.
    const QString text = m_page->searchText()->text().trimmed();
    const bool foreign = m_env.shop && m_env.shop->value() && m_env.shop->value()->isForeign;
    // Static, so the pattern is compiled once and not for each panel. It needs at least one digit,
    // so an empty text does not count as a number.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const bool isDigits = digits.match(text).hasMatch();
    // The shop decides which phone rule applies, so the same digits may be registrable in a
    // foreign shop and refused in a domestic one.
    const bool registrable = isPhoneNumber(text, foreign);
    QWidget *panel = centredColumn(QStringLiteral("lookupNotFound"), m_page);
    auto *layout = static_cast<QVBoxLayout *>(panel->layout());
    layout->addWidget(styled(QStringLiteral("?"), QStringLiteral("font-size:%1px;color:%2;background:%3;border-radius:%4px;padding:10px 22px;")
                                                      .arg(sppx(36 * scale()))
                                                      .arg(pal::blue700, pal::blue50)
                                                      .arg(sppx(30 * scale())),
                             panel),
                      0, Qt::AlignCenter);
    layout->addWidget(styled(QStringLiteral("未找到该客户"), QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(18 * scale())).arg(pal::blueGrey900), panel),
                      0, Qt::AlignCenter);
    QString explanation;
    // The order matters, because a valid phone number can also consist of digits alone. In a
    // domestic shop a full number offers registration, "1234" asks for 11 digits, and "王" is
    // explained as a name without a match.
    if (registrable)
        explanation = QStringLiteral("该手机号尚未注册，您可以为其创建新档案");
    else if (isDigits)
        explanation = foreign ? QStringLiteral("未匹配到该手机号/卡号；若需注册请先输入6-15位手机号")
                              : QStringLiteral("未匹配到该手机号/卡号；若需注册请先输入11位手机号");
    else
        explanation = QStringLiteral("未匹配到该姓名对应的客户");
    layout->addWidget(styled(explanation, QStringLiteral("font-size:%1px;color:%2;").arg(sppx(14 * scale())).arg(pal::blueGrey500), panel,
                             QStringLiteral("notFoundExplanation")),
                      0, Qt::AlignCenter);
    QPushButton *registerButton = deskButton(QStringLiteral("registerButton"),
                                             registrable ? QStringLiteral("注册并开卡") : QStringLiteral("请输入手机号后注册"), panel);
    // A text that is no phone number leaves the button visible but grey, and its caption then says
    // what to enter first.
    registerButton->setEnabled(registrable);
    registerButton->setStyleSheet(deskButtonSheet(pal::blue700, pal::white, sppx(15 * scale()), 600));
    // Registration opens the card issue dialog, which the card operations provide.
    registerButton->setVisible(offers(CardDialog::IssueCard));
    // The text is captured as it was when it was checked above. Reading the field at the click
    // could pass on a number that was never checked.
    QObject::connect(registerButton, &QPushButton::clicked, m_page, [page = m_page, text] { spawnGuarded(page->issueCard(std::nullopt, text)); });
    layout->addWidget(registerButton, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return panel;
}

QWidget *MemberLookupPanels::buildMatchesPanel(const QList<Client> &clients) const
{
    auto *panel = new QWidget(m_page);
    panel->setObjectName(QStringLiteral("lookupMatches"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *header = styled(QStringLiteral("发现 %1 位匹配客户，请选择").arg(clients.size()),
                            QStringLiteral("font-size:%1px;font-weight:bold;color:%2;background:%3;border-radius:8px;padding:10px;")
                                .arg(sppx(15 * scale()))
                                .arg(pal::blue800, pal::blue50),
                            panel, QStringLiteral("matchesHeader"));
    layout->addWidget(header);
    auto *scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent, because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("matchesList"));
    // The selector names this widget, so the background does not spread to the tiles and labels
    // inside it.
    list->setStyleSheet(QStringLiteral("#matchesList{background:%1;}").arg(pal::greyL971));
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setSpacing(hpx(6));
    for (const Client &client : clients) {
        auto *tile = new QPushButton(list);
        tile->setObjectName(QStringLiteral("matchedClientTile"));
        tile->setCursor(Qt::PointingHandCursor);
        tile->setStyleSheet(QStringLiteral("QPushButton#matchedClientTile{background:%1;border:1px solid %2;border-radius:10px;}")
                                .arg(pal::white, pal::blueGrey100));
        // The tile is a real button with a layout of labels inside, which gives two lines of text
        // and keeps the button's click handling.
        auto *row = new QHBoxLayout(tile);
        auto *texts = new QVBoxLayout;
        auto *first = new QHBoxLayout;
        first->addWidget(styled(client.name, QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(16 * scale())).arg(pal::blueGrey900), tile));
        first->addWidget(styled(client.phone, QStringLiteral("font-size:%1px;color:%2;").arg(sppx(14 * scale())).arg(pal::blueGrey600), tile));
        first->addStretch(1);
        texts->addLayout(first);
        texts->addWidget(styled(cardSummaryText(client), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(13 * scale())).arg(pal::blueGrey500), tile,
                                QStringLiteral("matchedClientSummary")));
        row->addLayout(texts, 1);
        row->addWidget(styled(QStringLiteral("›"), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(22 * scale())).arg(pal::blueGrey400), tile));
        // The labels cover most of the tile. Letting mouse events pass through them makes the
        // whole area react as the button. This has to come after the last label has been added,
        // since it visits only those that exist.
        for (QLabel *label : tile->findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // in it. With no text it would be too low for two lines, so the height is set: 64, or 80
        // in elder mode, before screen adaptation.
        tile->setMinimumHeight(hpx(64 * scale()));
        // The client is copied into the handler, because choosing him replaces the state that the
        // list came from.
        QObject::connect(tile, &QPushButton::clicked, m_page, [page = m_page, client] { page->chooseClient(client); });
        listLayout->addWidget(tile);
    }
    // Takes up the spare height, so a few matches stay at the top at their own height.
    listLayout->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    return panel;
}

// The upper strip shared by the no-card and the success panel: name, actions and personal data on
// the left, the client's totals as columns on the right.
QWidget *MemberLookupPanels::profileCard(const Client &client) const
{
    const double s = scale();
    auto *card = new QWidget(m_page);
    card->setObjectName(QStringLiteral("clientProfileCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#clientProfileCard{background:%1;border:1px solid %2;border-radius:12px;}").arg(pal::white, pal::blueGrey100));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    auto *left = new QVBoxLayout;
    auto *first = new QHBoxLayout;
    first->addWidget(styled(client.name, QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(22 * s)).arg(pal::blueGrey900), card,
                            QStringLiteral("profileName")));
    QPushButton *edit = deskButton(QStringLiteral("profileEdit"), QStringLiteral("✎ 修改"), card);
    edit->setStyleSheet(deskButtonSheet(pal::blue50, pal::blue700, sppx(13 * s)));
    // Each click starts the edit with the client as he was when the panel was built; the search
    // after saving brings a new panel with the new data.
    QObject::connect(edit, &QPushButton::clicked, m_page, [page = m_page, client] { spawnGuarded(page->editClient(client)); });
    first->addWidget(edit);
    QPushButton *coupon = deskButton(QStringLiteral("profileCoupon"), QStringLiteral("🎫 发券"), card);
    coupon->setStyleSheet(deskButtonSheet(pal::orange50, pal::orange800, sppx(13 * s)));
    coupon->setVisible(offers(CardDialog::IssueCoupon));
    QObject::connect(coupon, &QPushButton::clicked, m_page, [page = m_page, dialogs = m_env.dialogs, client] {
        // The button is hidden without dialogs, but the handler is connected all the same and a
        // click sent by code would still arrive, so the pointer is tested.
        if (dialogs)
            spawnGuarded([](MemberCardDialogs *shown, QWidget *host, Client c) -> QCoro::Task<> {
                // No card is passed, so this coupon is issued to the client himself. The result is
                // not used and the lookup is not read again, unlike the coupon button on a card.
                auto issued = shown->issueCoupon(host, std::move(c), std::nullopt);
                co_await issued;
            }(dialogs, page, client));
    });
    first->addWidget(coupon);
    // Only 正常 is shown in green. An unknown or empty status is red, so a new server status stands
    // out instead of passing for normal.
    const bool normal = client.status == kCardNormal;
    first->addWidget(styled(client.status, QStringLiteral("font-size:%1px;font-weight:bold;color:%2;background:%3;border-radius:8px;padding:2px 8px;")
                                               .arg(sppx(12 * s))
                                               .arg(normal ? pal::green800 : pal::red700, normal ? pal::green50 : pal::red50),
                            card, QStringLiteral("profileStatus")));
    first->addStretch(1);
    left->addLayout(first);
    auto *second = new QHBoxLayout;
    const QString small = QStringLiteral("font-size:%1px;color:%2;").arg(sppx(14 * s)).arg(pal::blueGrey600);
    second->addWidget(styled(QStringLiteral("📞 ") + client.phone, small, card, QStringLiteral("profilePhone")));
    const QString sex = client.sex.value_or(QString());
    if (!sex.isEmpty()) {
        // A text other than 男 or 女 still shows, with a neutral sign. An empty one never gets here,
        // so no lone icon appears.
        const QString icon = sex == QStringLiteral("男") ? QStringLiteral("♂") : sex == QStringLiteral("女") ? QStringLiteral("♀") : QStringLiteral("⚲");
        second->addWidget(styled(icon + QLatin1Char(' ') + sex, small, card, QStringLiteral("profileSex")));
    }
    const QString birthday = birthDateText(client.birthdate);
    // An empty text means there is no date to show, and the label is left out.
    if (!birthday.isEmpty())
        second->addWidget(styled(QStringLiteral("🎂 ") + birthday, small, card, QStringLiteral("profileBirthday")));
    second->addStretch(1);
    left->addLayout(second);
    row->addLayout(left, 1);

    const ClientTotals totals = clientTotals(client);
    QList<std::pair<QString, QString>> stats = {
        {QStringLiteral("累计消费"), formatMoney(totals.consume)},
        {QStringLiteral("累计充值"), formatMoney(totals.recharge)},
        {QStringLiteral("累计赠送"), formatMoney(totals.bonusRecharge)},
        {QStringLiteral("累计积分"), QString::number(totals.points)},
    };
    // The fifth column depends on the total being present, not on its size: a total of 0 is still
    // shown, while a client without such a total gets four columns.
    if (totals.freeTimes)
        stats.append({QStringLiteral("剩余计次"), QString::number(*totals.freeTimes)});
    for (const auto &[label, value] : stats) {
        auto *stat = new QVBoxLayout;
        QLabel *l = styled(label, QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * s)).arg(pal::blueGrey400), card);
        l->setAlignment(Qt::AlignRight);
        // The object name is made from the label, for example profileStat_累计消费. Changing a caption
        // therefore changes the name by which the value is found.
        QLabel *v = styled(value, QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(18 * s)).arg(pal::blueGrey900), card,
                           QStringLiteral("profileStat_") + label);
        v->setAlignment(Qt::AlignRight);
        stat->addWidget(l);
        stat->addWidget(v);
        row->addSpacing(wpx(18));
        row->addLayout(stat);
    }
    return card;
}

QWidget *MemberLookupPanels::buildNoCardPanel(const Client &client) const
{
    auto *panel = new QWidget(m_page);
    panel->setObjectName(QStringLiteral("lookupNoCards"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(profileCard(client));
    // One share of stretch above and two below place the notice a little above the middle: with
    // 300 pixels to spare, 100 go above it and 200 below.
    layout->addStretch(1);
    layout->addWidget(styled(QStringLiteral("💳"), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(44 * scale())).arg(pal::blue300), panel),
                      0, Qt::AlignCenter);
    layout->addWidget(styled(QStringLiteral("该客户在本店暂无会员卡"), QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(18 * scale())).arg(pal::blueGrey900), panel),
                      0, Qt::AlignCenter);
    layout->addWidget(styled(QStringLiteral("您可以为该客户办理一张新的会员卡"), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(14 * scale())).arg(pal::blueGrey500), panel),
                      0, Qt::AlignCenter);
    QPushButton *issue = deskButton(QStringLiteral("issueFirstCard"), QStringLiteral("＋ 立即开卡"), panel);
    issue->setStyleSheet(deskButtonSheet(pal::blue700, pal::white, sppx(15 * scale()), 600));
    issue->setVisible(offers(CardDialog::IssueCard));
    // The client is known here, so he is passed instead of a phone, and the page searches for his
    // number once the card is issued.
    QObject::connect(issue, &QPushButton::clicked, m_page, [page = m_page, client] { spawnGuarded(page->issueCard(client, std::nullopt)); });
    layout->addWidget(issue, 0, Qt::AlignCenter);
    layout->addStretch(2);
    return panel;
}

// The profile and the cards scroll together, so a client with many cards can be shown on a low
// screen.
QWidget *MemberLookupPanels::buildSuccessPanel(const Client &client) const
{
    auto *scroll = new QScrollArea(m_page);
    scroll->setObjectName(QStringLiteral("lookupSuccess"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without a parent until setWidget() gives it to the scroll area.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("lookupSuccessContent"));
    content->setStyleSheet(QStringLiteral("#lookupSuccessContent{background:%1;}").arg(pal::greyL971));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, wpx(6), 0);
    layout->setSpacing(hpx(10));
    layout->addWidget(profileCard(client));
    layout->addWidget(buildCardArea(client));
    // Keeps the cards at the top when there are few; otherwise the spare height would be spread
    // over the tiles.
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *MemberLookupPanels::buildCardArea(const Client &client) const
{
    const double s = scale();
    auto *area = new QWidget(m_page);
    area->setObjectName(QStringLiteral("cardArea"));
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(hpx(10));
    // Both lists are made whichever tab is open, because the captions show both counts and the
    // hint below needs the other one.
    const QList<MemberCard> own = ownShopCards(client, shopId());
    const QList<MemberCard> other = otherShopCards(client, shopId());

    auto *header = new QHBoxLayout;
    const QList<QString> tabs = {QStringLiteral("持有会员卡 (%1)").arg(own.size()), QStringLiteral("其他门店卡 (%1)").arg(other.size())};
    for (int i = 0; i < 2; ++i) {
        QPushButton *tab = deskButton(QStringLiteral("cardSectionTab%1").arg(i), tabs[i], area);
        // The chosen section lives in the page, not here, so it outlasts the rebuild that each
        // click on a tab causes.
        const bool selected = i == m_page->cardSection();
        tab->setStyleSheet(deskButtonSheet(selected ? QString(pal::white) : QString(pal::blueGrey50),
                                       selected ? QString(pal::blueGrey900) : QString(pal::blueGrey500), sppx(14 * s),
                                       selected ? 700 : 400, selected ? QStringLiteral("1px solid %1").arg(pal::blueGrey200) : QStringLiteral("none")));
        // i is captured by value; a reference would point at a loop variable that has ended long
        // before the click.
        QObject::connect(tab, &QPushButton::clicked, m_page, [page = m_page, i] { page->setCardSection(i); });
        header->addWidget(tab, 1);
    }
    header->addStretch(1);
    QPushButton *newCard = deskButton(QStringLiteral("newCardButton"), QStringLiteral("＋ 新卡"), area);
    newCard->setStyleSheet(deskButtonSheet(pal::blue700, pal::white, sppx(14 * s), 600));
    newCard->setVisible(offers(CardDialog::IssueCard));
    QObject::connect(newCard, &QPushButton::clicked, m_page, [page = m_page, client] { spawnGuarded(page->issueCard(client, std::nullopt)); });
    header->addWidget(newCard);
    layout->addLayout(header);

    const QString search = m_page->searchText()->text().trimmed();
    // Only the tiles of the open section are built. The search text is handed to the ordering, and
    // the second argument of cardTile() allows the home shop line only for cards of other shops.
    if (m_page->cardSection() == 0)
        for (const MemberCard &card : orderCardsForDisplay(own, search))
            layout->addWidget(cardTile(card, false));
    if (m_page->cardSection() == 1)
        for (const MemberCard &card : orderCardsForDisplay(other, search))
            layout->addWidget(cardTile(card, true));
    // all_of is true for an empty list, so having no card in this shop counts the same as having
    // only disabled ones. One 正常 card among several disabled ones makes it false, and so does a
    // card of some third status.
    const bool noUsableOwn = std::all_of(own.begin(), own.end(), [](const MemberCard &c) { return c.status == kCardDisabled; });
    // The hint appears only where it helps: in the own section, with nothing usable there and at
    // least one card elsewhere. With no own card and two others it says 2, and its button opens
    // the other section.
    if (m_page->cardSection() == 0 && noUsableOwn && !other.isEmpty()) {
        auto *hint = new QWidget(area);
        hint->setObjectName(QStringLiteral("otherShopHint"));
        hint->setAttribute(Qt::WA_StyledBackground);
        hint->setStyleSheet(QStringLiteral("#otherShopHint{background:%1;border:1px solid %2;border-radius:10px;}").arg(pal::amber50, pal::amber200));
        auto *row = new QHBoxLayout(hint);
        row->addWidget(plainLabel(QStringLiteral("ℹ"), hint));
        row->addWidget(styled(QStringLiteral("该客户在本店没有可用的会员卡，另有 %1 张其他门店卡").arg(other.size()),
                              QStringLiteral("font-size:%1px;color:%2;").arg(sppx(14 * s)).arg(pal::brown700), hint,
                              QStringLiteral("otherShopHintText")),
                       1);
        QPushButton *view = deskButton(QStringLiteral("otherShopHintView"), QStringLiteral("查看"), hint);
        view->setStyleSheet(deskButtonSheet(pal::white, pal::brown700, sppx(13 * s)));
        QObject::connect(view, &QPushButton::clicked, m_page, [page = m_page] { page->setCardSection(1); });
        row->addWidget(view);
        layout->addWidget(hint);
    }
    return area;
}

// Draws one card as a coloured tile: title and status on top, then balances beside the remark,
// then the action buttons. Handlers that need the card take their own copy of it.
QWidget *MemberLookupPanels::cardTile(const MemberCard &card, bool showHomeShop) const
{
    const double s = scale();
    const bool discountLook = hasDiscountLook(card);
    auto *tile = new QWidget(m_page);
    tile->setObjectName(QStringLiteral("cardTile"));
    // The tiles share one object name, so the card id is kept as a property to tell them apart.
    tile->setProperty("cardId", card.id);
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(QStringLiteral("#cardTile{border-radius:14px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);}")
                            .arg(discountLook ? pal::blue700 : pal::slate600, discountLook ? pal::indigo400 : pal::slate400));
    // Only 禁用 fades the tile. A card of a third status keeps full strength and is marked by its
    // red chip alone. The effect covers the tile's children too, and they remain clickable.
    if (card.status == kCardDisabled) {
        auto *fade = new QGraphicsOpacityEffect(tile);
        fade->setOpacity(0.7);
        tile->setGraphicsEffect(fade);
    }
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    layout->setSpacing(hpx(8));
    const QString light = QStringLiteral("color:%1;").arg(pal::white);

    auto *top = new QHBoxLayout;
    QPushButton *title = deskButton(QStringLiteral("cardTitle"), QStringLiteral("[") + card.number + QStringLiteral("] ") + cardDisplayName(card), tile);
    // The tooltip repeats the whole title, because a long card name may not fit the width left for
    // it.
    title->setToolTip(title->text());
    title->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:none;background:transparent;font-size:%1px;font-weight:bold;%2}")
                             .arg(sppx(17 * s))
                             .arg(light));
    // The title is a flat button that looks like text; a click takes the card's number to the
    // intake tab.
    QObject::connect(title, &QPushButton::clicked, m_page, [page = m_page, card] { page->openIntakeWithCard(card); });
    top->addWidget(title, 1);
    top->addWidget(styled(QStringLiteral("开卡 ") + formatCardDate(card.createdAt) + QStringLiteral(" · ") + card.type + QStringLiteral(" · ")
                              + formatDiscount(card.discount),
                          QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * s)).arg(pal::whiteA90), tile, QStringLiteral("cardOpenLine")));
    // Colour and switchability are separate questions: 正常 is green and switchable, 禁用 red and
    // switchable, anything else red and fixed.
    const bool normal = card.status == kCardNormal;
    QPushButton *chip = deskButton(QStringLiteral("cardStatusChip"), card.status, tile);
    chip->setStyleSheet(QStringLiteral("QPushButton{font-weight:bold;font-size:%1px;border:none;border-radius:8px;padding:2px 10px;background:%2;color:%3;}")
                            .arg(sppx(12 * s))
                            .arg(normal ? pal::green50 : pal::red50, normal ? pal::green800 : pal::red700));
    const bool switchable = isSwitchableCardStatus(card.status);
    chip->setCursor(switchable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A fixed status keeps the button enabled, so its colours stay, and the handler does nothing.
    // The other refusals, such as a remaining balance, are given as a toast after the click.
    QObject::connect(chip, &QPushButton::clicked, m_page, [page = m_page, card, switchable] {
        if (switchable)
            spawnGuarded(page->toggleCardStatus(card));
    });
    top->addWidget(chip);
    layout->addLayout(top);

    const QString shopName = card.shopName.value_or(QString()).trimmed();
    // Needs both the section that asks for it and a name that is not blank; otherwise the line
    // would end after the colon.
    if (showHomeShop && !shopName.isEmpty()) {
        QLabel *home = styled(QStringLiteral("🏠 归属门店：") + shopName, QStringLiteral("font-size:%1px;%2").arg(sppx(13 * s)).arg(light), tile,
                              QStringLiteral("cardHomeShop"));
        home->setWordWrap(true);
        layout->addWidget(home);
    }

    auto *middle = new QHBoxLayout;
    auto *balances = new QHBoxLayout;
    // Adds one captioned number to balances. It captures by reference, which holds because it is
    // called only while this tile is being built. The equal stretch gives two figures the same
    // width.
    auto figure = [&](const QString &label, const QString &value, const QString &tone, const QString &name) {
        auto *column = new QVBoxLayout;
        column->addWidget(styled(label, QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * s)).arg(pal::whiteA75), tile));
        QLabel *v = styled(value, QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(20 * s)).arg(tone), tile, name);
        v->setWordWrap(true);
        column->addWidget(v);
        balances->addLayout(column, 1);
    };
    // A count card holds uses instead of money, so it shows one figure where others show two. A
    // missing count reads as 0次.
    if (card.isCountCard())
        figure(QStringLiteral("剩余计次"), QString::number(card.freeTimes.value_or(0)) + QStringLiteral("次"), pal::amber200,
               QStringLiteral("cardFreeTimes"));
    else {
        figure(QStringLiteral("充值余额"), formatMoney(card.funds), pal::white, QStringLiteral("cardFunds"));
        figure(QStringLiteral("赠送余额"), formatMoney(card.bonusFunds), pal::white, QStringLiteral("cardBonusFunds"));
    }
    middle->addLayout(balances, 1);
    auto *divider = new QFrame(tile);
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(pal::whiteA24));
    middle->addWidget(divider);
    auto *remark = new QHBoxLayout;
    // A remark of blanks counts as none and gets the dimmer placeholder. Only the display is
    // affected; the edit button passes the card with its remark as stored.
    const QString remarkText = card.remark.value_or(QString()).trimmed();
    QLabel *remarkLabel = styled(QStringLiteral("📝 ") + (remarkText.isEmpty() ? QStringLiteral("暂无备注") : remarkText),
                                 QStringLiteral("font-size:%1px;color:%2;").arg(sppx(13 * s)).arg(remarkText.isEmpty() ? pal::whiteA75 : pal::white),
                                 tile, QStringLiteral("cardRemark"));
    remarkLabel->setWordWrap(true);
    remark->addWidget(remarkLabel, 1);
    QPushButton *editRemark = deskButton(QStringLiteral("cardRemarkEdit"), QStringLiteral("改备注"), tile);
    editRemark->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;text-decoration:underline;font-size:%1px;%2}")
                                  .arg(sppx(13 * s))
                                  .arg(light));
    QObject::connect(editRemark, &QPushButton::clicked, m_page, [page = m_page, card] { spawnGuarded(page->editCardRemark(card)); });
    remark->addWidget(editRemark);
    middle->addLayout(remark, 1);
    layout->addLayout(middle);
    // The look is passed on because the recharge button's fill has to stand out from the tile's
    // background.
    layout->addWidget(cardActions(card, discountLook));
    return tile;
}

// Builds the row of buttons under a card. Which ones appear depends on the kind of card, on the
// dialogs given and on whether a client is loaded; the transactions button needs none of these.
QWidget *MemberLookupPanels::cardActions(const MemberCard &card, bool discountLook) const
{
    const double s = scale();
    auto *bar = new QWidget(m_page);
    bar->setObjectName(QStringLiteral("cardActions"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(wpx(6));
    row->addStretch(1);
    MemberCardDialogs *dialogs = m_env.dialogs;
    // The tile is given only the card, while most dialogs also want its holder, so he is taken
    // from the lookup state. It is copied, since the state may be replaced while the buttons
    // exist.
    const std::optional<Client> client = m_env.lookup ? m_env.lookup->state().client : std::nullopt;
    // Makes a button and connects its action. The helper itself refers to local variables and is
    // used only during this call, but the action passed in lives as long as the button and so must
    // capture by value.
    auto add = [&](const QString &text, const QString &fill, const QString &color, std::function<void()> run) {
        QPushButton *b = deskButton(QStringLiteral("cardAction"), text, bar);
        b->setMinimumWidth(wpx(64 * s));
        b->setStyleSheet(deskButtonSheet(fill, color, sppx(13 * s), 600));
        QObject::connect(b, &QPushButton::clicked, m_page, std::move(run));
        row->addWidget(b);
    };
    const QString plain = pal::whiteA20;
    // Without dialogs or a loaded client none of the buttons in this block could do its work, so
    // they are left out rather than shown disabled.
    if (dialogs && client) {
        const Client c = *client;
        // Recharging is for money cards only. It is the one action here that asks afterDialog() to
        // clear the pole display.
        if (!card.isCountCard())
            add(QStringLiteral("充值"), discountLook ? QString(pal::white) : QString(pal::blue100), pal::blue800,
                [page = m_page, dialogs, c, card] { spawnGuarded(page->afterDialog(dialogs->recharge(page, c, card), true)); });
        // Paying back takes one of two forms: a count card is returned as a whole through
        // refundCountCard(), while a money card goes through withdraw(). The same red button place
        // serves both.
        if (card.isCountCard())
            add(QStringLiteral("退卡"), pal::red600, pal::white,
                [page = m_page, dialogs, c, card] { spawnGuarded(page->afterDialog(dialogs->refundCountCard(page, c, card), false)); });
        else
            add(QStringLiteral("提现"), pal::red600, pal::white,
                [page = m_page, dialogs, c, card] { spawnGuarded(page->afterDialog(dialogs->withdraw(page, c, card), false)); });
        // Started without afterDialog(), so the lookup is not read again afterwards: the tile
        // shows nothing about the password.
        if (dialogs->offers(CardDialog::ResetPassword))
            add(QStringLiteral("更密"), plain, pal::white, [page = m_page, dialogs, c, card] { spawnGuarded(dialogs->resetPassword(page, c, card)); });
        // Two conditions decide whether the button exists: the card itself must allow a transfer
        // and the dialogs must offer it.
        if (canTransferCard(card) && dialogs->offers(CardDialog::Transfer))
            add(QStringLiteral("转卡"), plain, pal::white, [page = m_page, dialogs, card] {
                // The shop is tested at the click, because it may have changed since the panel was
                // built; without one nothing opens.
                if (page->hasShop())
                    spawnGuarded(page->afterDialog(dialogs->transfer(page, card), false));
            });
        // Here the card goes along with the client, and a coupon that was issued leads to a new
        // search.
        if (dialogs->offers(CardDialog::IssueCoupon))
            add(QStringLiteral("发券"), plain, pal::white,
                [page = m_page, dialogs, c, card] { spawnGuarded(page->afterDialog(dialogs->issueCoupon(page, c, card), false)); });
    }
    // Stands outside the block above, since the transactions need only the card. It comes last, so
    // it stays at the right end of the row whichever buttons precede it.
    add(QStringLiteral("明细"), plain, pal::white, [page = m_page, card] { spawnGuarded(page->openTransactions(card)); });
    return bar;
}
