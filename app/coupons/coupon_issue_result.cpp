/*
 * Shows each issued coupon in a box with its code and detail line, prints single slips and copies
 * all codes to the clipboard. build() discards the rows and makes them anew, so what must outlast
 * a size change lives in members: the issued records and m_printing, the set of codes whose print
 * job is running. A click starts printIssuedCoupon, which adds the code to that set and awaits the
 * printer; the callback handed to ScreenBusy takes it out again. renderPrinting carries the set
 * over to the buttons after each change and each rebuild.
 */
#include "coupons/coupon_issue_result.h"

#include "backoffice/backoffice_readers.h"
#include "core/error_handlers.h"
#include "coupons/coupon_issue_form.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kAccent(pal::teal500);

// A small printer drawn in the dialog's grey, for the print buttons of the issued codes.
QIcon printerIcon(int side)
{
    // The pixmap is allocated in device pixels but painted in logical ones: side 22 at ratio 2
    // gives 44 by 44 pixels, while the coordinates below still run from 0 to 22.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(pal::blueGrey700);
    const qreal s = side;
    // The outline scales with the icon but stays at least 1 wide: side 28 gives 2, side 10 gives
    // 1.
    p.setPen(QPen(ink, std::max(1.0, s / 14)));
    p.setBrush(Qt::white);
    // Painting order makes the picture: the upper sheet first, then the body over its lower edge,
    // then the lower sheet over the body.
    p.drawRect(QRectF(0.28 * s, 0.1 * s, 0.44 * s, 0.3 * s));
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(0.08 * s, 0.36 * s, 0.84 * s, 0.36 * s), 0.06 * s, 0.06 * s);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(0.28 * s, 0.58 * s, 0.44 * s, 0.32 * s));
    return QIcon(pixmap);
}

} // namespace

CouponIssueResult::CouponIssueResult(Json issued, CouponSlipPrint printSlip, const CouponSizes &sizes, QWidget *parent)
    : QWidget(parent), m_issued(std::move(issued)), m_printSlip(std::move(printSlip)), m_sizes(sizes),
      m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("couponCreateResult"));
    m_column->setContentsMargins(0, 0, 0, 0);
    build();
}

// Sizes are baked into style sheets and fixed widget sizes, so a change needs a full rebuild.
// Running print jobs are unaffected, since m_printing is left alone.
void CouponIssueResult::setSizes(const CouponSizes &sizes)
{
    m_sizes = sizes;
    build();
}

void CouponIssueResult::build()
{
    const CouponSizes &sizes = m_sizes;
    discardWidget(m_rows);
    // The entries point at buttons and rings inside the discarded rows, so they must go before
    // renderPrinting walks the list again.
    m_printControls.clear();
    m_rows = new QWidget(this);
    auto *column = new QVBoxLayout(m_rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(10));
    auto *count = wrappedLabel(QStringLiteral("已发放 ") + QString::number(m_issued.size()) + QStringLiteral(" 张"), m_rows,
                               "font-size:%1px;font-weight:700;color:@blueGrey900;"_qss.arg(sizes.text(15, 20)));
    count->setObjectName(QStringLiteral("couponResultCount"));
    column->addWidget(count);
    // An empty std::function converts to false, and then no row gets a print button.
    const bool canPrint = static_cast<bool>(m_printSlip);
    for (const Json &coupon : m_issued) {
        auto *box = new QFrame(m_rows);
        box->setObjectName(QStringLiteral("couponResultBox"));
        box->setStyleSheet("#couponResultBox{border:1px solid @grey300;border-radius:8px;background:@grey50;}"_qss);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(wpx(12), hpx(8), wpx(8), hpx(8));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(hpx(2));
        auto *code = wrappedLabel(textFormOf(valueAt(coupon, "code")).value_or(QString()), box,
                                  "font-size:%1px;font-weight:700;color:@grey900;letter-spacing:1px;"_qss
                                      .arg(sizes.text(20, 26)));
        code->setObjectName(QStringLiteral("couponResultCode"));
        code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        texts->addWidget(code);
        const QString detail = issuedCouponDetail(coupon);
        if (!detail.isEmpty()) {
            auto *line = wrappedLabel(detail, box, "font-size:%1px;color:@grey500;"_qss.arg(sizes.caption()));
            line->setObjectName(QStringLiteral("couponResultDetail"));
            texts->addWidget(line);
        }
        row->addLayout(texts, 1);
        if (canPrint) {
            auto *print = new QPushButton(box);
            print->setObjectName(QStringLiteral("couponPrint"));
            print->setToolTip(QStringLiteral("打印"));
            print->setCursor(Qt::PointingHandCursor);
            print->setFlat(true);
            const int side = sizes.large ? 48 : rpx(36);
            print->setFixedSize(side, side);
            print->setIconSize(QSize(printIconSide(), printIconSide()));
            print->setIcon(printerIcon(printIconSide()));
            // Half the side as radius makes the hover background a circle: side 48 gives radius
            // 24.
            print->setStyleSheet("QPushButton{border:none;border-radius:%1px;background:transparent;}"
                                                "QPushButton:hover{background:@blueGrey50;}"_qss
                                     .arg(side / 2));
            // A layout inside the button centres the ring where the icon is drawn, so the two can
            // take turns without moving the row.
            auto *centre = new QHBoxLayout(print);
            centre->setContentsMargins(0, 0, 0, 0);
            auto *ring = new ProgressRing(sizes.large ? 24 : rpx(18), kAccent, print);
            ring->setObjectName(QStringLiteral("couponPrintRing"));
            ring->hide();
            centre->addWidget(ring, 0, Qt::AlignCenter);
            // The coupon is captured by value and passed on by value, so the coroutine owns its
            // record even if a rebuild deletes this button, and the lambda with it, during the
            // job.
            connect(print, &QPushButton::clicked, this, [this, coupon] { spawnGuarded(printIssuedCoupon(coupon)); });
            row->addWidget(print, 0, Qt::AlignVCenter);
            // Keyed by the trimmed code, the same form printIssuedCoupon puts into m_printing; a
            // different form here would leave the lookup without a match.
            m_printControls.push_back({textOrEmptyTrimmed(valueAt(coupon, "code")), {print, ring}});
        }
        column->addWidget(box);
    }
    m_column->addWidget(m_rows);
    m_rows->show(); // now, so that the dialog's size already counts it
    // Fresh buttons start enabled with their icon, so a rebuild during a job has to put the busy
    // state back.
    renderPrinting();
}

int CouponIssueResult::printIconSide() const { return m_sizes.large ? 28 : rpx(22); }

void CouponIssueResult::renderPrinting()
{
    for (const auto &[code, control] : m_printControls) {
        // Looked up by code, not by row: two coupons with the same code turn busy together.
        const bool busy = m_printing.contains(code);
        control.button->setEnabled(!busy);
        control.button->setIcon(busy ? QIcon() : printerIcon(printIconSide()));
        control.ring->setVisible(busy);
    }
}

// Runs one print job per code at a time; jobs for different codes may overlap. A coupon without a
// code is ignored.
QCoro::Task<> CouponIssueResult::printIssuedCoupon(Json coupon)
{
    const QString code = textOrEmptyTrimmed(valueAt(coupon, "code"));
    if (code.isEmpty() || m_printing.contains(code) || !m_printSlip)
        co_return;
    // Fetched before the first suspension and held in a QPointer, which becomes null if the
    // overlay is destroyed while the job runs.
    QPointer<Overlay> overlay = Overlay::of(this);
    // Must precede the co_await: the event loop can deliver a second click during the wait, and
    // that click then finds the code and returns.
    m_printing.insert(code);
    renderPrinting();
    QString name = textOrEmptyTrimmed(valueAt(coupon, "name"));
    if (name.isEmpty())
        name = QStringLiteral("优惠码");
    const QString content = textOrEmptyTrimmed(valueAt(coupon, "summary"));
    // The printer is held here: the dialog, and its copy, may be gone before the job returns.
    CouponSlipPrint print = m_printSlip;
    ScreenBusy busy(this, [this, code] {
        m_printing.remove(code);
        renderPrinting();
    });
    // Covers both the call that creates the task and the wait for it. After an exception the flow
    // still reaches busy.end(), as it does after a success.
    try {
        auto task = print(name, code, content, printReportsOn(overlay));
        co_await task;
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("打印失败: "), error);
    }
    // When end() answers false, the coroutine leaves without touching this object, and
    // printFinished is not emitted.
    if (!busy.end())
        co_return;
    emit printFinished(code);
}

void CouponIssueResult::copyAllCodes()
{
    QStringList codes;
    // Codes are copied untrimmed, one per line in issue order; a coupon without a code adds an
    // empty line, so lines still match the rows.
    for (const Json &coupon : m_issued)
        codes << textFormOf(valueAt(coupon, "code")).value_or(QString());
    QGuiApplication::clipboard()->setText(codes.join(QLatin1Char('\n')));
    Overlay::toast(this, QStringLiteral("已复制全部券码"));
}
