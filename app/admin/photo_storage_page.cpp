/*
 * Shows a shop's stored photos page by page, with the space they use, a date filter and the
 * actions that delete photos or recount the space. All that is visible is rebuilt by render() from
 * the member fields, so the methods change the fields first and then call it. The network work
 * runs in coroutines started from button clicks, which hold a QPointer to the page because it may
 * be deleted while they wait. A shop change or a finished delete leads back to loadShopImages(),
 * which fills the list, the total and the capacity figures. The signals imagesLoaded and
 * actionFinished tell others when such work has ended.
 */
#include "admin/photo_storage_page.h"

#include "admin/photo_storage_api.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/failure.h"
#include "ui/image_gallery.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/server_image.h"
#include "ui/widget_blocks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Returns the text to show for an unusable range, or nothing when it is fine. The length is tested
// before the order; a reversed range gives negative seconds, passes the first test and is caught
// by the second.
std::optional<QString> imageRangeError(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end)
{
    if (!start || !end)
        return QStringLiteral("请选择开始和结束时间");
    const qint64 seconds = start->secsTo(*end);
    // Whole days are counted, the rest is cut off: 180 days and 23 hours give 180 and pass, 181
    // days fail.
    if (seconds / 86400 > 180)
        return QStringLiteral("查询范围不能超过180天");
    if (*start > *end)
        return QStringLiteral("开始时间不能晚于结束时间");
    return std::nullopt;
}

// Rounds up to pages of 30, the page_size that listShopImages asks for: 30 photos give 1 page, 31
// give 2. An empty list still counts as one page, so the pager never reads "1/0".
int imagePageCount(qint64 total) { return total <= 0 ? 1 : static_cast<int>((total + 29) / 30); }

namespace {

// Only the date goes to the server and onto the buttons, the time of day is dropped; an unset date
// becomes an empty string.
QString day(const std::optional<QDateTime> &value) { return value ? value->toString(QStringLiteral("yyyy-MM-dd")) : QString(); }

class ClickableTile : public QWidget {
public:
    std::function<void()> onTap;
protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onTap)
            onTap();
    }
};

} // namespace

// The clock can be passed in; without one the system time is used. Both ends of the range start at
// the same moment, so the first list is that of today.
PhotoStoragePage::PhotoStoragePage(AdminEnv env, std::function<QDateTime()> now, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_now(now ? std::move(now) : [] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("photoStoragePage"));
    rangeStart = m_now();
    rangeEnd = rangeStart;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    auto *host = new QWidget(this);
    m_content = new QVBoxLayout(host);
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addWidget(host, 1);
    if (m_env.shop)
        connect(m_env.shop, &CurrentShopProvider::changed, this, [this] { reloadImagesOnShopChange(m_env.shopId()); });
    // Draws the page once without data; the first load starts only when control is back in the
    // event loop, after the constructor has returned.
    render();
    QTimer::singleShot(0, this, [this] { reloadImagesOnShopChange(m_env.shopId()); });
}

// Runs for the deferred first load and for each change signal of the shop provider. The remembered
// key makes repeated signals for the same shop harmless: only a different shop, or going from a
// shop to none, redraws the page. No shop is kept as nullopt, which differs from a shop with an
// empty id; neither starts a load.
void PhotoStoragePage::reloadImagesOnShopChange(const QString &shopId)
{
    const std::optional<QString> id = m_env.hasShop() ? std::optional<QString>(shopId) : std::nullopt;
    if (id == m_shopKey)
        return;
    m_shopKey = id;
    render();
    if (id && !id->isEmpty())
        spawnGuarded(loadShopImages(true));
}

// Checks the range as it stands now and shows the reason as a toast. Loading and deleting by range
// both call it before they send anything.
bool PhotoStoragePage::validateImageRange()
{
    if (auto failure = imageRangeError(rangeStart, rangeEnd)) {
        Overlay::toast(this, *failure);
        return false;
    }
    return true;
}

// Loads page 1 when reset is set, otherwise the page in m_page. Without a shop or with a bad range
// it returns early, and imagesLoaded is not emitted then.
QCoro::Task<> PhotoStoragePage::loadShopImages(bool reset)
{
    if (!m_env.hasShop() || !validateImageRange())
        co_return;
    // The page can be deleted while the request runs, so after the await, in the normal path as in
    // the catch, self is tested before a member is touched.
    QPointer<PhotoStoragePage> self(this);
    const int requested = reset ? 1 : m_page;
    m_loading = true;
    m_error.reset();
    if (reset)
        m_page = 1;
    render();
    try {
        PhotoStorageApi api(m_env.client);
        auto task = api.listShopImages(day(rangeStart), day(rangeEnd), onlyClosed, requested);
        const Json answer = co_await task;
        if (!self)
            co_return;
        // An answer that cannot be read as a numbered page counts as a failure, and its text is
        // taken from the answer itself. On success the page number comes from the parsed answer,
        // not from the request.
        if (std::optional<NumberedPage> page = numberedPage(answer, "list", requested)) {
            m_images = std::move(page->rows);
            m_total = page->total;
            m_page = page->page;
            m_limitBytes = wholeAt(answer, "limit_bytes");
            m_usedBytes = wholeAt(answer, "used_bytes");
        } else {
            m_images = Json::array();
            m_total = 0;
            m_error = apiFailureText(answer);
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // The rows are emptied along with setting the error, because render() shows the error only
        // when there are no rows.
        m_images = Json::array();
        m_total = 0;
        m_error = QStringLiteral("加载门店图片失败: ") + ::errorText(error);
    }
    m_loading = false;
    render();
    emit imagesLoaded();
}

void PhotoStoragePage::goToPage(int page)
{
    m_page = page;
    spawnGuarded(loadShopImages(false));
}

QCoro::Task<> PhotoStoragePage::deleteOldImages()
{
    if (!m_env.hasShop())
        co_return;
    QPointer<PhotoStoragePage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    ConfirmOptions options;
    options.title = QStringLiteral("确认删除半年前的所有图片？");
    options.text = QStringLiteral("将删除6个月前该门店上传的全部图片。\n\n删除后不可恢复，请谨慎操作。");
    options.confirmText = QStringLiteral("确认删除");
    options.destructive = true;
    auto asked = overlay->showConfirmDialog(options);
    const bool yes = co_await asked;
    if (!yes || !self)
        co_return;
    PhotoStorageApi api(m_env.client);
    // api is a local of this coroutine and the request belongs to it, so the method has to wait
    // here until runDelete is done.
    auto deleting = runDelete(api.deleteOldImages(), QStringLiteral("没有半年前的图片"));
    co_await deleting;
}

// Shared end of both deletes: waits for the request, reports the outcome and reloads the list. The
// request and the text are taken by value because a coroutine keeps its parameters across a
// suspension, while a reference could outlive what it points to.
QCoro::Task<> PhotoStoragePage::runDelete(QCoro::Task<Json> request, QString noneDeletedText)
{
    QPointer<PhotoStoragePage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    m_deleting = true;
    render();
    ScreenBusy busy(this, m_deleting, [this] {
        render();
        emit actionFinished();
    });
    try {
        const Json answer = co_await request;
        if (flagAt(answer, "success")) {
            const qint64 count = wholeAt(answer, "deleted_count");
            // The toast goes through the overlay rather than the page, so the outcome is still
            // shown if the page was closed meanwhile. A count below 1 shows the caller's own text
            // instead of "0 deleted".
            if (overlay)
                overlay->showToast(count < 1 ? noneDeletedText
                                             : QStringLiteral("已删除 ") + QString::number(count) + QStringLiteral(" 张图片，释放 ")
                                                   + formatFileSize(wholeAt(answer, "freed_bytes")));
            if (self) {
                // The reload starts at page 1, as the page shown before may no longer exist, and
                // it is awaited before the busy state is ended.
                auto reload = self->loadShopImages(true);
                co_await reload;
            }
        } else if (overlay) {
            overlay->showToast(apiFailureText(answer));
        }
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("删除失败: "), error);
    }
    busy.end();
}

// Works in three steps: count the photos of the range, ask with that number, then delete through
// runDelete.
QCoro::Task<> PhotoStoragePage::deleteImagesInRange()
{
    if (!m_env.hasShop() || !validateImageRange())
        co_return;
    QPointer<PhotoStoragePage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // The filter is copied once, so the count, the question and the delete all speak of the same
    // range even if the dates or the switch change while the dialog is open.
    const QString start = day(rangeStart);
    const QString end = day(rangeEnd);
    const bool closed = onlyClosed;
    m_deleting = true;
    render();
    // The count confirmed is that of the chosen range now, not of the list shown before the
    // dates or the switch changed.
    qint64 count = 0;
    // This callback only redraws, unlike the one in runDelete, since the action is not over after
    // counting. actionFinished is therefore emitted by hand when counting fails or the user
    // declines, and by runDelete after a confirmation.
    ScreenBusy busy(this, m_deleting, [this] { render(); });
    try {
        PhotoStorageApi api(m_env.client);
        auto counting = api.listShopImages(start, end, closed, 1);
        const Json answer = co_await counting;
        const Json &list = valueAt(answer, "list");
        // An answer without a list is turned into an exception, so it takes the same path as a
        // network error and no question is asked with a wrong count.
        if (!list.is_array())
            throw InternalError(apiFailureText(answer));
        // Page 1 is requested for its total; if that is absent, the number of rows on the page
        // stands in for it.
        count = wholeAt(answer, "total", static_cast<qint64>(mapsOfList(list).size()));
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("删除失败: "), error);
        if (busy.end())
            emit actionFinished();
        co_return;
    }
    if (!busy.end())
        co_return;
    ConfirmOptions options;
    options.title = QStringLiteral("确认删除所选时段图片？");
    options.text = QStringLiteral("将删除 ") + start + QStringLiteral(" ~ ") + end + QStringLiteral(" 时间段内该门店")
                   + (closed ? QStringLiteral("已完成/取消订单的图片（在办订单的图片保留）") : QStringLiteral("上传的全部图片"))
                   + QStringLiteral("（共 ") + QString::number(count) + QStringLiteral(" 张）。\n\n删除后不可恢复，请谨慎操作。");
    options.confirmText = QStringLiteral("确认删除");
    options.destructive = true;
    options.dialog.tag = QStringLiteral("deleteRange");
    auto asked = overlay->showConfirmDialog(options);
    const bool yes = co_await asked;
    if (!yes || !self) {
        if (self)
            emit actionFinished();
        co_return;
    }
    PhotoStorageApi api(m_env.client);
    auto deleting = runDelete(api.deleteImages(start, end, closed),
                              closed ? QStringLiteral("所选时段没有已完成/取消订单的图片") : QStringLiteral("所选时段没有图片"));
    co_await deleting;
}

// Asks the server to count the used space again and takes over the new figure; the list and the
// limit stay as they are.
QCoro::Task<> PhotoStoragePage::recalcImageCapacity()
{
    if (!m_env.hasShop())
        co_return;
    QPointer<PhotoStoragePage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    m_recalculating = true;
    render();
    ScreenBusy busy(this, m_recalculating, [this] {
        render();
        emit actionFinished();
    });
    try {
        PhotoStorageApi api(m_env.client);
        auto task = api.recalcImageCapacity();
        const Json answer = co_await task;
        if (flagAt(answer, "success")) {
            const qint64 used = wholeAt(answer, "used_bytes");
            // Only the field needs the page to be alive; the toast below depends on the overlay
            // alone.
            if (self)
                m_usedBytes = used;
            // The server's ready-made text is preferred; without it the plain number of bytes is
            // shown.
            const Json &display = valueAt(answer, "display");
            if (overlay)
                overlay->showToast(QStringLiteral("容量已重新计算：")
                                   + (display.is_null() ? QString::number(used) + QStringLiteral(" bytes") : textFormOf(display).value_or(QString())));
        } else if (overlay) {
            overlay->showToast(apiFailureText(answer));
        }
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("重新计算失败: "), error);
    }
    busy.end();
}

// Lets the user choose one end of the range, between 2020-01-01 and today. The dialog opens on the
// date already set; for the end date it falls back to the start date, then to today.
QCoro::Task<> PhotoStoragePage::pickImageRangeDate(bool isStart)
{
    QPointer<PhotoStoragePage> self(this);
    const QDateTime today = m_now();
    QDateTime initial = today;
    if (isStart && rangeStart)
        initial = *rangeStart;
    else if (!isStart)
        initial = rangeEnd ? *rangeEnd : (rangeStart ? *rangeStart : today);
    DatePickerOptions options;
    options.title = isStart ? QStringLiteral("选择开始日期") : QStringLiteral("选择结束日期");
    auto picked = showDatePickerDialog(this, QDate(2020, 1, 1).startOfDay(), initial, today, options);
    const auto chosen = co_await picked;
    if (!self || !chosen)
        co_return;
    if (isStart)
        rangeStart = *chosen;
    else
        rangeEnd = *chosen;
    // Only the date buttons change here. The range is checked and used when the next load or
    // delete starts, so the two ends can be picked one after the other.
    render();
}

// Builds one grid cell from a photo's JSON. Fields may be missing: without a url a placeholder is
// shown and the tile does not react to clicks, without an order number or a date a dash appears.
QWidget *PhotoStoragePage::buildTile(const Json &photo)
{
    auto *tile = new ClickableTile;
    tile->setObjectName(QStringLiteral("photoTile"));
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet("#photoTile{background:white;border-radius:10px;border:1px solid @grey300;}"_qss);
    // The width is capped at 200 and the height follows from the ratio 0.86: 180 wide gives 209
    // high, 200 gives 232. render() uses the same width formula for its columns, so the two must
    // be changed together.
    tile->setFixedSize(std::min(200, wpx(180)), static_cast<int>(std::min(200, wpx(180)) / 0.86));
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(6, 6, 6, 6);
    const QString url = textOrEmptyTrimmed(valueAt(photo, "url"));
    if (url.isEmpty()) {
        auto *placeholder = new QLabel(QStringLiteral("无图"), tile);
        placeholder->setObjectName(QStringLiteral("photoPlaceholder"));
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setStyleSheet("background:@grey200;color:@grey500;border-radius:6px;"_qss);
        column->addWidget(placeholder, 1);
    } else {
        auto *image = new ServerImage(url, {}, tile);
        column->addWidget(image, 1);
        const QString id = textOrEmptyTrimmed(valueAt(photo, "id"));
        // The handler is stored in the tile itself, so the captured pointer is valid whenever it
        // runs; id and url are copied because the JSON row may be replaced by a later load.
        tile->onTap = [tile, id, url] { showImageGallery(tile, {GalleryImage{id, url}}, 0); };
    }
    auto *numberRow = new QHBoxLayout;
    const QString number = textOrEmptyTrimmed(valueAt(photo, "order_number"));
    auto *numberLabel = new QLabel(number.isEmpty() ? QStringLiteral("-") : number, tile);
    // Server text is shown literally; QLabel would otherwise interpret text that looks like HTML.
    numberLabel->setTextFormat(Qt::PlainText);
    numberLabel->setStyleSheet(QStringLiteral("font-weight:700;"));
    numberRow->addWidget(numberLabel, 1);
    const QString status = textOrEmptyTrimmed(valueAt(photo, "order_status"));
    if (status == QStringLiteral("已完成"))
        numberRow->addWidget(makeTag(status, QColor(pal::teal50), QColor(pal::teal700), tile));
    else if (status == QStringLiteral("已取消"))
        numberRow->addWidget(makeTag(status, QColor(pal::grey200), QColor(pal::grey600), tile));
    column->addLayout(numberRow);
    const QString product = textOrEmptyTrimmed(valueAt(photo, "product_name"));
    if (!product.isEmpty())
        column->addWidget(new CaptionText(product, QColor(pal::grey800), tile));
    const QString created = textOrEmptyTrimmed(valueAt(photo, "created_at"));
    QString when = QStringLiteral("-");
    if (!created.isEmpty()) {
        const auto parsed = parseIsoDateTime(created);
        // A time that can be parsed is shown in local time; one that cannot is shown as it came.
        when = parsed ? parsed->toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) : created;
    }
    column->addWidget(new CaptionText(when + QStringLiteral(" · ") + formatFileSize(wholeAt(photo, "file_size")), std::nullopt, tile));
    return tile;
}

// Throws away the whole content and builds it again from the fields, so no widget made here may be
// kept across a call. The sections come in order: capacity, filters, then exactly one of spinner,
// error, empty hint or grid with pager, each of the first three ending the method.
void PhotoStoragePage::render()
{
    clearLayout(m_content);
    if (!m_env.hasShop()) {
        m_content->addWidget(makeHint(QStringLiteral("未选择门店，请先登录并选择门店"), QStringLiteral("photoNoShop")), 1);
        return;
    }
    // A running recalculation is not included: it blocks only its own button, while the filters
    // and the list stay usable.
    const bool busy = m_loading || m_deleting;
    // capacity card
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("imageCapacityBar"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#imageCapacityBar{background:white;border-radius:10px;}"));
    auto *cardColumn = new QVBoxLayout(card);
    auto *cardHeader = new QHBoxLayout;
    cardHeader->addWidget(new QLabel(QString(), card));
    cardHeader->addWidget(makeTitle(QStringLiteral("图片空间"), 15, card));
    auto *recalc = makeButton(m_recalculating ? QStringLiteral("…") : QStringLiteral("⟳"), QStringLiteral("photoRecalc"), std::nullopt, card);
    recalc->setToolTip(QStringLiteral("重新计算容量"));
    recalc->setEnabled(!m_loading && !m_deleting && !m_recalculating);
    connect(recalc, &QPushButton::clicked, this, [this] { spawnGuarded(recalcImageCapacity()); });
    cardHeader->addWidget(recalc);
    cardHeader->addStretch(1);
    auto *usage = new QLabel(QStringLiteral("已用 ") + formatFileSize(m_usedBytes) + QStringLiteral(" / 上限 ") + formatFileSize(m_limitBytes), card);
    usage->setObjectName(QStringLiteral("photoUsage"));
    cardHeader->addWidget(usage);
    cardColumn->addLayout(cardHeader);
    auto *bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("photoUsageBar"));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setRange(0, 1000);
    // A limit below 1 would mean dividing by zero, so the bar stays empty then. Otherwise the
    // share is cut to 0..1 and scaled to the bar's 1000 steps: 300 of 1200 gives 250, and use
    // above the limit gives a full bar.
    const double ratio = m_limitBytes < 1 ? 0.0 : std::clamp(static_cast<double>(m_usedBytes) / static_cast<double>(m_limitBytes), 0.0, 1.0);
    bar->setValue(static_cast<int>(ratio * 1000));
    cardColumn->addWidget(bar);
    // Use above the limit shows as zero free space, not as a negative size.
    auto *free = new QLabel(QStringLiteral("可用空间 ") + formatFileSize(std::max<qint64>(m_limitBytes - m_usedBytes, 0)), card);
    free->setObjectName(QStringLiteral("photoFree"));
    cardColumn->addWidget(free);
    m_content->addWidget(card);

    // filter bar
    auto *filters = new QHBoxLayout;
    filters->setSpacing(6);
    // The lambda may capture by reference because it is called only within render(). The click
    // handlers inside outlive this call and so copy isStart.
    auto dateChip = [&](bool isStart) {
        const auto &value = isStart ? rangeStart : rangeEnd;
        auto *chip = makeButton(value ? day(value) : (isStart ? QStringLiteral("开始日期") : QStringLiteral("结束日期")),
                                isStart ? QStringLiteral("photoStart") : QStringLiteral("photoEnd"));
        connect(chip, &QPushButton::clicked, this, [this, isStart] { spawnGuarded(pickImageRangeDate(isStart)); });
        filters->addWidget(chip);
        if (value) {
            auto *clear = makeButton(QStringLiteral("✕"), isStart ? QStringLiteral("photoStartClear") : QStringLiteral("photoEndClear"));
            connect(clear, &QPushButton::clicked, this, [this, isStart] {
                (isStart ? rangeStart : rangeEnd).reset();
                // Redrawing waits for the event loop, so the click handler returns before the row
                // holding this button is rebuilt.
                QTimer::singleShot(0, this, [this] { render(); });
            });
            filters->addWidget(clear);
        }
    };
    dateChip(true);
    filters->addWidget(new QLabel(QStringLiteral("-")));
    dateChip(false);
    auto *closed = makeButton((onlyClosed ? QStringLiteral("✔ ") : QString()) + QStringLiteral("仅已完成/取消订单"), QStringLiteral("photoOnlyClosed"));
    closed->setEnabled(!busy);
    connect(closed, &QPushButton::clicked, this, [this] {
        onlyClosed = !onlyClosed;
        spawnGuarded(loadShopImages(true));
    });
    filters->addWidget(closed);
    auto *query = makeButton(QStringLiteral("查询"), QStringLiteral("photoQuery"));
    auto *reset = makeButton(QStringLiteral("重置"), QStringLiteral("photoReset"));
    auto *deleteRange = makeButton(m_deleting ? QStringLiteral("… 删除所选时段图片") : QStringLiteral("删除所选时段图片"),
                                   QStringLiteral("photoDeleteRange"), QColor(pal::red700));
    auto *deleteOld = makeButton(QStringLiteral("删除半年前图片"), QStringLiteral("photoDeleteOld"));
    // Recolours the button by replacing one colour in the style sheet that makeButton gave it; if
    // that sheet does not contain teal800, the button keeps its look.
    deleteOld->setStyleSheet(deleteOld->styleSheet().replace(QString(pal::teal800), QString(pal::red700)));
    for (QPushButton *b : {query, reset, deleteRange, deleteOld})
        b->setEnabled(!busy);
    connect(query, &QPushButton::clicked, this, [this] { spawnGuarded(loadShopImages(true)); });
    connect(reset, &QPushButton::clicked, this, [this] {
        // Back to today at both ends, read from the clock again, so a page left open overnight
        // gets the new day. The closed-orders switch is not touched.
        rangeStart = m_now();
        rangeEnd = rangeStart;
        spawnGuarded(loadShopImages(true));
    });
    connect(deleteRange, &QPushButton::clicked, this, [this] { spawnGuarded(deleteImagesInRange()); });
    connect(deleteOld, &QPushButton::clicked, this, [this] { spawnGuarded(deleteOldImages()); });
    filters->addWidget(query);
    filters->addWidget(reset);
    filters->addWidget(deleteRange);
    filters->addWidget(deleteOld);
    filters->addStretch(1);
    // Widgets of this row made without a parent get one here, as the layout joins that of a
    // widget.
    m_content->addLayout(filters);

    // list
    if (m_loading && m_images.empty()) {
        m_content->addWidget(new ProgressRing(wpx(32), QColor(pal::green800)), 1, Qt::AlignCenter);
        return;
    }
    if (m_error && m_images.empty()) {
        auto *text = new QLabel(*m_error);
        text->setObjectName(QStringLiteral("photoError"));
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet("color:@red700;"_qss);
        text->setAlignment(Qt::AlignCenter);
        m_content->addStretch(1);
        m_content->addWidget(text);
        auto *retry = makeButton(QStringLiteral("重试"), QStringLiteral("photoRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadShopImages(true)); });
        m_content->addWidget(retry, 0, Qt::AlignCenter);
        m_content->addStretch(1);
        return;
    }
    if (m_images.empty()) {
        m_content->addWidget(makeHint(onlyClosed ? QStringLiteral("所选时段没有已完成/取消订单的图片") : QStringLiteral("所选时段没有图片"),
                                      QStringLiteral("photoEmpty")), 1);
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *gridHost = new QWidget;
    auto *grid = new QGridLayout(gridHost);
    grid->setSpacing(10);
    const int tileWidth = std::min(200, wpx(180));
    // The 24 is the page's left and right margin, the 10 the grid spacing. With tiles of 180, a
    // width of 1000 gives 976 / 190 = 5 columns; narrower than 400 counts as 400, and the result
    // is never below 1, as it is used as a divisor next.
    const int columns = std::max(1, (std::max(width(), 400) - 24) / (tileWidth + 10));
    int i = 0;
    for (const Json &photo : m_images) {
        grid->addWidget(buildTile(photo), i / columns, i % columns);
        ++i;
    }
    // After the loop i is the number of photos. An empty row below the last one takes the spare
    // height, so a few tiles stay at the top: 7 photos in 5 columns fill rows 0 and 1, and row 2
    // stretches. The unused column after the last does the same for the width.
    grid->setRowStretch(i / columns + 1, 1);
    grid->setColumnStretch(columns, 1);
    scroll->setWidget(gridHost);
    m_content->addWidget(scroll, 1);
    const int pages = imagePageCount(m_total);
    auto *pager = new QHBoxLayout;
    pager->addStretch(1);
    auto *prev = makeButton(QStringLiteral("上一页"), QStringLiteral("photoPrev"));
    auto *next = makeButton(QStringLiteral("下一页"), QStringLiteral("photoNext"));
    // Both buttons are off during a load and at their end of the list, which keeps the page handed
    // to goToPage() within 1..pages.
    prev->setEnabled(!m_loading && m_page > 1);
    next->setEnabled(!m_loading && m_page < pages);
    connect(prev, &QPushButton::clicked, this, [this] { goToPage(m_page - 1); });
    connect(next, &QPushButton::clicked, this, [this] { goToPage(m_page + 1); });
    auto *info = new QLabel(QStringLiteral("共 ") + QString::number(m_total) + QStringLiteral(" 张 · 第 ") + QString::number(m_page)
                            + QStringLiteral("/") + QString::number(pages) + QStringLiteral(" 页"));
    info->setObjectName(QStringLiteral("photoPager"));
    pager->addWidget(prev);
    pager->addWidget(info);
    pager->addWidget(next);
    pager->addStretch(1);
    m_content->addLayout(pager);
}
