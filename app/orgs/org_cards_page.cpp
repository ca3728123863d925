/*
 * Shows the cards and card types of one organisation and runs the actions on them. The constructor
 * builds the fixed widgets once, and the render methods refill them from m_state, which holds the
 * lists, the account and the selection. A load fetches cards, types and account in turn, replaces
 * m_state and redraws. After a change succeeds the page reloads instead of patching its rows, and
 * some changes also run m_onChanged. Requests outlive a click, so coroutines and dialog callbacks
 * hold the page through a QPointer.
 */
#include "orgs/org_cards_page.h"

#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "backoffice/org_card_api.h"
#include "core/error_handlers.h"
#include "orgs/batch_renew_dialogs.h"
#include "orgs/bind_cards_dialog.h"
#include "orgs/group_card_open_dialog.h"
#include "orgs/group_recharge_dialog.h"
#include "orgs/org_card_holder_dialog.h"
#include "orgs/org_card_type_dialog.h"
#include "orgs/org_card_widgets.h"
#include "orgs/org_report_dialog.h"
#include "orgs/org_widgets.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/flow_layout.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/page_back_button.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kCardsPageAccent(pal::purple700);
// Green marks the normal state and the enable buttons, grey the disabled state, red the disabling
// of a card and the deletion of a card type.
const QColor kGreen(pal::green700);
const QColor kGrey(pal::grey500);
const QColor kRed(pal::red700);

// The disabled style matters for the card holder button, which stays in its row greyed out when it
// can't be used.
QPushButton *smallButton(const QString &text, const QString &objectName, const QString &tooltip, const QColor &color,
                         QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton{background:white;color:%1;border:1px solid @grey300;border-radius:%2px;"_qss
                                         "padding:%3px %4px;font-size:%5px;}QPushButton:disabled{color:@grey400;background:@grey50;}"_qss
                              .arg(color.name())
                              .arg(rpx(6))
                              .arg(hpx(4))
                              .arg(wpx(8))
                              .arg(sppx(12)));
    return button;
}

// The size is in design units and goes through sppx here, so callers pass the unscaled number.
QLabel *boldLabel(const QString &text, const QColor &color, int size, QWidget *parent)
{
    return plainLabel(text, parent, QStringLiteral("font-weight:700;color:%1;font-size:%2px;").arg(color.name()).arg(sppx(size)));
}

} // namespace

// The page is returned without a parent, so the caller has to place it in a widget tree or delete
// it.
QWidget *createOrgCardsPage(const AdminEnv &env, const Json &org, std::function<void()> onChanged)
{
    return new OrgCardsPage(env, org, std::move(onChanged));
}

OrgCardsPage::OrgCardsPage(AdminEnv env, Json org, std::function<void()> onChanged, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_orgMap(std::move(org)), m_org(readOrgCardsOrg(m_orgMap)),
      m_onChanged(std::move(onChanged)), m_search(new TextController(this))
{
    // m_org was read from m_orgMap, as `org` had already been moved from. Members are initialised
    // in the order of their declaration, so m_orgMap has to be declared ahead of m_org. The map
    // itself is kept because the opening and recharge dialogs take it whole.
    setObjectName(QStringLiteral("orgCardsPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#orgCardsPage{background:@greyL967_1;}"_qss);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    column->setSpacing(hpx(10));

    // Header bar.
    auto *header = new QHBoxLayout;
    header->addWidget(pageBackButton(this, QStringLiteral("orgCardsBack"), this), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(hpx(2));
    // Title and subtitle start empty; renderHeader fills them, as the card count changes with each
    // load.
    m_title = boldLabel(QString(), QColor(pal::grey900), 18, this);
    m_title->setObjectName(QStringLiteral("orgCardsTitle"));
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("orgCardsSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(13)));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    auto *report = makeButton(QStringLiteral("对账"), QStringLiteral("orgReportAction"), std::nullopt, this);
    auto *recharge = makeButton(QStringLiteral("充值"), QStringLiteral("orgRechargeAction"), std::nullopt, this);
    m_bindAction = makeButton(QStringLiteral("绑入已有卡"), QStringLiteral("orgBindAction"), std::nullopt, this);
    auto *open = makeButton(QStringLiteral("团单开卡"), QStringLiteral("orgOpenCardsAction"), kCardsPageAccent, this);
    connect(report, &QPushButton::clicked, this, [this] { openReport(); });
    connect(recharge, &QPushButton::clicked, this, [this] { openGroupRecharge(); });
    connect(m_bindAction, &QPushButton::clicked, this, [this] { openBindCards(); });
    connect(open, &QPushButton::clicked, this, [this] { openGroupCardOpen(); });
    header->addWidget(report);
    header->addWidget(recharge);
    header->addWidget(m_bindAction);
    header->addWidget(open);
    // Binding existing cards is offered only outside the organisation account mode. This is
    // settled once here, and the render methods do not touch it again.
    m_bindAction->setVisible(!m_org.orgAccountMode());
    column->addLayout(header);

    // Account summary.
    m_summary = new QWidget(this);
    m_summary->setObjectName(QStringLiteral("orgAccountSummary"));
    // The chips are not created here: renderSummary empties and refills this layout from the
    // current account.
    m_summaryChips = new FlowLayout(m_summary, wpx(8));
    column->addWidget(m_summary);

    // The two tabs.
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("orgCardsTabs"));
    m_tabs->setStyleSheet("QTabBar::tab{padding:%1px %2px;font-size:%3px;}QTabBar::tab:selected{color:@purple700;"_qss
                                         "font-weight:700;border-bottom:2px solid @purple700;}QTabWidget::pane{border:none;}"_qss
                              .arg(hpx(6))
                              .arg(wpx(18))
                              .arg(sppx(14)));
    // The tab pages get no parent here; addTab hands them to the tab widget, which then owns them.
    auto *cardsTab = new QWidget;
    auto *cardsColumn = new QVBoxLayout(cardsTab);
    cardsColumn->setContentsMargins(0, hpx(8), 0, 0);
    cardsColumn->setSpacing(hpx(8));
    auto *searchRow = new QHBoxLayout;
    auto *searchBox = new QWidget(cardsTab);
    searchBox->setObjectName(QStringLiteral("orgCardSearchBox"));
    searchBox->setAttribute(Qt::WA_StyledBackground);
    searchBox->setStyleSheet("#orgCardSearchBox{background:white;border:1px solid @blueGrey100;border-radius:%1px;}"_qss.arg(rpx(8)));
    auto *searchLine = new QHBoxLayout(searchBox);
    searchLine->setContentsMargins(wpx(8), 0, wpx(4), 0);
    auto *icon = new QLabel(QStringLiteral("⌕"), searchBox);
    icon->setStyleSheet("color:@grey500;font-size:%1px;"_qss.arg(sppx(18)));
    searchLine->addWidget(icon);
    PosTextFieldOptions searchOptions;
    searchOptions.placeholder = QStringLiteral("搜索卡号后缀 / 姓名 / 手机号（如 0001）");
    searchOptions.keyboardType = KeyboardKind::Text;
    searchOptions.styleSheet = QStringLiteral("border:none;background:transparent;padding:%1px 0;font-size:%2px;").arg(hpx(7)).arg(sppx(14));
    auto *search = new PosTextField(m_search, searchOptions, searchBox);
    search->setObjectName(QStringLiteral("orgCardSearch"));
    // Typing alone starts no request. Enter, the clear button, the search button and a pull on the
    // list all lead to reloadLater, and the load takes the keyword from m_search itself.
    search->onSubmitted = [this](const QString &) { reloadLater(); };
    searchLine->addWidget(search, 1);
    auto *clear = new QPushButton(QStringLiteral("✕"), searchBox);
    clear->setObjectName(QStringLiteral("orgCardSearchClear"));
    clear->setFlat(true);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet("QPushButton{border:none;color:@grey500;padding:4px 8px;}"_qss);
    // The field has to be emptied first: the load reads the keyword before its first wait, so the
    // other order would search for the old text again.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_search->clear();
        reloadLater();
    });
    searchLine->addWidget(clear);
    searchRow->addWidget(searchBox, 1);
    auto *go = makeButton(QStringLiteral("搜索"), QStringLiteral("orgCardSearchGo"), kCardsPageAccent, cardsTab);
    connect(go, &QPushButton::clicked, this, [this] { reloadLater(); });
    searchRow->addWidget(go);
    cardsColumn->addLayout(searchRow);

    // The bar's place in the column is fixed, and renderSelectionBar shows it only while at least
    // one card is selected.
    m_selectionBar = new QWidget(cardsTab);
    m_selectionBar->setObjectName(QStringLiteral("orgSelectionBar"));
    m_selectionBar->setAttribute(Qt::WA_StyledBackground);
    m_selectionBar->setStyleSheet("#orgSelectionBar{background:@purple50;border-radius:%1px;}"_qss.arg(rpx(8)));
    auto *barLine = new QHBoxLayout(m_selectionBar);
    barLine->setContentsMargins(wpx(12), hpx(4), wpx(8), hpx(4));
    m_selectionCount = boldLabel(QString(), kCardsPageAccent, 13, m_selectionBar);
    m_selectionCount->setObjectName(QStringLiteral("orgSelectionCount"));
    barLine->addWidget(m_selectionCount);
    barLine->addStretch(1);
    auto *renew = makeButton(QStringLiteral("批量续期"), QStringLiteral("orgBatchRenew"), std::nullopt, m_selectionBar);
    auto *cap = makeButton(QStringLiteral("设置年上限"), QStringLiteral("orgAnnualCap"), std::nullopt, m_selectionBar);
    auto *unselect = makeButton(QStringLiteral("取消选择"), QStringLiteral("orgClearSelection"), std::nullopt, m_selectionBar);
    connect(renew, &QPushButton::clicked, this, [this] { openBatchRenew(); });
    connect(cap, &QPushButton::clicked, this, [this] { openAnnualCap(); });
    connect(unselect, &QPushButton::clicked, this, [this] { clearSelection(); });
    barLine->addWidget(renew);
    barLine->addWidget(cap);
    barLine->addWidget(unselect);
    cardsColumn->addWidget(m_selectionBar);

    m_cardArea = new PullRefreshArea(cardsTab);
    m_cardArea->setObjectName(QStringLiteral("orgCardList"));
    // The second selector reaches through the viewport to the host widget, so the page's
    // background shows behind the rows.
    m_cardArea->setStyleSheet(QStringLiteral("#orgCardList,#orgCardList>QWidget>QWidget{background:transparent;}"));
    auto *cardHost = new QWidget;
    m_cardList = new QVBoxLayout(cardHost);
    m_cardList->setContentsMargins(0, 0, wpx(4), 0);
    m_cardList->setSpacing(hpx(6));
    // setCardSelected later searches this host for the row of a card, so the rows have to stay
    // below it.
    m_cardArea->setWidget(cardHost);
    m_cardArea->onRefresh = [this] { reloadLater(); };
    cardsColumn->addWidget(m_cardArea, 1);
    m_tabs->addTab(cardsTab, QStringLiteral("卡列表"));

    auto *typesTab = new QWidget;
    auto *typesColumn = new QVBoxLayout(typesTab);
    typesColumn->setContentsMargins(0, hpx(8), 0, 0);
    auto *typesHeader = new QHBoxLayout;
    auto *heading = new QLabel(QStringLiteral("团单卡种（折扣 / 起充 / 有效期；赠送恒为 0）"), typesTab);
    heading->setStyleSheet("color:@blueGrey700;font-size:%1px;"_qss.arg(sppx(13)));
    typesHeader->addWidget(heading, 1);
    auto *addType = makeButton(QStringLiteral("新增卡种"), QStringLiteral("orgAddCardType"), kCardsPageAccent, typesTab);
    // No card type is passed, which puts the dialog into its creating mode; the edit button of a
    // row passes one.
    connect(addType, &QPushButton::clicked, this, [this] { openCardTypeDialog(std::nullopt); });
    typesHeader->addWidget(addType);
    typesColumn->addLayout(typesHeader);
    auto *typeArea = new QScrollArea(typesTab);
    typeArea->setWidgetResizable(true);
    typeArea->setFrameShape(QFrame::NoFrame);
    typeArea->setObjectName(QStringLiteral("orgCardTypeList"));
    typeArea->setStyleSheet(QStringLiteral("#orgCardTypeList,#orgCardTypeList>QWidget>QWidget{background:transparent;}"));
    auto *typeHost = new QWidget;
    m_typeList = new QVBoxLayout(typeHost);
    m_typeList->setContentsMargins(0, 0, wpx(4), 0);
    m_typeList->setSpacing(hpx(6));
    typeArea->setWidget(typeHost);
    typesColumn->addWidget(typeArea, 1);
    m_tabs->addTab(typesTab, QStringLiteral("卡种"));
    column->addWidget(m_tabs, 1);

    // Draws the page from its initial state, so that the name and the tabs stand before any reply.
    // The timer below has the page as its context and does not fire if the page is deleted first.
    renderAll();
    // The first load runs right after the page is set up, as a task of its own.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadOrgCardsPage()); });
}

// Starts a load and returns at once. Calls may overlap, for example two quick searches: each load
// takes its own tag, and one that is no longer live drops its result.
void OrgCardsPage::reloadLater() { spawnGuarded(loadOrgCardsPage()); }

// --- loading ---------------------------------------------------------------------------------------------

QCoro::Task<> OrgCardsPage::loadOrgCardsPage()
{
    // The page can be deleted during any wait below, so `self` is tested before a member is used
    // again. Between the waits the code works on locals alone.
    QPointer<OrgCardsPage> self(this);
    // Without a shop or an organisation id there is nothing to ask for: the state stays as it was
    // and `loaded` is not emitted.
    if (!m_env.hasShop() || m_org.id.isEmpty())
        co_return;
    // The tag is taken before the first wait, so the order of the calls, not the order of the
    // replies, decides which load may write to the page. Cards already listed stay visible while
    // the new ones are fetched.
    const LoadTag tag = m_tags.begin();
    m_state.loading = true;
    if (m_state.cards.empty())
        renderCards(); // the progress ring stands in for the empty list
    // Both values are copied before the waits. All three requests thus concern one organisation,
    // and text typed meanwhile does not alter the keyword stored with the reply.
    const QString orgId = m_org.id;
    const QString keyword = m_search->text().trimmed();
    OrgCardApi api(m_env.client);
    std::optional<OrgCardsLoad> load;
    // The exception is kept instead of being shown in the handler, so the liveness test below
    // covers failures too: a search that fails after a newer one has begun shows no message.
    std::exception_ptr failure;
    try {
        auto cardsAsked = api.listOrgCards(orgId, keyword);
        const Json cardsReply = co_await cardsAsked;
        orgCardsOfReply(cardsReply); // a "cards" that is not a list fails here, before the other two
        auto typesAsked = api.listOrgCardTypes(orgId);
        const Json cardTypes = co_await typesAsked;
        auto accountAsked = api.getOrgAccount(orgId);
        const Json account = co_await accountAsked;
        // Filled only when all three replies are in. If the account request fails after cards and
        // types have arrived, both are discarded and the page keeps its earlier data as a whole.
        load.emplace();
        load->keyword = keyword;
        load->cardsReply = cardsReply;
        load->cardTypes = cardTypes;
        load->account = account;
    } catch (...) {
        failure = std::current_exception();
    }
    // A later load (another search, the list after a change) owns the page.
    if (!self || !tag.live())
        co_return;
    if (load) {
        // The copy is made after the waits, so boxes ticked while the requests ran are part of it.
        // m_state is replaced in one step once apply has finished.
        OrgCardsPageState next = m_state;
        next.apply(*load);
        m_state = std::move(next);
    } else {
        // A failed load leaves the lists as they were, so the message appears over the last good
        // data.
        showFailure(Overlay::of(this), QStringLiteral("加载团单卡失败: "), failure);
    }
    // Must be cleared before drawing: with no cards and `loading` still set, renderCards would
    // show the progress ring again instead of the hint for an empty list.
    m_state.loading = false;
    renderAll();
    emit loaded();
}

// --- card and card type actions --------------------------------------------------------------------------

QCoro::Task<> OrgCardsPage::toggleOrgCard(Json card)
{
    // Asks first, then sends, then reloads. The overlay is looked up before the first wait and
    // held by its own QPointer, since it can outlast the page or go before it.
    QPointer<OrgCardsPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    // Any status other than 禁用 counts as active, the same test buildCardRow uses, so the question
    // matches the button that was clicked. A card marked 正常 is asked about disabling.
    const bool active = textAt(card, "status") != QStringLiteral("禁用");
    const QString number = textAt(card, "number");
    ConfirmOptions ask;
    ask.title = active ? QStringLiteral("确认禁用") : QStringLiteral("确认启用");
    ask.text = active ? QStringLiteral("确定禁用卡 ") + number + QStringLiteral(" 吗？禁用后搜卡与收衣均不可用。")
                      : QStringLiteral("确定启用卡 ") + number + QStringLiteral(" 吗？");
    ask.confirmText = active ? QStringLiteral("禁用") : QStringLiteral("启用");
    // Only disabling is presented as destructive; enabling takes nothing away.
    ask.destructive = active;
    ask.dialog.tag = QStringLiteral("confirmOrgCardStatus");
    auto asked = overlay->showConfirmDialog(ask);
    const bool yes = co_await asked;
    if (!yes)
        co_return;
    // Copied before the request so that the owner still hears of the change if the page is closed
    // while the reply is pending.
    auto changed = m_onChanged;
    OrgCardApi api(m_env.client);
    auto sending = sendAdminChange(overlay, api.toggleOrgCardStatus(m_org.id, textAt(card, "id")),
                                   active ? QStringLiteral("已禁用") : QStringLiteral("已启用"), QStringLiteral("操作失败: "));
    // A change that did not go through ends here, with no reload and no call to the owner.
    const bool sent = co_await sending;
    if (!sent)
        co_return;
    if (self)
        self->reloadLater();
    if (changed)
        changed();
}

QCoro::Task<> OrgCardsPage::toggleOrgCardType(Json cardType)
{
    // Unlike a card, a card type is switched without a question. Success reloads this page but
    // does not run m_onChanged.
    QPointer<OrgCardsPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    OrgCardApi api(m_env.client);
    auto sending = sendAdminChange(overlay, api.toggleOrgCardTypeStatus(m_org.id, textAt(cardType, "id")),
                                   QStringLiteral("操作成功"), QStringLiteral("操作失败: "));
    const bool sent = co_await sending;
    if (sent && self)
        self->reloadLater();
}

QCoro::Task<> OrgCardsPage::deleteOrgCardType(Json cardType)
{
    // Works like toggleOrgCard, with a question before the request, but leaves m_onChanged alone.
    QPointer<OrgCardsPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    ConfirmOptions ask;
    ask.title = QStringLiteral("确认删除卡种");
    // The rule in this text is not tested here: the delete request is sent for any card type the
    // user confirms.
    ask.text = QStringLiteral("确定删除卡种「") + textAt(cardType, "name") + QStringLiteral("」吗？已发卡的卡种不能删除。");
    ask.confirmText = QStringLiteral("删除");
    ask.destructive = true;
    ask.dialog.tag = QStringLiteral("confirmDeleteOrgCardType");
    auto asked = overlay->showConfirmDialog(ask);
    const bool yes = co_await asked;
    // The page is tested together with the answer because m_env and m_org, read next, belong to it
    // and the question may have stayed open for long.
    if (!yes || !self)
        co_return;
    OrgCardApi api(m_env.client);
    auto sending = sendAdminChange(overlay, api.deleteOrgCardType(m_org.id, textAt(cardType, "id")),
                                   QStringLiteral("已删除"), QStringLiteral("删除失败: "));
    const bool sent = co_await sending;
    if (sent && self)
        self->reloadLater();
}

QCoro::Task<> OrgCardsPage::renewOrgCards(qint64 validDays, QString cardTypeId)
{
    // Starts as an explicit array, so an empty selection is sent as [] and not as null. The ids
    // are those selected at the moment of submitting.
    Json ids = Json::array();
    for (const QString &id : m_state.selected)
        ids.push_back(id.toStdString());
    // Two cards "a" and "b" renewed for 365 days give {"card_ids":["a","b"],"valid_days":365}. The
    // card type key is added below only when one was chosen; otherwise it is left out instead of
    // being sent empty.
    Json body = {{"card_ids", ids}, {"valid_days", validDays}};
    if (!cardTypeId.isEmpty())
        body["sys_card_id"] = cardTypeId.toStdString();
    // Nothing is caught or shown here. An error passes to whoever awaits this task, which is the
    // dialog's submit step, and the work after success lies in the closure made by completion.
    OrgCardApi api(m_env.client);
    auto sent = api.operateOrgCards(m_org.id, std::move(body));
    co_await sent;
}

QCoro::Task<> OrgCardsPage::setOrgCardsQuota(double amount)
{
    // As in renewOrgCards, errors travel to the awaiting caller. One amount is sent for the whole
    // selection.
    OrgCardApi api(m_env.client);
    auto sent = api.setOrgCardsQuota(m_org.id, m_state.selected, amount);
    co_await sent;
}

void OrgCardsPage::setCardSelected(const QString &id, bool on)
{
    // Runs from the checkbox's own toggled signal. Rebuilding the list here would delete the box
    // that is still sending, so the existing row is restyled instead.
    m_state.setSelected(id, on);
    renderSelectionBar();
    // Rows are matched by the properties buildCardRow stores on them. The disabled flag is read
    // back so that a disabled card keeps its grey background when ticked.
    for (QWidget *row : m_cardArea->widget()->findChildren<QWidget *>(QStringLiteral("orgCardRow")))
        if (row->property("cardId").toString() == id)
            styleCardRow(row, row->property("disabledCard").toBool(), on);
}

void OrgCardsPage::clearSelection()
{
    // The boxes are not unticked one by one: the rows are rebuilt from the emptied selection, and
    // renderCards hides the bar as well.
    m_state.clearSelection();
    renderCards();
}

// --- dialogs --------------------------------------------------------------------------------------------

std::function<void()> OrgCardsPage::completion(std::shared_ptr<QPointer<QWidget>> shown, bool notifyChanged, QString toast,
                                               bool clearSelection)
{
    // Makes the closure a dialog runs after success. The dialog's constructor needs it before the
    // dialog exists, so it gets a shared slot that showCardDialog fills in later. An empty slot
    // means that the dialog closes itself.
    QPointer<OrgCardsPage> self(this);
    return [self, shown, notifyChanged, toast, clearSelection] {
        // Closing the dialog comes first and does not depend on the page, so it happens even if
        // the page is already gone.
        if (*shown)
            if (Overlay *overlay = Overlay::of(*shown))
                overlay->dismissContaining(*shown, true);
        if (!self)
            return;
        if (!toast.isEmpty())
            Overlay::toast(self, toast);
        // Done before the reload, so the ticks vanish at once and not when the reply arrives.
        if (clearSelection)
            self->clearSelection();
        self->reloadLater();
        if (notifyChanged && self->m_onChanged) {
            // The call goes through a copy because the owner may react by deleting this page, and
            // m_onChanged with it, while the function is still running.
            auto changed = self->m_onChanged;
            changed();
        }
    };
}

void OrgCardsPage::showCardDialog(QWidget *dialog, const QString &tag, std::shared_ptr<QPointer<QWidget>> shown)
{
    *shown = dialog;
    // The slot is filled before the dialog is shown, so its completion can find it however early
    // it runs.
    spawnAdminDialog(this, dialog, tag);
}

void OrgCardsPage::openGroupCardOpen()
{
    // The opening dialog closes itself before its completion action.
    auto none = std::make_shared<QPointer<QWidget>>();
    // The empty slot makes completion skip the closing step. What remains is the reload and
    // m_onChanged, with no toast and the selection kept.
    openGroupCardOpenDialog(this, m_env, m_orgMap, m_state.cardTypes, completion(none, true, {}, false));
}

void OrgCardsPage::openGroupRecharge()
{
    // The recharge run reads every card of the organisation itself, whatever the search shows;
    // the ids are taken as the list holds them now.
    auto none = std::make_shared<QPointer<QWidget>>();
    openGroupRechargeDialog(this, m_env, m_orgMap, activeOrgCardIds(m_state.cards), m_state.activeCount,
                            completion(none, true, {}, false));
}

void OrgCardsPage::openBindCards()
{
    // Binding changes which cards belong to the organisation, so this completion also runs
    // m_onChanged, which those of the card type and card holder dialogs do not.
    auto shown = std::make_shared<QPointer<QWidget>>();
    auto *dialog = new BindCardsDialog(m_env, m_org.id, m_org.name, m_state.cardTypes, completion(shown, true, {}, false));
    showCardDialog(dialog, QStringLiteral("bindCards"), shown);
}

void OrgCardsPage::openCardTypeDialog(std::optional<Json> cardType)
{
    // The card type is handed on as a copy of the row's data, so a reload behind the open dialog
    // does not change what is being edited.
    auto shown = std::make_shared<QPointer<QWidget>>();
    auto *dialog = new OrgCardTypeDialog(m_env, m_org.id, std::move(cardType), completion(shown, false, {}, false));
    showCardDialog(dialog, QStringLiteral("orgCardType"), shown);
}

void OrgCardsPage::openCardHolder(Json card)
{
    // The organisation's phone goes along; buildCardRow uses the same phone to decide whether the
    // button that leads here is enabled.
    auto shown = std::make_shared<QPointer<QWidget>>();
    auto *dialog = new CardHolderOnceDialog(m_env, m_org.id, std::move(card), m_org.phone, completion(shown, false, {}, false));
    showCardDialog(dialog, QStringLiteral("cardHolderOnce"), shown);
}

void OrgCardsPage::openBatchRenew()
{
    // The lambda is a plain function, not a coroutine: it returns the task of renewOrgCards. For a
    // closed page the exception is therefore thrown by the call itself, before there is a task to
    // await.
    QPointer<OrgCardsPage> self(this);
    auto submit = [self](qint64 days, QString cardTypeId) -> QCoro::Task<> {
        if (!self)
            throw std::runtime_error("页面已关闭");
        return self->renewOrgCards(days, std::move(cardTypeId));
    };
    auto shown = std::make_shared<QPointer<QWidget>>();
    // The dialog gets the number of selected cards as it is on opening, while renewOrgCards reads
    // the ids on submitting. On success the completion drops the selection, so the next batch
    // starts empty.
    auto *dialog = new BatchRenewDialog(m_state.cardTypes, static_cast<int>(m_state.selected.size()), submit,
                                        completion(shown, false, QStringLiteral("续期成功"), true));
    showCardDialog(dialog, QStringLiteral("batchRenew"), shown);
}

void OrgCardsPage::openAnnualCap()
{
    // Built like openBatchRenew: submit refuses once the page is gone, and otherwise passes the
    // amount to setOrgCardsQuota.
    QPointer<OrgCardsPage> self(this);
    auto submit = [self](double amount) -> QCoro::Task<> {
        if (!self)
            throw std::runtime_error("页面已关闭");
        return self->setOrgCardsQuota(amount);
    };
    auto shown = std::make_shared<QPointer<QWidget>>();
    auto *dialog = new AnnualCapDialog(static_cast<int>(m_state.selected.size()), submit,
                                       completion(shown, false, QStringLiteral("年消费上限已更新"), true));
    showCardDialog(dialog, QStringLiteral("annualCap"), shown);
}

// A report takes no completion, so neither a reload nor m_onChanged follows it.
void OrgCardsPage::openReport() { spawnGuarded(loadOrgReport(this, m_env, m_org.id, m_org.name)); }

// --- rendering ------------------------------------------------------------------------------------------

void OrgCardsPage::renderAll()
{
    // The selection bar is not listed here because renderCards draws it. The tabs themselves stay,
    // so a reload does not switch the one in view.
    renderHeader();
    renderSummary();
    renderCards();
    renderCardTypes();
}

void OrgCardsPage::renderHeader()
{
    m_title->setText(QStringLiteral("卡号管理 - ") + m_org.name);
    // With 12 cards and the prefix 88 the line reads "团单卡 12 张 · 组织卡号 88"; without a prefix it
    // ends after the count. The count comes from m_state.totalCount and not from the number of
    // rows drawn.
    QString subtitle = QStringLiteral("团单卡 ") + QString::number(m_state.totalCount) + QStringLiteral(" 张");
    if (!m_org.numberPrefix.isEmpty())
        subtitle += QStringLiteral(" · 组织卡号 ") + m_org.numberPrefix;
    m_subtitle->setText(subtitle);
}

void OrgCardsPage::renderSummary()
{
    // The old chips are removed first, as each load calls this again and the new ones would
    // otherwise pile up behind them.
    m_summaryChips->clear();
    for (const OrgTagText &chip : orgAccountChips(m_org, m_state.account, m_state.activeCount)) {
        auto *tag = new StatusTag(chip.text, chip.color, m_summary);
        tag->setObjectName(QStringLiteral("orgSummaryChip"));
        // StatusTag turns its colour into style text, so the original is kept as a property from
        // which it can be read back.
        tag->setProperty("chipColor", chip.color);
        m_summaryChips->addWidget(tag);
    }
}

void OrgCardsPage::renderSelectionBar()
{
    // Called on each tick as well as on a full redraw, so the count and the bar's visibility
    // follow the selection without rebuilding the rows.
    const int count = static_cast<int>(m_state.selected.size());
    m_selectionCount->setText(QStringLiteral("已选 ") + QString::number(count) + QStringLiteral(" 张"));
    m_selectionBar->setVisible(count > 0);
}

void OrgCardsPage::styleCardRow(QWidget *row, bool disabled, bool selected)
{
    // Shared by the first drawing and by setCardSelected, so both give the same look. Background
    // and border are independent: a disabled card that is selected has a grey background and a 2px
    // border in the accent colour.
    row->setStyleSheet(QStringLiteral("#orgCardRow{background:%1;border:%2px solid %3;border-radius:%4px;}")
                           .arg(disabled ? QString(pal::greyL941_2) : QStringLiteral("white"))
                           .arg(selected ? 2 : 1)
                           .arg(selected ? kCardsPageAccent.name() : QString(pal::grey300))
                           .arg(rpx(10)));
}

QWidget *OrgCardsPage::buildCardRow(const Json &card)
{
    const QString id = textAt(card, "id");
    // A missing status is read as 正常, and an empty one is shown as 正常 in the tag below. Only 禁用
    // makes the row a disabled one.
    const QString status = textAt(card, "status", QStringLiteral("正常"));
    const bool disabled = status == QStringLiteral("禁用");
    const bool selected = m_state.isSelected(id);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("orgCardRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    // setCardSelected depends on these two properties and on the row's object name; renaming one
    // here breaks the restyling there.
    row->setProperty("cardId", id);
    row->setProperty("disabledCard", disabled);
    styleCardRow(row, disabled, selected);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(wpx(10), hpx(8), wpx(10), hpx(8));
    auto *check = new PosCheckBox(QString(), row);
    check->setObjectName(QStringLiteral("orgCardCheck"));
    check->setAccent(kCardsPageAccent);
    // Set before the signal is connected, so restoring a tick while the list is drawn does not
    // call setCardSelected.
    check->setChecked(selected);
    // The id is captured by value: `card` refers into m_state.cards, which the next load replaces.
    connect(check, &QCheckBox::toggled, this, [this, id](bool on) { setCardSelected(id, on); });
    line->addWidget(check);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(hpx(3));
    auto *top = new QHBoxLayout;
    top->addWidget(new StatusTag(status.isEmpty() ? QStringLiteral("正常") : status, disabled ? kGrey : kGreen, row));
    auto *number = boldLabel(textAt(card, "number"), disabled ? kGrey : QColor(pal::grey900), 15, row);
    number->setObjectName(QStringLiteral("orgCardNumber"));
    top->addWidget(number);
    top->addStretch(1);
    texts->addLayout(top);
    auto *captions = new FlowLayout(nullptr, wpx(14));
    // The captions vary with the account mode, and the flow layout lets them wrap when the row is
    // too narrow.
    for (const QString &text : orgCardCaptions(card, m_org.orgAccountMode())) {
        auto *caption = new CaptionText(text, std::nullopt, row);
        caption->setObjectName(QStringLiteral("orgCardCaption"));
        caption->setTextFormat(Qt::PlainText);
        captions->addWidget(caption);
    }
    texts->addLayout(captions);
    line->addLayout(texts, 1);
    // If the card holder can no longer be set here, the button stays visible but disabled, and its
    // tooltip gives the reason.
    const bool holderOpen = canSetCardHolderOnce(card, m_org.phone);
    auto *holder = smallButton(QStringLiteral("设置客户"), QStringLiteral("orgCardHolder"),
                               holderOpen ? QStringLiteral("设置客户资料（一次性）") : QStringLiteral("已改绑过，需到管理端修改"), kCardsPageAccent, row);
    holder->setEnabled(holderOpen);
    // The card is copied into the handler, as it is for the status button, because the reference
    // would not survive a reload.
    connect(holder, &QPushButton::clicked, this, [this, card] { openCardHolder(card); });
    line->addWidget(holder);
    auto *toggle = smallButton(disabled ? QStringLiteral("启用") : QStringLiteral("禁用"), QStringLiteral("orgCardStatus"),
                               disabled ? QStringLiteral("启用") : QStringLiteral("禁用"), disabled ? kGreen : kRed, row);
    connect(toggle, &QPushButton::clicked, this, [this, card] { spawnGuarded(toggleOrgCard(card)); });
    line->addWidget(toggle);
    return row;
}

void OrgCardsPage::renderCards()
{
    // Header and bar are redrawn with the list, so a caller that changed the selection needs no
    // further call.
    renderHeader();
    renderSelectionBar();
    clearLayout(m_cardList);
    // This test has to precede the one for an empty list; otherwise the first load would claim
    // that there are no cards while the request is still running.
    if (m_state.loading && m_state.cards.empty()) {
        auto *ring = new ProgressRing(wpx(32), kCardsPageAccent);
        ring->setObjectName(QStringLiteral("orgCardsLoading"));
        m_cardList->addWidget(ring, 0, Qt::AlignCenter);
        m_cardList->addStretch(1);
        return;
    }
    if (m_state.cards.empty()) {
        // The wording follows the search field as it reads at this moment: an empty field points
        // to opening cards, while "0001" without a hit gives 无匹配结果.
        m_cardList->addWidget(makeHint(m_search->text().trimmed().isEmpty() ? QStringLiteral("暂无团单卡，点击右上角「团单开卡」")
                                                                           : QStringLiteral("无匹配结果"),
                                       QStringLiteral("orgCardsEmpty")));
        m_cardList->addStretch(1);
        return;
    }
    for (const Json &card : m_state.cards)
        m_cardList->addWidget(buildCardRow(card));
    // The stretch takes the spare height, so a few rows stay together at the top.
    m_cardList->addStretch(1);
}

QWidget *OrgCardsPage::buildCardTypeRow(const Json &cardType)
{
    // Card types use 停用 for the switched-off state where cards use 禁用. The two words must not be
    // mixed up, since a comparison with the wrong one would show the row as active.
    const QString status = textAt(cardType, "status", QStringLiteral("正常"));
    const bool disabled = status == QStringLiteral("停用");
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("orgCardTypeRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet("#orgCardTypeRow{background:%1;border:1px solid @grey300;border-radius:%2px;}"_qss
                           .arg(disabled ? QString(pal::greyL941_2) : QStringLiteral("white"))
                           .arg(rpx(10)));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(wpx(12), hpx(8), wpx(10), hpx(8));
    auto *texts = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    top->addWidget(new StatusTag(status.isEmpty() ? QStringLiteral("正常") : status, disabled ? kGrey : kGreen, row));
    auto *name = boldLabel(textAt(cardType, "name"), QColor(pal::grey900), 15, row);
    name->setObjectName(QStringLiteral("orgCardTypeName"));
    top->addWidget(name);
    top->addStretch(1);
    texts->addLayout(top);
    auto *captions = new QHBoxLayout;
    captions->setSpacing(wpx(14));
    // The captions need no account mode, unlike those of a card, and stand in one plain line that
    // does not wrap.
    for (const QString &text : orgCardTypeCaptions(cardType)) {
        auto *caption = new CaptionText(text, std::nullopt, row);
        caption->setObjectName(QStringLiteral("orgCardTypeCaption"));
        captions->addWidget(caption);
    }
    captions->addStretch(1);
    texts->addLayout(captions);
    line->addLayout(texts, 1);
    auto *edit = smallButton(QStringLiteral("编辑"), QStringLiteral("orgCardTypeEdit"), QStringLiteral("编辑"), kCardsPageAccent, row);
    auto *toggle = smallButton(disabled ? QStringLiteral("启用") : QStringLiteral("停用"), QStringLiteral("orgCardTypeToggle"),
                               disabled ? QStringLiteral("启用") : QStringLiteral("停用"), disabled ? kGreen : QColor(pal::orange800), row);
    auto *remove = smallButton(QStringLiteral("删除"), QStringLiteral("orgCardTypeDelete"), QStringLiteral("删除"), kRed, row);
    // Each handler holds its own copy of the card type. Passing it to openCardTypeDialog selects
    // the editing mode, while the other two start tasks that use its id and, for the question, its
    // name.
    connect(edit, &QPushButton::clicked, this, [this, cardType] { openCardTypeDialog(cardType); });
    connect(toggle, &QPushButton::clicked, this, [this, cardType] { spawnGuarded(toggleOrgCardType(cardType)); });
    connect(remove, &QPushButton::clicked, this, [this, cardType] { spawnGuarded(deleteOrgCardType(cardType)); });
    line->addWidget(edit);
    line->addWidget(toggle);
    line->addWidget(remove);
    return row;
}

void OrgCardsPage::renderCardTypes()
{
    // Reached through renderAll alone, so ticking cards leaves this list untouched. There is no
    // progress ring here: an empty list shows its hint even while a load is running.
    clearLayout(m_typeList);
    if (m_state.cardTypes.empty()) {
        m_typeList->addWidget(makeHint(QStringLiteral("暂无卡种，请先新增卡种再开卡"), QStringLiteral("orgCardTypesEmpty")));
        m_typeList->addStretch(1);
        return;
    }
    for (const Json &cardType : m_state.cardTypes)
        m_typeList->addWidget(buildCardTypeRow(cardType));
    m_typeList->addStretch(1);
}
