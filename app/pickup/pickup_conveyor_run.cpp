/*
 * Drives the conveyor for garments at pickup, either as a run over the ticked lines or as one send
 * for a single line. The run takes settings and ticks from the shared dialog state, builds a plan
 * of hanger groups and walks through it, while a progress object tells the dialog which group and
 * which second it has reached. Stopping goes the other way: the button sets a flag in the state,
 * and the run looks at it between sends and waits. A failure is held back until the progress
 * dialog is gone, then reported.
 */
#include "pickup/pickup_conveyor_run.h"

#include "pickup/pickup_dialog_state.h"
#include "pickup/pickup_rules.h"

#include "core/json_fields.h"
#include "server/api_error.h"
#include "shelving/conveyor_client.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

// Suspends only the calling coroutine; the event loop goes on, so a click on "停止" gets through
// during the wait. The timer lives in the coroutine frame and has to be started here, as the await
// merely listens for its timeout.
QCoro::Task<> timerWait(std::chrono::milliseconds span)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(span);
    auto waited = qCoro(timer).waitForTimeout();
    co_await waited;
}

// An empty std::function tests false, which selects the real command.
HangerSender senderOf(const PickupConveyorIo &io)
{
    return io.send ? io.send : HangerSender(sendPickupHangerCommand);
}

PickupWait waitOf(const PickupConveyorIo &io)
{
    return io.wait ? io.wait : PickupWait(timerWait);
}

// {12, 13} becomes "12、13"; an empty list gives an empty text.
QString joinNumbers(const QList<int> &numbers)
{
    QStringList texts;
    for (int number : numbers)
        texts << QString::number(number);
    return texts.join(QStringLiteral("、"));
}

} // namespace

// The order of the ticks plays no part: the lines come sorted by hanger, and the ticks only filter
// them. Three ticked lines with hangers 12 and 13, none, and 20 give {{12, 13}, {20}}, so the plan
// can be shorter than the list of ticks.
QList<QList<int>> conveyorRunPlan(const Json &order, const QStringList &tickedLineIds)
{
    QList<QList<int>> plan;
    const Json &entries = shelfEntries(order);
    for (const Json &line : sortLinesByHanger(order, pickupOrderLines(order))) {
        const QString id = pickupValueText(valueAt(line, "id"));
        if (!tickedLineIds.contains(id))
            continue;
        const QList<int> numbers = hangerNumbers(lineShelfNames(id, entries));
        if (!numbers.isEmpty())
            plan << numbers;
    }
    return plan;
}

// Setting 0 at the start of a run emits nothing, because the index already begins at 0.
void ConveyorRunProgress::setGroupIndex(int index)
{
    if (index == m_group)
        return;
    m_group = index;
    emit groupChanged();
}

void ConveyorRunProgress::setCountdown(std::optional<int> seconds)
{
    if (seconds == m_countdown)
        return;
    m_countdown = seconds;
    emit countdownChanged();
}

// The dialog only displays and passes on the stop; it never closes itself. The run dismisses it by
// its tag.
ConveyorRunDialog::ConveyorRunDialog(ConveyorRunProgress *progress, std::function<void()> stop, QWidget *parent)
    : QWidget(parent), m_progress(progress)
{
    setObjectName(QStringLiteral("conveyorRunDialog"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(wpx(340));
    setStyleSheet("#conveyorRunDialog{background:@white;border-radius:%1px;}"_qss.arg(px(pal::largeRadius)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(wpx(24), hpx(24), wpx(24), hpx(20));
    layout->setSpacing(hpx(10));
    QLabel *icon = plainLabel(QStringLiteral("⇶"), this, "color:@blue700;font-size:%1px;"_qss.arg(sppx(36)));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    m_title = namedLabel(QStringLiteral("conveyorRunTitle"), {}, this,
                         "color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(sppx(17)));
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    m_current = namedLabel(QStringLiteral("conveyorRunCurrent"), {}, this,
                           "color:@grey700;font-size:%1px;"_qss.arg(sppx(pal::bodySize)));
    m_current->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_current);
    m_countdown = namedLabel(QStringLiteral("conveyorRunCountdown"), {}, this,
                             "color:@blue800;font-weight:bold;font-size:%1px;"_qss.arg(sppx(22)));
    m_countdown->setAlignment(Qt::AlignCenter);
    // Keeps the row's height while the countdown text is empty, so the button below does not jump.
    m_countdown->setMinimumHeight(hpx(30));
    layout->addWidget(m_countdown);
    auto *stopButton = new QPushButton(QStringLiteral("停止"), this);
    stopButton->setObjectName(QStringLiteral("conveyorRunStop"));
    stopButton->setCursor(Qt::PointingHandCursor);
    stopButton->setStyleSheet(FlatButtonStyle()
                                  .colors(pal::white, pal::red600, QStringLiteral("1px solid ") + pal::red600)
                                  .font(sppx(15), 600)
                                  .padding(hpx(8), wpx(20))
                                  .sheet());
    connect(stopButton, &QPushButton::clicked, this, [stop = std::move(stop)] {
        if (stop)
            stop();
    });
    layout->addWidget(stopButton);
    connect(progress, &ConveyorRunProgress::groupChanged, this, &ConveyorRunDialog::refreshGroup);
    connect(progress, &ConveyorRunProgress::countdownChanged, this, &ConveyorRunDialog::refreshCountdown);
    // The signals fire on changes only, so the starting values have to be drawn once by hand.
    refreshGroup();
    refreshCountdown();
}

QString ConveyorRunDialog::titleText() const { return m_title->text(); }
QString ConveyorRunDialog::currentText() const { return m_current->text(); }
QString ConveyorRunDialog::countdownText() const { return m_countdown->text(); }

void ConveyorRunDialog::refreshGroup()
{
    if (!m_progress)
        return;
    const auto &plan = m_progress->plan();
    const int count = int(plan.size());
    // The index counts from 0 and the title from 1: index 0 of 3 groups shows 1/3. An empty plan
    // shows 0/0.
    const int position = std::min(m_progress->groupIndex() + 1, count);
    m_title->setText(QStringLiteral("输送线操作中 (%1/%2)").arg(position).arg(count));
    // The inner max keeps the upper bound at 0 for an empty plan, since std::clamp needs bounds in
    // order.
    const int current = std::clamp(m_progress->groupIndex(), 0, std::max(0, count - 1));
    m_current->setText(QStringLiteral("当前: ") + (count ? joinNumbers(plan[current]) : QString()) + QStringLiteral(" 号"));
}

// Without a value the label is blank, as it is while hangers are being sent.
void ConveyorRunDialog::refreshCountdown()
{
    if (!m_progress)
        return;
    const auto seconds = m_progress->countdown();
    m_countdown->setText(seconds ? QStringLiteral("下一件倒计时 %1 秒").arg(*seconds) : QString());
}

QCoro::Task<> runConveyorForSelection(std::shared_ptr<PickupOrderDialogState> state, QPointer<QWidget> host,
                                      PickupConveyorIo io)
{
    // The dialog may close while the hangers turn: the reports go to the overlay it had.
    const ScreenBusy report(host, nullptr);
    QPointer<Overlay> overlay = report.overlay();
    if (!state->conveyorSettings) {
        report.toast(QStringLiteral("请先在 管理 → 打印机配置 → 输送线 中填写设备 IP"));
        co_return;
    }
    // Ticks and plan are read once, so later changes to the selection do not alter a run under
    // way.
    const QStringList ticked = state->ticked();
    if (ticked.isEmpty()) {
        report.toast(QStringLiteral("请至少勾选一件衣物"));
        co_return;
    }
    const QList<QList<int>> plan = conveyorRunPlan(state->order(), ticked);
    if (plan.isEmpty()) {
        report.toast(QStringLiteral("所选衣物没有可识别的货架号"));
        co_return;
    }
    // A copy, because the state's settings can be replaced or cleared while the run is suspended.
    const ConveyorSettings settings = *state->conveyorSettings;
    const HangerSender send = senderOf(io);
    const PickupWait wait = waitOf(io);

    // A stop left over from an earlier run would otherwise end the loop before its first send.
    state->setConveyorStopRequested(false);
    auto progress = std::make_unique<ConveyorRunProgress>(plan);
    std::optional<QCoro::Task<std::optional<bool>>> shown;
    // Without an overlay the hangers are still sent, just with no dialog; shown then stays empty.
    if (overlay) {
        DialogOptions options;
        options.tag = QStringLiteral("conveyor_pickup");
        // Neither a tap outside nor Escape closes the dialog, which would leave the conveyor
        // turning with no way to stop it.
        options.dismissOnBackgroundTap = false;
        options.dismissOnEscape = false;
        auto *content = new ConveyorRunDialog(progress.get(), [state] { state->setConveyorStopRequested(true); });
        shown.emplace(overlay->showDialog(content, options));
    }

    std::exception_ptr failure;
    try {
        for (int j = 0; j < plan.size() && !state->conveyorStopRequested; ++j) {
            progress->setGroupIndex(j);
            for (int hanger : plan[j]) {
                // A stop does not interrupt a send already under way; it keeps the group's
                // remaining hangers from being sent.
                if (state->conveyorStopRequested)
                    break;
                auto sent = send(settings.ip, settings.port, hanger);
                co_await sent;
            }
            // No wait follows the last group. After a stop, the continue leads to the loop
            // condition, which ends the run.
            if (j == plan.size() - 1 || state->conveyorStopRequested)
                continue;
            // Each number is shown for one second: 10 down to 1 after the first group, 4 down to 1
            // after later ones. A stop takes effect when the current second is over.
            for (int s = j == 0 ? 10 : 4; s >= 1 && !state->conveyorStopRequested; --s) {
                progress->setCountdown(s);
                auto waited = wait(std::chrono::seconds(1));
                co_await waited;
            }
            progress->setCountdown(std::nullopt);
        }
    } catch (...) {
        // Only stored here, since co_await is not allowed inside a catch block and the dialog must
        // be closed first.
        failure = std::current_exception();
    }

    // Dismiss before awaiting: the task ends with the dialog, which nothing else closes. The
    // overlay is tested again because it may have been destroyed during the run.
    if (overlay && shown) {
        overlay->dismissByTag(QStringLiteral("conveyor_pickup"));
        co_await *shown;
    }
    progress.reset();
    // A failure takes precedence over a stop. The success count is the number of groups, thus of
    // garments with a hanger number, not of hangers.
    if (failure)
        report.fail(QStringLiteral("输送线操作失败: "), failure);
    else if (state->conveyorStopRequested)
        report.toast(QStringLiteral("已停止输送线操作"));
    else
        report.toast(QStringLiteral("输送线依次转动完成，共 %1 件").arg(plan.size()));
}

// Unlike the run, this returns silently without settings. The numbers go out one after the other
// with no pause or dialog; the first failure skips the rest, and the success text appears only
// after every send has finished.
QCoro::Task<> sendLineToConveyor(std::shared_ptr<PickupOrderDialogState> state, QPointer<QWidget> host,
                                 QStringList shelfNames, PickupConveyorIo io)
{
    if (!state->conveyorSettings)
        co_return;
    const ScreenBusy report(host, nullptr); // the reports outlive a closed dialog, as above
    const QList<int> numbers = hangerNumbers(shelfNames);
    if (numbers.isEmpty()) {
        report.toast(QStringLiteral("货架号无法识别，无法控制输送线"));
        co_return;
    }
    const ConveyorSettings settings = *state->conveyorSettings;
    const HangerSender send = senderOf(io);
    std::exception_ptr failure;
    try {
        for (int number : numbers) {
            auto sent = send(settings.ip, settings.port, number);
            co_await sent;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        report.fail(QStringLiteral("输送线指令发送失败: "), failure);
    else
        report.toast(QStringLiteral("指令已发送，输送线滚动到 ") + joinNumbers(numbers) + QStringLiteral(" 号"));
}
