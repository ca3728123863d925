/*
 * Shows the garments of one shelf, lets the user tick some, and moves them or changes the shelf's
 * or their status. An action button goes through runShelfAction, which locks the buttons; the
 * action asks its questions in dialogs and hands the request to sendChange, which reports the
 * outcome and reloads the shelf. Ticks are places in m_garments, so they have to be cleared before
 * that list is replaced. The work is done in coroutines that can outlast the page, so they test a
 * QPointer to it after a wait before touching members. The two dialogs here return their choice
 * through the overlay.
 */
#include "shelving_tab/shelf_contents_view.h"
#include "shelving_tab/shelving_widgets.h"

#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "server/api_error.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_service.h"
#include "shelving/shelf_sizes.h"
#include "shelving/shelf_views.h"
#include "shelving_tab/shelving_orders.h"
#include "ui/image_gallery.h"
#include "ui/overlay.h"
#include "ui/page_back_button.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The sheet of a small tag: text in the full colour on the same colour at alpha 26 of 255, about a
// tenth.
QString tinted(const QColor &color, const ShelfSizes &sizes)
{
    return QStringLiteral("color:%1;background:rgba(%2,%3,%4,26);border-radius:%5px;padding:1px 6px;font-size:%6px;")
        .arg(color.name())
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(sizes.corner(4))
        .arg(sizes.caption());
}

// A missing overlay counts as a refusal, so no change goes out unconfirmed. The texts come by
// value because the coroutine may still hold them after the caller's temporaries are gone.
QCoro::Task<bool> confirmShelfChange(QWidget *context, QString title, QString text)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        co_return false;
    ConfirmOptions options;
    options.title = std::move(title);
    options.text = std::move(text);
    options.confirmText = QStringLiteral("确认");
    auto asking = overlay->showConfirmDialog(options);
    const bool yes = co_await asking;
    co_return yes;
}

// A server error brings its own message to the user. Other exceptions get the general text, so
// wording meant for developers, such as "shelf without id", stays off the screen.
QString failureMessage(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiError *>(&error))
        return QStringLiteral("操作失败: ") + api->message;
    return QStringLiteral("操作失败，请重试");
}

} // namespace

// Takes its own copy of the shelf, which refreshShelfContents later replaces with the reloaded
// record.
ShelfContentsView::ShelfContentsView(ShelvingEnv env, Json openedShelf, QWidget *parent)
    : QWidget(parent), m_env(env), m_currentShelf(std::move(openedShelf))
{
    setObjectName(QStringLiteral("shelfContentsView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#shelfContentsView{background:@grey100;}"_qss);
    // Derived from m_currentShelf; the two have to change together, or the header and the rows
    // would show different states.
    m_garments = shelfOrderLines(m_currentShelf);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("contentsTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet("#contentsTitleBar{background:white;}"_qss);
    auto *barRow = new QHBoxLayout(bar);
    barRow->addWidget(pageBackButton(this, QStringLiteral("contentsBack"), bar));
    m_title = namedLabel(QStringLiteral("contentsTitle"), QString(), bar);
    barRow->addWidget(m_title, 1);
    m_titleToggle = new QPushButton(bar);
    m_titleToggle->setObjectName(QStringLiteral("titleToggleAll"));
    // This button and the one in the action bar share a slot, and render gives both their text
    // from the same state.
    connect(m_titleToggle, &QPushButton::clicked, this, &ShelfContentsView::toggleAllGarments);
    barRow->addWidget(m_titleToggle);
    column->addWidget(bar);
    m_header = new QWidget(this);
    m_headerRow = new QVBoxLayout(m_header);
    column->addWidget(m_header);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(wpx(12), 0, wpx(12), 0);
    m_rows->setSpacing(0);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    m_actionBar = new QWidget(this);
    m_actionBar->setObjectName(QStringLiteral("contentsActionBar"));
    m_actionBar->setAttribute(Qt::WA_StyledBackground);
    m_actionBar->setStyleSheet("#contentsActionBar{background:white;}"_qss);
    auto *actionColumn = new QVBoxLayout(m_actionBar);
    auto *actionRow = new QHBoxLayout;
    m_tickAll = new QPushButton(m_actionBar);
    m_tickAll->setObjectName(QStringLiteral("barToggleAll"));
    connect(m_tickAll, &QPushButton::clicked, this, &ShelfContentsView::toggleAllGarments);
    actionRow->addWidget(m_tickAll);
    m_tickedCount = namedLabel(QStringLiteral("tickedCount"), QString(), m_actionBar);
    actionRow->addWidget(m_tickedCount);
    actionRow->addStretch();
    // Makes an action button and lists it in m_actions, through which applySizes styles it and
    // render locks it. The click handler keeps a copy of run, since the parameter ends with this
    // call.
    const auto action = [&](const QString &text, const QString &name, std::function<QCoro::Task<>()> run) {
        auto *button = new QPushButton(text, m_actionBar);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, [this, run] {
            // A click while another action is under way is dropped; runShelfAction tests the same
            // flag again for callers that do not come through a button.
            if (!m_acting)
                spawnGuarded(runShelfAction(run));
        });
        actionRow->addWidget(button);
        m_actions << button;
    };
    action(QStringLiteral("移动格架"), QStringLiteral("moveLines"), [this] { return moveSelectedLines(); });
    action(QStringLiteral("货架状态"), QStringLiteral("shelfStatus"), [this] { return changeShelfStatus(); });
    action(QStringLiteral("洗涤状态"), QStringLiteral("washStatus"), [this] { return changeWashStatus(); });
    m_untick = new QPushButton(QStringLiteral("取消"), m_actionBar);
    m_untick->setObjectName(QStringLiteral("untickAll"));
    connect(m_untick, &QPushButton::clicked, this, &ShelfContentsView::untickAll);
    actionRow->addWidget(m_untick);
    actionColumn->addLayout(actionRow);
    m_progress = new QWidget(m_actionBar);
    m_progress->setFixedHeight(3);
    m_progress->setStyleSheet("background:@blue500;"_qss);
    actionColumn->addWidget(m_progress);
    column->addWidget(m_actionBar);
    m_message = namedLabel(QStringLiteral("contentsMessage"), QString(), this,
                           "background:@grey800;color:white;padding:8px 14px;"_qss);
    column->addWidget(m_message);
    m_message->hide();
    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    connect(m_messageTimer, &QTimer::timeout, m_message, &QLabel::hide);
    // Registered last, because both calls in it use widgets built above, down to the message
    // label.
    m_env.followSizes(this, [this] {
        applySizes();
        render();
    });
}

// Restyles the widgets that survive a render. Rows and header parts get their sizes in render, so
// a change of the mode needs both.
void ShelfContentsView::applySizes()
{
    const ShelfSizes sizes = ShelfSizes::of(m_env.largePrint());
    // A new sheet replaces the old one as a whole, so the page background set in the constructor
    // is passed in again.
    setStyleSheet(sizes.rootSheet("#shelfContentsView{background:@grey100;}"_qss));
    m_title->setStyleSheet("font-weight:bold;font-size:%1px;"_qss.arg(sizes.title()));
    const QString textButton = "QPushButton{border:none;color:@blue500;font-size:%1px;}"_qss.arg(sizes.button());
    m_titleToggle->setStyleSheet(textButton);
    m_tickAll->setStyleSheet("QPushButton{border:none;font-size:%1px;}"_qss.arg(sizes.button()));
    // The shared base for padding, corners and font; the buttons below add just their colours to
    // it.
    const FlatButtonStyle style = FlatButtonStyle().padding(6, 14).radius(sizes.corner(6)).font(sizes.button());
    for (QPushButton *button : std::as_const(m_actions)) {
        button->setStyleSheet(style.colors(pal::blue500).sheet());
        fitControl(button, sizes);
    }
    m_untick->setStyleSheet(style.colors(pal::grey200, pal::grey800).sheet());
    for (QWidget *control : {static_cast<QWidget *>(m_untick), static_cast<QWidget *>(m_tickAll),
                             static_cast<QWidget *>(m_titleToggle)})
        fitControl(control, sizes);
    m_progress->setFixedHeight(sizes.large ? 5 : 3);
    m_message->setStyleSheet("background:@grey800;color:white;padding:8px 14px;font-size:%1px;"_qss.arg(sizes.body()));
}

// Asks whether the label would be visible within this page, so the answer also holds while the
// page itself is not on screen.
QString ShelfContentsView::currentMessage() const
{
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

void ShelfContentsView::showMessage(const QString &text)
{
    m_message->setText(text);
    m_message->show();
    // Starting a running timer begins it anew, so a second message gets its full 4 seconds even if
    // the first was about to vanish.
    m_messageTimer->start(4000);
}

// The signal goes out before the overlay is asked to close the page, so listeners hear it while
// the page is still in place. Callers should not rely on members afterwards without testing that
// the page still exists.
void ShelfContentsView::closeSelf()
{
    emit closedByItself();
    if (Overlay *overlay = Overlay::forPages(this))
        overlay->closePage(this);
}

// Flips one tick. place is an index into m_garments, and m_ticked keeps the places in the order in
// which they were ticked.
void ShelfContentsView::toggleGarment(int place)
{
    if (m_ticked.contains(place))
        m_ticked.removeAll(place);
    else
        m_ticked << place;
    render();
}

void ShelfContentsView::toggleAllGarments()
{
    // Comparing sizes is enough because a place is added just when it is not there yet. With 2 of
    // 5 garments ticked the first call adds the missing 3, and the next one clears all 5.
    if (m_ticked.size() == int(m_garments.size())) {
        m_ticked.clear();
    } else {
        for (int i = 0; i < int(m_garments.size()); ++i)
            if (!m_ticked.contains(i))
                m_ticked << i;
    }
    render();
}

void ShelfContentsView::untickAll()
{
    m_ticked.clear();
    render();
}

// Turns places into line ids, in ticking order. Places outside the list and lines without an id
// are left out, so the result can be shorter than m_ticked, even empty; callers test for that
// before sending.
QStringList ShelfContentsView::tickedGarmentLineIds() const
{
    QStringList ids;
    for (int place : m_ticked)
        if (place >= 0 && place < int(m_garments.size()))
            if (const QString id = textAt(m_garments[size_t(place)], "id"); !id.isEmpty())
                ids << id;
    return ids;
}

// Runs one action at a time. m_acting spans the whole action including its dialogs, while m_saving
// in sendChange spans just the request and the reload after it.
QCoro::Task<> ShelfContentsView::runShelfAction(std::function<QCoro::Task<>()> action)
{
    if (m_acting)
        co_return;
    // Becomes null when the page is destroyed during the wait; the code after the wait must not
    // touch members then.
    QPointer<ShelfContentsView> self(this);
    m_acting = true;
    render();
    try {
        auto running = action();
        co_await running;
    } catch (...) {
        // Unlocks the buttons before passing the exception on. Without this a failed action would
        // leave them disabled for the rest of the page's life.
        if (self) {
            m_acting = false;
            render();
        }
        throw;
    }
    if (self) {
        m_acting = false;
        render();
    }
}

// Changes the status of the shelf as a whole, whatever is ticked: pick, confirm, send. A cancelled
// dialog or a page that has gone ends it without a request.
QCoro::Task<> ShelfContentsView::changeShelfStatus()
{
    QPointer<ShelfContentsView> self(this);
    auto picking = pickStatusOption(this, QStringLiteral("选择货架状态"),
                                    {QStringLiteral("待上架"), QStringLiteral("已上架"), QStringLiteral("已打包"),
                                     QStringLiteral("需协商")},
                                    m_env.largePrint());
    const std::optional<QString> status = co_await picking;
    // The page is tested before the next dialog, because that one is opened with this as its
    // context.
    if (!status || !self)
        co_return;
    auto confirming = confirmShelfChange(this, QStringLiteral("确认修改"),
                                         QStringLiteral("将货架状态改为 \"%1\"？\n（影响货架上所有衣物）").arg(*status));
    const bool yes = co_await confirming;
    if (!yes || !self)
        co_return;
    // Read after the dialogs, from the record the page holds at that moment; without an id there
    // is nothing to address.
    const QString shelfId = textAt(m_currentShelf, "id");
    if (shelfId.isEmpty())
        co_return;
    auto sending = sendChange(m_env.service->updateShelfStatus({shelfId}, *status), QStringLiteral("状态已更新为 ") + *status);
    co_await sending;
}

// Follows the same steps as changeShelfStatus, but applies to the ticked garments and takes its
// options from serviceStatusOptions.
QCoro::Task<> ShelfContentsView::changeWashStatus()
{
    QPointer<ShelfContentsView> self(this);
    auto picking = pickStatusOption(this, QStringLiteral("选择洗涤状态"), serviceStatusOptions(), m_env.largePrint());
    const std::optional<QString> status = co_await picking;
    if (!status || !self)
        co_return;
    auto confirming = confirmShelfChange(
        this, QStringLiteral("确认修改"),
        QStringLiteral("将 %1 件衣物的洗涤状态改为 \"%2\"？").arg(m_ticked.size()).arg(*status));
    const bool yes = co_await confirming;
    if (!yes || !self)
        co_return;
    const QStringList ids = tickedGarmentLineIds();
    // With no usable id among the ticked garments the change ends here, without a request or a
    // message.
    if (ids.isEmpty())
        co_return;
    // Like its sister changes, a failure that is not the server's reads "操作失败，请重试".
    auto sending = sendChange(m_env.service->updateLineServiceStatus(ids, *status),
                              QStringLiteral("洗涤状态已更新为 ") + *status);
    co_await sending;
}

// Carries out a confirmed change: shows the progress strip, awaits the request, reports the result
// and reloads the shelf. Exceptions derived from std::exception end here as a message, so the
// calling action finishes normally after a failed request. closesView may close the page instead
// of the reload, and returns true if it did.
QCoro::Task<> ShelfContentsView::sendChange(QCoro::Task<> request, QString done, std::function<bool()> closesView)
{
    QPointer<ShelfContentsView> self(this);
    m_saving = true;
    render();
    try {
        co_await std::move(request);
        if (self) {
            showMessage(done);
            // Has to run before the reload, since the closesView of a move compares the ticks with
            // the garments and refreshShelfContents clears the ticks first. After a true result
            // the page is closing, so its members are left alone.
            if (closesView && closesView())
                co_return;
            auto refreshing = refreshShelfContents();
            co_await refreshing;
        }
    } catch (const std::exception &error) {
        // Also reached when the reload throws after a successful request; the failure text then
        // takes the place of the success text.
        if (self)
            showMessage(failureMessage(error));
    }
    // Reached after success and after a caught failure alike, so the strip disappears in both
    // cases. The reload may have closed the page, hence the test.
    if (self) {
        m_saving = false;
        render();
    }
}

// Moves the ticked garments to another shelf: reload the list, pick a target, confirm, send. The
// ids are taken at the start, so the move covers what was ticked when the button was pressed.
QCoro::Task<> ShelfContentsView::moveSelectedLines()
{
    const QStringList ids = tickedGarmentLineIds();
    if (ids.isEmpty() || !m_env.shelves)
        co_return;
    QPointer<ShelfContentsView> self(this);
    // Loads first so that the picker offers the shelves as they are now, not as they were when the
    // page opened.
    auto loading = m_env.shelves->loadOccupiedShelves(true);
    co_await loading;
    if (!self)
        co_return;
    const Json shelves = m_env.shelves->state().shelves;
    if (shelves.empty()) {
        showMessage(QStringLiteral("没有可用的目标货架"));
        co_return;
    }
    const QString source = textAt(m_currentShelf, "id");
    Json candidates = Json::array();
    // Leaves the shelf being emptied out of the listed targets. If it was the sole occupied one,
    // the message below differs from the one for an empty list.
    for (const Json &shelf : shelves)
        if (textAt(shelf, "id") != source)
            candidates.push_back(shelf);
    if (candidates.empty()) {
        showMessage(QStringLiteral("没有其他可用货架"));
        co_return;
    }
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    // The result type has to stay Json, the type that TargetShelfPicker::choose puts into its
    // std::any.
    auto picking = overlay->showDialogFor<Json>(new TargetShelfPicker(candidates, m_env.largePrint()));
    const std::optional<Json> choice = co_await picking;
    if (!choice || !self)
        co_return;
    const QString targetId = textAt(*choice, "id");
    // The flag decides, not the id, since a virtual entry carries an id too, such as "virtual-7".
    const bool isVirtual = flagAt(*choice, "_virtual");
    if (targetId.isEmpty() && !isVirtual)
        co_return;
    auto confirming = confirmShelfChange(
        this, QStringLiteral("确认移动"),
        QStringLiteral("将 %1 件衣物移动到 %2 号格架？").arg(ids.size()).arg(textAt(*choice, "name")));
    const bool yes = co_await confirming;
    if (!yes || !self)
        co_return;
    // One of the two names the target: a virtual entry goes by its position, a listed shelf by its
    // id. Virtual shelf 7 is sent as position 7 with no shelf id.
    std::optional<int> position;
    std::optional<QString> shelfId;
    if (isVirtual)
        position = intAt(*choice, "position");
    else
        shelfId = targetId;
    // Captures nothing and takes everything as parameters: a coroutine keeps copies of its
    // parameters, while captures would stay in the lambda object and could be gone when it
    // resumes.
    auto move = [](ShelfService *service, QStringList ids, QString source, std::optional<int> position,
                   std::optional<QString> shelfId) -> QCoro::Task<> {
        // Thrown inside the task, so it surfaces where sendChange awaits it and shows the general
        // failure text; the service is not called.
        if (source.isEmpty())
            throw std::runtime_error("shelf without id");
        auto moving = service->moveLines(ids, source, position, shelfId);
        co_await moving;
    };
    // Every garment moved away: the shelf is empty, and the list of shelves is what to see.
    auto closesView = [this] {
        // Counts ticks against garments: 3 of 3 closes the page, 2 of 3 keeps it open and lets
        // sendChange reload it.
        if (m_garments.empty() || m_ticked.size() < int(m_garments.size()))
            return false;
        // Copied out before closing, because m_env belongs to the page and may not be reachable
        // once closeSelf has run.
        QPointer<OccupiedShelvesNotifier> notifier = m_env.shelves;
        closeSelf();
        if (notifier)
            spawnGuarded(notifier->loadOccupiedShelves(true));
        return true;
    };
    auto sending = sendChange(move(m_env.service, ids, source, position, shelfId), QStringLiteral("移动成功"), closesView);
    co_await sending;
}

// Reloads the list of shelves and takes this page's shelf from it. The page may close itself on
// the way, so callers test it afterwards.
QCoro::Task<> ShelfContentsView::refreshShelfContents()
{
    // Comes before the wait: the list may have other garments at the same places afterwards, and
    // old ticks would then select the wrong ones. They stay cleared even if the reload fails.
    untickAll();
    QPointer<ShelfContentsView> self(this);
    if (!m_env.shelves)
        co_return;
    auto loading = m_env.shelves->loadOccupiedShelves(true);
    co_await loading;
    if (!self)
        co_return;
    const OccupiedShelvesState &state = m_env.shelves->state();
    // After a failed load the old contents stay on screen, since a missing shelf would prove
    // nothing and must not close the page.
    if (state.errorMessage) {
        showMessage(QStringLiteral("刷新列表失败：") + *state.errorMessage + QStringLiteral("，请稍后重试"));
        co_return;
    }
    const QString id = textAt(m_currentShelf, "id");
    for (const Json &shelf : state.shelves)
        if (shelf.is_object() && textAt(shelf, "id") == id) {
            // Shelf and garment lines are replaced together and drawn at once, so the places held
            // by the row handlers match the new list.
            m_currentShelf = shelf;
            m_garments = shelfOrderLines(shelf);
            render();
            co_return;
        }
    // The shelf is no longer among the occupied ones, so there are no contents left to show.
    closeSelf();
}

// Draws the page from the shelf, the garments, the ticks and the two busy flags. Header and rows
// are built anew on each call, while the title, the buttons and the action bar are just updated,
// so methods that change one of those members call it afterwards.
void ShelfContentsView::render()
{
    const bool large = m_env.largePrint();
    const ShelfSizes sizes = ShelfSizes::of(large);
    m_title->setText(QStringLiteral("格架: ") + textAt(m_currentShelf, "name", QStringLiteral("未知货架")));
    const bool any = !m_ticked.isEmpty();
    // Needs any as well, because on an empty shelf 0 ticks would equal 0 garments and read as
    // everything ticked.
    const bool all = any && m_ticked.size() == int(m_garments.size());
    // The toggle in the title and the action bar below appear with the first tick and go with the
    // last.
    m_titleToggle->setVisible(any);
    m_titleToggle->setText(all ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    clearLayout(m_headerRow);
    auto *strip = new QHBoxLayout;
    QLabel *badge = plainLabel(textAt(m_currentShelf, "name"), m_header,
                               "background:@blue500;color:white;font-weight:bold;border-radius:%1px;padding:4px 10px;font-size:%2px;"_qss
                                   .arg(sizes.corner(6))
                                   .arg(sizes.badge()));
    badge->setObjectName(QStringLiteral("contentsBadge"));
    strip->addWidget(badge);
    const QString status = textAt(m_currentShelf, "status");
    strip->addWidget(plainLabel(status, m_header,
                                QStringLiteral("font-weight:bold;color:%1;").arg(shelfStatusColor(status, large).name())));
    strip->addStretch();
    strip->addWidget(plainLabel(QStringLiteral("上架时间: ") + formatShelfTime(valueAt(m_currentShelf, "updated_at")),
                                m_header, large ? "color:@grey800;"_qss : "color:@grey600;"_qss));
    m_headerRow->addLayout(strip);

    clearLayout(m_rows);
    if (m_garments.empty()) {
        m_rows->addWidget(namedLabel(QStringLiteral("contentsEmpty"), QStringLiteral("此货架暂无衣物"), nullptr,
                                     "color:@grey600;"_qss),
                          1, Qt::AlignCenter);
    } else {
        for (int place = 0; place < int(m_garments.size()); ++place) {
            const Json &line = m_garments[size_t(place)];
            // The order is looked for under "_order" first and then under "order"; without either,
            // the fields below come out as "-".
            Json order = objectAt(line, "_order");
            if (order.empty())
                order = objectAt(line, "order");
            // A tap anywhere on the row flips the tick, as does the box. The handler holds the
            // place, which stays right because the rows are rebuilt whenever the garments are
            // replaced.
            auto *row = new TapArea([this, place] { toggleGarment(place); }, nullptr);
            row->setObjectName(QStringLiteral("garmentRow_%1").arg(place));
            row->setAttribute(Qt::WA_StyledBackground);
            row->setStyleSheet(QStringLiteral("#garmentRow_%1{background:white;border-bottom:1px solid %2;}")
                                   .arg(place)
                                   .arg(QString(pal::grey200)));
            auto *cells = new QHBoxLayout(row);
            auto *tick = new QCheckBox(row);
            tick->setObjectName(QStringLiteral("garmentTick"));
            tick->setStyleSheet(sizes.checkSheet());
            tick->setChecked(m_ticked.contains(place));
            // Bound to clicked, which setChecked does not emit; with toggled, a state change made
            // from code after this point would flip the tick again.
            connect(tick, &QCheckBox::clicked, this, [this, place] { toggleGarment(place); });
            cells->addWidget(tick, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            // The line's own order number wins over the one in its order, and "-" stands in when
            // both are empty.
            QString number = textAt(line, "order_number");
            if (number.isEmpty())
                number = textAt(order, "order_number");
            if (number.isEmpty())
                number = QStringLiteral("-");
            // Trimming drops the joining blank when the name or the phone is missing, and leaves
            // an empty text when both are.
            QString client = (textAt(order, "client_name") + QLatin1Char(' ') + textAt(order, "client_phone")).trimmed();
            if (client.isEmpty())
                client = QStringLiteral("-");
            auto *first = new QHBoxLayout;
            first->addWidget(plainLabel(number, row,
                                        "font-family:monospace;background:@grey200;padding:1px 6px;border-radius:%1px;"_qss.arg(sizes.corner(4))));
            first->addWidget(plainLabel(client, row, large ? "color:@grey900;"_qss : "color:@grey700;"_qss), 1);
            texts->addLayout(first);
            auto *second = new QHBoxLayout;
            QLabel *product = plainLabel(textAt(line, "product_name", QStringLiteral("-")), row,
                                         "font-weight:bold;font-size:%1px;"_qss.arg(sizes.text(15, 20)));
            product->setObjectName(QStringLiteral("garmentProduct"));
            second->addWidget(product);
            if (const QString color = textAt(line, "color"); !color.isEmpty())
                second->addWidget(plainLabel(color, row,
                                             "background:@grey100;border-radius:%1px;padding:0px 4px;font-size:%2px;"_qss
                                                 .arg(sizes.corner(4))
                                                 .arg(sizes.caption())));
            second->addWidget(plainLabel(QStringLiteral("×") + textAt(line, "quantity", QStringLiteral("1")), row));
            second->addStretch();
            const QString lineStatus = textAt(line, "status", QStringLiteral("-"));
            // The grey serves for statuses other than the two tested below, including the "-" of a
            // line without one.
            QColor orderColor(large ? pal::grey800 : pal::grey500);
            if (lineStatus == QStringLiteral("已支付"))
                orderColor = QColor(pal::green600);
            else if (lineStatus == QStringLiteral("已完成"))
                orderColor = QColor(pal::blueGrey500);
            second->addWidget(plainLabel(QStringLiteral("订单: ") + lineStatus, row, tinted(orderColor, sizes)));
            const QString wash = textAt(line, "service_status", QStringLiteral("-"));
            second->addWidget(plainLabel(QStringLiteral("洗涤: ") + wash, row, tinted(washStatusColor(wash, large), sizes)));
            texts->addLayout(second);
            QStringList details;
            const std::pair<const char *, const char *> parts[] = {
                {"瑕疵: ", "details"}, {"配件: ", "parts"}, {"后效: ", "effects"}};
            // Joins the notes that are present: a stain under "details" and fading under
            // "effects", with no "parts", read "瑕疵: stain | 后效: fading". With none of the three
            // the row shows "-".
            for (const auto &[prefix, key] : parts)
                if (const QString value = textAt(line, key); !value.isEmpty())
                    details << QString::fromUtf8(prefix) + value;
            texts->addWidget(plainLabel(details.isEmpty() ? QStringLiteral("-") : details.join(QStringLiteral(" | ")), row,
                                        large ? "color:@grey800;"_qss : "color:@grey600;"_qss));
            if (const QString remark = textAt(line, "remark"); !remark.isEmpty())
                texts->addWidget(plainLabel(QStringLiteral("备注: ") + remark, row, "color:@orange800;"_qss));
            // formatShelfTime gives "-" for a null value, and the time is then left out of the
            // row.
            if (const QString shelved = formatShelfTime(valueAt(line, "created_at")); shelved != QStringLiteral("-"))
                texts->addWidget(plainLabel(QStringLiteral("上架时间: ") + shelved, row,
                                            (large ? "color:@grey800;font-size:%1px;"_qss : "color:@grey500;font-size:%1px;"_qss)
                                                .arg(sizes.caption())));
            const std::vector<GalleryImage> images = lineGalleryImages(line);
            if (!images.empty())
                texts->addWidget(new ImageThumbStrip(images, large ? 72 : 52, false, {}, row));
            cells->addLayout(texts, 1);
            m_rows->addWidget(row);
        }
        m_rows->addStretch();
    }
    m_actionBar->setVisible(any);
    m_tickAll->setText(all ? QStringLiteral("☑ 全不选") : QStringLiteral("☐ 全选"));
    m_tickedCount->setText(QStringLiteral("已选 %1 件").arg(m_ticked.size()));
    // These buttons outlive a render, so the opacity effect is created on the first pass, owned by
    // its button, and reused later. Disabled buttons fade to 0.4.
    for (QPushButton *button : m_actions) {
        button->setEnabled(!m_acting);
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(button);
            button->setGraphicsEffect(effect);
        }
        effect->setOpacity(m_acting ? 0.4 : 1.0);
    }
    // Follows m_saving, not m_acting, so the strip stays away while a dialog is waiting for an
    // answer.
    m_progress->setVisible(m_saving);
    emit rendered();
}

// Works on its own copy of the candidates, so a reload of the shelves does not alter the list
// while the user is choosing.
TargetShelfPicker::TargetShelfPicker(Json shelves, bool largePrint, QWidget *parent)
    : QWidget(parent), m_shelves(std::move(shelves)), m_large(largePrint)
{
    const ShelfSizes sizes = ShelfSizes::of(m_large);
    setObjectName(QStringLiteral("targetShelfPicker"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(sizes.rootSheet("#targetShelfPicker{background:white;border-radius:%1px;}"_qss.arg(sizes.corner(12))));
    // A fixed size keeps the dialog from growing and shrinking as the search changes the number of
    // rows.
    setFixedSize(sizes.width(460, 600), sizes.height(520, 640));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(16), hpx(14), wpx(16), hpx(14));
    QLabel *title = plainLabel(QStringLiteral("选择目标格架"), this, "font-weight:bold;font-size:%1px;"_qss.arg(sizes.title()));
    title->setObjectName(QStringLiteral("targetTitle"));
    column->addWidget(title);
    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background:@grey200;"_qss);
    column->addWidget(divider);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(plainLabel(QStringLiteral("🔍"), this));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("targetSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索: 货架号 / 品名 / 客户名（找不到的格架请搜索）"));
    m_search->setStyleSheet("QLineEdit{font-size:%1px;border:1px solid @grey300;border-radius:%2px;padding:2px 6px;}"_qss
                                .arg(sizes.body())
                                .arg(sizes.corner(6)));
    fitControl(m_search, sizes);
    searchRow->addWidget(m_search, 1);
    auto *clear = new QToolButton(this);
    clear->setObjectName(QStringLiteral("targetClear"));
    clear->setText(QStringLiteral("✕"));
    clear->setAutoRaise(true);
    clear->setStyleSheet(QStringLiteral("QToolButton{border:none;font-size:%1px;}").arg(sizes.body()));
    connect(clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    // Also fires when the clear button empties the field, so that button hides itself and the full
    // list returns through the same path.
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        render();
    });
    clear->hide();
    searchRow->addWidget(clear);
    column->addLayout(searchRow);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    // The first fill needs both the search field and the row layout, so it comes at the end.
    render();
}

// Closes the dialog with the entry at this place in the list last drawn. An index outside it is
// ignored.
void TargetShelfPicker::choose(int index)
{
    if (index < 0 || index >= int(m_entries.size()))
        return;
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, std::any(m_entries[size_t(index)]));
}

void TargetShelfPicker::render()
{
    const ShelfSizes sizes = ShelfSizes::of(m_large);
    clearLayout(m_rows);
    // Stored together with the rows built from it, so a row's index finds its entry in choose. The
    // last argument offers an unlisted number: typing 7 when no candidate has it adds "7号" with a
    // grey badge.
    m_entries = rankedShelves(m_shelves, m_search->text(), true);
    if (m_entries.empty()) {
        m_rows->addWidget(namedLabel(QStringLiteral("targetEmpty"), QStringLiteral("未找到匹配的货架"), nullptr,
                                     m_large ? "color:@grey800;"_qss : "color:@grey600;"_qss),
                          0, Qt::AlignCenter);
    }
    for (int index = 0; index < int(m_entries.size()); ++index) {
        const Json &entry = m_entries[size_t(index)];
        const bool isVirtual = flagAt(entry, "_virtual");
        auto *row = new TapArea([this, index] { choose(index); }, nullptr);
        row->setObjectName(QStringLiteral("target_%1").arg(index));
        row->setCursor(Qt::PointingHandCursor);
        auto *cells = new QHBoxLayout(row);
        row->setMinimumHeight(sizes.height(48, 64));
        QLabel *badge = plainLabel(textAt(entry, "name", QStringLiteral("未知")), row,
                                   QStringLiteral("background:%1;color:white;font-weight:bold;border-radius:%2px;padding:4px 8px;font-size:%3px;")
                                       .arg(isVirtual ? QString(pal::grey500) : QString(pal::blue500))
                                       .arg(sizes.corner(6))
                                       .arg(sizes.badge()));
        badge->setObjectName(QStringLiteral("targetBadge"));
        cells->addWidget(badge);
        auto *texts = new QVBoxLayout;
        // A virtual entry has no garments to count, so it says that the shelf will be created.
        texts->addWidget(plainLabel(isVirtual ? QStringLiteral("空货架（将自动创建）")
                                              : QStringLiteral("物品 %1 件").arg(countShelfGarments(entry)),
                                    row, m_large ? "color:@grey900;"_qss : "color:@grey800;"_qss));
        const QString status = textAt(entry, "status");
        texts->addWidget(plainLabel(status, row,
                                    QStringLiteral("color:%1;font-size:%2px;").arg(shelfStatusColor(status, m_large).name()).arg(sizes.caption())));
        cells->addLayout(texts, 1);
        m_rows->addWidget(row);
        auto *divider = new QFrame;
        divider->setFixedHeight(1);
        divider->setStyleSheet("background:@grey200;"_qss);
        m_rows->addWidget(divider);
    }
    m_rows->addStretch();
}

// Shows the options as a column of buttons and returns the one clicked, or nothing if the dialog
// ends without a choice or there is no overlay to show it on.
QCoro::Task<std::optional<QString>> pickStatusOption(QWidget *context, QString title, QStringList options,
                                                     bool largePrint)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        co_return std::nullopt;
    const ShelfSizes sizes = ShelfSizes::of(largePrint);
    auto *dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("statusOptions"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(sizes.rootSheet("#statusOptions{background:white;border-radius:%1px;}"_qss.arg(sizes.corner(12))));
    dialog->setFixedWidth(sizes.width(320, 420));
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(plainLabel(title, dialog, "font-weight:bold;font-size:%1px;"_qss.arg(sizes.title())));
    auto *divider = new QFrame(dialog);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background:@grey200;"_qss);
    column->addWidget(divider);
    // The click handlers keep this instead of the plain pointer, so a click after the overlay has
    // gone does nothing.
    QPointer<Overlay> guard = overlay;
    for (const QString &option : options) {
        auto *row = new QPushButton(option + QStringLiteral("  ›"), dialog);
        row->setObjectName(QStringLiteral("option_") + option);
        row->setStyleSheet("QPushButton{text-align:left;border:none;padding:8px 6px;font-size:%1px;}"_qss.arg(sizes.body()));
        fitControl(row, sizes);
        // With the dialog as its context the connection ends when the dialog is destroyed. The
        // std::any holds a QString, the same type that showDialogFor is asked for below.
        QObject::connect(row, &QPushButton::clicked, dialog, [guard, dialog, option] {
            if (guard)
                guard->dismissContaining(dialog, std::any(option));
        });
        column->addWidget(row);
    }
    auto shown = overlay->showDialogFor<QString>(dialog);
    const std::optional<QString> picked = co_await shown;
    co_return picked;
}
