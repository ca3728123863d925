#include "member_desk/member_lookup_page.h"

#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "member_desk/card_dialogs.h"
#include "member_desk/card_status_dialogs.h"
#include "member_desk/card_transactions_page.h"
#include "member_desk/client_edit_dialog.h"
#include "members/card_flows.h"
#include "members/discount_format.h"
#include "members/member_desk_rules.h"
#include "members/pending_intake_card.h"
#include "members/phone_rules.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QDate>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kNormal = QStringLiteral("正常");
const QString kDisabled = QStringLiteral("禁用");

QString buttonSheet(const QString &fill, const QString &text, int font, int weight = 0, const QString &border = QStringLiteral("none"))
{
    return FlatButtonStyle().colors(fill, text, border).font(font, weight).sheet()
           + QStringLiteral("QPushButton:disabled{background:%1;color:%2;}").arg(pal::blueGrey100, pal::blueGrey400);
}

QPushButton *flatButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *styled(const QString &text, const QString &style, QWidget *parent, const QString &name = {})
{
    QLabel *label = name.isEmpty() ? plainLabel(text, parent) : namedLabel(name, text, parent);
    label->setStyleSheet(style);
    return label;
}

QWidget *centredColumn(const QString &name, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    auto *layout = new QVBoxLayout(panel);
    layout->addStretch(1);
    return panel;
}

} // namespace

MemberLookupPage::MemberLookupPage(MemberDeskEnv env, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_searchText(new TextController(this))
{
    setObjectName(QStringLiteral("memberLookupPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#memberLookupPage{background:%1;}").arg(pal::greyL971));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *searchRow = new QWidget(this);
    searchRow->setObjectName(QStringLiteral("memberSearchBox"));
    auto *searchOuter = new QHBoxLayout(searchRow);
    searchOuter->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    auto *box = new QWidget(searchRow);
    box->setObjectName(QStringLiteral("memberSearchInner"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#memberSearchInner{background:%1;border:1px solid %2;border-radius:10px;}")
                           .arg(pal::white, pal::blueGrey100));
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(wpx(12), hpx(4), wpx(6), hpx(4));
    boxLayout->addWidget(plainLabel(QStringLiteral("🔍"), box));
    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("输入会员手机号 / 尾号4位 / 姓名");
    options.keyboardType = KeyboardKind::Text;
    options.styleSheet = QStringLiteral("QLineEdit{border:none;background:transparent;font-size:%1px;padding:6px;}").arg(sppx(15));
    m_searchField = new PosTextField(m_searchText, options, box);
    m_searchField->setObjectName(QStringLiteral("memberSearchField"));
    m_searchField->onSubmitted = [this](const QString &) { runSearch(); };
    boxLayout->addWidget(m_searchField, 1);
    m_clear = flatButton(QStringLiteral("memberSearchClear"), QStringLiteral("✕"), box);
    m_clear->setFlat(true);
    m_clear->setStyleSheet(QStringLiteral("border:none;color:%1;").arg(pal::blueGrey400));
    m_clear->setVisible(false);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_searchText->setText(QString()); });
    connect(m_searchText, &TextController::textChanged, this, [this](const QString &text) { m_clear->setVisible(!text.isEmpty()); });
    boxLayout->addWidget(m_clear);
    QPushButton *query = flatButton(QStringLiteral("memberSearchButton"), QStringLiteral("🔎 查询客户"), box);
    query->setStyleSheet(buttonSheet(pal::blue700, pal::white, sppx(14), 600));
    connect(query, &QPushButton::clicked, this, &MemberLookupPage::runSearch);
    boxLayout->addWidget(query);
    searchOuter->addWidget(box);
    layout->addWidget(searchRow);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(pal::greyL935));
    layout->addWidget(divider);

    auto *panelHost = new QWidget(this);
    m_panelLayout = new QVBoxLayout(panelHost);
    m_panelLayout->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    layout->addWidget(panelHost, 1);

    if (m_env.lookup)
        connect(m_env.lookup, &MemberLookupNotifier::changed, this, &MemberLookupPage::rebuild);
    if (m_env.elderMode)
        connect(m_env.elderMode, &ElderModeNotifier::changed, this, &MemberLookupPage::rebuild);
    connect(&moneyDisplayChanges(), &MoneyDisplayChanges::changed, this, &MemberLookupPage::rebuild);
    rebuild();
}

MemberLookupPage::~MemberLookupPage() = default;

QString MemberLookupPage::shopId() const { return m_env.shop ? m_env.shop->shopId() : QString(); }
bool MemberLookupPage::offers(CardDialog dialog) const
{
    return m_env.dialogs && m_env.dialogs->offers(dialog);
}

bool MemberLookupPage::hasShop() const { return m_env.shop && m_env.shop->value(); }
bool MemberLookupPage::largePrint() const { return m_env.elderMode && m_env.elderMode->value(); }
double MemberLookupPage::scale() const { return largePrint() ? 1.25 : 1.0; }

void MemberLookupPage::toast(const QString &text)
{
    if (Overlay *o = Overlay::of(this))
        o->showToast(text);
    else
        debugConsole(QStringLiteral("0xCP3: showToast skipped: no overlay (") + text + QLatin1Char(')'));
}

void MemberLookupPage::showLoading(const QString &text)
{
    if (Overlay *o = Overlay::of(this))
        o->showLoading(text);
    else
        debugConsole(QStringLiteral("0xCP1: showLoading skipped: no overlay (") + text + QLatin1Char(')'));
}

void MemberLookupPage::dismissLoading()
{
    if (Overlay *o = Overlay::of(this))
        o->hideLoading();
    else
        debugConsole(QStringLiteral("0xCP2: dismissLoading skipped: no overlay"));
}

void MemberLookupPage::searchFor(const QString &keyword)
{
    if (m_env.lookup)
        spawnGuarded(m_env.lookup->search(keyword));
}

void MemberLookupPage::runSearch()
{
    const QString keyword = m_searchText->text().trimmed();
    if (keyword.isEmpty()) {
        toast(QStringLiteral("请输入手机号、卡号或客户姓名"));
        return;
    }
    searchFor(keyword);
}

void MemberLookupPage::chooseClient(const Client &client)
{
    m_cardSection = initialCardSection(client, shopId());
    if (m_env.lookup)
        m_env.lookup->choose(client);
    else
        rebuild();
}

void MemberLookupPage::setCardSection(int section)
{
    m_cardSection = section == 1 ? 1 : 0;
    rebuild();
}

void MemberLookupPage::refreshLookup()
{
    QString key;
    if (m_env.lookup && m_env.lookup->state().client)
        key = m_env.lookup->state().client->phone.trimmed();
    else
        key = m_searchText->text().trimmed();
    if (!key.isEmpty())
        searchFor(key);
}

void MemberLookupPage::openIntakeWithCard(const MemberCard &card)
{
    const QString number = card.number.trimmed();
    if (number.isEmpty()) {
        toast(QStringLiteral("卡号为空，无法跳转收衣"));
        return;
    }
    if (m_env.showHomeTab)
        m_env.showHomeTab(0);
    if (m_env.pendingCard)
        m_env.pendingCard->set(PendingIntakeCard{number});
}

QCoro::Task<> MemberLookupPage::toggleCardStatus(MemberCard card)
{
    if (!hasShop()) {
        toast(QStringLiteral("未选择门店"));
        co_return;
    }
    if (card.status != kNormal && card.status != kDisabled) {
        toast(QStringLiteral("当前卡状态不可切换"));
        co_return;
    }
    const bool disabling = card.status == kNormal;
    if (disabling && !isZeroBalanceCard(card)) {
        toast(QStringLiteral("只有余额为0的卡才可以禁用"));
        co_return;
    }
    const QString word = disabling ? QStringLiteral("禁用") : QStringLiteral("启用");
    QPointer<MemberLookupPage> self(this);
    auto asked = showCardStatusConfirmDialog(Overlay::of(this), card, disabling, largePrint());
    const bool confirmed = co_await asked;
    if (!confirmed || !self || !m_env.lookup)
        co_return;
    showLoading(QStringLiteral("正在") + word + QStringLiteral("卡片..."));
    const CardService &service = m_env.lookup->service();
    QString nowStatus;
    try {
        auto sent = service.toggleCardStatus(card.id);
        const Json answer = co_await sent;
        // The server flips whatever state it holds; name the state it answered, or read the card
        // again when the answer carries none.
        if (answer.is_object()) {
            if (const auto it = answer.find("status"); it != answer.end() && it->is_string())
                nowStatus = QString::fromStdString(it->get<std::string>());
            else if (const auto c = answer.find("card"); c != answer.end() && c->is_object() && c->contains("status")
                                                      && (*c)["status"].is_string())
                nowStatus = QString::fromStdString((*c)["status"].get<std::string>());
        }
    } catch (const std::exception &error) {
        dismissLoading();
        if (Overlay *o = self ? Overlay::of(self) : nullptr)
            o->showToast(word + QStringLiteral("失败: ") + errorText(error));
        co_return;
    }
    if (nowStatus != kNormal && nowStatus != kDisabled) {
        try {
            const QString phone = self && m_env.lookup->state().client ? m_env.lookup->state().client->phone.trimmed() : QString();
            auto reread = service.searchClient(phone.isEmpty() ? card.number : phone);
            const Json found = co_await reread;
            const MemberLookupState fresh = lookupStateFromAnswer(found);
            if (fresh.client && fresh.client->cards)
                for (const MemberCard &c : *fresh.client->cards)
                    if (c.id == card.id)
                        nowStatus = c.status;
        } catch (const std::exception &error) {
            debugConsole(QStringLiteral("[MemberDesk] card status not read back: ") + exceptionText(error));
        }
    }
    if (!self)
        co_return;
    dismissLoading();
    if (nowStatus != kNormal && nowStatus != kDisabled)
        nowStatus = disabling ? kDisabled : kNormal; // the card could not be read back
    toast(nowStatus == kNormal ? QStringLiteral("卡片已启用") : QStringLiteral("卡片已禁用"));
    refreshLookup();
}

QCoro::Task<> MemberLookupPage::editCardRemark(MemberCard card)
{
    if (!hasShop()) {
        toast(QStringLiteral("未选择门店"));
        co_return;
    }
    const QString before = card.remark.value_or(QString()).trimmed();
    QPointer<MemberLookupPage> self(this);
    auto *text = new TextController(before);
    std::optional<QString> result;
    {
        auto shown = showCardRemarkDialog(Overlay::of(this), card, text, largePrint());
        result = co_await shown;
    }
    delete text;
    if (!result || !self || !m_env.lookup)
        co_return;
    if (*result == before) {
        toast(QStringLiteral("备注未变化"));
        co_return;
    }
    showLoading(QStringLiteral("正在更新备注..."));
    try {
        auto sent = m_env.lookup->service().updateCardRemark(card.id, *result);
        co_await sent;
    } catch (const std::exception &error) {
        if (self) {
            dismissLoading();
            toast(QStringLiteral("更新失败: ") + errorText(error));
        }
        co_return;
    }
    if (!self)
        co_return;
    dismissLoading();
    toast(QStringLiteral("备注更新成功"));
    refreshLookup();
}

QCoro::Task<> MemberLookupPage::editClient(Client client)
{
    if (!hasShop()) {
        toast(QStringLiteral("未选择门店"));
        co_return;
    }
    if (!m_env.lookup)
        co_return;
    QPointer<MemberLookupPage> self(this);
    const int year = m_env.currentYear ? m_env.currentYear() : QDate::currentDate().year();
    auto shown = ClientEditDialog::open(this, client, m_env.lookup->service(), year, largePrint());
    const std::optional<QString> saved = co_await shown;
    if (!saved || !self)
        co_return;
    QString key = saved->trimmed();
    if (key.isEmpty())
        key = client.phone.trimmed();
    if (key.isEmpty() && client.cards)
        for (const MemberCard &card : *client.cards)
            if (!card.number.trimmed().isEmpty()) {
                key = card.number.trimmed();
                break;
            }
    if (key.isEmpty())
        toast(QStringLiteral("已保存，请用手机号或卡号重新搜索查看"));
    else
        searchFor(key);
}

QCoro::Task<> MemberLookupPage::openTransactions(MemberCard card)
{
    if (!m_env.flows)
        co_return;
    CardFlowsNotifier *flows = m_env.flows->flows(card.id);
    auto shown = CardTransactionsPage::open(this, card, flows, m_env.dialogs, m_env.elderMode);
    co_await shown;
}

QCoro::Task<> MemberLookupPage::afterDialog(QCoro::Task<bool> dialog, bool clearPole)
{
    QPointer<MemberLookupPage> self(this);
    const bool done = co_await dialog;
    if (clearPole && m_env.clearPole)
        m_env.clearPole();
    if (done && self)
        refreshLookup();
}

QCoro::Task<> MemberLookupPage::issueCard(std::optional<Client> client, std::optional<QString> phone)
{
    if (!m_env.dialogs)
        co_return;
    QPointer<MemberLookupPage> self(this);
    auto shown = m_env.dialogs->issueCard(this, client, phone);
    const bool done = co_await shown;
    if (!done || !self)
        co_return;
    if (client)
        searchFor(client->phone);
    else if (phone)
        searchFor(*phone);
}

void MemberLookupPage::rebuild()
{
    clearLayout(m_panelLayout);
    m_panel = buildPanel();
    m_panelLayout->addWidget(m_panel, 1);
}

QWidget *MemberLookupPage::buildPanel()
{
    const MemberLookupState state = m_env.lookup ? m_env.lookup->state() : MemberLookupState::idle();
    switch (state.status) {
    case MemberLookupStatus::idle:
        return buildIdlePanel();
    case MemberLookupStatus::loading:
        return buildLoadingPanel();
    case MemberLookupStatus::success:
        return buildSuccessPanel(*state.client);
    case MemberLookupStatus::noCards:
        return buildNoCardPanel(*state.client);
    case MemberLookupStatus::notFound:
        return buildNotFoundPanel();
    case MemberLookupStatus::multiple:
        return buildMatchesPanel(state.clients.value_or(QList<Client>()));
    case MemberLookupStatus::error:
        return buildErrorPanel(state.message.value_or(QStringLiteral("未知错误")));
    }
    return buildIdlePanel();
}

QWidget *MemberLookupPage::buildIdlePanel()
{
    QWidget *panel = centredColumn(QStringLiteral("lookupIdle"), this);
    auto *layout = static_cast<QVBoxLayout *>(panel->layout());
    layout->addWidget(styled(QStringLiteral("👤"), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(56 * scale())).arg(pal::blueGrey200), panel),
                      0, Qt::AlignCenter);
    layout->addWidget(styled(QStringLiteral("请输入手机号、卡号或客户姓名开始查询"),
                             QStringLiteral("font-size:%1px;color:%2;").arg(sppx(16 * scale())).arg(pal::blueGrey500), panel),
                      0, Qt::AlignCenter);
    layout->addStretch(1);
    return panel;
}

QWidget *MemberLookupPage::buildLoadingPanel()
{
    QWidget *panel = centredColumn(QStringLiteral("lookupLoading"), this);
    auto *layout = static_cast<QVBoxLayout *>(panel->layout());
    layout->addWidget(styled(QStringLiteral("◌ 查询中..."), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(15 * scale())).arg(pal::blueGrey500), panel),
                      0, Qt::AlignCenter);
    layout->addStretch(1);
    return panel;
}

QWidget *MemberLookupPage::buildErrorPanel(const QString &message)
{
    QWidget *panel = centredColumn(QStringLiteral("lookupError"), this);
    auto *layout = static_cast<QVBoxLayout *>(panel->layout());
    layout->addWidget(styled(QStringLiteral("⚠"), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(48 * scale())).arg(pal::red400), panel),
                      0, Qt::AlignCenter);
    QLabel *text = styled(message, QStringLiteral("font-size:%1px;color:%2;").arg(sppx(15 * scale())).arg(pal::blueGrey800), panel,
                          QStringLiteral("lookupErrorText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignCenter);
    QPushButton *retry = flatButton(QStringLiteral("lookupRetry"), QStringLiteral("重试"), panel);
    retry->setStyleSheet(buttonSheet(pal::blue700, pal::white, sppx(14 * scale())));
    connect(retry, &QPushButton::clicked, this, &MemberLookupPage::runSearch);
    layout->addWidget(retry, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return panel;
}

QWidget *MemberLookupPage::buildNotFoundPanel()
{
    const QString text = m_searchText->text().trimmed();
    const bool foreign = m_env.shop && m_env.shop->value() && m_env.shop->value()->isForeign;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const bool isDigits = digits.match(text).hasMatch();
    const bool registrable = isPhoneNumber(text, foreign);
    QWidget *panel = centredColumn(QStringLiteral("lookupNotFound"), this);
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
    QPushButton *registerButton = flatButton(QStringLiteral("registerButton"),
                                             registrable ? QStringLiteral("注册并开卡") : QStringLiteral("请输入手机号后注册"), panel);
    registerButton->setEnabled(registrable);
    registerButton->setStyleSheet(buttonSheet(pal::blue700, pal::white, sppx(15 * scale()), 600));
    // Registration opens the card issue dialog, which the card operations provide.
    registerButton->setVisible(offers(CardDialog::IssueCard));
    connect(registerButton, &QPushButton::clicked, this, [this, text] { spawnGuarded(issueCard(std::nullopt, text)); });
    layout->addWidget(registerButton, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return panel;
}

QWidget *MemberLookupPage::buildMatchesPanel(const QList<Client> &clients)
{
    auto *panel = new QWidget(this);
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
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("matchesList"));
    list->setStyleSheet(QStringLiteral("#matchesList{background:%1;}").arg(pal::greyL971));
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setSpacing(hpx(6));
    for (const Client &client : clients) {
        auto *tile = new QPushButton(list);
        tile->setObjectName(QStringLiteral("matchedClientTile"));
        tile->setCursor(Qt::PointingHandCursor);
        tile->setStyleSheet(QStringLiteral("QPushButton#matchedClientTile{background:%1;border:1px solid %2;border-radius:10px;}")
                                .arg(pal::white, pal::blueGrey100));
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
        for (QLabel *label : tile->findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        tile->setMinimumHeight(hpx(64 * scale()));
        connect(tile, &QPushButton::clicked, this, [this, client] { chooseClient(client); });
        listLayout->addWidget(tile);
    }
    listLayout->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    return panel;
}

QWidget *MemberLookupPage::profileCard(const Client &client)
{
    const double s = scale();
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("clientProfileCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#clientProfileCard{background:%1;border:1px solid %2;border-radius:12px;}").arg(pal::white, pal::blueGrey100));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    auto *left = new QVBoxLayout;
    auto *first = new QHBoxLayout;
    first->addWidget(styled(client.name, QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(22 * s)).arg(pal::blueGrey900), card,
                            QStringLiteral("profileName")));
    QPushButton *edit = flatButton(QStringLiteral("profileEdit"), QStringLiteral("✎ 修改"), card);
    edit->setStyleSheet(buttonSheet(pal::blue50, pal::blue700, sppx(13 * s)));
    connect(edit, &QPushButton::clicked, this, [this, client] { spawnGuarded(editClient(client)); });
    first->addWidget(edit);
    QPushButton *coupon = flatButton(QStringLiteral("profileCoupon"), QStringLiteral("🎫 发券"), card);
    coupon->setStyleSheet(buttonSheet(pal::orange50, pal::orange800, sppx(13 * s)));
    coupon->setVisible(offers(CardDialog::IssueCoupon));
    connect(coupon, &QPushButton::clicked, this, [this, client] {
        if (m_env.dialogs)
            spawnGuarded([](MemberCardDialogs *dialogs, QWidget *host, Client c) -> QCoro::Task<> {
                auto shown = dialogs->issueCoupon(host, std::move(c), std::nullopt);
                co_await shown;
            }(m_env.dialogs, this, client));
    });
    first->addWidget(coupon);
    const bool normal = client.status == kNormal;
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
        const QString icon = sex == QStringLiteral("男") ? QStringLiteral("♂") : sex == QStringLiteral("女") ? QStringLiteral("♀") : QStringLiteral("⚲");
        second->addWidget(styled(icon + QLatin1Char(' ') + sex, small, card, QStringLiteral("profileSex")));
    }
    const QString birthday = birthDateText(client.birthdate);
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
    if (totals.freeTimes)
        stats.append({QStringLiteral("剩余计次"), QString::number(*totals.freeTimes)});
    for (const auto &[label, value] : stats) {
        auto *stat = new QVBoxLayout;
        QLabel *l = styled(label, QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * s)).arg(pal::blueGrey400), card);
        l->setAlignment(Qt::AlignRight);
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

QWidget *MemberLookupPage::buildNoCardPanel(const Client &client)
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("lookupNoCards"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(profileCard(client));
    layout->addStretch(1);
    layout->addWidget(styled(QStringLiteral("💳"), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(44 * scale())).arg(pal::blue300), panel),
                      0, Qt::AlignCenter);
    layout->addWidget(styled(QStringLiteral("该客户在本店暂无会员卡"), QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(18 * scale())).arg(pal::blueGrey900), panel),
                      0, Qt::AlignCenter);
    layout->addWidget(styled(QStringLiteral("您可以为该客户办理一张新的会员卡"), QStringLiteral("font-size:%1px;color:%2;").arg(sppx(14 * scale())).arg(pal::blueGrey500), panel),
                      0, Qt::AlignCenter);
    QPushButton *issue = flatButton(QStringLiteral("issueFirstCard"), QStringLiteral("＋ 立即开卡"), panel);
    issue->setStyleSheet(buttonSheet(pal::blue700, pal::white, sppx(15 * scale()), 600));
    issue->setVisible(offers(CardDialog::IssueCard));
    connect(issue, &QPushButton::clicked, this, [this, client] { spawnGuarded(issueCard(client, std::nullopt)); });
    layout->addWidget(issue, 0, Qt::AlignCenter);
    layout->addStretch(2);
    return panel;
}

QWidget *MemberLookupPage::buildSuccessPanel(const Client &client)
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("lookupSuccess"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("lookupSuccessContent"));
    content->setStyleSheet(QStringLiteral("#lookupSuccessContent{background:%1;}").arg(pal::greyL971));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, wpx(6), 0);
    layout->setSpacing(hpx(10));
    layout->addWidget(profileCard(client));
    layout->addWidget(buildCardArea(client));
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *MemberLookupPage::buildCardArea(const Client &client)
{
    const double s = scale();
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("cardArea"));
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(hpx(10));
    const QList<MemberCard> own = ownShopCards(client, shopId());
    const QList<MemberCard> other = otherShopCards(client, shopId());

    auto *header = new QHBoxLayout;
    const QList<QString> tabs = {QStringLiteral("持有会员卡 (%1)").arg(own.size()), QStringLiteral("其他门店卡 (%1)").arg(other.size())};
    for (int i = 0; i < 2; ++i) {
        QPushButton *tab = flatButton(QStringLiteral("cardSectionTab%1").arg(i), tabs[i], area);
        const bool selected = i == m_cardSection;
        tab->setStyleSheet(buttonSheet(selected ? QString(pal::white) : QString(pal::blueGrey50),
                                       selected ? QString(pal::blueGrey900) : QString(pal::blueGrey500), sppx(14 * s),
                                       selected ? 700 : 400, selected ? QStringLiteral("1px solid %1").arg(pal::blueGrey200) : QStringLiteral("none")));
        connect(tab, &QPushButton::clicked, this, [this, i] { setCardSection(i); });
        header->addWidget(tab, 1);
    }
    header->addStretch(1);
    QPushButton *newCard = flatButton(QStringLiteral("newCardButton"), QStringLiteral("＋ 新卡"), area);
    newCard->setStyleSheet(buttonSheet(pal::blue700, pal::white, sppx(14 * s), 600));
    newCard->setVisible(offers(CardDialog::IssueCard));
    connect(newCard, &QPushButton::clicked, this, [this, client] { spawnGuarded(issueCard(client, std::nullopt)); });
    header->addWidget(newCard);
    layout->addLayout(header);

    const QString search = m_searchText->text().trimmed();
    if (m_cardSection == 0)
        for (const MemberCard &card : orderCardsForDisplay(own, search))
            layout->addWidget(cardTile(card, false));
    if (m_cardSection == 1)
        for (const MemberCard &card : orderCardsForDisplay(other, search))
            layout->addWidget(cardTile(card, true));
    const bool noUsableOwn = std::all_of(own.begin(), own.end(), [](const MemberCard &c) { return c.status == kDisabled; });
    if (m_cardSection == 0 && noUsableOwn && !other.isEmpty()) {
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
        QPushButton *view = flatButton(QStringLiteral("otherShopHintView"), QStringLiteral("查看"), hint);
        view->setStyleSheet(buttonSheet(pal::white, pal::brown700, sppx(13 * s)));
        connect(view, &QPushButton::clicked, this, [this] { setCardSection(1); });
        row->addWidget(view);
        layout->addWidget(hint);
    }
    return area;
}

QWidget *MemberLookupPage::cardTile(const MemberCard &card, bool showHomeShop)
{
    const double s = scale();
    const bool discountLook = hasDiscountLook(card);
    auto *tile = new QWidget(this);
    tile->setObjectName(QStringLiteral("cardTile"));
    tile->setProperty("cardId", card.id);
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(QStringLiteral("#cardTile{border-radius:14px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2);}")
                            .arg(discountLook ? pal::blue700 : pal::slate600, discountLook ? pal::indigo400 : pal::slate400));
    if (card.status == kDisabled) {
        auto *fade = new QGraphicsOpacityEffect(tile);
        fade->setOpacity(0.7);
        tile->setGraphicsEffect(fade);
    }
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    layout->setSpacing(hpx(8));
    const QString light = QStringLiteral("color:%1;").arg(pal::white);

    auto *top = new QHBoxLayout;
    QPushButton *title = flatButton(QStringLiteral("cardTitle"), QStringLiteral("[") + card.number + QStringLiteral("] ") + cardDisplayName(card), tile);
    title->setToolTip(title->text());
    title->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:none;background:transparent;font-size:%1px;font-weight:bold;%2}")
                             .arg(sppx(17 * s))
                             .arg(light));
    connect(title, &QPushButton::clicked, this, [this, card] { openIntakeWithCard(card); });
    top->addWidget(title, 1);
    top->addWidget(styled(QStringLiteral("开卡 ") + formatCardDate(card.createdAt) + QStringLiteral(" · ") + card.type + QStringLiteral(" · ")
                              + formatDiscount(card.discount),
                          QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * s)).arg(pal::whiteA90), tile, QStringLiteral("cardOpenLine")));
    const bool normal = card.status == kNormal;
    QPushButton *chip = flatButton(QStringLiteral("cardStatusChip"), card.status, tile);
    chip->setStyleSheet(QStringLiteral("QPushButton{font-weight:bold;font-size:%1px;border:none;border-radius:8px;padding:2px 10px;background:%2;color:%3;}")
                            .arg(sppx(12 * s))
                            .arg(normal ? pal::green50 : pal::red50, normal ? pal::green800 : pal::red700));
    const bool switchable = card.status == kNormal || card.status == kDisabled;
    chip->setCursor(switchable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    connect(chip, &QPushButton::clicked, this, [this, card, switchable] {
        if (switchable)
            spawnGuarded(toggleCardStatus(card));
    });
    top->addWidget(chip);
    layout->addLayout(top);

    const QString shopName = card.shopName.value_or(QString()).trimmed();
    if (showHomeShop && !shopName.isEmpty()) {
        QLabel *home = styled(QStringLiteral("🏠 归属门店：") + shopName, QStringLiteral("font-size:%1px;%2").arg(sppx(13 * s)).arg(light), tile,
                              QStringLiteral("cardHomeShop"));
        home->setWordWrap(true);
        layout->addWidget(home);
    }

    auto *middle = new QHBoxLayout;
    auto *balances = new QHBoxLayout;
    auto figure = [&](const QString &label, const QString &value, const QString &tone, const QString &name) {
        auto *column = new QVBoxLayout;
        column->addWidget(styled(label, QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * s)).arg(pal::whiteA75), tile));
        QLabel *v = styled(value, QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(20 * s)).arg(tone), tile, name);
        v->setWordWrap(true);
        column->addWidget(v);
        balances->addLayout(column, 1);
    };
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
    const QString remarkText = card.remark.value_or(QString()).trimmed();
    QLabel *remarkLabel = styled(QStringLiteral("📝 ") + (remarkText.isEmpty() ? QStringLiteral("暂无备注") : remarkText),
                                 QStringLiteral("font-size:%1px;color:%2;").arg(sppx(13 * s)).arg(remarkText.isEmpty() ? pal::whiteA75 : pal::white),
                                 tile, QStringLiteral("cardRemark"));
    remarkLabel->setWordWrap(true);
    remark->addWidget(remarkLabel, 1);
    QPushButton *editRemark = flatButton(QStringLiteral("cardRemarkEdit"), QStringLiteral("改备注"), tile);
    editRemark->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;text-decoration:underline;font-size:%1px;%2}")
                                  .arg(sppx(13 * s))
                                  .arg(light));
    connect(editRemark, &QPushButton::clicked, this, [this, card] { spawnGuarded(editCardRemark(card)); });
    remark->addWidget(editRemark);
    middle->addLayout(remark, 1);
    layout->addLayout(middle);
    layout->addWidget(cardActions(card, discountLook));
    return tile;
}

QWidget *MemberLookupPage::cardActions(const MemberCard &card, bool discountLook)
{
    const double s = scale();
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("cardActions"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(wpx(6));
    row->addStretch(1);
    MemberCardDialogs *dialogs = m_env.dialogs;
    const std::optional<Client> client = m_env.lookup ? m_env.lookup->state().client : std::nullopt;
    auto add = [&](const QString &text, const QString &fill, const QString &color, std::function<void()> run) {
        QPushButton *b = flatButton(QStringLiteral("cardAction"), text, bar);
        b->setMinimumWidth(wpx(64 * s));
        b->setStyleSheet(buttonSheet(fill, color, sppx(13 * s), 600));
        connect(b, &QPushButton::clicked, this, std::move(run));
        row->addWidget(b);
    };
    const QString plain = pal::whiteA20;
    if (dialogs && client) {
        const Client c = *client;
        if (!card.isCountCard())
            add(QStringLiteral("充值"), discountLook ? QString(pal::white) : QString(pal::blue100), pal::blue800,
                [this, dialogs, c, card] { spawnGuarded(afterDialog(dialogs->recharge(this, c, card), true)); });
        if (card.isCountCard())
            add(QStringLiteral("退卡"), pal::red600, pal::white,
                [this, dialogs, c, card] { spawnGuarded(afterDialog(dialogs->refundCountCard(this, c, card), false)); });
        else
            add(QStringLiteral("提现"), pal::red600, pal::white,
                [this, dialogs, c, card] { spawnGuarded(afterDialog(dialogs->withdraw(this, c, card), false)); });
        if (dialogs->offers(CardDialog::ResetPassword))
            add(QStringLiteral("更密"), plain, pal::white, [this, dialogs, c, card] { spawnGuarded(dialogs->resetPassword(this, c, card)); });
        if (canTransferCard(card) && dialogs->offers(CardDialog::Transfer))
            add(QStringLiteral("转卡"), plain, pal::white, [this, dialogs, card] {
                if (hasShop())
                    spawnGuarded(afterDialog(dialogs->transfer(this, card), false));
            });
        if (dialogs->offers(CardDialog::IssueCoupon))
            add(QStringLiteral("发券"), plain, pal::white,
                [this, dialogs, c, card] { spawnGuarded(afterDialog(dialogs->issueCoupon(this, c, card), false)); });
    }
    add(QStringLiteral("明细"), plain, pal::white, [this, card] { spawnGuarded(openTransactions(card)); });
    return bar;
}
