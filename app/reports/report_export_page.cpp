/*
 * Offers one card per kind of report and saves the chosen one as a spreadsheet for a date range
 * shared by all cards. The two dates and a busy flag per type are the page's state, and render()
 * alone carries them to the buttons, so code that changes them calls it afterwards. A click starts
 * a coroutine: the date pickers wait for a dialog, while a download waits for the server, checks
 * the answer for a refusal and then asks where to save. The page can go away during such a wait,
 * so they check for that before touching it again. As the flags are kept by type, different
 * reports can download side by side.
 */
#include "reports/report_export_page.h"

#include "backoffice/backoffice_widgets.h"
#include "core/clock.h"
#include "core/error_handlers.h"
#include "reports/export_files.h"
#include "reports/report_api.h"
#include "server/api_error.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// Built on the first call and kept for the program's life, so the returned reference stays valid.
// The type goes into the request and the object names, the title onto the card and the label into
// the file name, which is why title and label may differ.
const std::vector<ReportExportKind> &reportExportKinds()
{
    static const std::vector<ReportExportKind> kinds = {
        {QStringLiteral("flow"), QStringLiteral("流水报表"), QStringLiteral("流水报表"),
         QStringLiteral("用户充值 / 售优惠券 / 订单收入 / 往日应收款 / 订单退款 / 提现，按收款渠道汇总"), QColor(pal::cyanL43)},
        {QStringLiteral("income"), QStringLiteral("收入报表"), QStringLiteral("收入报表"),
         QStringLiteral("订单收入按支付方式汇总，含余额支付、挂账应收款(未付款)"), QColor(pal::indigo400)},
        {QStringLiteral("revenue"), QStringLiteral("营收报表"), QStringLiteral("营收报表"),
         QStringLiteral("洗护收入 / 充值售卡售券 / 退赔汇总，按日明细"), QColor(pal::orangeL58)},
        {QStringLiteral("balance-summary"), QStringLiteral("余额汇总表"), QStringLiteral("余额汇总表"),
         QStringLiteral("会员余额 / 会员卡 / 优惠券 / 未付款订单，截止所选结束日期"), QColor(pal::green600)},
        {QStringLiteral("in-store-clothes"), QStringLiteral("当前在店衣物下载"), QStringLiteral("当前在店衣物"),
         QStringLiteral("在店未取衣物明细：订单号 / 衣物名称 / 颜色 / 客户姓名电话 / 下单时间 / 服务状态 / 格架号"), QColor(pal::deepPurple400)},
    };
    return kinds;
}

ReportExportPage::ReportExportPage(AdminEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("reportExportPage"));
    // The range starts as the current month so far: on 15 March it is 1 to 15 March, and on the
    // first of a month both dates are the same.
    const QDate today = Clock::current().now().date();
    m_start = QDate(today.year(), today.month(), 1);
    m_end = today;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(20), hpx(14), wpx(20), hpx(14));
    column->setSpacing(hpx(12));
    auto *top = new QHBoxLayout;
    top->addWidget(makeTitle(QStringLiteral("报表导出"), 18, this));
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("起始日期"), this));
    m_startBox = makeButton(QString(), QStringLiteral("exportStart"));
    connect(m_startBox, &QPushButton::clicked, this, [this] { spawnGuarded(pickExportStartDate()); });
    top->addWidget(m_startBox);
    top->addWidget(new QLabel(QStringLiteral("至"), this));
    m_endBox = makeButton(QString(), QStringLiteral("exportEnd"));
    connect(m_endBox, &QPushButton::clicked, this, [this] { spawnGuarded(pickExportEndDate()); });
    top->addWidget(m_endBox);
    column->addLayout(top);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *cards = new QWidget;
    cards->setObjectName(QStringLiteral("exportCards"));
    cards->setStyleSheet(QStringLiteral("#exportCards{background:transparent;}"));
    auto *list = new QVBoxLayout(cards);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(hpx(12));
    for (const ReportExportKind &kind : reportExportKinds()) {
        auto *card = new QWidget;
        card->setObjectName(QStringLiteral("exportCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet("#exportCard{background:white;border-radius:%1px;border:1px solid @blueGreyL92;}"_qss.arg(rpx(10)));
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(wpx(16), hpx(14), wpx(16), hpx(14));
        line->setSpacing(wpx(14));
        auto *icon = new QLabel(QStringLiteral("▦"), card);
        icon->setAlignment(Qt::AlignCenter);
        icon->setFixedSize(rpx(48), rpx(48));
        // The icon's background is the accent at alpha 36 of 255, about 14 percent. HexArgb below
        // keeps that alpha; the plain name() would write the full colour.
        QColor tint = kind.accent;
        tint.setAlpha(36);
        icon->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:%3px;font-size:%4px;")
                                .arg(tint.name(QColor::HexArgb), kind.accent.name()).arg(rpx(10)).arg(sppx(24)));
        line->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(kind.title, card);
        title->setStyleSheet(QStringLiteral("font-weight:700;font-size:%1px;").arg(sppx(16)));
        texts->addWidget(title);
        auto *description = new QLabel(kind.description, card);
        description->setWordWrap(true);
        description->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(12)));
        texts->addWidget(description);
        line->addLayout(texts, 1);
        auto *button = new QPushButton(card);
        button->setObjectName(QStringLiteral("exportDownload_") + kind.type);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:none;border-radius:%2px;}"
                                             "QPushButton:disabled{background:%3;}")
                                  .arg(kind.accent.name())
                                  .arg(rpx(8))
                                  .arg(kind.accent.lighter(125).name()));
        // The button's content: a white progress circle while busy, then the label.
        auto *content = new QHBoxLayout(button);
        content->setContentsMargins(wpx(16), hpx(10), wpx(16), hpx(10));
        content->setSpacing(wpx(6));
        auto *ring = new ProgressRing(14, Qt::white, button);
        ring->setObjectName(QStringLiteral("exportBusy_") + kind.type);
        ring->setStrokeWidth(2);
        ring->setFixedSize(14, 14);
        ring->hide();
        content->addWidget(ring);
        auto *caption = new QLabel(button);
        caption->setObjectName(QStringLiteral("exportCaption_") + kind.type);
        // Lets clicks on the text fall through to the button beneath it.
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        caption->setStyleSheet(QStringLiteral("color:white;background:transparent;font-size:%1px;font-weight:600;").arg(sppx(14)));
        content->addWidget(caption);
        const QString type = kind.type;
        const QString label = kind.label;
        connect(button, &QPushButton::clicked, this, [this, type, label] { spawnGuarded(downloadReport(type, label)); });
        line->addWidget(button);
        // render() finds the buttons through this map, keyed by type, so a button left out would
        // never get its caption or busy state.
        m_buttons.insert(type, button);
        list->addWidget(card);
    }
    list->addStretch(1);
    scroll->setWidget(cards);
    column->addWidget(scroll, 1);
    // Date buttons and captions were created without text; this first call fills them in and sets
    // the buttons' smallest sizes.
    render();
}

void ReportExportPage::setRange(QDate start, QDate end)
{
    m_start = start;
    m_end = end;
    render();
}

QCoro::Task<> ReportExportPage::pickExportStartDate()
{
    QPointer<ReportExportPage> self(this);
    DatePickerOptions options;
    options.title = QStringLiteral("选择起始日期");
    // The current end date closes the selectable span and threeMonthsBefore opens it, so a start
    // picked here cannot lie after the end. The dialog opens on the present start.
    auto picked = showDatePickerDialog(this, threeMonthsBefore(m_end).startOfDay(), m_start.startOfDay(), m_end.startOfDay(), options);
    const std::optional<QDateTime> day = co_await picked;
    // Covers a cancelled dialog and a page destroyed while it was open. Both must be ruled out
    // before a member is touched.
    if (!day || !self)
        co_return;
    m_start = day->date();
    render();
}

QCoro::Task<> ReportExportPage::pickExportEndDate()
{
    QPointer<ReportExportPage> self(this);
    DatePickerOptions options;
    options.title = QStringLiteral("选择结束日期");
    const QDate today = Clock::current().now().date();
    // The span runs from the start date to today, which keeps the end from preceding the start or
    // lying in the future.
    auto picked = showDatePickerDialog(this, m_start.startOfDay(), m_end.startOfDay(), today.startOfDay(), options);
    const std::optional<QDateTime> day = co_await picked;
    if (!day || !self)
        co_return;
    m_end = day->date();
    render();
}

// The parameters are taken by value because the coroutine goes on after the click handler, and its
// arguments, are gone.
QCoro::Task<> ReportExportPage::downloadReport(QString type, QString label)
{
    // Fetched before the first wait and held weakly, since it may be destroyed meanwhile; hence
    // the check before each toast.
    QPointer<Overlay> overlay = Overlay::of(this);
    // Leaves before the busy flag is set, so there is nothing to undo and the button stays usable.
    if (!m_env.hasShop()) {
        if (overlay)
            overlay->showToast(QStringLiteral("未选择门店"));
        co_return;
    }
    // The flag is drawn before the request starts: render() disables the button, so a second click
    // cannot start the same report twice.
    m_busy[type] = true;
    render();
    // Both dates become text before the wait, so changing the range during a download does not
    // alter the one under way.
    const QString stime = m_start.toString(QStringLiteral("yyyy-MM-dd"));
    const QString etime = m_end.toString(QStringLiteral("yyyy-MM-dd"));
    // The callback undoes the two steps above for this type alone; other downloads keep their busy
    // state.
    ScreenBusy busy(this, [this, type] {
        m_busy[type] = false;
        render();
    });
    try {
        auto task = ReportApi(m_env.client).exportReport(type, stime, etime);
        const QByteArray bytes = co_await task;
        // The answer may carry an error text in place of a file. It is shown as a message and
        // never reaches the save dialog.
        if (const auto refused = exportErrorText(bytes)) {
            if (overlay)
                overlay->showToast(*refused);
        } else {
            // Saving sits inside the try block as well, so an exception while writing is reported
            // like a failed request.
            auto saved = saveReportFile(bytes, label);
            const bool written = co_await saved;
            // Only a written file is a success; a cancelled dialog wrote nothing.
            if (written && overlay)
                overlay->showToast(QStringLiteral("导出成功"));
        }
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("导出失败: "), error);
    }
    // The emit below uses the page, so it happens only when end() returns true.
    if (!busy.end())
        co_return;
    // A refused export or a cancelled save dialog also gets here: the signal says the attempt is
    // over, not that a file was written.
    emit downloadFinished(type);
}

QCoro::Task<bool> ReportExportPage::saveReportFile(QByteArray bytes, QString label)
{
    // The name is made from the label and today's date, not from the chosen range.
    const QString name = exportFileName(label, QStringLiteral("xlsx"), Clock::current().now().date());
    FileTypeGroup group{QStringLiteral("Excel 文件"), {QStringLiteral("xlsx")}};
    auto saved = saveFileAs(std::move(bytes), std::move(group), name);
    co_return co_await saved;
}

void ReportExportPage::render()
{
    m_startBox->setText(QStringLiteral("▦ ") + m_start.toString(QStringLiteral("yyyy-MM-dd")));
    m_endBox->setText(QStringLiteral("▦ ") + m_end.toString(QStringLiteral("yyyy-MM-dd")));
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
        const bool running = busy(it.key());
        // findChild returns the first match, so the button has to keep exactly one label and one
        // ring for these lookups to hit the right widgets.
        it.value()->findChild<QLabel *>()->setText(running ? QStringLiteral("下载中...") : QStringLiteral("⇩ 下载"));
        it.value()->findChild<ProgressRing *>()->setVisible(running);
        it.value()->setEnabled(!running);
        // The button's own text is empty, so its natural size ignores the layout inside it. The
        // minimum is set after the caption and the ring have changed, because the hint depends on
        // both; otherwise the longer busy caption could be cut off.
        it.value()->setMinimumSize(it.value()->layout()->sizeHint());
    }
}
