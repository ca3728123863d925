/*
 * Stacks pages, dialogs, sheets, a loading indicator and a toast over one host widget, and lets
 * coroutines wait for what a page or dialog returns. Opening one adds an entry with a shared
 * Waiting to m_pages or m_entries; closing it takes the entry out, hides the widget, schedules its
 * deletion and then resumes the waiters with the result. An empty std::any stands for "closed
 * without an answer". Each change of the stack ends in restack(), and a change of host size or
 * keyboard height in layoutLayers(), so these two alone decide order and placement.
 */
#include "ui/overlay.h"

#include "server/api_error.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The fallback of Overlay::of() for a widget with no overlay above it. The QPointer turns null
// when that overlay is destroyed.
QPointer<Overlay> g_lastInstalled;

// A turning arc for the loading indicator.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        // A step of 30 degrees every 60 ms makes a full turn in 12 steps, or 720 ms.
        setFixedSize(40, 40);
        m_timer.setInterval(60);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs only while the spinner is shown, so a hidden loading layer causes no
    // repaints.
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(pal::cyanL43), 4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the negative start
        // makes the arc turn clockwise. It spans 270 degrees, and the inset keeps the 4 pixel pen
        // inside the widget.
        p.drawArc(rect().adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};
} // namespace

// The confirm dialog's box: never lower than its wrapped text needs at the width it was given.
class ConfirmBox : public QWidget {
protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int needed = layout() ? layout()->totalHeightForWidth(width()) : 0;
        // Set only when it differs, because a new minimum height can cause another resize and so
        // bring control back here.
        if (needed > 0 && minimumHeight() != needed)
            setMinimumHeight(needed);
    }
};

// The dimmed layer under one dialog (or under the loading indicator).
class OverlayLayer : public QWidget {
public:
    OverlayLayer(Overlay *overlay, QWidget *host, bool dismissible)
        : QWidget(host), m_overlay(overlay), m_dismissible(dismissible)
    {
        // The layer paints just a translucent fill, so what lies beneath it stays visible. It can
        // take the focus itself, which lets it receive Escape when its content does not.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setAlignment(Qt::AlignCenter);
    }

    void setContent(QWidget *content, bool sheet = false)
    {
        m_content = content;
        m_sheet = sheet;
        content->setParent(this);
        // The same alignment goes to the layout and to the item: centred for a dialog, on the
        // lower edge for a sheet.
        const Qt::Alignment place = sheet ? Qt::AlignHCenter | Qt::AlignBottom : Qt::AlignCenter;
        layout()->setAlignment(place);
        static_cast<QVBoxLayout *>(layout())->addWidget(content, 0, place);
    }
    QWidget *content() const { return m_content; }
    bool escapeCloses = true;

    // A sheet stands on the lower edge, or on the keyboard covering it, and is never taller
    // than 85 % of the window nor than the room above the keyboard.
    void placeSheet(int keyboardInset)
    {
        if (!m_sheet || !m_content)
            return;
        // In a window 1000 high with a keyboard covering 300, the sheet may be min(850, 700) = 700
        // high and ends at 700. Without a keyboard the limit is 850. Clamping keeps the room above
        // the keyboard from going negative.
        const int inset = std::clamp(keyboardInset, 0, height());
        layout()->setContentsMargins(0, 0, 0, inset);
        m_content->setMaximumHeight(std::max(0, std::min(height() * 85 / 100, height() - inset)));
        layout()->activate();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(pal::blackA43));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepted even when nothing closes, so the press does not travel on to the host behind
        // the layer.
        event->accept();
        if (!m_dismissible || !m_content)
            return;
        // A press that the content itself ignored also arrives here, so only one outside its
        // rectangle counts as a tap on the background.
        if (!m_content->geometry().contains(event->position().toPoint()))
            m_overlay->dismissContaining(m_content, std::any{});
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Key events a child does not use climb to this layer, so Escape works from a field inside
        // the dialog too, unless that field consumes it.
        if (event->key() == Qt::Key_Escape && escapeCloses && m_content) {
            m_overlay->dismissContaining(m_content, std::any{});
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    Overlay *m_overlay;
    bool m_dismissible;
    bool m_sheet = false;
    QPointer<QWidget> m_content;
};

Overlay *Overlay::install(QWidget *host)
{
    if (!host)
        return nullptr;
    // One overlay per host: a second call returns the first. Only direct children are searched, so
    // an overlay installed on a nested widget is not mistaken for this host's own.
    if (auto *existing = host->findChild<Overlay *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto *overlay = new Overlay(host);
    g_lastInstalled = overlay;
    return overlay;
}

Overlay *Overlay::of(const QWidget *widget)
{
    // Climbs from the widget itself towards the root, so the nearest overlay wins. The last
    // installed one is used only when the whole chain has none, and it may belong to another
    // window; null is possible.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *found = w->findChild<Overlay *>(QString(), Qt::FindDirectChildrenOnly))
            return found;
    }
    return g_lastInstalled.data();
}

Overlay *Overlay::forPages(QWidget *context)
{
    if (!context)
        return of(nullptr);
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *found = w->findChild<Overlay *>(QString(), Qt::FindDirectChildrenOnly))
            return found;
    }
    // Unlike of(), this does not fall back to the last installed overlay: a page must open in the
    // window of its context, so a missing overlay is created there.
    return install(context->window());
}

Overlay::Overlay(QWidget *host) : QObject(host), m_host(host)
{
    // The filter reports the host's resizes, which is how the layers keep covering it without
    // being in a layout.
    host->installEventFilter(this);

    m_toast = new QLabel(host);
    m_toast->setObjectName(QStringLiteral("overlayToast"));
    m_toast->setTextFormat(Qt::PlainText);
    m_toast->setWordWrap(true);
    m_toast->setAlignment(Qt::AlignCenter);
    // Clicks pass through the toast to whatever is under it.
    m_toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toast->hide();
    m_toastTimer = new QTimer(this);
    m_toastTimer->setSingleShot(true);
    connect(m_toastTimer, &QTimer::timeout, this, &Overlay::hideToast);

    // The loading layer is not in m_entries, and neither a tap nor Escape closes it; it goes away
    // only through hideLoading().
    m_loading = new OverlayLayer(this, host, false);
    m_loading->setObjectName(QStringLiteral("overlayLoading"));
    m_loading->escapeCloses = false;
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("overlayLoadingBox"));
    box->setStyleSheet(QStringLiteral("#overlayLoadingBox{background:white;border-radius:12px;}"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(28, 20, 28, 20);
    boxLayout->setSpacing(12);
    boxLayout->addWidget(new Spinner(box), 0, Qt::AlignHCenter);
    m_loadingText = new QLabel(box);
    m_loadingText->setTextFormat(Qt::PlainText);
    m_loadingText->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(m_loadingText);
    m_loading->setContent(box);
    m_loading->hide();
    followInputMethod();
}

void Overlay::followInputMethod()
{
    QInputMethod *method = QGuiApplication::inputMethod();
    if (!method)
        return;
    const auto update = [this, method] {
        if (!m_host)
            return;
        // The keyboard's rectangle is in the coordinates of the focused window.
        const QRectF keyboard = method->isVisible() ? method->keyboardRectangle() : QRectF();
        if (keyboard.isEmpty()) {
            setKeyboardInset(0);
            return;
        }
        const QPoint hostTop = m_host->mapTo(m_host->window(), QPoint(0, 0));
        // The inset is the part of the host that the keyboard covers: a host starting at 50 and
        // 700 high, with the keyboard's top at 500, gives 250. A keyboard wholly below the host
        // gives a negative number, which setKeyboardInset() turns into 0.
        setKeyboardInset(static_cast<int>(std::lround(hostTop.y() + m_host->height() - keyboard.top())));
    };
    connect(method, &QInputMethod::keyboardRectangleChanged, this, update);
    connect(method, &QInputMethod::visibleChanged, this, update);
}

void Overlay::setKeyboardInset(int pixels)
{
    pixels = std::max(0, pixels);
    // The input method may report the same height through both signals; the layers are laid out
    // again only for a real change.
    if (pixels == m_keyboardInset)
        return;
    m_keyboardInset = pixels;
    layoutLayers();
}

Overlay::~Overlay()
{
    // Waiters still suspended on a dialog resume with no result, so their frames end. Pages go
    // with the host's other children: their openers are torn down with them.
    auto entries = std::move(m_entries);
    for (auto &entry : entries)
        finish(entry.waiting, {});
}

void Overlay::finish(const std::shared_ptr<Waiting> &waiting, std::any value)
{
    // The result is in place before anyone resumes, and the handles are moved out first, so a
    // resumed coroutine cannot disturb the loop. Several waiters are possible when dialogs share a
    // tag. Each one runs inside resume(), so their code may open or close things before this
    // returns.
    waiting->done = true;
    waiting->result = std::move(value);
    auto waiters = std::move(waiting->waiters);
    for (auto handle : waiters)
        handle.resume();
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        layoutLayers();
    // The event is only observed; the host still handles its own resize.
    return QObject::eventFilter(watched, event);
}

void Overlay::layoutLayers()
{
    if (!m_host)
        return;
    const QRect area = m_host->rect();
    // Pages always fill the host, keyboard or not; only sheets make room for it.
    for (auto &page : m_pages) {
        if (page.widget)
            page.widget->setGeometry(area);
    }
    for (auto &entry : m_entries) {
        if (entry.layer) {
            entry.layer->setGeometry(area);
            entry.layer->placeSheet(m_keyboardInset);
        }
    }
    m_loading->setGeometry(area);
    if (m_toast->isVisible()) {
        // One line as wide as the text needs, wrapped only past two thirds of the window: a
        // word-wrapped label's own size hint breaks even a short text.
        const int maxWidth = std::max(120, area.width() * 2 / 3);
        m_toast->setMaximumWidth(maxWidth);
        m_toast->setWordWrap(false);
        QSize size = m_toast->sizeHint();
        if (size.width() > maxWidth) {
            m_toast->setWordWrap(true);
            size = QSize(maxWidth, m_toast->heightForWidth(maxWidth));
        }
        size = size.boundedTo(QSize(maxWidth, area.height()));
        m_toast->resize(size);
        m_toast->move((area.width() - size.width()) / 2, area.height() - size.height() - hpx(80));
    }
}

void Overlay::restack()
{
    // The widget raised last lies on top, which gives the order pages, dialogs, loading, toast,
    // each group in the order of opening. A page opened from a dialog therefore lies under that
    // dialog.
    for (auto &page : m_pages) {
        if (page.widget)
            page.widget->raise();
    }
    for (auto &entry : m_entries) {
        if (entry.layer)
            entry.layer->raise();
    }
    if (m_loading->isVisible())
        m_loading->raise();
    if (m_toast->isVisible())
        m_toast->raise();
}

void Overlay::showToast(const QString &text, int durationMs)
{
    m_toast->setStyleSheet(QStringLiteral("QLabel{background:rgba(30,40,40,220);color:white;"
                                          "border-radius:%1px;padding:%2px %3px;font-size:%4px;}")
                               .arg(rpx(10)).arg(hpx(10)).arg(wpx(18)).arg(sppx(15)));
    m_toast->setText(text);
    // Shown before the layout, because layoutLayers() skips a toast that is not visible. There is
    // a single label, so a new text replaces the old one and the time starts again.
    m_toast->show();
    layoutLayers();
    restack();
    m_toastTimer->start(durationMs);
    emit toastShown(text);
}

bool Overlay::toast(const QWidget *context, const QString &text, int durationMs)
{
    Overlay *overlay = of(context);
    if (!overlay)
        return false;
    overlay->showToast(text, durationMs);
    return true;
}

void Overlay::showErrorToast(std::exception_ptr error)
{
    showToast(errorText(error));
}

QString Overlay::currentToastText() const
{
    // The timer is asked as well, since the label does not count as visible while its host is not
    // on screen.
    return m_toast->isVisible() || m_toastTimer->isActive() ? m_toast->text() : QString();
}

void Overlay::hideToast()
{
    m_toastTimer->stop();
    m_toast->hide();
    m_toast->clear();
}

void Overlay::showLoading(const QString &text)
{
    // Calls are not counted: a second one just changes the text, and a single hideLoading() ends
    // them all.
    m_loadingText->setText(text);
    m_loadingText->setVisible(!text.isEmpty());
    m_loadingText->setStyleSheet("font-size:%1px;color:@tealGreyL20;"_qss.arg(sppx(15)));
    m_loading->setGeometry(m_host ? m_host->rect() : QRect());
    m_loading->show();
    // Takes the keyboard focus away from the widget beneath, so typing does not reach it during
    // the wait.
    m_loading->setFocus();
    restack();
}

void Overlay::hideLoading() { m_loading->hide(); }
// Tests the layer's own hidden flag, so the answer holds even while the host window is not on
// screen.
bool Overlay::isLoadingShown() const { return !m_loading->isHidden(); }
QString Overlay::loadingText() const { return isLoadingShown() ? m_loadingText->text() : QString(); }

QCoro::Task<std::optional<bool>> Overlay::showDialog(QWidget *content, DialogOptions options)
{
    auto shown = showDialogAny(content, std::move(options));
    std::any value = co_await shown;
    // An empty result, or one of another type than bool, gives no cast and comes out as nullopt.
    if (auto *flag = std::any_cast<bool>(&value))
        co_return *flag;
    co_return std::nullopt;
}

std::shared_ptr<Overlay::Waiting> Overlay::openDialog(QWidget *content, const DialogOptions &options, bool sheet)
{
    // A queued answer is used up instead of showing anything, oldest first, for dialogs and sheets
    // alike. The returned Waiting is already done, and only the tag is recorded; dialogShown is
    // not emitted.
    if (!m_presets.empty()) {
        auto answered = std::make_shared<Waiting>();
        answered->done = true;
        answered->result = std::move(m_presets.front());
        m_presets.pop_front();
        m_answeredTags.push_back(options.tag);
        delete content;
        return answered;
    }
    // An empty tag is not shared, so untagged dialogs can stand side by side. In this branch and
    // the preset one the content is deleted at once, so a caller must not touch its widget after
    // opening.
    if (!options.tag.isEmpty()) {
        for (auto &entry : m_entries) {
            if (entry.tag == options.tag) {
                delete content; // one instance per tag: wait for the one already shown
                return entry.waiting;
            }
        }
    }
    auto waiting = std::make_shared<Waiting>();
    auto *layer = new OverlayLayer(this, m_host, options.dismissOnBackgroundTap);
    layer->escapeCloses = options.dismissOnEscape;
    layer->setContent(content, sheet);
    layer->setGeometry(m_host ? m_host->rect() : QRect());
    layer->placeSheet(m_keyboardInset);
    Entry entry;
    entry.layer = layer;
    entry.content = content;
    entry.tag = options.tag;
    entry.options = options;
    entry.waiting = waiting;
    m_entries.push_back(std::move(entry));
    layer->show();
    restack();
    // When the content cannot hold the focus, the layer takes it, so that Escape still reaches its
    // key handler.
    content->setFocus();
    if (!content->hasFocus())
        layer->setFocus();
    // Emitted last, when the entry is listed and the layer stacked, so a slot can already find or
    // close the dialog.
    emit dialogShown(options.tag);
    return waiting;
}

QCoro::Task<std::any> Overlay::showDialogAny(QWidget *content, DialogOptions options)
{
    // The coroutine only waits; everything else is in a plain function. g++ 12 destroys braced
    // structs and lambda captures built in a co_await statement twice.
    Awaiter awaiter(openDialog(content, options));
    std::any result = co_await awaiter;
    co_return result;
}

QCoro::Task<std::any> Overlay::showSheetAny(QWidget *content, DialogOptions options)
{
    Awaiter awaiter(openDialog(content, options, true)); // only waits, as in showDialogAny
    std::any result = co_await awaiter;
    co_return result;
}

namespace {
// The style caches the faces of buttons and frames, and the icons' pixmaps, under the key of each
// widget's own palette and icon: what a closed page or dialog drew stays in Qt's pixmap cache
// though nothing finds it again, so the cache fills with the screens of past orders. The screens
// still shown draw theirs again once.
void dropCachedPictures() { QPixmapCache::clear(); }
} // namespace

void Overlay::closeEntry(size_t index, std::any value)
{
    if (index >= m_entries.size())
        return;
    // The entry leaves the list before the signal and the waiters run, because both may open or
    // close dialogs and shift the indexes. A dialog opened by a waiter thus never meets the closed
    // one, even under the same tag.
    Entry entry = std::move(m_entries[index]);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    if (entry.layer) {
        entry.layer->hide();
        // Deletion is deferred because the close often comes from an event handler of the layer or
        // of a button inside it, which still has to return.
        entry.layer->deleteLater();
        dropCachedPictures();
    }
    emit dialogClosed(entry.tag);
    finish(entry.waiting, std::move(value));
}

std::shared_ptr<Overlay::Waiting> Overlay::addPage(QWidget *page)
{
    auto waiting = std::make_shared<Waiting>();
    // Reparenting hides a widget and resets its place, so it is skipped for a page that is already
    // a child of the host.
    if (page->parentWidget() != m_host)
        page->setParent(m_host);
    // An opaque background, so that the page below does not show through.
    page->setAutoFillBackground(true);
    page->setGeometry(m_host ? m_host->rect() : QRect());
    m_pages.push_back({page, waiting});
    // A page deleted while open ends its wait; a closed one is no longer listed by then.
    connect(page, &QObject::destroyed, this, [this, waiting] {
        // Looked up by its Waiting, which stays the same while indexes shift as other pages come
        // and go.
        for (size_t i = 0; i < m_pages.size(); ++i) {
            if (m_pages[i].waiting == waiting) {
                finishPage(i, {});
                return;
            }
        }
    });
    page->show();
    restack();
    // Keys go to the page, unless it already put the focus on one of its own fields.
    const QWidget *focused = page->window()->focusWidget();
    if (focused != page && !page->isAncestorOf(focused))
        page->setFocus();
    return waiting;
}

QCoro::Task<std::any> Overlay::showPage(QWidget *page)
{
    Awaiter awaiter(addPage(page)); // the coroutine only waits, as in showDialogAny
    std::any result = co_await awaiter;
    co_return result;
}

void Overlay::openPage(QWidget *page)
{
    // Nobody waits here, so the result given to closePage() is dropped.
    addPage(page);
}

bool Overlay::closePage(const QWidget *inside, std::any result)
{
    if (!inside)
        return false;
    // Searched from the top down for the page that is or contains the widget. Pages above it stay
    // open; false means the widget is in none of the listed pages.
    for (size_t i = m_pages.size(); i-- > 0;) {
        const QWidget *page = m_pages[i].widget;
        if (page && (page == inside || page->isAncestorOf(inside))) {
            finishPage(i, std::move(result));
            return true;
        }
    }
    return false;
}

void Overlay::finishPage(size_t index, std::any value)
{
    Page page = m_pages[index];
    // Taken off the list first, for the same reason as in closeEntry(); the later destroyed signal
    // then finds no entry and does not finish the wait twice.
    m_pages.erase(m_pages.begin() + static_cast<std::ptrdiff_t>(index));
    if (page.widget) {
        page.widget->hide();
        page.widget->deleteLater();
        dropCachedPictures();
    }
    finish(page.waiting, std::move(value));
}

QWidget *Overlay::topPage() const
{
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it)
        if (it->widget)
            return it->widget;
    return nullptr;
}

void Overlay::dismissOverlayTrue() { dismissWith(true); }
void Overlay::dismissOverlayFalse() { dismissWith(false); }
void Overlay::dismissOverlay() { dismissWith(std::any{}); }

void Overlay::dismissWith(std::any value)
{
    // Acts on the dialog opened last and does nothing when none is open.
    if (!m_entries.empty())
        closeEntry(m_entries.size() - 1, std::move(value));
}

void Overlay::dismissContaining(const QWidget *inside, std::any value)
{
    for (size_t i = m_entries.size(); i-- > 0;) {
        const QWidget *content = m_entries[i].content;
        // Compares each ancestor of the widget with the dialog's content, so a button deep inside
        // closes its own dialog even when another lies above it. A widget in no dialog falls
        // through to closing the topmost one.
        for (const QWidget *w = inside; w; w = w->parentWidget()) {
            if (w == content) {
                closeEntry(i, std::move(value));
                return;
            }
        }
    }
    dismissWith(std::move(value));
}

void Overlay::dismissByTag(const QString &tag, std::optional<bool> result)
{
    // With no dialog of that tag nothing happens. A missing result becomes an empty value, which
    // showDialog() hands on as nullopt.
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].tag == tag) {
            closeEntry(i, result ? std::any(*result) : std::any{});
            return;
        }
    }
}

bool Overlay::isShown(const QString &tag) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.tag == tag; });
}

int Overlay::dialogCount() const { return static_cast<int>(m_entries.size()); }

QWidget *Overlay::topDialog() const { return m_entries.empty() ? nullptr : m_entries.back().content.data(); }

QCoro::Task<bool> Overlay::showConfirmDialog(ConfirmOptions options)
{
    auto *box = new ConfirmBox;
    box->setObjectName(QStringLiteral("confirmDialog"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#confirmDialog{background:white;border-radius:%1px;}").arg(rpx(14)));
    box->setMinimumWidth(wpx(320));
    // The upper limit never drops below 320: if the scaled 480 came to 240, 320 would be used.
    box->setMaximumWidth(std::max(wpx(480), 320));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(wpx(22), hpx(18), wpx(22), hpx(16));
    layout->setSpacing(hpx(12));
    if (!options.title.isEmpty()) {
        auto *title = new QLabel(options.title, box);
        title->setObjectName(QStringLiteral("confirmTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setStyleSheet("font-size:%1px;font-weight:700;color:@tealGreyL14;"_qss.arg(sppx(17)));
        layout->addWidget(title);
    }
    auto *text = new QLabel(options.text, box);
    text->setObjectName(QStringLiteral("confirmText"));
    // Plain text, so names or messages containing markup characters appear as typed.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet("font-size:%1px;color:@tealGreyL28;"_qss.arg(sppx(15)));
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *cancel = new QPushButton(options.cancelText, box);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    cancel->setFlat(true);
    auto *confirm = new QPushButton(options.confirmText, box);
    confirm->setObjectName(QStringLiteral("confirmOk"));
    const QString accent = options.destructive ? QString(pal::red700) : QString(pal::cyanL43);
    confirm->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;font-weight:600;border:none;"
                                          "border-radius:%2px;padding:%3px %4px;font-size:%5px;}")
                               .arg(accent).arg(rpx(8)).arg(hpx(8)).arg(wpx(18)).arg(sppx(14)));
    cancel->setStyleSheet("QPushButton{color:@tealGreyL39;border:none;padding:%1px %2px;font-size:%3px;}"_qss
                              .arg(hpx(8)).arg(wpx(14)).arg(sppx(14)));
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
    // The overlay can be destroyed on its own while the box still exists, so the click handlers
    // check a guarded pointer. They pass the box itself, which closes this dialog and not merely
    // the topmost.
    QPointer<Overlay> self(this);
    connect(cancel, &QPushButton::clicked, box, [self, box] { if (self) self->dismissContaining(box, false); });
    connect(confirm, &QPushButton::clicked, box, [self, box] { if (self) self->dismissContaining(box, true); });
    DialogOptions dialogOptions = options.dialog;
    // The box belongs to the dialog from here on and may already be deleted when this returns, so
    // nothing below uses it.
    auto shown = showDialog(box, dialogOptions);
    std::optional<bool> answer = co_await shown;
    // Closing by Escape or a background tap counts as a refusal: no answer becomes false.
    co_return answer.value_or(false);
}

void Overlay::presetAnswer(std::optional<bool> answer)
{
    // Queued for the next dialog or sheet opened on this overlay; nullopt plays one that was
    // closed without an answer.
    m_presets.push_back(answer ? std::any(*answer) : std::any{});
}

void Overlay::presetAnswerValue(std::any value) { m_presets.push_back(std::move(value)); }
