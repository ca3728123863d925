/*
 * Runs a paged table of stored-value cards on top of ShopPagedListPage: the constructor lays out
 * the filter controls, and overridden hooks build the request, pick out the rows and draw them. A
 * filter handler changes its field or the search text first and then starts load(true), because
 * fetch reads those values when it builds the query. From an answer, rowsOf takes the rows and
 * takeAnswer the sums, and renderControls copies the state into the widgets. m_fillingChoices
 * keeps selection changes made in code from starting another load.
 */
#include "reports/member_card_list_page.h"

#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/clock.h"
#include "core/error_handlers.h"
#include "reports/client_report_rules.h"
#include "server/format_error.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Title and width share of each column. The order must match the cells of memberCardCells, because
// buildRow pairs the two lists by position.
const QList<QPair<QString, int>> &cardColumns()
{
    static const QList<QPair<QString, int>> columns = {
        {QStringLiteral("卡号"), 13}, {QStringLiteral("卡名"), 14}, {QStringLiteral("姓名"), 10}, {QStringLiteral("手机号"), 13},
        {QStringLiteral("开卡时间"), 16}, {QStringLiteral("折扣"), 8}, {QStringLiteral("余额"), 8}, {QStringLiteral("赠送"), 8},
    };
    return columns;
}

// Columns 5, 6 and 7 (discount, balance, bonus) hold numbers and are right-aligned; header and
// rows share this rule so that they line up.
CellAlign cardAlign(int column) { return column >= 5 ? CellAlign::Right : CellAlign::Left; }

} // namespace

MemberCardListPage::MemberCardListPage(AdminEnv env, const ElderModeNotifier *elder, QWidget *parent)
    : ShopPagedListPage(std::move(env), {QStringLiteral("cards"), QStringLiteral("暂无门店卡数据"), QStringLiteral("加载门店卡失败")}, elder,
                      parent)
{
    setObjectName(QStringLiteral("memberCardListPage"));
    m_search = new TextController(this);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(wpx(8));
    m_discountBox = new QComboBox(this);
    m_discountBox->setObjectName(QStringLiteral("cardsDiscount"));
    m_discountBox->setPlaceholderText(QStringLiteral("按折扣过滤"));
    m_discountBox->setMinimumWidth(wpx(150));
    connect(m_discountBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Clearing, filling or reselecting the box in code also emits this signal, and an emptied
        // box reports index -1. Neither is a choice by the user, so neither may start a load.
        if (m_fillingChoices || index < 0)
            return;
        // The first entry carries no data, so its invalid QVariant becomes "no filter". A rate of
        // 0 is still valid data and does filter.
        const QVariant rate = m_discountBox->itemData(index);
        setDiscountFilter(rate.isValid() ? std::optional<double>(rate.toDouble()) : std::nullopt);
    });
    bar->addWidget(m_discountBox);
    m_clearDiscount = makeButton(QStringLiteral("清除"), QStringLiteral("cardsClearDiscount"));
    m_clearDiscount->setFlat(true);
    connect(m_clearDiscount, &QPushButton::clicked, this, [this] { setDiscountFilter(std::nullopt); });
    bar->addWidget(m_clearDiscount);

    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("手机号后4位/卡号搜索，回车查询");
    options.keyboardType = KeyboardKind::Text;
    auto *field = new PosTextField(m_search, options, this);
    field->setObjectName(QStringLiteral("cardsSearch"));
    // Typing alone loads nothing. The text is read at the next load, whichever control starts it.
    field->onSubmitted = [this](const QString &) { spawnGuarded(load(true)); };
    bar->addWidget(new QLabel(QStringLiteral("⌕"), this));
    bar->addWidget(field, 1);
    m_clearSearch = makeButton(QStringLiteral("✕"), QStringLiteral("cardsClearSearch"));
    m_clearSearch->setToolTip(QStringLiteral("清空搜索"));
    connect(m_clearSearch, &QPushButton::clicked, this, [this] {
        // The text has to be empty before the load starts, since fetch reads it from the
        // controller.
        m_search->clear();
        spawnGuarded(load(true));
    });
    bar->addWidget(m_clearSearch);
    m_query = makeButton(QStringLiteral("查询"), QStringLiteral("cardsQuery"), QColor(pal::blue800));
    connect(m_query, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
    bar->addWidget(m_query);
    m_memberToggle = makeButton(QString(), QStringLiteral("cardsMemberOnly"));
    // Qt flips a checkable button by itself on a click while the handler flips m_memberOnly. Both
    // start as true to stay in step, and renderControls sets the button from the field again.
    m_memberToggle->setCheckable(true);
    m_memberToggle->setChecked(true);
    connect(m_memberToggle, &QPushButton::clicked, this, [this] {
        m_memberOnly = !m_memberOnly;
        spawnGuarded(load(true));
    });
    bar->addWidget(m_memberToggle);
    m_range = makeButton(QString(), QStringLiteral("cardsRange"));
    connect(m_range, &QPushButton::clicked, this, [this] { spawnGuarded(pickMemberCardRange()); });
    bar->addWidget(m_range);
    m_clearRange = makeButton(QStringLiteral("清除时间"), QStringLiteral("cardsClearRange"));
    m_clearRange->setFlat(true);
    connect(m_clearRange, &QPushButton::clicked, this, [this] {
        // Both ends go together, because fetch and the button text use the range only when both
        // are set.
        m_rangeStart.reset();
        m_rangeEnd.reset();
        spawnGuarded(load(true));
    });
    bar->addWidget(m_clearRange);
    column()->addLayout(bar);

    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("cardsTotals"));
    m_totals->setTextFormat(Qt::PlainText);
    m_totals->setStyleSheet("color:@blueGrey800;font-size:%1px;"_qss.arg(sppx(13)));
    column()->addWidget(m_totals);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("cardsDiscountSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_summary->setStyleSheet("color:@grey700;font-size:%1px;"_qss.arg(sppx(12)));
    column()->addWidget(m_summary);

    m_banner = new QWidget(this);
    auto *bannerLine = new QHBoxLayout(m_banner);
    bannerLine->setContentsMargins(0, 0, 0, 0);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("cardsBanner"));
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setStyleSheet("color:@red700;"_qss);
    bannerLine->addWidget(m_bannerText, 1);
    auto *retry = makeButton(QStringLiteral("重试"), QStringLiteral("cardsBannerRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
    bannerLine->addWidget(retry);
    column()->addWidget(m_banner);
    addBody();
    // Gives the box its "全部折扣" entry before any answer has arrived. The first load comes last
    // because renderControls uses the widgets made above without null checks.
    rebuildDiscountChoices();
    startFirstLoad();
}

void MemberCardListPage::setDiscountFilter(std::optional<double> rate)
{
    m_discount = rate;
    // Only the selection moves here: the list of choices is rebuilt when an answer lands.
    m_fillingChoices = true;
    // Index 0 is the entry without a rate, so the search starts at 1. Rates are doubles and are
    // compared within 1e-9 instead of for equality.
    int selected = 0;
    for (int i = 1; i < m_discountBox->count(); ++i)
        if (m_discount && qAbs(m_discountBox->itemData(i).toDouble() - *m_discount) < 1e-9)
            selected = i;
    m_discountBox->setCurrentIndex(selected);
    m_fillingChoices = false;
    // Shows or hides the clear button at once, without waiting for the answer.
    renderControls();
    spawnGuarded(load(true));
}

QCoro::Task<Json> MemberCardListPage::fetch(int page)
{
    // The api object lives in this coroutine's frame, so it outlasts the awaited call that works
    // through it.
    ReportApi api(m_env.client);
    std::optional<QString> stime;
    std::optional<QString> etime;
    // The end day is included in full: picking 2024-06-01 for both ends normally sends 2024-06-01
    // 00:00:00 to 2024-06-01 23:59:59. Without a complete range neither bound is sent.
    if (m_rangeStart && m_rangeEnd) {
        stime = m_rangeStart->startOfDay().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        etime = QDateTime(*m_rangeEnd, QTime(23, 59, 59)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    auto task = api.listShopCards(m_search->text().trimmed(), stime, etime, m_memberOnly, m_discount, page);
    co_return co_await task;
}

// A null "items" counts as an empty page, while any other value that is not a list is an error and
// throws FormatError.
Json MemberCardListPage::rowsOf(const Json &answer)
{
    const Json &items = valueAt(answer, "items");
    if (items.is_null())
        return Json::array();
    if (!items.is_array())
        throw FormatError("items is not a list");
    return mapsOfList(items);
}

// Takes the sums from the answer whatever the reset flag says, so a further page replaces them too
// and does not add to them.
void MemberCardListPage::takeAnswer(const Json &answer, bool reset)
{
    Q_UNUSED(reset)
    m_memberCards = intOrZero(valueAt(answer, "hyk_total"));
    m_disabledCards = intOrZero(valueAt(answer, "disabled_total"));
    m_discountTotals = mapsOfList(valueAt(answer, "discount_totals"));
    m_balanceSum = numFromAny(valueAt(answer, "funds_total"));
    m_bonusSum = numFromAny(valueAt(answer, "bonus_funds_total"));
    // Must follow the assignment of m_discountTotals, from which the choices are built.
    rebuildDiscountChoices();
}

void MemberCardListPage::resetExtras()
{
    // The discount totals stay, so the drop-down keeps its choices during the reload.
    m_memberCards = 0;
    m_disabledCards = 0;
    m_balanceSum = 0;
    m_bonusSum = 0;
}

// Refills the box from m_discountTotals and selects the current filter again, since clear() drops
// the selection along with the entries.
void MemberCardListPage::rebuildDiscountChoices()
{
    m_fillingChoices = true;
    m_discountBox->clear();
    m_discountBox->addItem(QStringLiteral("全部折扣"));
    int selected = 0;
    for (const DiscountChoice &choice : discountChoices(m_discountTotals)) {
        // The rate goes in as item data, which is what the change handler and setDiscountFilter
        // read back; the label is for display.
        m_discountBox->addItem(choice.label, choice.rate);
        if (m_discount && qAbs(*m_discount - choice.rate) < 1e-9)
            selected = m_discountBox->count() - 1;
    }
    m_discountBox->setCurrentIndex(selected);
    m_fillingChoices = false;
}

// Asks for the start and then the end, and stores both only after the second dialog is confirmed.
// Cancelling either one leaves the old range and the list as they were.
QCoro::Task<> MemberCardListPage::pickMemberCardRange()
{
    // The page can be destroyed while a dialog is open, so this guarded pointer is checked after
    // each dialog before a member is touched.
    QPointer<MemberCardListPage> self(this);
    const QDateTime now = Clock::current().now();
    DatePickerOptions startOptions;
    startOptions.title = QStringLiteral("选择开始日期");
    // With no range yet, the start is proposed 29 days back, which makes 30 days with today
    // included: on 2024-06-30 it is 2024-06-01.
    const QDateTime startInitial = m_rangeStart ? m_rangeStart->startOfDay() : now.addDays(-29);
    auto startPicked = showDatePickerDialog(this, QDate(2020, 1, 1).startOfDay(), startInitial, QDate(2100, 1, 1).startOfDay(),
                                            startOptions);
    const std::optional<QDateTime> start = co_await startPicked;
    if (!start || !self)
        co_return;
    DatePickerOptions endOptions;
    endOptions.title = QStringLiteral("选择结束日期");
    QDateTime endInitial = m_rangeEnd ? m_rangeEnd->startOfDay() : now;
    // An earlier end may lie before the new start. With an old range of 1 to 10 June and a new
    // start of 20 June, the proposal moves to 20 June.
    if (endInitial < *start)
        endInitial = *start;
    auto endPicked = showDatePickerDialog(this, *start, endInitial, QDate(2100, 1, 1).startOfDay(), endOptions);
    const std::optional<QDateTime> end = co_await endPicked;
    if (!end || !self)
        co_return;
    m_rangeStart = start->date();
    m_rangeEnd = end->date();
    co_await load(true);
}

QWidget *MemberCardListPage::buildHeaderRow()
{
    QWidget *row = buildStripedRow(0, false, rowPx(36, 52));
    // The cast is unchecked and relies on buildStripedRow giving the row a QHBoxLayout; buildRow
    // relies on the same.
    auto *line = static_cast<QHBoxLayout *>(row->layout());
    int i = 0;
    for (const auto &[title, flex] : cardColumns())
        addCell(line, reportCell(title, cardAlign(i++), true, std::nullopt, 1, textPx(13, 20)), flex);
    return row;
}

QWidget *MemberCardListPage::buildRow(const Json &card, int index)
{
    QWidget *row = buildStripedRow(index, true, rowPx(40, 60));
    auto *line = static_cast<QHBoxLayout *>(row->layout());
    const QStringList cells = memberCardCells(card);
    // Large print: darker text for contrast.
    const std::optional<QColor> ink = elder() ? std::optional<QColor>(QColor(pal::grey900)) : std::nullopt;
    // The cell index also picks the column's width, so memberCardCells must not return more cells
    // than cardColumns has entries.
    for (int i = 0; i < cells.size(); ++i)
        addCell(line, reportCell(cells[i], cardAlign(i), false, ink, 1, textPx()), cardColumns()[i].second);
    return row;
}

void MemberCardListPage::renderControls()
{
    const bool loading = m_state.loading;
    m_clearDiscount->setVisible(m_discount.has_value());
    m_clearSearch->setEnabled(!loading);
    m_query->setEnabled(!loading);
    m_memberToggle->setEnabled(!loading);
    // setChecked does not emit clicked, so this cannot run the toggle's handler and start a load.
    m_memberToggle->setChecked(m_memberOnly);
    m_memberToggle->setText((m_memberOnly ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + QStringLiteral("仅限会员卡"));
    m_range->setEnabled(!loading);
    m_range->setText(m_rangeStart && m_rangeEnd ? m_rangeStart->toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" ~ ")
                                                      + m_rangeEnd->toString(QStringLiteral("yyyy-MM-dd"))
                                                : QStringLiteral("选择时间段"));
    m_clearRange->setVisible(m_rangeStart && m_rangeEnd);
    m_clearRange->setEnabled(!loading);
    MemberCardTotals totals;
    totals.rows = static_cast<qint64>(m_state.rows.size());
    totals.total = m_state.total;
    totals.balance = m_balanceSum;
    totals.bonus = m_bonusSum;
    totals.memberCards = m_memberCards;
    totals.disabledCards = m_disabledCards;
    m_totals->setText(memberCardTotalsLine(totals));
    m_summary->setText(discountSummaryLine(m_discountTotals));
    // The banner reports a failure above rows that are still shown. With no rows it stays hidden.
    const bool banner = m_state.error && !m_state.rows.empty();
    m_banner->setVisible(banner);
    if (banner)
        m_bannerText->setText(QStringLiteral("⚠ 加载异常：") + *m_state.error);
}
