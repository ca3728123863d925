/*
 * Shows the selected shop's consumption and recharge records in two paged tabs, with a date range,
 * filters and a file export per tab. The constructor builds the fixed widgets; handlers then
 * change members and call render(), which sets the header from those members and rebuilds the
 * current tab's body. Both tabs load through loadTab(), which keeps rows, page, total and error
 * per tab and drops the answer of a superseded load. Loads and date picks outlive a single event,
 * so after a wait they check that the page still exists. A shop change enters through
 * applyRecordsShopKey().
 */
#include "reports/shop_detail_records_page.h"

#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/clock.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "reports/detail_records_rules.h"
#include "reports/export_files.h"
#include "reports/report_api.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/failure.h"
#include "ui/flow_layout.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kAccent(pal::cyanL35);

struct Kind {
    const char *key;
    const char *label;
};
// The order matters: the constructor appends one chip per entry and render() pairs chip i with
// entry i again. The keys are also the values of m_kind, whose start value "all" matches the first
// entry.
const Kind kKinds[] = {{"all", "全部"}, {"retail", "散户"}, {"member", "会员"}};

// Turns a chip key into the type filter of the consumption query. "all", like an unknown key,
// gives no value, so the query goes out without a type.
std::optional<QString> consumeTypeOf(const QString &kind)
{
    if (kind == QStringLiteral("retail"))
        return QStringLiteral("散户");
    if (kind == QStringLiteral("member"))
        return QStringLiteral("会员");
    return std::nullopt;
}

QString dayText(const std::optional<QDateTime> &date)
{
    // An absent date would go out as today; the range check lets none through.
    return formatDateOr(date, Clock::current().now().toString(QStringLiteral("yyyy-MM-dd")));
}

} // namespace

std::optional<QString> currentShopKey(const AdminEnv &env)
{
    const auto shop = env.currentShop();
    if (!shop)
        return std::nullopt;
    return shop->id;
}

ShopDetailRecordsPage::ShopDetailRecordsPage(AdminEnv env, const ElderModeNotifier *elder, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_elder(elder)
{
    // With this page as the context object the connection ends with the page, and render() applies
    // the changed sizes to the widgets already built.
    if (elder)
        connect(elder, &ElderModeNotifier::changed, this, [this] { render(); });
    setObjectName(QStringLiteral("shopDetailRecordsPage"));
    // The clock is read once for both ends, so the page opens on a range of one day even when it
    // is built around midnight.
    const QDateTime now = Clock::current().now();
    m_start = now;
    m_end = now;

    // render() picks the view by index: 0 is the hint for no shop, 1 the content. Adding a widget
    // before or between the two would break that.
    m_stack = new QStackedLayout(this);
    auto *noShop = makeHint(QStringLiteral("未选择门店，请先登录并选择门店"), QStringLiteral("recordsNoShop"));
    m_stack->addWidget(noShop);
    auto *content = new QWidget(this);
    m_stack->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(wpx(16), hpx(10), wpx(16), hpx(10));
    column->setSpacing(hpx(8));

    // The header row wraps onto further lines on a narrow page.
    auto *headerHost = new QWidget(content);
    auto *header = new FlowLayout(headerHost, wpx(6));
    header->setContentsMargins(0, 0, 0, 0);
    // Fills the member pointers through its reference parameters. The inner handlers copy `start`,
    // because they run long after this lambda's locals are gone.
    auto dateField = [&](bool start, QPushButton *&field, QPushButton *&clear) {
        auto *box = new QWidget(content);
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        field = makeButton(QString(), start ? QStringLiteral("recordsStart") : QStringLiteral("recordsEnd"));
        connect(field, &QPushButton::clicked, this, [this, start] { spawnGuarded(pickRecordDate(start)); });
        line->addWidget(field);
        clear = makeButton(QStringLiteral("✕"), start ? QStringLiteral("recordsClearStart") : QStringLiteral("recordsClearEnd"));
        clear->setFlat(true);
        // Clearing an end starts no load: the rows of the former range stay listed until the next
        // query, which then has to pass the range check.
        connect(clear, &QPushButton::clicked, this, [this, start] {
            (start ? m_start : m_end).reset();
            render();
        });
        line->addWidget(clear);
        header->addWidget(box);
    };
    dateField(true, m_startField, m_clearStart);
    header->addWidget(new QLabel(QStringLiteral("-"), content));
    dateField(false, m_endField, m_clearEnd);
    m_query = makeButton(QStringLiteral("⌕ 查询"), QStringLiteral("recordsQuery"), kAccent);
    connect(m_query, &QPushButton::clicked, this, [this] { queryBoth(); });
    header->addWidget(m_query);
    m_reset = makeButton(QStringLiteral("↺ 重置"), QStringLiteral("recordsReset"));
    // Puts both ends on the same instant and reloads both tabs from page 1. The customer kind and
    // the automatic recharge switch keep their values.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        const QDateTime instant = Clock::current().now();
        m_start = instant;
        m_end = instant;
        queryBoth();
    });
    header->addWidget(m_reset);
    m_autoSwitch = new PosCheckBox(QStringLiteral("包含自动充值"), content);
    m_autoSwitch->setObjectName(QStringLiteral("recordsAutoRecharge"));
    m_autoSwitch->setToolTip(QStringLiteral("默认列表与导出均不包含散客自动充值记录，勾选后一并展示与导出"));
    // render() calls setChecked(), which fires this signal again when the flag was changed from
    // code. By then the flag already equals `on`, so the comparison stops a second load.
    connect(m_autoSwitch, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_includeAuto)
            setIncludeAutoRecharge(on);
    });
    header->addWidget(m_autoSwitch);
    m_exportRecharge = makeButton(QStringLiteral("⇩ 导出充值"), QStringLiteral("recordsExportRecharge"));
    connect(m_exportRecharge, &QPushButton::clicked, this, [this] { spawnGuarded(exportRechargeRecords()); });
    header->addWidget(m_exportRecharge);
    m_exportConsume = makeButton(QStringLiteral("⇩ 导出消费"), QStringLiteral("recordsExportConsume"));
    connect(m_exportConsume, &QPushButton::clicked, this, [this] { spawnGuarded(exportConsumeRecords()); });
    header->addWidget(m_exportConsume);
    column->addWidget(headerHost);

    m_tabBar = new QTabBar(content);
    m_tabBar->setObjectName(QStringLiteral("recordsTabs"));
    m_tabBar->addTab(QStringLiteral("消费"));
    m_tabBar->addTab(QStringLiteral("充值"));
    m_tabBar->setExpanding(false);
    // Connected after addTab() on purpose: the first tab added makes the bar emit currentChanged,
    // and render() would then use m_chips and m_body before they exist. Switching tabs loads
    // nothing, as each tab keeps its own rows.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        m_currentTab = index == 1 ? Recharge : Consume;
        render();
    });
    column->addWidget(m_tabBar);

    m_chips = new QWidget(content);
    auto *chipLine = new QHBoxLayout(m_chips);
    chipLine->setContentsMargins(0, 0, 0, 0);
    for (const Kind &kind : kKinds) {
        const QString key = QString::fromLatin1(kind.key);
        auto *chip = makeButton(QString::fromUtf8(kind.label), QStringLiteral("recordsKind_") + key);
        connect(chip, &QPushButton::clicked, this, [this, key] { setCustomerKind(key); });
        chipLine->addWidget(chip, 1);
        m_chipButtons << chip;
    }
    column->addWidget(m_chips);

    auto *bodyHost = new QWidget(content);
    m_body = new QVBoxLayout(bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bodyHost, 1);

    // The provider may signal a change that leaves the id as it was. m_seenShopId holds the id
    // last noticed here, while m_lastShopId holds the id that applyRecordsShopKey() last acted on.
    if (m_env.shop)
        connect(m_env.shop, &CurrentShopProvider::changed, this, [this] {
            const std::optional<QString> id = currentShopKey(m_env);
            if (id == m_seenShopId)
                return;
            m_seenShopId = id;
            applyRecordsShopKey(id);
        });
    m_seenShopId = currentShopKey(m_env);
    render();
    // The first load waits for the event loop, so the constructor returns before a request starts.
    // If the shop changes to B before this runs, the handler above has already applied B, and this
    // call finds the same id and merely redraws.
    QTimer::singleShot(0, this, [this] { applyRecordsShopKey(currentShopKey(m_env)); });
}

bool ShopDetailRecordsPage::elder() const { return m_elder && m_elder->value(); }

// Takes over a shop id and loads both tabs when it differs from the last one. No id records the
// change and render() shows the hint. An empty id means a shop is selected but has no id: the
// content is shown and nothing loads by itself.
void ShopDetailRecordsPage::applyRecordsShopKey(std::optional<QString> id)
{
    if (id == m_lastShopId) {
        render();
        return;
    }
    // Stored before the loads start, so a repeated call with the same id falls into the redraw
    // branch instead of loading again.
    m_lastShopId = id;
    if (id && !id->isEmpty()) {
        spawnGuarded(loadConsumeRecords(true));
        spawnGuarded(loadRechargeRecords(true));
    }
    render();
}

// Returns false after showing the reason as a toast, so a caller only has to stop. It is asked
// before each load and export, since the setters and clear buttons accept any range.
bool ShopDetailRecordsPage::validateRecordRange()
{
    const auto refused = recordRangeError(m_start, m_end);
    if (!refused)
        return true;
    Overlay::toast(this, *refused);
    return false;
}

// Starts two independent loads from page 1. Neither waits for the other, and one can fail while
// the other fills its tab.
void ShopDetailRecordsPage::queryBoth()
{
    spawnGuarded(loadConsumeRecords(true));
    spawnGuarded(loadRechargeRecords(true));
}

// Loads one page of one tab. Without a number it reloads the page the tab is on. loadFinished
// comes after a load, a failed load and an early stop, but not from a load that was superseded or
// whose page was closed; after two quick chip changes only the last load reports.
QCoro::Task<> ShopDetailRecordsPage::loadTab(Tab which, std::optional<int> requested)
{
    QPointer<ShopDetailRecordsPage> self(this);
    if (!currentShopKey(m_env)) {
        emit loadFinished(which);
        co_return;
    }
    if (!validateRecordRange()) {
        emit loadFinished(which);
        co_return;
    }
    TabState &state = m_tabs[which];
    // The page number moves only once the range has passed the check.
    const int page = requested.value_or(state.page);
    state.page = page;
    state.loading = true;
    state.error.reset();
    // The tag is named after the tab, so a recharge load does not cancel a consumption load that
    // is still running.
    const LoadTag tag = m_loads.begin(which == Recharge ? QStringLiteral("recharge") : QStringLiteral("consume"));
    // Drawn before the wait, so the ring shows and the query and reset buttons are disabled while
    // the request runs.
    render();
    // Both dates become text before the wait, so a change to the range during the request does not
    // affect it.
    const QString stime = dayText(m_start);
    const QString etime = dayText(m_end);
    try {
        Json answer;
        if (which == Recharge) {
            auto task = ReportApi(m_env.client).listRechargeDetails(stime, etime, m_includeAuto, page);
            answer = co_await task;
        } else {
            auto task = ReportApi(m_env.client).listConsumeDetails(stime, etime, consumeTypeOf(m_kind), page);
            answer = co_await task;
        }
        // A later load of the same tab (a chip, the switch) supersedes this one.
        if (!self || !tag)
            co_return;
        Json rows = recordRowsOf(answer);
        TabState &now = m_tabs[which];
        // An answer without a readable total counts its own rows: 7 rows give a total of 7. The
        // count has to be taken before the rows are moved into the state below. Likewise, the page
        // named in the answer wins over the page asked for.
        now.total = parseIntLoose(valueAt(answer, "total")).value_or(static_cast<qint64>(rows.size()));
        now.page = static_cast<int>(parseIntLoose(valueAt(answer, "page")).value_or(page));
        now.rows = std::move(rows);
        now.loading = false;
    } catch (const std::exception &error) {
        if (!self || !tag)
            co_return;
        // A failure empties the list but keeps the requested page. If page 3 fails, loadTab()
        // without a number asks for page 3 again, while the retry button goes back to page 1.
        TabState &now = m_tabs[which];
        now.rows = Json::array();
        now.total = 0;
        now.loading = false;
        now.page = page;
        now.error = (which == Recharge ? QStringLiteral("加载充值数据失败: ") : QStringLiteral("加载消费数据失败: ")) + errorText(error);
    }
    render();
    emit loadFinished(which);
}

QCoro::Task<> ShopDetailRecordsPage::exportConsumeRecords() { return runExport(Consume); }
QCoro::Task<> ShopDetailRecordsPage::exportRechargeRecords() { return runExport(Recharge); }

// Fetches the file of one tab for the whole range, then asks where to save it. The recharge export
// follows the automatic recharge switch; the consumption export takes just the two dates, so the
// customer kind does not narrow it. exportFinished also follows a refusal, a failure and a
// cancelled dialog.
QCoro::Task<> ShopDetailRecordsPage::runExport(Tab which)
{
    // Fetched before the first wait, because the page may be closed while the save dialog is open
    // and the toast can then still be shown.
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!currentShopKey(m_env) || !validateRecordRange()) {
        emit exportFinished();
        co_return;
    }
    // One flag serves both exports: render() disables both buttons while it is set, so a click
    // cannot start a second export beside this one.
    m_exporting = true;
    render();
    const QString stime = dayText(m_start);
    const QString etime = dayText(m_end);
    // Read before the waits, so the date in the file name is the day the export began.
    const QDate today = Clock::current().now().date();
    ScreenBusy busy(this, m_exporting, [this] { render(); });
    try {
        bool written = false;
        if (which == Recharge) {
            auto task = ReportApi(m_env.client).exportRechargeDetails(stime, etime, m_includeAuto);
            const QString csv = co_await task;
            FileTypeGroup group{QStringLiteral("CSV 文件"), {QStringLiteral("csv")}};
            // The recharge records arrive as text and get a byte-order mark, by which spreadsheet
            // programs recognise UTF-8. The consumption workbook is binary and is saved byte for
            // byte.
            auto saved = saveFileAs(csvWithByteOrderMark(csv), group, exportFileName(QStringLiteral("充值明细"), QStringLiteral("csv"), today));
            written = co_await saved;
        } else {
            auto task = ReportApi(m_env.client).exportConsumeDetails(stime, etime);
            const QByteArray bytes = co_await task;
            FileTypeGroup group{QStringLiteral("Excel 文件"), {QStringLiteral("xlsx")}};
            auto saved = saveFileAs(bytes, group, exportFileName(QStringLiteral("消费明细"), QStringLiteral("xlsx"), today));
            written = co_await saved;
        }
        // A cancelled dialog wrote nothing, so nothing is reported as exported.
        if (written && overlay)
            overlay->showToast(QStringLiteral("导出成功"));
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("导出失败: "), error);
    }
    // When end() returns false the coroutine stops without touching the page again, so not even
    // the signal is sent.
    if (!busy.end())
        co_return;
    emit exportFinished();
}

// Changes the range and redraws, but loads nothing; the user starts the query. A cancelled dialog
// leaves both ends as they were.
QCoro::Task<> ShopDetailRecordsPage::pickRecordDate(bool start)
{
    QPointer<ShopDetailRecordsPage> self(this);
    const QDateTime now = Clock::current().now();
    DatePickerOptions options;
    options.title = start ? QStringLiteral("选择开始日期") : QStringLiteral("选择结束日期");
    // An absent end date opens the dialog on the start date, and on today if that is absent too.
    // The last day offered is today.
    const QDateTime initial = start ? m_start.value_or(now) : m_end.value_or(m_start.value_or(now));
    auto picked = showDatePickerDialog(this, QDate(2020, 1, 1).startOfDay(), initial, now, options);
    const std::optional<QDateTime> day = co_await picked;
    if (!day || !self)
        co_return;
    // Keeps the ends in order by moving the other one along. With 1 to 5 March set, picking 10
    // March as start gives 10 to 10 March. An absent other end stays absent.
    if (start) {
        m_start = day;
        if (m_end && *m_end < *m_start)
            m_end = m_start;
    } else {
        m_end = day;
        if (m_start && *m_start > *m_end)
            m_start = m_end;
    }
    render();
}

// Goes through the tab bar, whose signal sets m_currentTab and redraws. This relies on the enum
// values being equal to the tab indexes.
void ShopDetailRecordsPage::selectTab(Tab which) { m_tabBar->setCurrentIndex(which); }

// Takes the range as given, without checking or ordering it; a bad range is refused at the next
// load or export.
void ShopDetailRecordsPage::setRange(std::optional<QDateTime> start, std::optional<QDateTime> end)
{
    m_start = std::move(start);
    m_end = std::move(end);
    render();
}

void ShopDetailRecordsPage::setCustomerKind(const QString &kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    // Redrawn here as well as in the load, because the load may stop at a missing shop or a
    // refused range before it draws, and the chosen chip must still be marked.
    render();
    spawnGuarded(loadConsumeRecords(true));
}

void ShopDetailRecordsPage::setIncludeAutoRecharge(bool on)
{
    // Set before render(), so the switch's signal finds the flag already equal and does nothing.
    // Unlike setCustomerKind(), a call with the same value loads again.
    m_includeAuto = on;
    render();
    spawnGuarded(loadRechargeRecords(true));
}

// Brings the widgets in line with the members and starts no load itself, so it can be called after
// any change. Code that changes a member shown on the page has to call it.
void ShopDetailRecordsPage::render()
{
    const bool shop = currentShopKey(m_env).has_value();
    m_stack->setCurrentIndex(shop ? 1 : 0);
    auto fieldText = [](const std::optional<QDateTime> &date, const QString &fallback) {
        return QStringLiteral("▦ ") + formatDateOr(date, fallback);
    };
    m_startField->setText(fieldText(m_start, QStringLiteral("开始日期")));
    m_endField->setText(fieldText(m_end, QStringLiteral("结束日期")));
    m_startField->setStyleSheet(m_start ? QString() : "color:@grey500;"_qss);
    m_endField->setStyleSheet(m_end ? QString() : "color:@grey500;"_qss);
    m_clearStart->setVisible(m_start.has_value());
    m_clearEnd->setVisible(m_end.has_value());
    // Query and reset reload both tabs, so one running load is enough to disable them.
    const bool anyLoading = m_tabs[Consume].loading || m_tabs[Recharge].loading;
    m_query->setEnabled(!anyLoading);
    m_reset->setEnabled(!anyLoading);
    const bool recharge = m_currentTab == Recharge;
    m_autoSwitch->setVisible(recharge);
    m_autoSwitch->setChecked(m_includeAuto);
    m_exportRecharge->setVisible(recharge);
    m_exportConsume->setVisible(!recharge);
    const QString exportIcon = m_exporting ? QStringLiteral("◌ ") : QStringLiteral("⇩ ");
    m_exportRecharge->setText(exportIcon + QStringLiteral("导出充值"));
    m_exportConsume->setText(exportIcon + QStringLiteral("导出消费"));
    m_exportRecharge->setEnabled(!m_exporting);
    m_exportConsume->setEnabled(!m_exporting);
    // Large print: header controls and rows 68 high, chips 56, tab labels 22.
    const bool large = elder();
    // A minimum of 0 gives the controls back their natural height when large print is switched
    // off.
    for (QPushButton *control : {m_startField, m_endField, m_query, m_reset, m_exportRecharge, m_exportConsume})
        control->setMinimumHeight(large ? 68 : 0);
    m_tabBar->setStyleSheet(QStringLiteral("QTabBar::tab{font-size:%1px;padding:%2px %3px;}").arg(large ? 22 : sppx(14)).arg(hpx(6)).arg(wpx(16)));
    m_chips->setVisible(!recharge);
    for (int i = 0; i < m_chipButtons.size(); ++i) {
        const bool on = QString::fromLatin1(kKinds[i].key) == m_kind;
        m_chipButtons[i]->setStyleSheet(on ? QStringLiteral("QPushButton{background:%1;color:white;border-radius:6px;padding:6px;}").arg(kAccent.name())
                                           : "QPushButton{background:@tealGreyL947;color:@blueGrey900;border-radius:6px;padding:6px;}"_qss);
        m_chipButtons[i]->setFixedHeight(large ? 56 : hpx(36));
    }
    renderTab();
}

// Builds the body anew from the current tab's state. The order of the tests matters: during a
// reload the old rows are still stored, so loading has to be tested before them, and an error
// before the empty list, since a failure leaves no rows.
void ShopDetailRecordsPage::renderTab()
{
    clearLayout(m_body);
    const Tab which = m_currentTab;
    const TabState &state = m_tabs[which];
    const QString prefix = which == Recharge ? QStringLiteral("recharge") : QStringLiteral("consume");
    if (state.loading) {
        m_body->addWidget(new ProgressRing(wpx(32), kAccent), 1, Qt::AlignCenter);
        return;
    }
    if (state.error) {
        m_body->addStretch(1);
        auto *text = makeHint(*state.error, prefix + QStringLiteral("Error"));
        text->setStyleSheet("color:@red700;"_qss);
        m_body->addWidget(text);
        auto *retry = makeButton(QStringLiteral("重试"), prefix + QStringLiteral("Retry"));
        connect(retry, &QPushButton::clicked, this, [this, which] { spawnGuarded(loadTab(which, 1)); });
        m_body->addWidget(retry, 0, Qt::AlignCenter);
        m_body->addStretch(1);
        return;
    }
    if (state.rows.empty()) {
        m_body->addWidget(makeHint(which == Recharge ? QStringLiteral("暂无充值数据") : QStringLiteral("暂无消费数据"), prefix + QStringLiteral("Empty")), 1);
        return;
    }
    m_body->addWidget(buildTable(which), 1);
    auto *bar = new QHBoxLayout;
    auto *pager = new QLabel(recordPagerText(state.total, state.page));
    pager->setObjectName(prefix + QStringLiteral("Pager"));
    pager->setTextFormat(Qt::PlainText);
    pager->setStyleSheet(QStringLiteral("font-size:%1px;").arg(elder() ? 20 : sppx(14)));
    bar->addWidget(pager, 1);
    auto *prev = makeButton(QStringLiteral("上一页"), prefix + QStringLiteral("Prev"));
    auto *next = makeButton(QStringLiteral("下一页"), prefix + QStringLiteral("Next"));
    prev->setEnabled(state.page > 1);
    next->setEnabled(state.page < recordPageCount(state.total));
    // The target page is worked out at the click from the stored page. During a load the ring
    // replaces these buttons, so one page change cannot be clicked on top of another.
    connect(prev, &QPushButton::clicked, this, [this, which] { spawnGuarded(loadTab(which, m_tabs[which].page - 1)); });
    connect(next, &QPushButton::clicked, this, [this, which] { spawnGuarded(loadTab(which, m_tabs[which].page + 1)); });
    bar->addWidget(prev);
    bar->addWidget(next);
    m_body->addLayout(bar);
}

// Returns the table without a parent; the caller has to put it into a layout, which takes it over.
// Header and records use the same column list and flex values, which keeps the cells aligned.
QWidget *ShopDetailRecordsPage::buildTable(Tab which)
{
    const TabState &state = m_tabs[which];
    const bool large = elder();
    const std::vector<RecordColumn> columns = which == Recharge ? rechargeColumns() : consumeColumns(state.rows);
    // Columns beyond 15 widen the consumption table: 17 columns give 2 extra, while 12 give -3,
    // which is raised to 0 below. The cast comes first, because an unsigned size minus 15 would
    // wrap round instead of going negative.
    const int extra = static_cast<int>(columns.size()) - 15;
    const int minWidth = which == Recharge ? kRechargeTableMinWidth : consumeTableMinWidth(std::max(0, extra));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(which == Recharge ? QStringLiteral("rechargeTable") : QStringLiteral("consumeTable"));
    // Together with the minimum width this lets the table fill a wide page and scroll sideways on
    // a narrow one.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("recordsTableBody"));
    table->setStyleSheet(QStringLiteral("#recordsTableBody{background:white;}"));
    table->setMinimumWidth(minWidth);
    auto *rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // `record` is null for the header row alone, where the text comes from the column and the
    // pointer is never read.
    auto addRow = [&](bool header, const Json *record) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("recordsRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        // The id selector limits border and background to the row; a bare rule would pass them on
        // to the cells inside it.
        row->setStyleSheet("#recordsRow{border-bottom:1px solid @grey300;background:%1;}"_qss
                               .arg(header ? QString(pal::slate100) : QStringLiteral("white")));
        row->setMinimumHeight(large ? 68 : hpx(44));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(wpx(6), hpx(4), wpx(6), hpx(4));
        line->setSpacing(wpx(4));
        for (const RecordColumn &column : columns) {
            const QString text = header ? column.header : recordCellText(column, *record);
            const int size = large ? (header ? 22 : 20) : sppx(13);
            addCell(line, reportCell(text, CellAlign::Left, header, std::nullopt, 4, size), column.flex);
        }
        rows->addWidget(row);
    };
    addRow(true, nullptr);
    for (const Json &record : state.rows)
        addRow(false, &record);
    // Takes up the spare height, so a short list stays at the top with rows of normal height.
    rows->addStretch(1);
    scroll->setWidget(table);
    return scroll;
}
