/*
 * Lets the cashier type a shelf position, looks up what hangs there, and hangs or moves one order
 * line to it. An edit restarts a short timer, the timer starts the lookup, and only a finished
 * lookup lets submitLineShelf() send the change. A busy position can be swapped for one from a
 * candidate list, and picking one leads back through the same lookup. The members hold the whole
 * state and render() redraws the sheet from them. Server answers arrive after a wait, so load tags
 * and a guarded pointer decide whether an answer still counts. finish() ends the dialog once, with
 * or without a choice.
 */
#include "shelving/line_shelf_dialog.h"

#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "shelving/shelf_service.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The service is kept as a plain pointer and used by the lookups and the submit, so it must
// outlive the dialog. The sizes are fixed here from options.largePrint; a later change of print
// size does not reach an open dialog.
LineShelfDialog::LineShelfDialog(LineShelfRequest request, ShelfService *service, LineShelfDialogOptions options,
                                 QWidget *parent)
    : QWidget(parent), m_request(std::move(request)), m_service(service), m_options(options),
      m_sizes(ShelfSizes::of(options.largePrint))
{
    setObjectName(QStringLiteral("lineShelfDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(m_sizes.width(560, 680));
    // A sheet on the lower edge: rounded above, square in large print.
    const int corner = m_sizes.corner(16);
    setStyleSheet(m_sizes.rootSheet(
        QStringLiteral("#lineShelfDialog{background:white;border-top-left-radius:%1px;border-top-right-radius:%1px;}").arg(corner)));
    m_pending = new QTimer(this);
    m_pending->setSingleShot(true);
    // The number is read when the timer fires, not when it was started, so the lookup is for the
    // text then in the field.
    connect(m_pending, &QTimer::timeout, this, [this] { spawnGuarded(lookupTypedPosition(currentNumber())); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(20), hpx(16), wpx(20), hpx(16));
    column->setSpacing(hpx(10));
    auto *head = new QHBoxLayout;
    m_header = namedLabel(QStringLiteral("lineShelfHeader"), QString(), this,
                          "font-weight:bold;font-size:%1px;"_qss.arg(m_sizes.text(20, 28)));
    head->addWidget(m_header, 1);
    const QString iconSheet = QStringLiteral("QToolButton{border:none;font-size:%1px;}").arg(m_sizes.text(18, 26));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("lineShelfClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setAutoRaise(true);
    m_close->setStyleSheet(iconSheet);
    fitControl(m_close, m_sizes);
    connect(m_close, &QToolButton::clicked, this, [this] { finish(std::nullopt); });
    head->addWidget(m_close);
    column->addLayout(head);
    column->addWidget(wrappedLabel(m_request.title, this, "color:@grey600;"_qss));

    auto *inputRow = new QHBoxLayout;
    inputRow->addWidget(plainLabel(QStringLiteral("位号"), this, "font-weight:bold;font-size:%1px;"_qss.arg(m_sizes.text(16, 22))));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("positionField"));
    m_field->setPlaceholderText(m_request.mode == ShelfAssignMode::move ? QStringLiteral("换到几号位")
                                                                        : QStringLiteral("如 222"));
    // The pattern accepts an empty field and up to four digits, including zeros alone. "0000" can
    // therefore be typed, but it reads as 0 and starts no lookup.
    m_field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_field));
    m_field->setMaxLength(4);
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_field->setStyleSheet("QLineEdit{font-size:%1px;padding:4px 8px;border:1px solid @grey300;border-radius:%2px;}"_qss
                               .arg(m_sizes.text(24, 40))
                               .arg(m_sizes.corner(8)));
    // textEdited fires for the user's typing only, not for setText() or clear().
    // pickCandidatePosition() and clearPositionField() rely on that and reset the lookup
    // themselves; with textChanged they would also start the delayed lookup.
    connect(m_field, &QLineEdit::textEdited, this, [this] { schedulePositionLookup(); });
    inputRow->addWidget(m_field, 1);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("positionClear"));
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setAutoRaise(true);
    m_clear->setStyleSheet(iconSheet);
    connect(m_clear, &QToolButton::clicked, this, &LineShelfDialog::clearPositionField);
    inputRow->addWidget(m_clear);
    column->addLayout(inputRow);

    // The panel scrolls when the sheet is held lower than its content (a keyboard below it).
    auto *panelScroll = new QScrollArea(this);
    panelScroll->setObjectName(QStringLiteral("lookupScroll"));
    panelScroll->setWidgetResizable(true);
    panelScroll->setFrameShape(QFrame::NoFrame);
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelScroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    panelScroll->viewport()->setAutoFillBackground(false); // the sheet's white, or the panel's tint
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("lookupPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panelRows = new QVBoxLayout(m_panel);
    m_panelRows->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(10));
    m_panelRows->setSpacing(hpx(6));
    panelScroll->setWidget(m_panel);
    m_panel->setAutoFillBackground(false); // set by setWidget
    column->addWidget(panelScroll, 1);

    const FlatButtonStyle button =
        FlatButtonStyle().padding(10, 16).radius(m_sizes.corner(6)).font(m_sizes.button(), 600).disabled(pal::grey300, "white");
    auto *buttons = new QHBoxLayout;
    m_back = new QPushButton(QStringLiteral("返回"), this);
    m_back->setObjectName(QStringLiteral("candidatesBack"));
    m_back->setStyleSheet(button.colors(pal::grey200, pal::grey800).sheet());
    connect(m_back, &QPushButton::clicked, this, &LineShelfDialog::leaveCandidates);
    m_other = new QPushButton(QStringLiteral("换一个"), this);
    m_other->setObjectName(QStringLiteral("otherPosition"));
    m_other->setStyleSheet(button.colors(pal::grey200, pal::grey800).sheet());
    connect(m_other, &QPushButton::clicked, this, [this] { spawnGuarded(loadCandidatePositions()); });
    // This button gets no text or style here because both depend on the lookup result; render()
    // sets them on each pass.
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("confirmPosition"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { spawnGuarded(submitLineShelf()); });
    for (QPushButton *each : {m_back, m_other, m_confirm})
        fitControl(each, m_sizes);
    buttons->addWidget(m_back, 1);
    buttons->addWidget(m_other, 1);
    buttons->addWidget(m_confirm, 2);
    column->addLayout(buttons);
    m_field->setFocus();
    // Must stay last: render() uses the header, the clear button, the panel and all three lower
    // buttons.
    render();
}

LineShelfDialog::~LineShelfDialog()
{
    // Stops a waiting lookup and closes the tags, so an answer that arrives later is not taken for
    // a current one.
    m_pending->stop();
    m_tags.close();
}

int LineShelfDialog::currentNumber() const
{
    bool ok = false;
    const int number = m_field->text().toInt(&ok);
    // Zero stands for "no number", which an empty field gives too. Leading zeros do not matter:
    // "0042" is 42.
    return ok ? number : 0;
}

bool LineShelfDialog::lookupPending() const
{
    return m_pending->isActive();
}

QString LineShelfDialog::headerText() const
{
    return m_header->text();
}

void LineShelfDialog::resetLookup()
{
    // Forgets what is known about the typed position and hides the candidate list. The shelf id
    // must go with the rest, or a submit could pair a new number with the shelf of the previous
    // one. The timer, the tags and the redraw are left to the callers.
    m_lookupRunning = false;
    m_lookupDone = false;
    m_status = PositionLookupStatus::none;
    m_statusText.clear();
    m_shelfId.clear();
    m_items = Json::array();
    m_candidatesShown = false;
    m_candidates = Json::array();
}

void LineShelfDialog::schedulePositionLookup()
{
    // Each edit cancels the previous wait, so typing 2, 2, 2 quickly asks the server about 222
    // only, not about 2 and 22. The old result is dropped at once rather than when the new answer
    // comes, which blocks a submit in between. For 0 or an empty field no timer starts and the
    // prompt stays.
    m_pending->stop();
    resetLookup();
    const int number = currentNumber();
    if (number >= 1 && number <= 9999)
        m_pending->start(m_options.lookupDelay);
    render();
}

QCoro::Task<> LineShelfDialog::lookupTypedPosition(int number)
{
    QPointer<LineShelfDialog> self(this);
    // A new tag under the same name outdates the one of an earlier lookup, so of two lookups under
    // way only the later may write its answer.
    const LoadTag tag = m_tags.begin(QStringLiteral("lookup"));
    m_lookupRunning = true;
    m_lookupDone = false;
    m_status = PositionLookupStatus::none;
    m_statusText.clear();
    m_shelfId.clear();
    m_items = Json::array();
    render();
    QPointer<Overlay> overlay = Overlay::of(this);
    try {
        auto asking = m_service->lookupPosition(number);
        const Json answer = co_await asking;
        // The order of the tests matters: when the dialog is gone, self ends the test before a
        // member is touched. The number is compared as well because an edit does not begin a new
        // tag until its timer fires. If 22 was asked and the field now reads 222, the answer for
        // 22 is dropped without changing the state the edit has set.
        if (!self || !tag || currentNumber() != number)
            co_return; // closed, or a newer edit has taken over
        m_lookupRunning = false;
        m_lookupDone = true;
        m_status = flagAt(answer, "free") ? PositionLookupStatus::free
                                                                             : PositionLookupStatus::busy;
        m_statusText = textAt(answer, "status_text");
        // The panel shows one status line; the detail text serves when the answer has no status
        // text.
        if (m_statusText.isEmpty())
            m_statusText = textAt(answer, "detail");
        m_shelfId = textAt(answer, "shelf_id");
        m_items = listAt(answer, "items");
        render();
    } catch (...) {
        const QString text = errorText(std::current_exception(), QStringLiteral("查位号失败"), ErrorTextFrom::serverOnly);
        if (!self || !tag || currentNumber() != number)
            co_return;
        // A failed lookup returns to the state before it, with m_lookupDone false, so the position
        // cannot be submitted. Editing the number starts a new lookup.
        resetLookup();
        render();
        if (overlay)
            overlay->showToast(text);
    }
}

QCoro::Task<> LineShelfDialog::loadCandidatePositions()
{
    const int number = currentNumber();
    if (number <= 0) {
        Overlay::toast(this, QStringLiteral("请先输入位号"));
        co_return;
    }
    QPointer<LineShelfDialog> self(this);
    const LoadTag tag = m_tags.begin(QStringLiteral("candidates"));
    // Both flags are set before the redraw, so the panel shows the waiting text instead of the
    // message for an empty list.
    m_candidatesShown = true;
    m_candidatesLoading = true;
    m_candidates = Json::array();
    render();
    QPointer<Overlay> overlay = Overlay::of(this);
    try {
        auto asking = m_service->fetchCandidatePositions(m_request.orderId, number);
        Json candidates = co_await asking;
        // The number is not compared here as it is for a lookup: leaving the list or loading it
        // again begins a new tag, and that is enough to drop this answer.
        if (!self || !tag)
            co_return;
        m_candidatesLoading = false;
        m_candidates = std::move(candidates);
        render();
    } catch (...) {
        const QString text = errorText(std::current_exception(), QStringLiteral("取候选位失败"), ErrorTextFrom::serverOnly);
        if (!self || !tag)
            co_return;
        m_candidatesLoading = false;
        m_candidates = Json::array();
        render();
        if (overlay)
            overlay->showToast(text);
    }
}

void LineShelfDialog::leaveCandidates()
{
    // The lookup result is kept, so going back shows the typed position's status again and it can
    // be confirmed without another request.
    m_candidatesShown = false;
    m_candidates = Json::array();
    m_tags.begin(QStringLiteral("candidates")); // an answer still under way is dropped
    render();
}

void LineShelfDialog::pickCandidatePosition(int position)
{
    m_pending->stop();
    // The field must hold the position before the lookup starts, because lookupTypedPosition()
    // drops an answer whose number differs from the field. Setting the text by code starts no
    // timer, so the lookup is started directly and without the typing delay.
    m_field->setText(QString::number(position));
    m_field->setCursorPosition(int(m_field->text().size()));
    resetLookup();
    spawnGuarded(lookupTypedPosition(position));
}

void LineShelfDialog::clearPositionField()
{
    m_pending->stop();
    m_field->clear();
    resetLookup();
    // Outdates a lookup still under way. Without this, typing the same number again soon after
    // clearing would let the old answer pass the number test.
    m_tags.begin(QStringLiteral("lookup"));
    render();
}

QCoro::Task<> LineShelfDialog::submitLineShelf()
{
    // The guards run from the quiet one to those with a message. A second press during a submit is
    // ignored. A number outside 1-9999 and an unfinished lookup are refused with a toast, the
    // latter because m_shelfId is only known to belong to the number once the lookup is done. A
    // busy position is not refused, since garments may share a shelf.
    if (m_submitting)
        co_return;
    const int number = currentNumber();
    if (number < 1 || number > 9999) {
        Overlay::toast(this, QStringLiteral("请输入 1-9999 的位号"));
        co_return;
    }
    if (!m_lookupDone) {
        Overlay::toast(this, QStringLiteral("还在查这个位号，稍等一下"));
        co_return;
    }
    const bool moving = m_request.mode == ShelfAssignMode::move;
    QPointer<LineShelfDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // Set before the first wait, so a second press finds it true; the redraw then disables the
    // buttons.
    m_submitting = true;
    render();
    if (overlay)
        overlay->showLoading(moving ? QStringLiteral("正在换货位...") : QStringLiteral("正在挂架..."));
    try {
        // An empty id is passed as none, so the service can tell a position without a known shelf
        // from one with an id.
        std::optional<QString> shelfId;
        if (!m_shelfId.isEmpty())
            shelfId = m_shelfId;
        auto adjusting = m_service->adjustLine(m_request.orderLineId, m_request.orderId, number, shelfId);
        const Json answer = co_await adjusting;
        // An answer without a shelf throws here, inside the try, and so ends like a failed
        // request: a toast, and the buttons usable again.
        const ShelfChoice choice = ShelfChoice::fromAnswer(answer);
        // The overlay is handled apart from the dialog, so the loading cover is removed even if
        // the dialog was destroyed during the wait. The number shown comes from the answer, not
        // from the field.
        if (overlay) {
            overlay->hideLoading();
            QString text;
            if (flagAt(answer, "already_there"))
                text = QStringLiteral("已经挂在 %1 号位上了").arg(choice.position);
            else
                text = (moving ? QStringLiteral("已挪到 %1 号位") : QStringLiteral("已挂到 %1 号位")).arg(choice.position);
            overlay->showToast(text);
        }
        // m_submitting stays true on success, so the sheet takes no further submit while it
        // closes. Only the failure path resets it, to allow another try.
        if (self)
            finish(choice);
    } catch (...) {
        const QString text =
            errorText(std::current_exception(), moving ? QStringLiteral("换货位失败") : QStringLiteral("挂架失败"), ErrorTextFrom::serverOnly);
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(text);
        }
        if (self) {
            m_submitting = false;
            render();
        }
    }
}

void LineShelfDialog::finish(std::optional<ShelfChoice> choice)
{
    // The close button and a completed submit both end here. The flag lets just the first through,
    // so exactly one of chosen and closedWithout is emitted.
    if (m_finished)
        return;
    m_finished = true;
    m_pending->stop();
    // Answers still on their way would otherwise redraw a sheet that is closing.
    m_tags.supersedeAll();
    if (choice)
        emit chosen(*choice);
    else
        emit closedWithout();
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, choice ? std::any(*choice) : std::any());
}

void LineShelfDialog::render()
{
    // Redraws everything from the members and changes none of them, so it can be called after each
    // state change. The panel shows the first that applies: the candidate list, a running lookup,
    // the prompt, or the lookup result. Panel rows are rebuilt each time, so pointers to them must
    // not be kept between calls.
    const bool moving = m_request.mode == ShelfAssignMode::move;
    if (m_candidatesShown)
        m_header->setText(moving ? QStringLiteral("换一个货位") : QStringLiteral("换一个位号"));
    else
        m_header->setText(moving ? QStringLiteral("换货位") : QStringLiteral("选位挂架"));
    m_close->setEnabled(!m_submitting);
    m_clear->setVisible(!m_field->text().isEmpty());
    clearLayout(m_panelRows);
    const int number = currentNumber();
    const auto addText = [this](const QString &text, const QString &sheet = {}) {
        QLabel *label = wrappedLabel(text, m_panel, sheet);
        m_panelRows->addWidget(label);
        return label;
    };
    // Removes the tint of an earlier result; only the result branch sets one again.
    m_panel->setStyleSheet(QString());
    if (m_candidatesShown) {
        if (m_candidatesLoading) {
            addText(QStringLiteral("正在找可选位号…"), "color:@grey600;"_qss);
        } else if (m_candidates.empty()) {
            addText(QStringLiteral("附近没有可选的位号了，直接手输一个也行"), "color:@grey600;"_qss);
        } else {
            auto *heading = new QHBoxLayout;
            heading->addWidget(plainLabel(QStringLiteral("可选位号 · %1 个").arg(m_candidates.size()), m_panel,
                                          "font-weight:bold;"_qss));
            heading->addStretch();
            heading->addWidget(plainLabel(QStringLiteral("系统按就近排好"), m_panel, "color:@grey500;"_qss));
            m_panelRows->addLayout(heading);
            for (const Json &candidate : m_candidates) {
                const int position = int(jsonWholeAt(candidate, "position", 0));
                const bool free = flagAt(candidate, "free");
                auto *tile = new QPushButton(m_panel);
                tile->setObjectName(QStringLiteral("candidate_%1").arg(position));
                tile->setStyleSheet("QPushButton{background:@grey50;border:1px solid @grey200;border-radius:%1px;text-align:left;padding:0px;}"_qss
                                        .arg(m_sizes.corner(8)));
                auto *row = new QHBoxLayout(tile);
                row->setContentsMargins(wpx(10), hpx(6), wpx(10), hpx(6));
                row->addWidget(plainLabel(QString::number(position), tile,
                                          "font-size:%1px;font-weight:bold;"_qss.arg(m_sizes.text(24, 34))));
                auto *texts = new QVBoxLayout;
                texts->addWidget(plainLabel(textAt(candidate, "detail"), tile,
                                            free ? "color:@teal600;"_qss : "color:@amberL43;"_qss));
                // A busy candidate can still be picked; this line says the garment may be added to
                // what hangs there.
                if (!free)
                    texts->addWidget(plainLabel(QStringLiteral("可以叠加上去"), tile, "color:@grey500;"_qss));
                row->addLayout(texts, 1);
                row->addWidget(plainLabel(QStringLiteral("›"), tile, "color:@grey500;font-size:%1px;"_qss.arg(m_sizes.text(20, 28))));
                tile->setMinimumHeight(m_sizes.height(52, 72));
                // The position is captured as a number because picking empties m_candidates, and a
                // reference to the candidate would then dangle.
                connect(tile, &QPushButton::clicked, this, [this, position] { pickCandidatePosition(position); });
                m_panelRows->addWidget(tile);
            }
        }
    } else if (m_lookupRunning) {
        addText(QStringLiteral("正在查 %1 号位…").arg(number), "color:@grey600;"_qss);
    } else if (!m_lookupDone) {
        addText(QStringLiteral("输入位号后自动查这个位上面挂着什么"), "color:@grey600;"_qss);
    } else {
        // The tint and text colour depend on the status alone: teal for free, amber otherwise.
        const bool free = m_status == PositionLookupStatus::free;
        m_panel->setStyleSheet((free ? "#lookupPanel{background:@teal50;border-radius:%1px;}"_qss
                                     : "#lookupPanel{background:@amber50;border-radius:%1px;}"_qss)
                                   .arg(m_sizes.corner(8)));
        const QString color = free ? QString(pal::teal600) : QString(pal::amberL43);
        auto *statusRow = new QHBoxLayout;
        statusRow->addWidget(plainLabel(QStringLiteral("●"), m_panel, QStringLiteral("color:%1;").arg(color)));
        QLabel *statusText = plainLabel(m_statusText, m_panel, QStringLiteral("color:%1;font-weight:bold;").arg(color));
        statusText->setObjectName(QStringLiteral("lookupStatusText"));
        statusRow->addWidget(statusText, 1);
        m_panelRows->addLayout(statusRow);
        if (m_items.empty()) {
            addText(QStringLiteral("这个位空着，直接挂就行"), "color:@teal700;"_qss);
        } else {
            for (const Json &item : m_items) {
                auto *row = new QHBoxLayout;
                auto *texts = new QVBoxLayout;
                texts->addWidget(plainLabel(textAt(item, "product_name", QStringLiteral("衣物")) + QStringLiteral(" ×") +
                                                textAt(item, "quantity", QStringLiteral("1")),
                                            m_panel));
                QStringList parts;
                if (const QString client = textAt(item, "client_name"); !client.isEmpty())
                    parts << client;
                // Only the last four characters are shown, so "A10234" reads "单号 …0234". Shorter
                // order numbers are left out.
                if (const QString orderNumber = textAt(item, "order_number"); orderNumber.size() >= 4)
                    parts << QStringLiteral("单号 …") + orderNumber.right(4);
                if (!parts.isEmpty())
                    texts->addWidget(plainLabel(parts.join(QStringLiteral(" · ")), m_panel,
                                                "color:@grey600;font-size:%1px;"_qss.arg(m_sizes.caption())));
                row->addLayout(texts, 1);
                if (const QString lineStatus = textAt(item, "line_status"); !lineStatus.isEmpty())
                    row->addWidget(plainLabel(lineStatus, m_panel,
                                              "background:@grey200;border-radius:%1px;padding:1px 6px;font-size:%2px;"_qss
                                                  .arg(m_sizes.corner(4))
                                                  .arg(m_sizes.caption())));
                m_panelRows->addLayout(row);
            }
            addText(QStringLiteral("挂架没有容量上限，这一位还能再放 —— 只是会和上面的衣物放同一架"), "color:@grey600;"_qss);
        }
    }

    m_back->setVisible(m_candidatesShown);
    // Another position is offered only when the typed one is known to be busy; for a free one
    // there is no need.
    m_other->setVisible(!m_candidatesShown && m_lookupDone && m_status == PositionLookupStatus::busy);
    m_confirm->setVisible(!m_candidatesShown);
    QString confirmText;
    QString fill = QString(pal::blue500);
    // Without a result the button is grey but stays enabled, so a press reaches submitLineShelf(),
    // which explains in a toast what is still needed. With position 12 looked up, a move reads "挪到
    // 12 号位", a first hanging on a free shelf "挂到 12", and on a busy one "依然挂这里".
    if (!m_lookupDone) {
        confirmText = QStringLiteral("请输入位号");
        fill = QString(pal::grey400);
    } else if (moving) {
        confirmText = QStringLiteral("挪到 %1 号位").arg(number);
    } else {
        confirmText = m_status == PositionLookupStatus::free ? QStringLiteral("挂到 %1").arg(number)
                                                              : QStringLiteral("依然挂这里");
    }
    m_confirm->setText(confirmText);
    m_confirm->setStyleSheet(FlatButtonStyle()
                                 .padding(10, 16)
                                 .radius(m_sizes.corner(6))
                                 .font(m_sizes.button(), 600)
                                 .disabled(pal::grey300, "white")
                                 .colors(fill)
                                 .sheet());
    for (QPushButton *button : {m_back, m_other, m_confirm})
        button->setEnabled(!m_submitting);
    // Sent last, when widgets and state agree, so a listener can read both.
    emit rendered();
}

QCoro::Task<std::optional<ShelfChoice>> showLineShelfDialog(QWidget *context, LineShelfRequest request,
                                                            ShelfService *service, LineShelfDialogOptions options)
{
    Overlay *overlay = Overlay::of(context);
    // Checked before the dialog is created, so nothing has to be cleaned up here. The caller gets
    // no choice, the same as when the cashier closes the sheet.
    if (!overlay || !service)
        co_return std::nullopt;
    // Created without a parent and handed straight to the overlay, which shows it as a sheet;
    // finish() later looks for that same overlay to dismiss it.
    auto *dialog = new LineShelfDialog(std::move(request), service, options);
    auto shown = overlay->showSheetFor<ShelfChoice>(dialog);
    const std::optional<ShelfChoice> choice = co_await shown;
    co_return choice;
}
