/*
 * Shows coupon redemption records in a dialog, with filters, paging and a reload after each change
 * of the query. The filter texts live in controllers and the answer in members; loadCouponUses
 * writes that state and render draws the area below the filters from it. build makes the frame and
 * the filter bar and must run before render, which uses the buttons and the area made there. A
 * change of print size runs both again over the same state, without a new request.
 */
#include "coupons/coupon_uses_view.h"

#include "backoffice/backoffice_widgets.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/loose_values.h"
#include "coupons/coupon_api.h"
#include "server/api_error.h"
#include "ui/flow_layout.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The request passes no page size, so couponPageCount is right only while the answers come in
// pages of this length.
constexpr int kPageSize = 20;
constexpr int kContentWidth = 1100;
constexpr int kLargeContentWidth = 1300; // the table's larger texts need the room
constexpr int kContentHeight = 620;

const QColor kGreen(pal::green800);
const QColor kUsesAccent(pal::teal700);

// A lone "-" is what tables show for a missing value, so it is taken as no filter rather than
// searched for. Other text is returned as given, and loadCouponUses trims it.
QString givenFilter(const std::optional<QString> &value)
{
    if (!value || value->trimmed() == QStringLiteral("-"))
        return {};
    return *value;
}

// The field edits the caller's controller and keeps no text of its own that matters. The view can
// therefore throw the field away and build another one without losing what was typed.
QWidget *labelledField(const QString &label, const QString &hint, TextController *controller, const QString &name,
                       int width, const CouponSizes &sizes, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setFixedWidth(width);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(2));
    auto *caption = new QLabel(label, box);
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet("color:@blueGrey500;font-size:%1px;"_qss.arg(sizes.caption()));
    column->addWidget(caption);
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = KeyboardKind::Text;
    options.styleSheet = "border:1px solid @blueGrey100;border-radius:%1px;padding:%2px %3px;font-size:%4px;"_qss
                             .arg(rpx(6))
                             .arg(sizes.height(6, 8))
                             .arg(sizes.width(8, 10))
                             .arg(sizes.body());
    auto *field = new PosTextField(controller, options, box);
    field->setObjectName(name);
    column->addWidget(field);
    return box;
}

// Sets the checked state itself instead of trusting the click, so that the chip follows the flag
// also when clearFilters resets it.
void styleUsesChip(QPushButton *chip, bool on, const CouponSizes &sizes)
{
    // The check mark is part of the text, so the chip changes its width when switched and the flow
    // layout may move what follows.
    chip->setChecked(on);
    chip->setText(on ? QStringLiteral("✓ 含老券") : QStringLiteral("含老券"));
    const int radius = sizes.height(16, 22);
    const int vertical = sizes.height(6, 10);
    const int horizontal = sizes.width(14, 18);
    chip->setStyleSheet(on ? "QPushButton{border:1.5px solid @teal700;background:@teal50;color:@teal800;"_qss
                                            "font-weight:700;border-radius:%1px;padding:%2px %3px;font-size:%4px;}"
                                 .arg(radius).arg(vertical).arg(horizontal).arg(sizes.body())
                           : "QPushButton{border:1px solid @blueGrey100;background:white;color:@blueGrey700;"_qss
                                            "border-radius:%1px;padding:%2px %3px;font-size:%4px;}"
                                 .arg(radius).arg(vertical).arg(horizontal).arg(sizes.body()));
}

CouponTableCell usesCell(const QString &text, int flex, std::optional<QColor> colour = std::nullopt)
{
    CouponTableCell c;
    c.text = text;
    c.flex = flex;
    c.colour = colour;
    c.maxLines = 1;
    return c;
}

} // namespace

int couponPageCount(qint64 total)
{
    // Rounds up: 20 records give 39 / 20 = 1 page and 21 give 40 / 20 = 2. Zero or a negative
    // total still counts as one page, so the text never reads "1/0".
    return total > 0 ? int((total + kPageSize - 1) / kPageSize) : 1;
}

QString couponPagingText(qint64 total, int page)
{
    // A total of 45 on page 2 reads "共 45 条，第 2/3 页".
    return QStringLiteral("共 ") + QString::number(total) + QStringLiteral(" 条，第 ") + QString::number(page)
           + QLatin1Char('/') + QString::number(couponPageCount(total)) + QStringLiteral(" 页");
}

CouponTableRow couponUseHeaderRow()
{
    CouponTableRow row;
    // The order and flex here must match the cells added in couponUseRow. The flexes add up to 20,
    // so a column of 3 gets 15 percent of the shared width.
    const std::pair<const char *, int> titles[] = {{"时间", 3}, {"优惠码", 3}, {"名称", 3}, {"场景", 2},
                                                   {"状态", 2}, {"金额", 2}, {"订单", 3}, {"操作员", 2}};
    for (const auto &[title, flex] : titles) {
        CouponTableCell c = usesCell(QString::fromUtf8(title), flex);
        c.header = true;
        row.cells.emplace_back(c);
    }
    return row;
}

CouponTableRow couponUseRow(const Json &record)
{
    const Json &finished = valueAt(record, "finished_at");
    // A record whose finished_at is null shows the time it was reserved. Only null leads to this;
    // an empty text would be formatted as it is.
    const QString time = formatCouponTime(finished.is_null() ? valueAt(record, "reserved_at") : finished);
    const Json &scene = valueAt(record, "scene");
    // The type is tested first because get<std::string> throws on a JSON value that is not a
    // string, and one odd record would then stop the whole table from being drawn.
    const bool card = scene.is_string() && scene.get<std::string>() == "card";
    const Json &statusValue = valueAt(record, "status");
    // A status that is not a string becomes empty here, matches none of the known ones and ends in
    // the last branch, which shows the raw value.
    const QString status = statusValue.is_string() ? QString::fromStdString(statusValue.get<std::string>()) : QString();
    QString statusText;
    // Left empty except for redeemed uses; buildCouponCell then falls back to its normal text
    // colour.
    std::optional<QColor> statusColour;
    if (status == QStringLiteral("redeemed")) {
        statusText = QStringLiteral("已核销");
        statusColour = kGreen;
    } else if (status == QStringLiteral("reserved")) {
        statusText = QStringLiteral("预占中");
    } else if (status == QStringLiteral("released")) {
        statusText = QStringLiteral("已释放");
    } else if (status == QStringLiteral("expired")) {
        statusText = QStringLiteral("已过期");
    } else {
        statusText = textOrDash(statusValue);
    }
    CouponTableRow row;
    row.cells.emplace_back(usesCell(time, 3));
    row.cells.emplace_back(usesCell(textOrDash(valueAt(record, "coupon_code")), 3));
    row.cells.emplace_back(usesCell(textOrDash(valueAt(record, "coupon_name")), 3));
    // Any scene other than "card", a missing one included, reads as an order.
    row.cells.emplace_back(usesCell(card ? QStringLiteral("开卡") : QStringLiteral("订单"), 2));
    row.cells.emplace_back(usesCell(statusText, 2, statusColour));
    row.cells.emplace_back(usesCell(QStringLiteral("¥") + textOrDash(valueAt(record, "amount")), 2));
    row.cells.emplace_back(usesCell(textOrDash(valueAt(record, "order_id")), 3));
    row.cells.emplace_back(usesCell(textOrDash(valueAt(record, "operator_name")), 2));
    return row;
}

// m_elder is taken from m_env because env has already been moved from, which requires m_env to be
// declared before it in the class. The controllers are children of the view and not of m_content,
// so they outlive each rebuild.
CouponUsesView::CouponUsesView(CouponDialogEnv env, std::optional<QString> couponId, std::optional<QString> code,
                               QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_elder(m_env.elder), m_start(new TextController(this)),
      m_end(new TextController(this)), m_couponId(new TextController(givenFilter(couponId), this)),
      m_code(new TextController(givenFilter(code), this)), m_keyword(new TextController(this))
{
    setObjectName(QStringLiteral("couponUsesView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#couponUsesView{background:white;border-radius:%1px;}").arg(rpx(12)));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    build();
    // Another size of print rebuilds the controls over the same filters and records.
    if (m_elder)
        connect(m_elder, &ElderModeNotifier::changed, this, [this] {
            // build leaves the area empty and the new buttons enabled, so render has to follow to
            // restore the records and the loading state.
            build();
            render();
        });
    render();
    // The first load waits for the event loop, so the caller can finish placing the view and
    // connect to loadFinished. With the view as context, the timer does nothing if the view is
    // gone by then.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadCouponUses(true)); });
}

CouponSizes CouponUsesView::sizes() const { return CouponSizes::of(m_elder); }

void CouponUsesView::build()
{
    const CouponSizes sizes = this->sizes();
    // Everything build made before is a descendant of m_content and goes with it; m_area, m_query,
    // m_clear and m_legacyChip are all set again below.
    discardWidget(m_content);
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(12));
    column->addWidget(makeCouponTitle(QStringLiteral("优惠码核销查询"), 20, sizes, m_content));
    column->addWidget(buildFilterBar());
    m_area = new QVBoxLayout;
    m_area->setContentsMargins(0, 0, 0, 0);
    m_area->setSpacing(hpx(8));
    // The stretch gives the area all the spare height, which keeps the close button at the bottom
    // while loading or when empty.
    column->addLayout(m_area, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = makeCouponButton(QStringLiteral("关闭"), QStringLiteral("couponUsesClose"), std::nullopt, sizes, m_content);
    connect(close, &QPushButton::clicked, this, [this] {
        // The overlay is looked up at the click, because the view may have no overlay around it;
        // the button then does nothing.
        if (Overlay *overlay = Overlay::of(this))
            overlay->dismissContaining(this);
    });
    buttons->addWidget(close);
    column->addLayout(buttons);
    layout()->addWidget(m_content);
    m_content->show(); // at once when rebuilt in an open dialog, not at the next event loop pass
}

QSize CouponUsesView::sizeHint() const
{
    // The content is 1100 x 620 plus the title, buttons and margins, but never more than the
    // window leaves around a dialog; the table scrolls sideways then.
    const QMargins m = layout()->contentsMargins();
    const CouponSizes sizes = this->sizes();
    QSize wanted(sizes.width(kContentWidth, kLargeContentWidth) + m.left() + m.right(),
                 hpx(kContentHeight) + m.top() + m.bottom() + sizes.height(100, 140));
    const QSizeF screen = ScreenAdapt::instance().screenSize();
    // On a screen of 1366 x 768 the limit is 1311 x 691. A host of the same size allows 1311 x
    // 737, so the height stays at 691.
    QSize limit(int(screen.width() * 0.96), int(screen.height() * 0.9));
    if (const QWidget *host = parentWidget())
        limit = limit.boundedTo(host->size() * 0.96);
    return wanted.boundedTo(limit);
}

QWidget *CouponUsesView::buildFilterBar()
{
    const CouponSizes sizes = this->sizes();
    auto *bar = new QWidget(m_content);
    bar->setObjectName(QStringLiteral("couponUsesFilters"));
    auto *flow = new FlowLayout(bar, wpx(10));
    flow->setContentsMargins(0, 0, 0, 0);
    const QString timeHint = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const int timeWidth = sizes.width(190, 250);
    const int idWidth = sizes.width(180, 210);
    // The fields have no change handler: loadCouponUses reads the controllers when "查询" or another
    // trigger starts it.
    flow->addWidget(labelledField(QStringLiteral("开始时间"), timeHint, m_start, QStringLiteral("couponUsesStart"), timeWidth, sizes, bar));
    flow->addWidget(labelledField(QStringLiteral("结束时间"), timeHint, m_end, QStringLiteral("couponUsesEnd"), timeWidth, sizes, bar));
    flow->addWidget(labelledField(QStringLiteral("券ID"), QString(), m_couponId, QStringLiteral("couponUsesCouponId"), idWidth, sizes, bar));
    flow->addWidget(labelledField(QStringLiteral("优惠码"), QString(), m_code, QStringLiteral("couponUsesCode"), idWidth, sizes, bar));
    flow->addWidget(labelledField(QStringLiteral("关键字"), QString(), m_keyword, QStringLiteral("couponUsesKeyword"),
                                  sizes.width(190, 220), sizes, bar));

    // The chip, "查询" and "清空筛选" sit on the fields' baseline.
    auto *actions = new QWidget(bar);
    auto *row = new QHBoxLayout(actions);
    // The top margin makes up for the captions that the fields carry above them and the buttons do
    // not.
    row->setContentsMargins(0, sizes.height(16, 20), 0, 0);
    row->setSpacing(wpx(10));
    m_legacyChip = new QPushButton(actions);
    m_legacyChip->setObjectName(QStringLiteral("couponUsesLegacy"));
    m_legacyChip->setCheckable(true);
    m_legacyChip->setCursor(Qt::PointingHandCursor);
    styleUsesChip(m_legacyChip, m_includeLegacy, sizes);
    // The chip is not held back by a running load: the newer answer simply arrives later.
    connect(m_legacyChip, &QPushButton::clicked, this, [this] {
        // The flag is the state that goes into the request; the chip is only redrawn from it.
        m_includeLegacy = !m_includeLegacy;
        styleUsesChip(m_legacyChip, m_includeLegacy, this->sizes());
        spawnGuarded(loadCouponUses(true));
    });
    m_query = makeCouponButton(QStringLiteral("查询"), QStringLiteral("couponUsesQuery"), kUsesAccent, sizes, actions);
    connect(m_query, &QPushButton::clicked, this, [this] { spawnGuarded(loadCouponUses(true)); });
    m_clear = makeCouponButton(QStringLiteral("清空筛选"), QStringLiteral("couponUsesClear"), std::nullopt, sizes, actions);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // The filters are emptied before the load starts, as the load reads them straight away.
        clearFilters();
        spawnGuarded(loadCouponUses(true));
    });
    row->addWidget(m_legacyChip);
    row->addWidget(m_query);
    row->addWidget(m_clear);
    flow->addWidget(actions);
    return bar;
}

// Resets the filters only and starts no load; the caller does that. The records on show stay until
// then.
void CouponUsesView::clearFilters()
{
    for (TextController *field : {m_start, m_end, m_couponId, m_code, m_keyword})
        field->clear();
    m_includeLegacy = false;
    styleUsesChip(m_legacyChip, false, sizes());
}

void CouponUsesView::goToPage(int page)
{
    // A running load sets m_page from its answer, so a page chosen meanwhile would be lost or
    // mixed up with it. The range is not tested here: render disables the button that would leave
    // it.
    if (m_loading)
        return;
    m_page = page;
    spawnGuarded(loadCouponUses(false));
}

// Fetches one page and ends in exactly one of two states: records with a total, or an error text
// without records. With reset it asks for page 1, as changed filters may have fewer pages; without
// it, for the page that goToPage has set.
QCoro::Task<> CouponUsesView::loadCouponUses(bool reset)
{
    // The user can close the dialog during the request. The pointer turns null then, and no member
    // may be touched after the wait before it is tested.
    QPointer<CouponUsesView> self(this);
    // Kept as a local because m_page can change during the wait, and the fallback below needs the
    // page that was asked for.
    const int requested = reset ? 1 : m_page;
    m_loading = true;
    m_error.reset();
    if (reset)
        m_page = 1;
    // Runs before the wait, so the ring shows and the query buttons are disabled at once.
    render();
    try {
        CouponApi api(m_env.client);
        // The texts are read and trimmed now; typing during the request affects only the next one.
        QCoro::Task<Json> fetch = api.fetchCouponUses(m_couponId->text().trimmed(), m_code->text().trimmed(),
                                                      m_keyword->text().trimmed(), m_start->text().trimmed(),
                                                      m_end->text().trimmed(), m_includeLegacy, requested);
        const Json answer = co_await fetch;
        if (!self)
            co_return;
        const Json &items = valueAt(answer, "items");
        m_items.clear();
        if (items.is_array()) {
            // An item that is not an object is replaced by an empty one, so that it keeps its row
            // and couponUseRow can look up fields in it.
            for (const Json &item : items)
                m_items.push_back(item.is_object() ? item : Json::object());
            // Without a usable total the records received are counted, and without a page number
            // the requested page stands: 7 items and no total give one page.
            m_total = wholeAt(answer, "total", qint64(m_items.size()));
            m_page = int(parseIntLoose(valueAt(answer, "page")).value_or(requested));
        } else {
            // An answer without an items array counts as a failure although the request itself
            // succeeded; otherwise it would look like an empty result.
            m_total = 0;
            m_error = QStringLiteral("加载使用记录失败");
        }
    } catch (const std::exception &e) {
        // The request can also fail after the view is gone, so the test is needed on this path
        // too.
        if (!self)
            co_return;
        // Old records are dropped, so that nothing from an earlier query remains under the error.
        m_items.clear();
        m_total = 0;
        m_error = QStringLiteral("加载使用记录失败: ") + errorText(e);
    }
    // Cleared before render, which would otherwise draw the ring again. The signal comes last,
    // when state and widgets agree, and is sent after a failure as well.
    m_loading = false;
    render();
    emit loadFinished();
}

// Draws the area from the members alone, so it may be called at any time after build. The first
// state that holds wins: loading, then error, then empty, then the table with its pager. Old
// records are therefore hidden during a load without being deleted.
void CouponUsesView::render()
{
    const CouponSizes sizes = this->sizes();
    m_query->setEnabled(!m_loading);
    m_clear->setEnabled(!m_loading);
    clearLayout(m_area);
    if (m_loading) {
        addCouponLoading(m_area, QStringLiteral("couponUsesLoading"));
        return;
    }
    if (m_error) {
        // Retrying starts again at page 1, since it loads with reset.
        addCouponLoadFailure(m_area, *m_error, QStringLiteral("couponUsesError"), QStringLiteral("couponUsesRetry"),
                             kUsesAccent, sizes, [this] { spawnGuarded(loadCouponUses(true)); });
        return;
    }
    if (m_items.empty()) {
        addCouponEmptyHint(m_area, QStringLiteral("暂无核销记录"), QStringLiteral("couponUsesEmpty"), sizes);
        return;
    }
    auto *table = new CouponTable(sizes.width(kContentWidth, kLargeContentWidth));
    // Set before the rows are given, so that they are built once and at the right size.
    table->setLargePrint(sizes.large);
    std::vector<CouponTableRow> rows;
    rows.reserve(m_items.size());
    for (const Json &item : m_items)
        rows.push_back(couponUseRow(item));
    table->setRows(couponUseHeaderRow(), rows);
    // White under the rows, like the dialog, rather than the window grey of a scroll area.
    for (QWidget *surface : {table->viewport(), table->widget()}) {
        // Viewport and content each paint their own background, so both need the colour and the
        // automatic fill.
        QPalette palette = surface->palette();
        palette.setColor(QPalette::Window, Qt::white);
        surface->setPalette(palette);
        surface->setAutoFillBackground(true);
    }
    m_area->addWidget(table, 1);

    const int pages = couponPageCount(m_total);
    auto *pager = new QHBoxLayout;
    pager->addStretch(1);
    // The label, the two buttons and the table are made without a parent; they get one when their
    // layout joins the area.
    auto *info = new QLabel(couponPagingText(m_total, m_page));
    info->setObjectName(QStringLiteral("couponUsesPaging"));
    info->setStyleSheet("color:@blueGrey700;font-size:%1px;"_qss.arg(sizes.text(13, 18)));
    auto *prev = makeCouponButton(QStringLiteral("上一页"), QStringLiteral("couponUsesPrev"), std::nullopt, sizes);
    auto *next = makeCouponButton(QStringLiteral("下一页"), QStringLiteral("couponUsesNext"), std::nullopt, sizes);
    prev->setEnabled(m_page > 1);
    // With 45 records there are 3 pages, so page 3 disables "下一页" and page 1 disables "上一页". These
    // two tests are what keeps goToPage in range.
    next->setEnabled(m_page < pages);
    connect(prev, &QPushButton::clicked, this, [this] { goToPage(m_page - 1); });
    connect(next, &QPushButton::clicked, this, [this] { goToPage(m_page + 1); });
    pager->addWidget(info);
    pager->addSpacing(wpx(12));
    pager->addWidget(prev);
    pager->addWidget(next);
    m_area->addLayout(pager);
}

// The parameters are taken by value, so they stay valid in the coroutine however long the caller's
// own copies live. context is used only before the wait. Without an overlay the call ends at once
// and shows nothing.
QCoro::Task<> openCouponUsesView(QWidget *context, CouponDialogEnv env, std::optional<QString> couponId,
                                 std::optional<QString> code)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        co_return;
    // The overlay's host becomes the parent, and sizeHint uses its size as an upper bound.
    auto *view = new CouponUsesView(std::move(env), std::move(couponId), std::move(code), overlay->host());
    QCoro::Task<std::optional<bool>> shown = overlay->showDialog(view);
    // The dialog's result is ignored, as the view only shows records; the wait lets the caller go
    // on once the dialog has finished.
    co_await shown;
}
