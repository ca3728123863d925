/*
 * Runs the member desk screen: a fixed search row on top and, below it, a panel that is thrown
 * away and built anew whenever the lookup, the elder mode or the money display changes. Button
 * actions end in a request through the lookup notifier, whose changed() signal leads back to
 * rebuild(). The longer actions are coroutines that wait for a dialog or the server, so they hold
 * a QPointer to the page and test it before they touch members again. After a successful change
 * the client is searched again instead of the shown data being patched.
 */
#include "member_desk/member_lookup_page.h"

#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "member_desk/card_dialogs.h"
#include "member_desk/card_status_dialogs.h"
#include "member_desk/card_transactions_page.h"
#include "member_desk/client_edit_dialog.h"
#include "member_desk/member_lookup_panels.h"
#include "members/card_flows.h"
#include "members/member_desk_rules.h"
#include "members/pending_intake_card.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The search row is built once and lies outside panelHost, so the typed text and the focus survive
// a rebuild. Only what sits in m_panelLayout is replaced.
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
    m_clear = deskButton(QStringLiteral("memberSearchClear"), QStringLiteral("✕"), box);
    m_clear->setFlat(true);
    m_clear->setStyleSheet(QStringLiteral("border:none;color:%1;").arg(pal::blueGrey400));
    m_clear->setVisible(false);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_searchText->setText(QString()); });
    // The clear button follows the text itself, so it hides again after its own click empties the
    // field, and it also reacts when code sets the text.
    connect(m_searchText, &TextController::textChanged, this, [this](const QString &text) { m_clear->setVisible(!text.isEmpty()); });
    boxLayout->addWidget(m_clear);
    QPushButton *query = deskButton(QStringLiteral("memberSearchButton"), QStringLiteral("🔎 查询客户"), box);
    query->setStyleSheet(deskButtonSheet(pal::blue700, pal::white, sppx(14), 600));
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

    // Lookup and elder mode may both be absent; the page then still works, but nothing from that
    // source triggers a rebuild.
    if (m_env.lookup)
        connect(m_env.lookup, &MemberLookupNotifier::changed, this, &MemberLookupPage::rebuild);
    if (m_env.elderMode)
        connect(m_env.elderMode, &ElderModeNotifier::changed, this, &MemberLookupPage::rebuild);
    connect(&moneyDisplayChanges(), &MoneyDisplayChanges::changed, this, &MemberLookupPage::rebuild);
    // No signal has fired yet, so the first panel is built by hand from the state the notifier
    // already holds. A result found before this page was opened shows at once.
    rebuild();
}

MemberLookupPage::~MemberLookupPage() = default;

QString MemberLookupPage::shopId() const { return m_env.shop ? m_env.shop->shopId() : QString(); }
bool MemberLookupPage::hasShop() const { return m_env.shop && m_env.shop->value(); }
bool MemberLookupPage::largePrint() const { return m_env.elderMode && m_env.elderMode->value(); }

void MemberLookupPage::toast(const QString &text)
{
    // Without an overlay the text goes to the debug console, so the message is not lost without a
    // trace.
    if (!Overlay::toast(this, text))
        debugConsole(QStringLiteral("0xCP3: showToast skipped: no overlay (") + text + QLatin1Char(')'));
}

// The window's loading layer for a card request; the block takes it down on every way out.
static void showLoading(ScreenBusy &busy, const QString &text)
{
    if (!busy.showLoading(text))
        debugConsole(QStringLiteral("0xCP1: showLoading skipped: no overlay (") + text + QLatin1Char(')'));
}

void MemberLookupPage::searchFor(const QString &keyword)
{
    if (m_env.lookup)
        spawnGuarded(m_env.lookup->search(keyword));
}

void MemberLookupPage::runSearch()
{
    const QString keyword = m_searchText->text().trimmed();
    // An empty field stops here with a toast. Passing it on would make search() set an error state
    // and replace the client on show.
    if (keyword.isEmpty()) {
        toast(QStringLiteral("请输入手机号、卡号或客户姓名"));
        return;
    }
    searchFor(keyword);
}

void MemberLookupPage::chooseClient(const Client &client)
{
    // Set before choose(), whose changed() signal rebuilds the panel and reads m_cardSection. Set
    // afterwards, the first panel for this client would open on the section of the previous one.
    m_cardSection = initialCardSection(client, shopId());
    if (m_env.lookup)
        m_env.lookup->choose(client);
    else
        rebuild();
}

void MemberLookupPage::setCardSection(int section)
{
    // Any value other than 1 falls back to 0, the cards of this shop, so the panels only have two
    // sections to deal with.
    m_cardSection = section == 1 ? 1 : 0;
    rebuild();
}

void MemberLookupPage::refreshLookup()
{
    QString key;
    // The shown client's phone goes before the text field, which the cashier may have edited
    // since. While matches are listed the state has no client, and the typed text is used.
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
    // Checked before the tab changes, so a card without a number leaves the cashier on this page
    // with the message.
    if (number.isEmpty()) {
        toast(QStringLiteral("卡号为空，无法跳转收衣"));
        return;
    }
    if (m_env.showHomeTab)
        m_env.showHomeTab(0);
    if (m_env.pendingCard)
        m_env.pendingCard->set(PendingIntakeCard{number});
}

// The card is taken by value: the coroutine outlives the click that started it, and a rebuild
// during a wait may replace the data the tile was drawn from.
QCoro::Task<> MemberLookupPage::toggleCardStatus(MemberCard card)
{
    const auto asked = cardStatusSwitch(card, hasShop());
    // The variant holds either the refusal text or the switch to make; a refusal ends here, before
    // any dialog or request.
    if (const QString *refusal = std::get_if<QString>(&asked)) {
        toast(*refusal);
        co_return;
    }
    const CardStatusSwitch change = std::get<CardStatusSwitch>(asked);
    QPointer<MemberLookupPage> self(this);
    auto confirm = showCardStatusConfirmDialog(Overlay::of(this), card, change.disabling, largePrint());
    const bool confirmed = co_await confirm;
    // self is tested before m_env, because m_env is a member and must not be read once the page
    // has been destroyed during the dialog.
    if (!confirmed || !self || !m_env.lookup)
        co_return;
    ScreenBusy busy(this, {});
    showLoading(busy, QStringLiteral("正在") + change.verb + QStringLiteral("卡片..."));
    QString status;
    try {
        auto sent = m_env.lookup->toggleCardStatus(card);
        // The answered status is kept rather than the requested one. If another till switched the
        // card meanwhile, the toast below names what the server made of it.
        status = co_await sent;
    } catch (const std::exception &error) {
        busy.fail(change.verb + QStringLiteral("失败: "), error);
        co_return;
    }
    // Told also when the desk has gone meanwhile: the card has changed all the same.
    const bool shown = busy.end();
    busy.toast(status == kCardNormal ? QStringLiteral("卡片已启用") : QStringLiteral("卡片已禁用"));
    // refreshLookup() is a member call, so it runs only when end() returned true.
    if (shown)
        refreshLookup();
}

QCoro::Task<> MemberLookupPage::editCardRemark(MemberCard card)
{
    if (!hasShop()) {
        toast(QStringLiteral("未选择门店"));
        co_return;
    }
    // Trimmed for both the dialog's starting text and the comparison below: a stored " VIP "
    // starts as "VIP", and confirming it untouched sends nothing.
    const QString before = card.remark.value_or(QString()).trimmed();
    QPointer<MemberLookupPage> self(this);
    // The controller has no parent, since the page may go during the dialog. This coroutine owns
    // it and deletes it after the wait.
    auto *text = new TextController(before);
    std::optional<QString> result;
    {
        // The inner block ends the dialog's task before the controller it was given is deleted.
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
    ScreenBusy busy(this, {});
    showLoading(busy, QStringLiteral("正在更新备注..."));
    try {
        auto sent = m_env.lookup->service().updateCardRemark(card.id, *result);
        co_await sent;
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("更新失败: "), error);
        co_return;
    }
    const bool shown = busy.end();
    busy.toast(QStringLiteral("备注更新成功"));
    if (shown)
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
    // A given year source wins over the system clock.
    const int year = m_env.currentYear ? m_env.currentYear() : QDate::currentDate().year();
    auto shown = ClientEditDialog::open(this, client, m_env.lookup->service(), year, largePrint());
    const std::optional<QString> saved = co_await shown;
    if (!saved || !self)
        co_return;
    // The dialog answers with the saved phone, which may differ from the one in client. Searching
    // the old number after a change could miss him.
    const QString key = searchKeyAfterEdit(client, *saved);
    // Without a phone or a card number there is nothing to search by, so the panel keeps the data
    // from before the edit and the toast says how to see the new one.
    if (key.isEmpty())
        toast(QStringLiteral("已保存，请用手机号或卡号重新搜索查看"));
    else
        searchFor(key);
}

QCoro::Task<> MemberLookupPage::openTransactions(MemberCard card)
{
    if (!m_env.flows)
        co_return;
    // The flows are asked for by card id, so the transactions page gets the notifier that belongs
    // to this card.
    CardFlowsNotifier *flows = m_env.flows->flows(card.id);
    auto shown = CardTransactionsPage::open(this, card, flows, m_env.dialogs, m_env.elderMode);
    co_await shown;
}

QCoro::Task<> MemberLookupPage::afterDialog(QCoro::Task<bool> dialog, bool clearPole)
{
    QPointer<MemberLookupPage> self(this);
    // Taken before the wait: the pole display is cleared also when the page went meanwhile.
    const std::function<void()> clear = clearPole ? m_env.clearPole : std::function<void()>();
    const bool done = co_await dialog;
    // Runs for a cancelled dialog too, so an amount shown during an abandoned recharge does not
    // stay on the pole display.
    if (clear)
        clear();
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
    // A known client goes first; the typed phone serves a registration, where no client existed
    // when the dialog opened. With neither, the panel is left as it is.
    if (client)
        searchFor(client->phone);
    else if (phone)
        searchFor(*phone);
}

void MemberLookupPage::rebuild()
{
    // The old panel is removed before the new one is added, so the layout holds one panel at a
    // time.
    clearLayout(m_panelLayout);
    // The builder is a temporary that is gone after this line, so the click handlers it connects
    // must hold the page and their data, not the builder.
    m_panel = MemberLookupPanels(this, m_env).build(m_env.lookup ? m_env.lookup->state() : MemberLookupState::idle());
    m_panelLayout->addWidget(m_panel, 1);
}
