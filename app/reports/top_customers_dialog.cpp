/*
 * Builds the ranking dialog and keeps it in step with its queries. The constructor lays out the
 * fixed rows, draws once and queues the first load; from then on each change of dates, mode or
 * load state is written to the members first and then drawn by render(), which rebuilds the body
 * from nothing. A load fills both rankings at once, so switching between them needs no query.
 * Loads may overlap, and the tag from m_tags decides which one may still write to the dialog.
 */
#include "reports/top_customers_dialog.h"

#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/clock.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "reports/client_report_rules.h"
#include "reports/report_api.h"
#include "server/answer_lists.h"
#include "server/api_error.h"
#include "server/format_error.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/elided_label.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Paints one rank number in a circle. Elder mode uses fixed pixel sizes (36 for the badge, 18 for
// the digits), while the normal sizes are scaled to the screen.
class RankBadge : public QWidget {
public:
    RankBadge(int rank, bool elder) : m_rank(rank), m_elder(elder)
    {
        setObjectName(QStringLiteral("topRankBadge"));
        setFixedSize(elder ? 36 : rpx(28), elder ? 36 : rpx(28));
    }
    int rank() const { return m_rank; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The ring's pen is 1.5 wide and lies centred on the outline, so the circle is drawn
        // inside the widget's edge; a 36 pixel badge gets a circle of 33.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const QColor grey = m_elder ? QColor(pal::grey700) : QColor(pal::grey500);
        QColor text = grey;
        // Ranks 1 to 3 are filled discs with a white number; from 4 on the number keeps the grey
        // of its ring.
        if (m_rank <= 3) {
            const QColor fill = m_rank == 1 ? QColor(pal::twAmber500) : m_rank == 2 ? QColor(pal::slate400) : QColor(pal::twAmber700);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            text = Qt::white;
        } else {
            p.setPen(QPen(grey, 1.5));
            p.setBrush(Qt::NoBrush);
        }
        p.drawEllipse(box);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(m_elder ? 18 : sppx(13));
        p.setFont(font);
        p.setPen(text);
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_rank));
    }

private:
    int m_rank;
    bool m_elder;
};

// A ranking holds maps only.
Json rankingEntries(Json list, const char *name)
{
    // One bad entry rejects the whole ranking. The exception is thrown inside the try block of
    // loadTopCustomers and ends up as the error view.
    for (const Json &entry : list)
        if (!entry.is_object())
            throw FormatError(std::string(name) + " holds an entry that is not a map");
    return list;
}

} // namespace

QWidget *buildRankBadge(int rank, bool elder) { return new RankBadge(rank, elder); }

TopCustomersDialog::TopCustomersDialog(AdminEnv env, const ElderModeNotifier *elder, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_elder(elder)
{
    // Sizes and colours depend on elder mode, so a change redraws the lines. With this as the
    // context, the connection ends together with the dialog.
    if (elder)
        connect(elder, &ElderModeNotifier::changed, this, [this] { render(); });
    setObjectName(QStringLiteral("topCustomersDialog"));
    // A plain QWidget subclass paints a style sheet background only with this attribute; without
    // it the white rounded panel would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#topCustomersDialog{background:white;border-radius:%1px;}").arg(rpx(12)));
    setFixedSize(wpx(520), hpx(560));
    m_end = Clock::current().now();
    // Six days back makes seven days with both ends counted: an end on the 7th gives a start on
    // the 1st.
    m_start = m_end.addDays(-6);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(18), hpx(14), wpx(18), hpx(14));
    column->setSpacing(hpx(10));
    auto *titleLine = new QHBoxLayout;
    titleLine->addWidget(makeTitle(QStringLiteral("消费/充值 Top5"), 17, this), 1);
    auto *close = makeButton(QStringLiteral("✕"), QStringLiteral("topClose"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, [this] {
        // Outside an overlay there is nothing to dismiss, and the click does nothing.
        if (Overlay *overlay = Overlay::of(this))
            overlay->dismissContaining(this);
    });
    titleLine->addWidget(close);
    column->addLayout(titleLine);

    auto *range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("时间范围"), this));
    m_startButton = makeButton(QString(), QStringLiteral("topStart"));
    connect(m_startButton, &QPushButton::clicked, this, [this] { spawnGuarded(pickTopCustomersDate(true)); });
    range->addWidget(m_startButton);
    range->addWidget(new QLabel(QStringLiteral("至"), this));
    m_endButton = makeButton(QString(), QStringLiteral("topEnd"));
    connect(m_endButton, &QPushButton::clicked, this, [this] { spawnGuarded(pickTopCustomersDate(false)); });
    range->addWidget(m_endButton);
    range->addStretch(1);
    m_query = makeButton(QStringLiteral("查询"), QStringLiteral("topQuery"), QColor(pal::teal600));
    connect(m_query, &QPushButton::clicked, this, [this] { spawnGuarded(loadTopCustomers()); });
    range->addWidget(m_query);
    column->addLayout(range);

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_consumeSegment = makeButton(QStringLiteral("消费榜"), QStringLiteral("topModeConsume"));
    m_rechargeSegment = makeButton(QStringLiteral("充值榜"), QStringLiteral("topModeRecharge"));
    connect(m_consumeSegment, &QPushButton::clicked, this, [this] { topCustomersSelectFirst({QStringLiteral("consume")}); });
    connect(m_rechargeSegment, &QPushButton::clicked, this, [this] { topCustomersSelectFirst({QStringLiteral("recharge")}); });
    segments->addWidget(m_consumeSegment, 1);
    segments->addWidget(m_rechargeSegment, 1);
    column->addLayout(segments);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("topCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setStyleSheet("color:@grey700;"_qss);
    column->addWidget(m_caption);
    // The changing part has a host and layout of its own, so render() can clear it without
    // touching the rows above.
    auto *bodyHost = new QWidget(this);
    m_body = new QVBoxLayout(bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    column->addWidget(bodyHost, 1);
    // Gives the date buttons and the caption their first texts; they were created empty.
    render();
    // Waits for the event loop, so the creator can still connect to loadFinished before the first
    // load runs. The call is dropped if the dialog is deleted before then.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadTopCustomers()); });
}

// False as well when no notifier was given or it has been destroyed, since m_elder is a QPointer.
bool TopCustomersDialog::elder() const { return m_elder && m_elder->value(); }

QCoro::Task<> TopCustomersDialog::loadTopCustomers()
{
    // The dialog can be deleted while the query waits. After the co_await, self has to be tested
    // before any member is touched.
    QPointer<TopCustomersDialog> self(this);
    // A refused range sends nothing and leaves the shown ranking and any running load as they are.
    // loadFinished is still emitted, so a listener is not left waiting.
    if (const auto refused = topCustomersRangeError(m_start, m_end)) {
        Overlay::toast(this, *refused);
        emit loadFinished();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    // A second query (a date picked while the first runs) supersedes the first.
    const LoadTag tag = m_tags.begin();
    render();
    try {
        auto task = ReportApi(m_env.client).getFlowTop(m_start.toString(QStringLiteral("yyyy-MM-dd")), m_end.toString(QStringLiteral("yyyy-MM-dd")));
        const Json answer = co_await task;
        // A superseded load leaves without a signal and without clearing m_loading, because both
        // now belong to the newer load.
        if (!self || !tag)
            co_return;
        // Both lists are checked into locals before either member changes, so a bad second list
        // cannot leave a new consumption ranking beside an old recharge ranking.
        Json consume = rankingEntries(answerListAt(answer, "consume_top"), "consume_top");
        Json recharge = rankingEntries(answerListAt(answer, "recharge_top"), "recharge_top");
        m_consume = std::move(consume);
        m_recharge = std::move(recharge);
        m_loading = false;
    } catch (const std::exception &error) {
        // The late error of a superseded load must not replace the state of the newer one either.
        if (!self || !tag)
            co_return;
        m_error = errorText(error);
        m_loading = false;
    }
    render();
    emit loadFinished();
}

QCoro::Task<> TopCustomersDialog::pickTopCustomersDate(bool start)
{
    QPointer<TopCustomersDialog> self(this);
    const QDateTime now = Clock::current().now();
    DatePickerOptions options;
    options.title = start ? QStringLiteral("选择开始日期") : QStringLiteral("选择结束日期");
    auto picked = showDatePickerDialog(this, now.addDays(-365), start ? m_start : m_end, now, options);
    const std::optional<QDateTime> day = co_await picked;
    // A closed picker gives no day; the range stays and no query is made.
    if (!day || !self)
        co_return;
    if (start) {
        m_start = *day;
        // The other end is moved along so the range never runs backwards: with an end on the 7th,
        // picking the 10th as the start makes both the 10th.
        if (m_end < m_start)
            m_end = m_start;
    } else {
        m_end = *day;
        if (m_end < m_start)
            m_start = m_end;
    }
    // Needed although a load follows: when the new range is refused, loadTopCustomers returns
    // without drawing, and the buttons would keep the old dates.
    render();
    co_await loadTopCustomers();
}

void TopCustomersDialog::topCustomersSelectFirst(const std::set<QString> &selection)
{
    // With several values the set's smallest string wins, so "consume" comes before "recharge". An
    // empty set keeps the current mode.
    if (selection.empty())
        return;
    m_mode = *selection.begin();
    render();
}

void TopCustomersDialog::render()
{
    m_startButton->setText(m_start.toString(QStringLiteral("MM-dd")));
    m_endButton->setText(m_end.toString(QStringLiteral("MM-dd")));
    // Only the query button is locked during a load. The date buttons stay active, which is how a
    // second load can overtake the first.
    m_query->setEnabled(!m_loading);
    const bool consume = m_mode == QStringLiteral("consume");
    auto segmentStyle = [](bool on) {
        return "QPushButton{background:%1;color:%2;border:1px solid @teal600;padding:6px;}"_qss
            .arg(on ? QString(pal::teal600) : QStringLiteral("white"), on ? QStringLiteral("white") : QString(pal::teal600));
    };
    m_consumeSegment->setStyleSheet(segmentStyle(consume));
    m_rechargeSegment->setStyleSheet(segmentStyle(!consume));
    m_caption->setText(m_start.toString(QStringLiteral("MM-dd")) + QStringLiteral(" ~ ") + m_end.toString(QStringLiteral("MM-dd"))
                       + QStringLiteral(" （") + (consume ? QStringLiteral("累计消费") : QStringLiteral("累计充值"))
                       + QStringLiteral("最高的前 5 位客户）"));
    clearLayout(m_body);
    // The order of these cases matters: both rankings start out empty, so without this early
    // return the first load would be shown as "no data".
    if (m_loading) {
        m_body->addWidget(new ProgressRing(wpx(32), QColor(pal::teal600)), 1, Qt::AlignCenter);
        return;
    }
    if (m_error) {
        m_body->addStretch(1);
        auto *text = makeHint(QStringLiteral("加载失败: ") + *m_error, QStringLiteral("topError"));
        text->setStyleSheet("color:@red700;"_qss);
        m_body->addWidget(text);
        auto *retry = makeButton(QStringLiteral("重试"), QStringLiteral("topRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadTopCustomers()); });
        m_body->addWidget(retry, 0, Qt::AlignCenter);
        m_body->addStretch(1);
        return;
    }
    // Both rankings are already in memory, so the mode only selects which one is drawn.
    const Json &ranking = consume ? m_consume : m_recharge;
    if (ranking.empty()) {
        m_body->addWidget(makeHint(QStringLiteral("该时间段内暂无数据"), QStringLiteral("topEmpty")), 1);
        return;
    }
    const bool large = elder();
    const QColor amountColor = consume ? (large ? QColor(pal::orange900) : QColor(pal::deepOrange700))
                                       : (large ? QColor(pal::green900) : QColor(pal::green700));
    const int textSize = large ? 18 : sppx(13);
    int rank = 0;
    for (const Json &entry : ranking) {
        // The rank is the position in the answer; nothing is sorted here, and equal totals still
        // get successive ranks.
        ++rank;
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("topLine"));
        line->setAttribute(Qt::WA_StyledBackground);
        line->setStyleSheet("#topLine{border-bottom:1px solid @grey200;}"_qss);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(wpx(4), hpx(8), wpx(4), hpx(8));
        row->addWidget(buildRankBadge(rank, large));
        // A long name ends in "…" on its one line instead of pushing the amount out.
        auto *name = new ElidedLabel(1);
        name->setObjectName(QStringLiteral("topName"));
        QFont nameFont = name->font();
        nameFont.setBold(true);
        nameFont.setPixelSize(textSize);
        name->setFont(nameFont);
        name->setText(textOrEmptyTrimmed(valueAt(entry, "name")));
        // The name and the phone ignore their own width and share equally what the badge and the
        // amount leave over.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(name, 1);
        auto *phone = new QLabel(textOrEmptyTrimmed(valueAt(entry, "phone")));
        // Server text is shown literally; QLabel would otherwise detect markup in it and render
        // it.
        phone->setTextFormat(Qt::PlainText);
        phone->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;").arg(large ? QString(pal::grey800) : QString(pal::grey600)).arg(textSize));
        phone->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(phone, 1);
        auto *amount = new QLabel(formatTopTotal(valueAt(entry, "total")));
        amount->setObjectName(QStringLiteral("topAmount"));
        amount->setTextFormat(Qt::PlainText);
        amount->setStyleSheet(QStringLiteral("font-weight:700;color:%1;font-size:%2px;").arg(amountColor.name()).arg(textSize));
        row->addWidget(amount);
        m_body->addWidget(line);
    }
    // Takes the spare height, so that a short ranking stays at the top.
    m_body->addStretch(1);
}
