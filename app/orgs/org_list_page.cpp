/*
 * Shows the organisations of a shop as a searchable list of cards and runs the actions started
 * from each card. render() redraws the list from three pieces of state: the loaded records, the
 * loading flag and the search text. Whatever changes one of them calls render() afterwards. The
 * actions never patch a row: once a change is saved they start loadOrgs() again, and the fresh
 * records replace the old ones. Requests and dialogs are awaited in coroutines that can outlive
 * the page, so the reloads after them go through a QPointer.
 */
#include "orgs/org_list_page.h"

#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "orgs/org_api.h"
#include "orgs/org_cards_page.h"
#include "orgs/org_edit_dialog.h"
#include "orgs/org_garments_page.h"
#include "orgs/org_readers.h"
#include "orgs/org_widgets.h"
#include "server/api_error.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QColor kListAccent(pal::purple600);

// Pushes a full page without waiting for it.
} // namespace

Json filterOrgs(const Json &orgs, const QString &search)
{
    // Both sides are lowered before comparing: " VIP " becomes "vip" and finds the prefix "Vip8".
    // A search of blanks only counts as empty.
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return orgs;
    Json out = Json::array();
    for (const Json &org : orgs)
        for (const char *key : {"name", "contact", "number_prefix"})
            if (textAt(org, key).toLower().contains(needle)) {
                out.push_back(org);
                // Leaves only the loop over the keys, so an organisation matching by both name and
                // contact is added once, and the order of the list is kept.
                break;
            }
    return out;
}

QStringList orgRowCaptions(const Json &org)
{
    QStringList out;
    const QString prefix = textAt(org, "number_prefix");
    if (!prefix.isEmpty())
        out << QStringLiteral("卡号前缀: ") + prefix;
    // The balance is shown only under organisation account billing; with per-card billing the
    // caption is left out even if the record has funds.
    if (isOrgAccountBilling(org))
        out << QStringLiteral("账户余额 ") + orgYuan(numberAt(org, "funds"));
    // Both counts are shown without a condition, so a record lacking them reads "团单卡 0张" and
    // "固定价衣物 0项".
    out << QStringLiteral("团单卡 %1张").arg(orgCount(org, "card_count"));
    out << QStringLiteral("固定价衣物 %1项").arg(orgCount(org, "product_count"));
    const QString contact = textAt(org, "contact");
    if (!contact.isEmpty())
        out << QStringLiteral("联系人: ") + contact;
    const QString phone = textAt(org, "phone");
    if (!phone.isEmpty())
        out << QStringLiteral("电话: ") + phone;
    const QString remark = textAt(org, "remark");
    if (!remark.isEmpty())
        out << remark;
    return out;
}

OrgListPage::OrgListPage(AdminEnv env, OrgListPageOptions options, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_options(std::move(options))
{
    setObjectName(QStringLiteral("orgListPage"));
    // Filled in once here, so that openOrgCards() can call the factory without testing it; calling
    // an empty std::function would throw.
    if (!m_options.cardsPage)
        m_options.cardsPage = createOrgCardsPage;
    m_search = new TextController(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("orgTabs"));
    column->addWidget(m_tabs);

    auto *orgTab = new QWidget;
    auto *orgColumn = new QVBoxLayout(orgTab);
    orgColumn->setContentsMargins(wpx(16), hpx(10), wpx(16), hpx(10));
    auto *header = new QHBoxLayout;
    header->addWidget(makeTitle(QStringLiteral("团单组织"), 16, orgTab));
    m_count = new QLabel(orgTab);
    m_count->setObjectName(QStringLiteral("orgCount"));
    m_count->setStyleSheet("color:@grey600;"_qss);
    header->addWidget(m_count);
    header->addStretch(1);
    m_add = makeButton(QStringLiteral("＋ 新增组织"), QStringLiteral("orgAdd"), kListAccent, orgTab);
    connect(m_add, &QPushButton::clicked, this, [this] { spawnGuarded(openOrgDialog(std::nullopt)); });
    header->addWidget(m_add);
    orgColumn->addLayout(header);
    auto *searchLine = new QHBoxLayout;
    auto *magnifier = new QLabel(QStringLiteral("⚲"), orgTab);
    searchLine->addWidget(magnifier);
    PosTextFieldOptions searchOptions;
    searchOptions.placeholder = QStringLiteral("搜索组织名称 / 联系人 / 卡号前缀");
    searchOptions.keyboardType = KeyboardKind::Text;
    auto *search = new PosTextField(m_search, searchOptions, orgTab);
    search->setObjectName(QStringLiteral("orgSearch"));
    searchLine->addWidget(search, 1);
    orgColumn->addLayout(searchLine);
    // Searching works on the records already loaded: each edit redraws the list and sends no
    // request.
    connect(m_search, &TextController::textChanged, this, [this] { render(); });
    m_scroll = new PullRefreshArea(orgTab);
    m_scroll->setObjectName(QStringLiteral("orgListArea"));
    m_scroll->onRefresh = [this] { spawnGuarded(loadOrgs()); };
    auto *inner = new QWidget;
    m_list = new QVBoxLayout(inner);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(hpx(8));
    m_scroll->setWidget(inner);
    orgColumn->addWidget(m_scroll, 1);
    // The tab widget takes ownership of both pages here, which is why they are created without a
    // parent.
    m_tabs->addTab(orgTab, QStringLiteral("组织管理"));
    m_tabs->addTab(buildOrdersTab(), QStringLiteral("团单订单列表"));
    // Needs the count label, add button, search controller and list layout to exist, so it comes
    // after all of them are built.
    render();
    // The first load waits for the event loop, so the caller can place the page and connect to
    // orgsLoaded before it starts. With the page as context, the timer does nothing if the page is
    // deleted first.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadOrgs()); });
}

QWidget *OrgListPage::buildOrdersTab()
{
    auto *tab = new QWidget;
    auto *column = new QVBoxLayout(tab);
    column->addStretch(1);
    auto *icon = new QLabel(QStringLiteral("☰"), tab);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet("font-size:%1px;color:@grey400;"_qss.arg(sppx(56)));
    column->addWidget(icon);
    auto *text = makeHint(QStringLiteral("团单订单列表建设中"), QStringLiteral("orgOrdersPlaceholder"), tab);
    column->addWidget(text);
    column->addStretch(1);
    return tab;
}

Json OrgListPage::filteredOrgs() const { return filterOrgs(m_orgs, m_search->text()); }

QCoro::Task<> OrgListPage::loadOrgs()
{
    // Taken before the first suspension, because the page may be deleted while the request is
    // under way and its members must not be touched then.
    QPointer<OrgListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!m_env.hasShop())
        co_return;
    // Begun only once a shop is known, so a call that returns early does not displace a load
    // already running.
    const LoadTag tag = m_tags.begin();
    m_loading = true;
    // Draws the loading state: the add button is disabled, and the ring appears if no records are
    // held yet.
    render();
    OrgApi api(m_env.client);
    auto loading = loadAdminJson(overlay, api.listOrgs(), QStringLiteral("加载团单组织失败: "));
    std::optional<Json> orgs = co_await loading;
    // A later load (a refresh, the list after a change) owns the page.
    if (!self || !tag.live())
        co_return;
    // Without a result the previous records stay on screen. The loading flag is still cleared and
    // orgsLoaded still emitted, so the signal means that the load ended, not that it succeeded.
    if (orgs)
        m_orgs = std::move(*orgs);
    m_loading = false;
    render();
    emit orgsLoaded();
}

// The record is taken by value because the coroutine waits on a dialog and a request, while a
// redraw in between can delete the row and the click handler that held it.
QCoro::Task<> OrgListPage::toggleOrgStatus(Json org)
{
    QPointer<OrgListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!m_env.hasShop() || !overlay)
        co_return;
    // Read from the record as the row showed it. It selects the wording and colours below; the
    // request itself carries only the id, not a wanted state.
    const bool active = !isOrgDisabled(org);
    const QString name = textAt(org, "name");
    ConfirmOptions options;
    options.title = active ? QStringLiteral("确认停用") : QStringLiteral("确认启用");
    options.text = active ? QStringLiteral("确定停用组织「") + name + QStringLiteral("」吗？停用后团单卡不可继续消费。")
                          : QStringLiteral("确定启用组织「") + name + QStringLiteral("」吗？");
    options.confirmText = active ? QStringLiteral("停用") : QStringLiteral("启用");
    options.destructive = active;
    options.dialog.tag = QStringLiteral("orgStatusConfirm");
    auto asked = overlay->showConfirmDialog(options);
    // Enabling gets a green confirm button. The colour is swapped inside the button's style sheet,
    // which works only after the dialog has been opened and before its answer is awaited. If the
    // dialog, the button or the cyan text is not found, the style stays as it was.
    if (!active)
        if (QWidget *box = overlay->topDialog())
            if (auto *ok = box->findChild<QPushButton *>(QStringLiteral("confirmOk")))
                ok->setStyleSheet(ok->styleSheet().replace(QString(pal::cyanL43), QString(pal::green700)));
    const bool yes = co_await asked;
    if (!yes)
        co_return;
    OrgApi api(m_env.client);
    auto sending = sendAdminChange(overlay, api.toggleOrgStatus(textAt(org, "id")),
                                   active ? QStringLiteral("已停用") : QStringLiteral("已启用"), QStringLiteral("操作失败: "));
    const bool sent = co_await sending;
    // A failed change leaves the list alone, and a page closed during the request is not reloaded.
    if (sent && self)
        spawnGuarded(self->loadOrgs());
}

// Serves both adding and editing: the add button passes no record, a row passes a copy of its own.
QCoro::Task<> OrgListPage::openOrgDialog(std::optional<Json> org)
{
    QPointer<OrgListPage> self(this);
    DialogOptions options;
    options.tag = QStringLiteral("orgEdit");
    // A factory rather than a finished dialog, because the dialog needs the saved callback, which
    // is handed in when the factory is called. It holds copies of the environment and the record,
    // so it does not depend on the page.
    std::function<QWidget *(std::function<void()>)> make = [env = m_env, org](std::function<void()> saved) -> QWidget * {
        return new OrgEditDialog(env, org, std::move(saved));
    };
    std::function<void()> reload = [self] {
        if (self)
            spawnGuarded(self->loadOrgs());
    };
    auto shown = showSavingDialog(Overlay::of(this), options, make, reload);
    co_await shown;
}

void OrgListPage::openOrgCards(const Json &org)
{
    QPointer<OrgListPage> self(this);
    // The callback reloads this list because the row captions show the card count and the balance.
    // It holds a QPointer, since the opened page may outlive this one.
    QWidget *page = m_options.cardsPage(m_env, org, [self] {
        if (self)
            spawnGuarded(self->loadOrgs());
    });
    // A factory may return null, in which case nothing is opened.
    if (page)
        Overlay::forPages(this)->openPage(page);
}

void OrgListPage::openOrgGarments(const Json &org)
{
    QPointer<OrgListPage> self(this);
    // Reloads like the cards page does, here for the garment count in the row caption.
    Overlay::forPages(this)->openPage(new OrgGarmentsPage(m_env, org, [self] {
                 if (self)
                     spawnGuarded(self->loadOrgs());
             }));
}

QWidget *OrgListPage::buildRow(const Json &org)
{
    const bool off = isOrgDisabled(org);
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("orgRow"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and border on the card itself; a bare rule would be
    // inherited by the labels and buttons inside it.
    card->setStyleSheet(QStringLiteral("#orgRow{background:%1;border:1px solid %2;border-radius:10px;}")
                            .arg(off ? QString(pal::grey100) : QStringLiteral("white"), off ? QString(pal::grey400) : QString(pal::grey300)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    auto *top = new QHBoxLayout;
    const bool orgAccount = isOrgAccountBilling(org);
    auto *billing = makeTag(billingModeLabel(orgBillingMode(org)), orgAccount ? QColor(pal::indigo50) : QColor(pal::blue50),
                            orgAccount ? QColor(pal::indigo600) : QColor(pal::blue700), card);
    billing->setObjectName(QStringLiteral("orgBillingTag"));
    top->addWidget(billing);
    const bool postpaid = orgPaymentMode(org) == QLatin1String("postpaid");
    auto *payment = makeTag(paymentModeLabel(orgPaymentMode(org)), postpaid ? QColor(pal::orange50) : QColor(pal::teal50),
                            postpaid ? QColor(pal::orange800) : QColor(pal::teal600), card);
    payment->setObjectName(QStringLiteral("orgPaymentTag"));
    top->addWidget(payment);
    // The status text is shown as stored, "正常" when absent, but its colour depends only on whether
    // the organisation is disabled, so an unfamiliar status appears in green.
    auto *status = makeTag(textAt(org, "status", QStringLiteral("正常")), off ? QColor(pal::grey200) : QColor(pal::green50),
                           off ? QColor(pal::grey500) : QColor(pal::green700), card);
    status->setObjectName(QStringLiteral("orgStatusTag"));
    top->addWidget(status);
    auto *name = new QLabel(card);
    name->setObjectName(QStringLiteral("orgName"));
    // Names are typed data; plain text keeps a name containing markup from being rendered as such.
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("font-weight:700;font-size:%1px;color:%2;").arg(sppx(15)).arg(off ? QString(pal::grey500) : QString(pal::grey900)));
    name->setMinimumWidth(wpx(60));
    const QString fullName = textAt(org, "name");
    // Cut to a fixed width so that a long name cannot push the buttons out of the row; the tooltip
    // holds the full name.
    name->setText(name->fontMetrics().elidedText(fullName, Qt::ElideRight, wpx(560)));
    name->setToolTip(fullName);
    top->addWidget(name, 1);
    auto *edit = makeButton(QStringLiteral("✎"), QStringLiteral("orgEdit"), std::nullopt, card);
    edit->setToolTip(QStringLiteral("编辑"));
    // The handlers capture the record by value, since the reference points into a temporary array
    // that render() drops on return.
    connect(edit, &QPushButton::clicked, this, [this, org] { spawnGuarded(openOrgDialog(org)); });
    top->addWidget(edit);
    auto *toggle = makeButton(off ? QStringLiteral("▶") : QStringLiteral("⊘"), QStringLiteral("orgToggle"), std::nullopt, card);
    toggle->setToolTip(off ? QStringLiteral("启用") : QStringLiteral("停用"));
    // Recolours by replacing the default teal in the style the button was built with, keeping the
    // rest of that style. Where that teal does not occur, nothing changes.
    toggle->setStyleSheet(toggle->styleSheet().replace(QString(pal::teal800), off ? QString(pal::green700) : QString(pal::orange800)));
    connect(toggle, &QPushButton::clicked, this, [this, org] { spawnGuarded(toggleOrgStatus(org)); });
    top->addWidget(toggle);
    column->addLayout(top);
    auto *captions = new QHBoxLayout;
    captions->setSpacing(wpx(14));
    for (const QString &text : orgRowCaptions(org)) {
        auto *caption = new CaptionText(text, std::nullopt, card);
        caption->setObjectName(QStringLiteral("orgCaption"));
        caption->setTextFormat(Qt::PlainText);
        captions->addWidget(caption);
    }
    captions->addStretch(1);
    column->addLayout(captions);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cards = makeButton(QStringLiteral("▤ 卡号管理"), QStringLiteral("orgCards"), std::nullopt, card);
    connect(cards, &QPushButton::clicked, this, [this, org] { openOrgCards(org); });
    auto *garments = makeButton(QStringLiteral("☰ 衣物管理"), QStringLiteral("orgGarments"), std::nullopt, card);
    connect(garments, &QPushButton::clicked, this, [this, org] { openOrgGarments(org); });
    actions->addWidget(cards);
    actions->addWidget(garments);
    column->addLayout(actions);
    return card;
}

void OrgListPage::render()
{
    const Json shown = filteredOrgs();
    // Counts the rows after filtering: with 12 organisations and 3 matches it reads "共 3 个".
    m_count->setText(QStringLiteral("共 %1 个").arg(shown.size()));
    m_add->setEnabled(!m_loading);
    clearLayout(m_list);
    // The ring is only for a load with nothing to show; a reload keeps the old rows visible. The
    // test looks at all records, not the filtered ones, so a search without matches still gets its
    // hint during a reload.
    if (m_loading && m_orgs.empty()) {
        auto *ring = new ProgressRing(wpx(32), kListAccent);
        ring->setObjectName(QStringLiteral("orgLoading"));
        m_list->addWidget(ring, 0, Qt::AlignCenter);
        m_list->addStretch(1);
        return;
    }
    if (shown.empty()) {
        // Trimmed just as the filter does, so blanks alone give the hint to add an organisation
        // rather than the one about no matches.
        m_list->addWidget(makeHint(m_search->text().trimmed().isEmpty() ? QStringLiteral("暂无团单组织，点击右上角新增")
                                                                       : QStringLiteral("无匹配结果"),
                                   QStringLiteral("orgEmpty")));
        m_list->addStretch(1);
        return;
    }
    for (const Json &org : shown)
        m_list->addWidget(buildRow(org));
    // The closing stretch takes up the spare height, so that a few rows stay at the top instead of
    // spreading out.
    m_list->addStretch(1);
}
