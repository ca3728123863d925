/*
 * Runs the shelf page from opening to result: it shows the page on an overlay, fetches what hangs
 * on the listed positions, pages the slot list and queues short messages. User actions change
 * m_state, and a refresh then redraws the widgets from it. The layout has to be built before the
 * first refresh and the first load, because both touch its widgets. The coroutines hold a QPointer
 * to the page and test it after waiting, since the page can be destroyed meanwhile. Closing
 * happens once: it stores the result and then emits closed(), which resumes whoever awaits
 * result().
 */
#include "shelving/shelf_assign_dialog.h"

#include "shelving/conveyor_keypad.h"
#include "shelving/conveyor_settings.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "shelving/shelf_service.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

ShelfAssignDialog::ShelfAssignDialog(ShelfAssignInputs inputs, ShelfService *service, ClearLinesAction onClearLines,
                                     QWidget *parent)
    : QWidget(parent), m_state(std::move(inputs)), m_service(service), m_onClearLines(std::move(onClearLines))
{
    setObjectName(QStringLiteral("shelfAssignDialog"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet("#shelfAssignDialog{background:@greyL967;}"_qss);
    const QList<int> first = m_state.initShelfAssignDialog();
    buildLayout();
    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    connect(m_messageTimer, &QTimer::timeout, this, &ShelfAssignDialog::nextMessage);
    m_highlightTimer = new QTimer(this);
    m_highlightTimer->setSingleShot(true);
    connect(m_highlightTimer, &QTimer::timeout, this, [this] {
        m_state.highlighted.clear();
        refresh();
    });
    refresh();
    startLoad(first);
    followConveyorFloat();
}

namespace {
QPointer<ConveyorFloatEnabledNotifier> &conveyorFloatFlag()
{
    // A QPointer turns null when the notifier is destroyed, so a dialog opened after that simply
    // finds no flag.
    static QPointer<ConveyorFloatEnabledNotifier> flag;
    return flag;
}
} // namespace

void ShelfAssignDialog::setConveyorFloat(ConveyorFloatEnabledNotifier *flag)
{
    conveyorFloatFlag() = flag;
}

void ShelfAssignDialog::followConveyorFloat()
{
    // Read once, at construction: a notifier set later does not reach a dialog that is already
    // open.
    ConveyorFloatEnabledNotifier *flag = conveyorFloatFlag();
    if (!flag)
        return;
    // Serves as the slot and, at the end, for the initial state. It compares the wanted state with
    // m_conveyorButton, so a repeated "on" makes no second button.
    const auto follow = [this](bool on) {
        if (on && !m_conveyorButton)
            m_conveyorButton = createConveyorFloatingButton(this);
        else if (!on && m_conveyorButton) {
            // deleteLater acts once control is back in the event loop, so the button is hidden
            // now. Nulling the pointer lets the next "on" create a new one.
            m_conveyorButton->hide();
            m_conveyorButton->deleteLater(); // an open keypad stays open
            m_conveyorButton = nullptr;
        }
        placeConveyorButton();
    };
    connect(flag, &ConveyorFloatEnabledNotifier::changed, this, follow);
    follow(flag->state());
}

void ShelfAssignDialog::placeConveyorButton()
{
    if (!m_conveyorButton)
        return;
    // Bottom right corner, outside the layout, so a resize has to place it again. On a 1000 px
    // wide page a 60 px button with a 20 px margin starts at x = 920.
    m_conveyorButton->move(width() - m_conveyorButton->width() - wpx(20), height() - m_conveyorButton->height() - hpx(90));
    m_conveyorButton->show();
    m_conveyorButton->raise();
}

ShelfAssignDialog::~ShelfAssignDialog()
{
    // The highlight ends with the page; the paging listener goes with the scroll area.
    m_highlightTimer->stop();
}

// Gives nothing both on cancel and when no overlay is found, so a caller cannot tell the two
// apart.
QCoro::Task<std::optional<ShelfAssignResult>> ShelfAssignDialog::open(QWidget *host, ShelfAssignInputs inputs,
                                                                      ShelfService *service,
                                                                      ClearLinesAction onClearLines)
{
    QPointer<Overlay> overlay = Overlay::forPages(host);
    if (!overlay)
        co_return std::nullopt;
    QPointer<ShelfAssignDialog> page =
        new ShelfAssignDialog(std::move(inputs), service, std::move(onClearLines), overlay->host());
    overlay->openPage(page);
    auto closing = page->result();
    std::optional<ShelfAssignResult> outcome = co_await closing;
    if (overlay)
        overlay->closePage(page);
    co_return outcome;
}

QCoro::Task<std::optional<ShelfAssignResult>> ShelfAssignDialog::result()
{
    QPointer<ShelfAssignDialog> self(this);
    // Once the page has closed the signal will not come again, so a late caller must take the
    // stored result without waiting.
    if (!m_closed) {
        auto closing = qCoro(this, &ShelfAssignDialog::closed);
        co_await closing;
    }
    co_return self ? self->m_result : std::nullopt;
}

void ShelfAssignDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeConveyorButton();
    if (m_message) {
        m_message->adjustSize();
        // On an 800 px page a 300 px hint gives width 340 at x = 230; a 900 px hint is cut to 760
        // at x = 20.
        const int width = std::min(m_message->sizeHint().width() + 40, this->width() - 40);
        m_message->setGeometry((this->width() - width) / 2, height() - hpx(120), width, hpx(40));
    }
}

// Hides QWidget::close() by name. The first call wins and later ones are ignored. m_result must be
// set before closed() is emitted, because a waiting coroutine reads it when it resumes.
void ShelfAssignDialog::close(std::optional<ShelfAssignResult> result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_result = std::move(result);
    m_highlightTimer->stop();
    hide();
    emit closed();
}

void ShelfAssignDialog::confirmAssign()
{
    if (const auto refusal = m_state.checkRuleConstraint()) {
        showAssignMessage(*refusal);
        return;
    }
    close(m_state.buildAssignResult());
}

void ShelfAssignDialog::cancelAssign()
{
    close(std::nullopt);
}

// ---- loading and paging ---------------------------------------------------------------------

void ShelfAssignDialog::startLoad(const QList<int> &positions)
{
    // loadOccupiedLines filters again, as it can also be called directly; this check avoids
    // starting a coroutine with nothing to fetch.
    if (m_state.positionsToLoad(positions).isEmpty())
        return;
    spawnGuarded(loadOccupiedLines(positions));
}

QCoro::Task<> ShelfAssignDialog::loadOccupiedLines(QList<int> positions)
{
    const QList<int> kept = m_state.positionsToLoad(positions);
    if (kept.isEmpty() || !m_service)
        co_return;
    QPointer<ShelfAssignDialog> self(this);
    // A counter, not a flag, because loads can overlap.
    m_state.loadsInFlight += 1;
    refresh();
    try {
        auto fetching = m_service->fetchOccupiedLines(kept);
        const Json shelves = co_await fetching;
        if (self && !self->m_closed) {
            for (const Json &element : shelves)
                if (const auto occupancy = parseShelfOccupancy(element))
                    m_state.storeOccupancy(*occupancy);
            m_state.attachOccupancy();
        }
    } catch (...) {
        // The positions stay unloaded and are asked again next time; no message.
        debugConsole(QStringLiteral("[Shelf] occupied lines not loaded: ") + exceptionText(std::current_exception()));
    }
    // Reached after success and failure alike. If the page is gone, no member may be touched, the
    // counter included.
    if (!self)
        co_return;
    m_state.loadsInFlight -= 1;
    if (!m_closed)
        refresh();
}

void ShelfAssignDialog::loadNextGridPage()
{
    const QList<int> batch = m_state.loadNextGridPage();
    if (batch.isEmpty())
        return;
    // Shows the new tiles at once; what hangs on them follows when the load ends.
    refresh();
    startLoad(batch);
}

void ShelfAssignDialog::onGridScroll()
{
    if (m_closed || m_state.searchFocus() || !m_state.hasMoreToLoad() || m_state.loadsInFlight > 0)
        return;
    QScrollBar *bar = m_slotScroll->verticalScrollBar();
    if (bar->maximum() <= 0)
        return; // nothing scrolls yet: the load-more tile is there to tap
    // With a maximum of 1000, loading starts from value 760. It is deferred because
    // loadNextGridPage rebuilds the tiles, which would change the scroll bar's range inside its
    // own signal.
    if (bar->maximum() - bar->value() <= 240)
        QTimer::singleShot(0, this, &ShelfAssignDialog::loadNextGridPage);
}

void ShelfAssignDialog::runSearch()
{
    QList<int> toLoad;
    const auto refusal = m_state.addShelfByNumber(m_search->text(), &toLoad);
    refresh();
    if (refusal) {
        showAssignMessage(*refusal);
        return;
    }
    startLoad(toLoad);
}

// ---- messages and clearing ------------------------------------------------------------------

void ShelfAssignDialog::showAssignMessage(const QString &text)
{
    m_pendingMessages.push_back(text);
    // A running timer means a message still has its time on screen, so the new text waits its
    // turn.
    if (!m_messageTimer->isActive())
        nextMessage();
}

void ShelfAssignDialog::nextMessage()
{
    if (m_pendingMessages.empty()) {
        m_message->hide();
        return;
    }
    const QString text = m_pendingMessages.front();
    m_pendingMessages.pop_front();
    m_shownMessages << text;
    m_message->setText(text);
    // A new text does not resize the page, so the handler is called directly to fit and centre the
    // label.
    resizeEvent(nullptr);
    m_message->show();
    m_message->raise();
    // Three messages queued together show at 0, 2 and 4 seconds; at 6 the timer finds the queue
    // empty and the label is hidden.
    m_messageTimer->start(2000);
}

QString ShelfAssignDialog::currentMessage() const
{
    // isVisible() also needs the page itself to be on screen, so a hidden page reports an empty
    // text.
    return m_message->isVisible() ? m_message->text() : QString();
}

QCoro::Task<> ShelfAssignDialog::clearSelectedAssignment()
{
    if (m_state.selectedLineIds().isEmpty()) {
        showAssignMessage(QStringLiteral("请先在左侧勾选要不上架的衣物"));
        co_return;
    }
    QPointer<ShelfAssignDialog> self(this);
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    ConfirmOptions options;
    options.title = QStringLiteral("确认选中项不上架？");
    options.text = QStringLiteral("将清空勾选衣物的挂架分配：对应货架会释放并设为空闲，衣物恢复待清洗状态。");
    options.cancelText = QStringLiteral("取消");
    options.confirmText = QStringLiteral("确认不上架");
    options.destructive = true;
    auto asking = overlay->showConfirmDialog(options);
    const bool yes = co_await asking;
    if (!yes || !self || m_closed)
        co_return;
    // Read after the answer, so the request carries the selection as it stands on confirmation.
    const QStringList ids = m_state.selectedLineIds();
    auto clearing = m_onClearLines(ids);
    const std::optional<QString> failure = co_await clearing;
    if (!self || m_closed)
        co_return;
    // On failure the plan stays as it was; lines leave it only after the action has reported
    // success.
    if (failure) {
        showAssignMessage(*failure);
        co_return;
    }
    m_state.removeLinesFromPlan();
    refresh();
    showAssignMessage(QStringLiteral("已清除勾选衣物的挂架"));
}
