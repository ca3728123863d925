/*
 * Shows the plans as selectable tiles, lets the cashier override values and sends one issue
 * request. Loading starts from the event loop after construction and fills m_plans, from which the
 * tiles are built. A choice is kept as a plan id, and refresh() derives the visible state from the
 * members after each change. Both server calls suspend, so they hold guarded pointers and check
 * them before touching the dialog again. A successful issue finishes the dialog with true, while a
 * failure leaves it open with the typed values.
 */
#include "card_ops/coupon_issue_dialog.h"

#include "card_ops/coupon_issue_rules.h"
#include "card_ops/scrolling_form.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "coupons/coupon_api.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// With a card the title takes the holder's name from the card itself, not from the client. Without
// one it says that the coupon is bound to the client alone.
QString dialogTitle(const Client &client, const std::optional<MemberCard> &card)
{
    if (card)
        return QStringLiteral("发券 - ") + card->clientName + QStringLiteral(" (") + card->number + QLatin1Char(')');
    return QStringLiteral("发券 - ") + client.name + QStringLiteral("（绑客户，不绑卡）");
}

QString planIdOf(const Json &plan) { return textAt(plan, "id"); }

} // namespace

// The base class is initialised before the members, so dialogTitle() reads client and card before
// they are moved into m_client and m_card.
CouponIssueDialog::CouponIssueDialog(CardOpsEnv env, Client client, std::optional<MemberCard> card, QWidget *parent)
    : CardDialogBase(std::move(env), QStringLiteral("couponIssueDialog"), dialogTitle(client, card), pal::blueGrey900, 560,
                     parent),
      m_client(std::move(client)), m_card(std::move(card)), m_discount(new TextController(this)),
      m_threshold(new TextController(this)), m_reduction(new TextController(this)), m_freeTimes(new TextController(this)),
      m_bonusFunds(new TextController(this))
{
    setMaximumWidth(1000);
    m_scroll = new ScrollingForm(QStringLiteral("couponIssueBody"), this);
    QWidget *content = m_scroll->content();
    QVBoxLayout *column = m_scroll->column();
    setColumn(column);

    column->addWidget(plainLabel(QStringLiteral("选择优惠方案"), content, "font-weight:bold;"_qss));
    auto *progress = new QProgressBar(content);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, as the length of the
    // request is unknown.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(hpx(6));
    m_progress = progress;
    column->addWidget(m_progress);
    m_message = addNote(QString(), pal::red600, QStringLiteral("couponPlansMessage"));
    m_planList = new QWidget(content);
    auto *planLayout = new QVBoxLayout(m_planList);
    planLayout->setContentsMargins(0, 0, 0, 0);
    planLayout->setSpacing(hpx(6));
    column->addWidget(m_planList);
    m_radios = new QButtonGroup(this);
    m_radios->setExclusive(true);
    // The signal comes from user clicks on a radio button. A programmatic setChecked() does not
    // raise it, which is why eventFilter() calls choosePlan() itself.
    connect(m_radios, &QButtonGroup::idClicked, this, [this](int index) { choosePlan(index); });

    // The override fields share one container, so refresh() can hide them all until a plan is
    // chosen.
    m_overrides = new QWidget(content);
    auto *overrides = new QVBoxLayout(m_overrides);
    overrides->setContentsMargins(0, hpx(6), 0, 0);
    overrides->addWidget(plainLabel(QStringLiteral("权益微调（留空则用方案默认值）"), m_overrides, "font-weight:bold;"_qss));
    setColumn(overrides);
    addField(QStringLiteral("折扣率"), m_discount, QStringLiteral("如 0.85 = 85 折"), QStringLiteral("couponDiscount"), false, true);
    addField(QStringLiteral("使用门槛（元）"), m_threshold, QStringLiteral("满 X 元可用"), QStringLiteral("couponThreshold"), false,
             true);
    addField(QStringLiteral("减免金额（元）"), m_reduction, QStringLiteral("减 Y 元"), QStringLiteral("couponReduction"), false,
             true);
    PosTextField *freeTimes = addField(QStringLiteral("赠送次数"), m_freeTimes, QStringLiteral("免 N 件"),
                                       QStringLiteral("couponFreeTimes"), false, true);
    // This only steers input methods such as an on-screen keyboard. Other text can still arrive,
    // so couponIssueBody() parses the value and cuts it to a whole number.
    freeTimes->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    addField(QStringLiteral("充入资金（元）"), m_bonusFunds, QStringLiteral("开卡充入（现金入账）"), QStringLiteral("couponBonusFunds"),
             false, true);
    column->addWidget(m_overrides);
    column->addStretch(1);
    setColumn(body());
    body()->addWidget(m_scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("couponCancel"));
    cancel->setMinimumHeight(hpx(40));
    cancel->setStyleSheet("QPushButton{font-size:%1px;color:@blueGrey500;border:1px solid @blueGrey200;border-radius:8px;"
                          "padding:0 18px;background:white;}"_qss.arg(sppx(15)));
    connect(cancel, &QPushButton::clicked, this, &CardDialogBase::close);
    m_submit = new QPushButton(QStringLiteral("确认发放"), this);
    m_submit->setObjectName(QStringLiteral("couponSubmit"));
    m_submit->setMinimumHeight(hpx(40));
    m_submit->setStyleSheet("QPushButton{font-size:%1px;background:@blue700;color:white;border:none;border-radius:8px;"
                            "padding:0 18px;}QPushButton:disabled{background:@blueGrey200;}"_qss.arg(sppx(15)));
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(issueCouponToMember()); });
    footer->addWidget(cancel);
    footer->addWidget(m_submit);
    // The cast relies on the dialog's own layout being a QVBoxLayout. The footer goes there rather
    // than into the scrolling form, so it stays in view.
    static_cast<QVBoxLayout *>(layout())->addLayout(footer);

    // At this point m_loading is true and no plan is chosen, so the progress bar shows, the
    // overrides are hidden and the submit button is disabled.
    refresh();
    // After the first frame, so that the dialog shows its progress while the plans come.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadCouponPlans()); });
}

// The height limit is nine tenths of the host's window: a window 1000 high allows 900, and the
// form gets that less hpx(160). Without a host no limit is set.
QCoro::Task<bool> CouponIssueDialog::open(QWidget *host, CardOpsEnv env, Client client, std::optional<MemberCard> card)
{
    auto *dialog = new CouponIssueDialog(std::move(env), std::move(client), std::move(card));
    if (host) {
        const int limit = int(host->window()->height() * 0.9);
        dialog->setMaximumHeight(limit);
        // What the title, the footer and the margins leave to the body.
        dialog->m_scroll->setHeightLimit(limit - hpx(160));
    }
    return run(host, dialog, QStringLiteral("coupon_issue"));
}

// Plans and error stay in locals until the await is over, because the cashier may close the dialog
// meanwhile. A missing shop is reported through the same error text as a failed request.
QCoro::Task<> CouponIssueDialog::loadCouponPlans()
{
    QPointer<CouponIssueDialog> self(this);
    std::vector<Json> plans;
    std::optional<QString> error;
    if (!m_env.shop || !m_env.shop->value()) {
        error = QStringLiteral("未选择门店");
    } else {
        try {
            CouponApi coupons(m_env.client);
            auto listing = coupons.fetchCouponPlans();
            const Json answer = co_await listing;
            // An empty answer leaves both plans and error empty, which refresh() shows as "no
            // plans" rather than as a failure.
            plans.assign(answer.begin(), answer.end());
        } catch (...) {
            error = QStringLiteral("加载优惠方案失败: ") + errorText(std::current_exception());
        }
    }
    // The pointer covers a destroyed dialog, isClosed() one that is closed but not yet deleted. In
    // both cases the answer is dropped.
    if (!self || self->isClosed())
        co_return;
    m_loading = false;
    m_error = error;
    // The plans must be in place before showPlans() reads them and before refresh() matches tiles
    // against them.
    m_plans = std::move(plans);
    showPlans();
    refresh();
}

// Builds one tile per plan and keeps three indexes equal: the position in m_plans, the radio
// button's id and the position in m_tiles. eventFilter(), choosePlan() and refresh() rely on that
// match, so a plan may not be skipped here without changing them. It appends, and so expects
// m_tiles and m_radios to be empty.
void CouponIssueDialog::showPlans()
{
    auto *planLayout = static_cast<QVBoxLayout *>(m_planList->layout());
    for (int i = 0; i < int(m_plans.size()); ++i) {
        const Json &plan = m_plans[size_t(i)];
        auto *tile = new QWidget(m_planList);
        // The name is also the selector of the style sheets in refresh(). It keeps the tile's
        // border and background off the labels inside it.
        tile->setObjectName(QStringLiteral("couponPlan"));
        // Lets a plain QWidget draw the background and border that its style sheet gives it.
        tile->setAttribute(Qt::WA_StyledBackground);
        tile->setCursor(Qt::PointingHandCursor);
        tile->installEventFilter(this);
        auto *row = new QHBoxLayout(tile);
        auto *radio = new QRadioButton(tile);
        radio->setObjectName(QStringLiteral("couponPlanRadio"));
        m_radios->addButton(radio, i);
        row->addWidget(radio, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->addWidget(plainLabel(textAt(plan, "name"), tile, "font-weight:bold;color:@blueGrey900;"_qss));
        texts->addWidget(wrappedLabel(textAt(plan, "summary"), tile, "color:@blueGrey500;"_qss));
        const QString conditions = textAt(plan, "conditions");
        // The conditions are set 2 px smaller than the form's text but never below 10 px: 14 gives
        // 12, 11 gives 10.
        if (!conditions.isEmpty())
            texts->addWidget(
                wrappedLabel(conditions, tile, "color:@blueGrey500;font-size:%1px;"_qss.arg(std::max(10, fontPx() - 2))));
        row->addLayout(texts, 1);
        planLayout->addWidget(tile);
        m_tiles << tile;
    }
}

// Makes the whole tile a click target, not just its radio button. The press is consumed once a
// tile is found; an object that is not a tile gives index -1 and goes on to the base class.
bool CouponIssueDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const int index = int(m_tiles.indexOf(static_cast<QWidget *>(watched)));
        if (index >= 0) {
            // Checking the button only updates the exclusive group, so the choice itself has to be
            // recorded by the next call.
            m_radios->button(index)->setChecked(true);
            choosePlan(index);
            return true;
        }
    }
    return CardDialogBase::eventFilter(watched, event);
}

void CouponIssueDialog::choosePlan(int index)
{
    if (index < 0 || index >= int(m_plans.size()))
        return;
    m_selectedPlanId = planIdOf(m_plans[size_t(index)]);
    refresh();
}

// Looks the plan up by id each time instead of storing a pointer, which would dangle when m_plans
// is replaced. The result is valid only until then.
const Json *CouponIssueDialog::selectedCouponPlan() const
{
    if (!m_selectedPlanId)
        return nullptr;
    for (const Json &plan : m_plans)
        if (planIdOf(plan) == *m_selectedPlanId)
            return &plan;
    return nullptr;
}

QList<QRadioButton *> CouponIssueDialog::planChoices() const
{
    QList<QRadioButton *> radios;
    // The cast holds because showPlans() adds nothing but QRadioButtons to the group.
    for (QAbstractButton *button : m_radios->buttons())
        radios << static_cast<QRadioButton *>(button);
    return radios;
}

// Sets visibility, texts and enabled state from the members alone, so it can be called after any
// change and in any order. It must follow each change of m_loading, m_error, m_selectedPlanId or
// m_busy.
void CouponIssueDialog::refresh()
{
    m_progress->setVisible(m_loading);
    // Only a finished load without an error counts as having no plans; otherwise the hint would
    // flash up while loading or hide the failure.
    const bool noPlans = !m_loading && !m_error && m_plans.empty();
    m_message->setVisible(m_error.has_value() || noPlans);
    if (m_error) {
        m_message->setText(*m_error);
        m_message->setStyleSheet("color:@red600;"_qss);
    } else if (noPlans) {
        m_message->setText(QStringLiteral("暂无可用优惠方案（门店端可联系总部配置，或在本机管理页新建）"));
        m_message->setStyleSheet("color:@blueGrey500;"_qss);
    }
    const Json *selected = selectedCouponPlan();
    for (int i = 0; i < m_tiles.size(); ++i) {
        // Compares addresses, which works because selectedCouponPlan() returns a pointer into this
        // same vector.
        const bool on = selected && &m_plans[size_t(i)] == selected;
        m_tiles[i]->setStyleSheet(on ? "#couponPlan{background:@blue50;border:2px solid @blue700;border-radius:8px;}"_qss
                                     : "#couponPlan{background:white;border:1px solid @blueGrey200;border-radius:8px;}"_qss);
    }
    m_overrides->setVisible(selected != nullptr);
    m_submit->setEnabled(m_selectedPlanId.has_value() && !m_busy);
    // Called last, when the message and the overrides have their new visibility.
    m_scroll->fit();
}

// Passes the override texts on as typed and leaves parsing to couponIssueBody(). The client id is
// filled in even with a card, since the rules there choose which of the two is sent.
std::optional<Json> CouponIssueDialog::issueBody() const
{
    CouponIssueDraft draft;
    if (const Json *plan = selectedCouponPlan())
        draft.plan = *plan;
    if (m_card)
        draft.cardId = m_card->id;
    draft.clientId = m_client.id;
    draft.discount = m_discount->text();
    draft.threshold = m_threshold->text();
    draft.reduction = m_reduction->text();
    draft.freeTimes = m_freeTimes->text();
    draft.bonusFunds = m_bonusFunds->text();
    return couponIssueBody(draft);
}

// Sends the request at most once at a time: m_busy is set before the first suspension, so a second
// click returns at once. The body is built before that, and a missing plan leaves the dialog
// unchanged.
QCoro::Task<> CouponIssueDialog::issueCouponToMember()
{
    if (m_busy)
        co_return;
    std::optional<Json> body = issueBody();
    if (!body)
        co_return;
    QPointer<CouponIssueDialog> self(this);
    // Fetched now because after the await the dialog may be gone, while the result should still be
    // shown on the overlay.
    QPointer<Overlay> overlay = this->overlay();
    m_busy = true;
    refresh();
    showLoading(QStringLiteral("发放中..."));
    try {
        CouponApi coupons(m_env.client);
        auto issuing = coupons.issueCoupons(std::move(*body));
        const Json answer = co_await issuing;
        if (overlay)
            overlay->hideLoading();
        const Json &created = listAt(answer, "coupons");
        // A reply without coupons counts as a failure even though the request itself went through,
        // and the dialog stays open for another try.
        if (created.empty()) {
            if (overlay)
                overlay->showToast(QStringLiteral("发放失败"));
        } else {
            const Json &first = created.front();
            if (overlay)
                overlay->showToast(QStringLiteral("已发券 ") + textAt(first, "code") + QStringLiteral("（") + textAt(first, "summary")
                                   + QStringLiteral("）"));
            if (self)
                self->finish(true);
        }
    } catch (...) {
        showFailure(overlay, QStringLiteral("发放失败: "), std::current_exception(), LoadingLayer::hidden);
    }
    // Gives the button back to a dialog that is still open.
    if (self && !self->isClosed()) {
        self->m_busy = false;
        self->refresh();
    }
}
