/*
 * Runs the recharge dialog of an organisation and the requests behind it, either one charge per
 * active card or a single payment into the organisation's account. The dialog is rebuilt by
 * render() from its state at each change of mode or phase, while updateProgress() touches only the
 * bar and its line between rebuilds. Every run is a coroutine that sets m_busy before it first
 * waits, which disables the inputs and turns away a second run. A per-card run reads the cards,
 * notes their balances and the amount, then charges; a retry depends on those notes. As the dialog
 * can vanish during any wait, the coroutines hold guarded pointers and check them before using
 * members again.
 */
#include "orgs/group_recharge_dialog.h"

#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "members/card_service.h"
#include "orgs/org_api.h"
#include "orgs/org_bodies.h"
#include "orgs/org_readers.h"
#include "orgs/org_widgets.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace {

const QColor kRechargeAccent(pal::purple600);
// Also the measure of a short page: fewer cards than this ends the reading. With the page limit
// below, 60 x 200 = 12000 cards can be read.
constexpr int kCardPageSize = 200;
// 9999 cards at most per organisation.
constexpr int kMaxCardPages = 60;

// Fixed notation with two decimals; the default format would turn 1234567 into 1.23457e+06.
QString rechargePlainMoney(double amount) { return QString::number(amount, 'f', 2); }

bool isActiveCard(const Json &card) { return textAt(card, "status") == QStringLiteral("正常"); }

} // namespace

// Both parameters are taken by value, because the coroutine goes on reading after its caller's
// objects may have been destroyed.
QCoro::Task<Json> loadAllOrgCards(OrgApi api, QString orgId)
{
    Json cards = Json::array();
    QSet<QString> seen;
    std::optional<qint64> total;
    for (int page = 1; page <= kMaxCardPages; ++page) {
        auto task = api.listOrgCardsPage(orgId, page, kCardPageSize);
        const Json answer = co_await task;
        // The reference keeps the temporary result alive for this pass. An answer without "cards"
        // gives null, which counts as an empty page and so ends the loop; anything else that is
        // not an array is an error.
        const Json &list = answer.is_object() && answer.contains("cards") ? answer["cards"] : Json();
        if (!list.is_null() && !list.is_array())
            throw std::runtime_error("团单卡列表格式不正确");
        // The latest page that carries a total decides, so a count that changes during the reading
        // is followed.
        if (fieldAt(answer, "total"))
            total = orgCount(answer, "total");
        int fresh = 0;
        int onPage = 0;
        if (list.is_array())
            for (const Json &card : list) {
                if (!card.is_object())
                    continue;
                ++onPage;
                const QString id = textAt(card, "id");
                // Cards may shift between pages while they are read, so repeats are dropped by id.
                // They still count in onPage: a page of 200 with 3 repeats gives onPage 200 and
                // fresh 197, and the reading goes on.
                if (id.isEmpty() || seen.contains(id))
                    continue;
                seen.insert(id);
                cards.push_back(card);
                ++fresh;
            }
        // Saves a request when the total falls on a page boundary: with a total of 400 the reading
        // stops after page 2 instead of fetching an empty page 3.
        if (total && static_cast<qint64>(cards.size()) >= *total)
            co_return cards;
        // A short page is the last one; a page of cards already read means the server does not page.
        if (onPage < kCardPageSize || fresh == 0)
            break;
    }
    // An incomplete list must not start a run, as the missing cards would go unnoticed. Without a
    // total there is nothing to compare with, and the list is returned as read.
    if (total && static_cast<qint64>(cards.size()) < *total)
        throw std::runtime_error(QStringLiteral("团单卡共 %1 张，只读到 %2 张，未充值").arg(*total).arg(cards.size()).toStdString());
    co_return cards;
}

// The mode starts from the organisation's billing mode and can be switched in the dialog. The
// given count feeds the total line only until a per-card run replaces it with the number of active
// cards it has read.
GroupRechargeDialog::GroupRechargeDialog(AdminEnv env, Json org, QStringList activeCardIds, int activeCardCount,
                                         std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_orgId(textAt(org, "id")),
      m_activeCount(activeCardCount), m_onDone(std::move(onDone)), m_mode(orgBillingMode(org))
{
    // The page's ids cover at most the cards it holds; a run reads every card itself.
    Q_UNUSED(activeCardIds);
    styleDialogCard(this, QStringLiteral("groupRechargeDialog"), 560);
    // The text controllers belong to the dialog and not to the fields, so typed amounts survive
    // each rebuild by render().
    m_perCard = new TextController(this);
    m_total = new TextController(this);
    // The total box exists only in per-card mode; render() resets the pointer before each rebuild,
    // hence the check.
    connect(m_perCard, &TextController::textChanged, this, [this] {
        if (m_totalBox)
            m_totalBox->setText(totalText());
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    auto *host = new QWidget(this);
    m_body = new QVBoxLayout(host);
    m_body->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(host);
    render();
}

// Text that cannot be read as an amount counts as 0. With 12 cards and an amount of 50 the line
// ends in "12 张 × ¥50.00 = ¥600.00".
QString GroupRechargeDialog::totalText() const
{
    const double amount = readAmountText(m_perCard->text()).value_or(0);
    return QStringLiteral("总额：%1 张 × ¥").arg(m_activeCount) + rechargePlainMoney(amount) + QStringLiteral(" = ¥") + rechargePlainMoney(amount * m_activeCount);
}

QString GroupRechargeDialog::progressText() const
{
    if (m_reading)
        return QStringLiteral("正在读取团单卡...");
    if (m_mode == QLatin1String("per_card"))
        return QStringLiteral("正在逐卡充值：%1 / %2").arg(m_done).arg(m_runIds.size());
    return QStringLiteral("正在充值...");
}

void GroupRechargeDialog::updateProgress()
{
    if (m_bar) {
        if (m_mode == QLatin1String("per_card") && !m_runIds.isEmpty()) {
            m_bar->setRange(0, static_cast<int>(m_runIds.size()));
            m_bar->setValue(std::clamp(m_done, 0, static_cast<int>(m_runIds.size())));
        } else {
            // A range of 0 to 0 makes Qt show a moving busy bar, used while the number of steps is
            // unknown: during the first reading of the cards and for the single account payment.
            m_bar->setRange(0, 0);
        }
    }
    if (m_progressLine)
        m_progressLine->setText(progressText());
}

// Rebuilds the whole content from the members. The three widget pointers are reset together with
// the clearing, so that updateProgress() and the amount handler do not reach widgets of the
// previous build.
void GroupRechargeDialog::render()
{
    clearLayout(m_body);
    m_totalBox = nullptr;
    m_bar = nullptr;
    m_progressLine = nullptr;
    const bool perCard = m_mode == QLatin1String("per_card");
    m_body->addWidget(makeTitle(QStringLiteral("团单充值"), 18));
    m_body->addWidget(makeSegments({QStringLiteral("per_card"), QStringLiteral("org_account")}, {QStringLiteral("逐卡充值"), QStringLiteral("组织账户")},
                                   m_mode, QStringLiteral("rechargeMode_"), kRechargeAccent,
                                   [this](const QString &value) {
                                       m_mode = value;
                                       // Deferred to the event loop, because rendering at once
                                       // would clear the segment control while its own callback is
                                       // still running. With the dialog as context, the call is
                                       // dropped if the dialog is destroyed first.
                                       QTimer::singleShot(0, this, [this] { render(); });
                                   },
                                   !m_busy));
    auto *explain = new CaptionText(perCard ? QStringLiteral("给名下所有正常状态的卡充入同一金额（逐卡执行，赠送恒为 0）")
                                            : QStringLiteral("资金充入组织账户，子卡按已设年上限消费"));
    explain->setObjectName(QStringLiteral("rechargeExplain"));
    m_body->addWidget(explain);
    if (perCard) {
        m_body->addWidget(new LabelledFieldRow(QStringLiteral("单卡金额"),
                                               makeFormField(m_perCard, QStringLiteral("rechargePerCard"), QStringLiteral("每张卡充值金额"),
                                                             KeyboardKind::Decimal, QStringLiteral("元"), {}, 1, !m_busy)));
        m_totalBox = new QLabel(totalText());
        m_totalBox->setObjectName(QStringLiteral("rechargeTotalBox"));
        m_totalBox->setStyleSheet("background:@purple50;color:@purple900;border-radius:8px;padding:8px 12px;"_qss);
        m_body->addWidget(m_totalBox);
    } else {
        m_body->addWidget(new LabelledFieldRow(QStringLiteral("充值总额"),
                                               makeFormField(m_total, QStringLiteral("rechargeTotal"), QStringLiteral("请输入充值总额"),
                                                             KeyboardKind::Decimal, QStringLiteral("元"), {}, 1, !m_busy)));
    }
    auto *payment = new QComboBox;
    payment->setObjectName(QStringLiteral("rechargePayment"));
    payment->addItems(orgPaymentMethods());
    payment->setCurrentText(m_payment);
    payment->setEnabled(!m_busy);
    // Connected only after the stored choice is restored: adding items to an empty combo box
    // selects the first one, and that signal would overwrite m_payment.
    connect(payment, &QComboBox::currentTextChanged, this, [this](const QString &text) { m_payment = text; });
    m_body->addWidget(new LabelledFieldRow(QStringLiteral("支付方式"), payment));
    if (m_busy) {
        m_bar = new QProgressBar;
        m_bar->setObjectName(QStringLiteral("rechargeProgress"));
        m_bar->setTextVisible(false);
        m_progressLine = new QLabel;
        m_progressLine->setObjectName(QStringLiteral("rechargeProgressLine"));
        m_body->addWidget(m_bar);
        m_body->addWidget(m_progressLine);
        updateProgress();
    }
    if (!m_failures.isEmpty()) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("rechargeFailures"));
        box->setAttribute(Qt::WA_StyledBackground);
        // The id selector limits the background to the box, so the labels inside do not take it
        // over.
        box->setStyleSheet("#rechargeFailures{background:@red50;border-radius:8px;}"_qss);
        auto *column = new QVBoxLayout(box);
        auto *head = new QLabel(QStringLiteral("失败 %1 张：").arg(m_failures.size()), box);
        head->setObjectName(QStringLiteral("rechargeFailureHead"));
        head->setStyleSheet("color:@red800;font-weight:600;"_qss);
        column->addWidget(head);
        // Shows the first five failures only, while the heading gives the full number: 8 failures
        // give "失败 8 张" and five lines.
        for (int i = 0; i < std::min<int>(5, static_cast<int>(m_failures.size())); ++i) {
            auto *line = new QLabel(QStringLiteral("· ") + m_failures[i].cardId + QStringLiteral("：") + m_failures[i].error, box);
            line->setObjectName(QStringLiteral("rechargeFailureLine"));
            // Error text is shown literally, so that characters such as "<" are not taken as
            // markup.
            line->setTextFormat(Qt::PlainText);
            line->setStyleSheet("color:@red800;"_qss);
            column->addWidget(line);
        }
        m_body->addWidget(box);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = makeButton(QStringLiteral("关闭"), QStringLiteral("rechargeClose"));
    close->setEnabled(!m_busy);
    connect(close, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    buttons->addWidget(close);
    // Hidden while busy, since a new run keeps the old failures on display until its cards have
    // been read.
    if (!m_failures.isEmpty() && !m_busy) {
        auto *retry = makeButton(QStringLiteral("重试失败项"), QStringLiteral("rechargeRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(retryFailedCharges()); });
        buttons->addWidget(retry);
    }
    auto *primary = makeButton(perCard ? QStringLiteral("开始逐卡充值") : QStringLiteral("确认充值"), QStringLiteral("rechargeStart"), kRechargeAccent);
    primary->setEnabled(!m_busy);
    // The mode is captured by value; a switch of mode rebuilds the button, so caption and action
    // stay in step.
    connect(primary, &QPushButton::clicked, this, [this, perCard] {
        spawnGuarded(perCard ? rechargeEachCard() : rechargeOrgAccount());
    });
    buttons->addWidget(primary);
    m_body->addLayout(buttons);
}

void GroupRechargeDialog::finishWithSuccess()
{
    // Dismissing can destroy the dialog, so the callback is copied first and no member is used
    // afterwards. Callers must likewise make this their last step.
    const std::function<void()> onDone = m_onDone;
    if (Overlay *o = Overlay::of(this))
        o->dismissContaining(this);
    if (onDone)
        onDone();
}

// Waits for each charge before sending the next. One that throws is recorded and the loop moves
// on, so m_done counts attempts: 3 cards with one failure end at m_done 3 with one entry in
// m_failures. An empty list returns at once, true while the dialog exists.
QCoro::Task<bool> GroupRechargeDialog::chargeCards(QStringList ids)
{
    QPointer<GroupRechargeDialog> self(this);
    CardService cards(m_env.client);
    // Amount and payment are held as locals because the remaining cards are still charged after
    // the dialog, and its members, are gone.
    const double amount = m_runAmount;
    QString payment = m_payment;
    // The loop goes on to the last card even when the dialog has gone; only its bookkeeping stops.
    for (const QString &id : ids) {
        if (self)
            payment = m_payment;
        try {
            auto task = cards.chargeCard(id, amount, payment, QString());
            co_await task;
        } catch (const std::exception &error) {
            if (self)
                m_failures.append({id, errorText(error)});
        }
        if (self) {
            ++m_done;
            updateProgress();
        }
    }
    co_return static_cast<bool>(self);
}

QCoro::Task<> GroupRechargeDialog::rechargeEachCard()
{
    QPointer<GroupRechargeDialog> self(this);
    // Fetched before the first wait, since the overlay cannot be looked up through a dialog that
    // has gone.
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_busy)
        co_return;
    const std::optional<double> amount = readAmountText(m_perCard->text());
    if (!amount || *amount <= 0) {
        if (overlay)
            overlay->showToast(QStringLiteral("请输入单卡充值金额"));
        co_return;
    }
    // The page holds at most one page of cards: the run reads them all first.
    m_busy = true;
    m_reading = true;
    m_done = 0;
    m_runIds.clear();
    render();
    // Earlier failures are passed in and not yet cleared: if the reading fails they stay listed
    // and can still be retried with the previous run's amount and balances.
    auto reading = readAllCards(m_failures);
    const std::optional<Json> read = co_await reading;
    // No result means that readAllCards() has already reported the error and ended the busy state.
    if (!read || !self)
        co_return;
    const Json &all = *read;
    QStringList ids;
    QHash<QString, double> balances;
    for (const Json &card : all)
        if (isActiveCard(card)) {
            ids << textAt(card, "id");
            balances.insert(textAt(card, "id"), numberAt(card, "funds"));
        }
    if (ids.isEmpty()) {
        m_busy = false;
        render();
        if (overlay)
            overlay->showToast(QStringLiteral("该组织暂无正常状态的团单卡"));
        co_return;
    }
    m_runIds = ids;
    // Replaces the count from the cards page, so the total line shows what this run really covers:
    // 430 cards, say, where the page held 200.
    m_activeCount = static_cast<int>(ids.size());
    // Taken before the first charge, as the reference for retries. A retry leaves it unchanged, so
    // a second retry still compares with the start of the run.
    m_balanceBefore = balances;
    m_failures.clear();
    // Fixed for the run and its retries; the amount field can be edited again between them, and a
    // retry must not pick up a new value.
    m_runAmount = *amount;
    render();
    auto run = chargeCards(ids);
    const bool shown = co_await run;
    if (!shown || !self)
        co_return;
    m_busy = false;
    // The ids are unique and each card fails at most once per run, so the difference is exact: 430
    // cards with 2 failures give 428.
    const int succeeded = static_cast<int>(m_runIds.size() - m_failures.size());
    render();
    emit runFinished();
    if (m_failures.isEmpty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("充值完成：成功 %1 张").arg(succeeded));
        finishWithSuccess();
    } else if (overlay) {
        overlay->showToast(QStringLiteral("充值完成：成功 %1 张，失败 %2 张").arg(succeeded).arg(m_failures.size()));
    }
}

// On success only m_reading is cleared; m_busy stays set, because the caller goes straight on to
// charging. The list is returned even if the dialog has gone, so callers must check for that as
// well as for an empty result.
QCoro::Task<std::optional<Json>> GroupRechargeDialog::readAllCards(QList<GroupChargeFailure> failuresOnError)
{
    QPointer<GroupRechargeDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    try {
        auto loading = loadAllOrgCards(OrgApi(m_env.client), m_orgId);
        Json all = co_await loading;
        if (self)
            m_reading = false;
        co_return all;
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("读取团单卡失败: "), error);
    }
    if (self) {
        m_failures = std::move(failuresOnError);
        m_busy = false;
        m_reading = false;
        render();
    }
    co_return std::nullopt;
}

QCoro::Task<> GroupRechargeDialog::retryFailedCharges()
{
    QPointer<GroupRechargeDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_busy || m_failures.isEmpty())
        co_return;
    // A copy is needed, as m_failures is emptied for the new attempt and must be restorable if the
    // reading fails.
    const QList<GroupChargeFailure> previous = m_failures;
    QStringList ids;
    for (const GroupChargeFailure &f : previous)
        ids << f.cardId;
    m_busy = true;
    m_reading = true;
    m_done = 0;
    m_failures.clear();
    render();
    // A charge whose answer was lost may have been booked: read the balances again and leave out
    // the cards that already carry the run's amount.
    auto reading = readAllCards(previous);
    const std::optional<Json> read = co_await reading;
    if (!read || !self)
        co_return;
    const Json &all = *read;
    QHash<QString, double> balances;
    // Balances are taken from all cards whatever their status, so a card that is no longer active
    // can still be compared.
    for (const Json &card : all)
        balances.insert(textAt(card, "id"), numberAt(card, "funds"));
    QStringList toCharge;
    for (const QString &id : ids) {
        const auto now = balances.constFind(id);
        // NaN marks a card without a noted balance; it fails the finite test below and is charged.
        const double before = m_balanceBefore.value(id, std::nan(""));
        // The tolerance of 0.005 absorbs rounding in doubles. With 100 before and an amount of 50,
        // a balance of 150 reaches 149.995 and is left out, while a balance still at 100 is
        // charged again.
        if (now != balances.cend() && std::isfinite(before) && *now >= before + m_runAmount - 0.005) {
            ++m_done; // booked by the earlier attempt
            continue;
        }
        toCharge << id;
    }
    updateProgress();
    // When every card was left out the list is empty, no charge is sent and the retry ends as a
    // success.
    auto run = chargeCards(toCharge);
    const bool shown = co_await run;
    if (!shown || !self)
        co_return;
    m_busy = false;
    render();
    emit runFinished();
    // If some cards fail again the dialog stays open, with the new list and the retry button from
    // render().
    if (m_failures.isEmpty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("重试成功"));
        finishWithSuccess();
    }
}

QCoro::Task<> GroupRechargeDialog::rechargeOrgAccount()
{
    QPointer<GroupRechargeDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_busy)
        co_return;
    const std::optional<double> total = readAmountText(m_total->text());
    if (!total || *total <= 0) {
        if (overlay)
            overlay->showToast(QStringLiteral("请输入充值总额"));
        co_return;
    }
    m_busy = true;
    render();
    const OrgAccountRechargeBody body{*total, m_payment, QStringLiteral("团单组织账户充值")};
    // Copied before the wait, because the request may finish after the dialog has been destroyed.
    const std::function<void()> onDone = m_onDone;
    bool ok = false;
    try {
        OrgApi api(m_env.client);
        auto task = api.rechargeOrgAccount(m_orgId, body.toJson());
        co_await task;
        ok = true;
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("充值失败: "), error);
    }
    if (ok && overlay)
        overlay->showToast(QStringLiteral("充值成功"));
    // The payment was booked even though the dialog has closed, so the caller still gets its
    // callback; finishWithSuccess() cannot be used without the dialog.
    if (!self) {
        if (ok && onDone)
            onDone();
        co_return;
    }
    m_busy = false;
    render();
    emit runFinished();
    // After a failure the dialog stays open with the typed total, ready for another attempt.
    if (ok)
        finishWithSuccess();
}

void openGroupRechargeDialog(QWidget *over, const AdminEnv &env, const Json &org, const QStringList &activeCardIds,
                             int activeCardCount, std::function<void()> onDone)
{
    spawnAdminDialog(over, new GroupRechargeDialog(env, org, activeCardIds, activeCardCount, std::move(onDone)),
                     QStringLiteral("groupRecharge"));
}
