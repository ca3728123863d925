/*
 * Drives one scan ticket through its life: request, display, countdown, polling and hand-over. A
 * click on the placeholder calls generateTicket, and once the ticket arrives two periodic timers
 * start, one for the countdown and one for polling. Both end through stopTimers when the code
 * expires, is confirmed or is refused by the server. Each step only changes m_ticket, m_error,
 * m_loading and m_remainingSeconds, then calls redraw, which derives the visible page and the
 * status text from them. Coroutines hold a QPointer to the panel because it can be destroyed while
 * they wait.
 */
#include "login/qr_login_panel.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/lazy_library.h"
#include "server/api_error.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <qrencode.h>

// Opened on the first call (core/lazy_library.h).
#define QRENCODE_CALL(fn) LAZY_CALL(qrencodeLibrary(), fn)

namespace {

// Owns its QTimer by value, so destroying this object stops the ticking and drops the connection
// with it. That is what lets stopTimers cancel by resetting a pointer.
class QtPeriodicTimer final : public PeriodicTimer {
public:
    QtPeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick)
    {
        m_timer.setInterval(period);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start();
    }

private:
    QTimer m_timer;
};

class QtPanelClock final : public PanelClock {
public:
    std::unique_ptr<PeriodicTimer> startPeriodic(std::chrono::milliseconds period,
                                                 std::function<void()> tick) override
    {
        return std::make_unique<QtPeriodicTimer>(period, std::move(tick));
    }
};

int du(double n) { return qRound(r(n)); }

// The code drawn into a white rounded frame with a light grey border and an inner margin.
QPixmap framedCode(const QString &text, int side)
{
    const QImage modules = encodeQrCode(text);
    QPixmap pix(side, side);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The half-pixel inset centres the 1 px border on whole pixels, so it is neither blurred nor
    // cut off at the edge.
    frame.addRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), du(12), du(12));
    p.fillPath(frame, Qt::white);
    p.setPen(QPen(QColor(pal::grey300), 1));
    p.drawPath(frame);
    // When encoding fails the empty frame is returned, which also avoids dividing by a zero width
    // below.
    if (modules.isNull())
        return pix;
    // Smoothing is switched off for the modules so their edges stay sharp for a scanner.
    p.setRenderHint(QPainter::Antialiasing, false);
    const int margin = du(8);
    const int inner = side - 2 * margin;
    // Whole-number scaling keeps all modules the same size, and the remainder is split on both
    // sides. With side 190, margin 8 and a 25-module code: inner is 174, scale 6, drawn 150 and
    // origin 8 + 12 = 20.
    const int scale = std::max(1, inner / modules.width());
    const int drawn = scale * modules.width();
    const int origin = margin + (inner - drawn) / 2;
    p.drawImage(QRect(origin, origin, drawn, drawn), modules);
    return pix;
}

} // namespace

std::shared_ptr<PanelClock> PanelClock::system()
{
    return std::make_shared<QtPanelClock>();
}

QImage encodeQrCode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The byte length is passed explicitly, and version 0 lets the library pick the smallest
    // symbol that fits. It returns null when it cannot encode the data, which becomes a null image
    // here.
    QRcode *code = QRENCODE_CALL(QRcode_encodeData)(utf8.size(), reinterpret_cast<const unsigned char *>(utf8.constData()), 0,
                                     QR_ECLEVEL_L);
    if (!code)
        return {};
    QImage image(code->width, code->width, QImage::Format_RGB32);
    // Modules are stored row by row, one byte each, with the colour in the lowest bit (1 is
    // black). In a 21-wide code, x = 3, y = 2 is byte 2 * 21 + 3 = 45.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            image.setPixel(x, y, (code->data[y * code->width + x] & 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    // The library allocated the symbol, so the library must free it; the pixels have been copied
    // out by now.
    QRENCODE_CALL(QRcode_free)(code);
    return image;
}

// Builds the three stacked pages and the status line but requests no ticket, so the panel opens on
// the placeholder.
QrLoginPanel::QrLoginPanel(QrLoginBackend backend, std::function<void()> onSuccess,
                           std::shared_ptr<PanelClock> clock, QWidget *parent)
    : QWidget(parent), m_backend(std::move(backend)), m_onSuccess(std::move(onSuccess)), m_clock(std::move(clock))
{
    auto *column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignHCenter);
    column->setSpacing(du(12));

    auto *instruction = new QLabel(
        QStringLiteral("用微信打开「岱沃干洗服务系统」小程序，进入「我的」后点「扫码登录」，对准下方二维码"), this);
    instruction->setObjectName(QStringLiteral("qrInstruction"));
    instruction->setTextFormat(Qt::PlainText);
    instruction->setWordWrap(true);
    instruction->setAlignment(Qt::AlignCenter);
    instruction->setStyleSheet("color: @greyL33;"_qss);
    column->addWidget(instruction);

    const int side = du(190);
    m_box = new QStackedWidget(this);
    m_box->setFixedSize(side, side);

    m_loadingPage = new QWidget(m_box);
    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    auto *ring = new ProgressRing(du(30), QColor(pal::teal500), m_loadingPage);
    ring->setObjectName(QStringLiteral("qrLoadingRing"));
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_box->addWidget(m_loadingPage);

    m_placeholder = new QWidget(m_box);
    m_placeholder->setObjectName(QStringLiteral("qrPlaceholder"));
    m_placeholder->setCursor(Qt::PointingHandCursor);
    m_placeholder->setAttribute(Qt::WA_StyledBackground);
    m_placeholder->setStyleSheet("#qrPlaceholder { background: @greyL955; border-radius: %1px; }"_qss.arg(du(12)));
    // A plain QWidget has no clicked signal, so eventFilter watches for the mouse release.
    m_placeholder->installEventFilter(this);
    auto *phLayout = new QVBoxLayout(m_placeholder);
    phLayout->setAlignment(Qt::AlignCenter);
    auto *icon = new QLabel(m_placeholder);
    icon->setPixmap(framedCode(QStringLiteral("dravix"), du(56)));
    icon->setAlignment(Qt::AlignCenter);
    m_placeholderTitle = new QLabel(m_placeholder);
    m_placeholderTitle->setTextFormat(Qt::PlainText);
    m_placeholderTitle->setAlignment(Qt::AlignCenter);
    m_placeholderTitle->setStyleSheet("font-weight: bold; color: @greyL20;"_qss);
    m_placeholderHint = new QLabel(m_placeholder);
    m_placeholderHint->setTextFormat(Qt::PlainText);
    m_placeholderHint->setAlignment(Qt::AlignCenter);
    m_placeholderHint->setStyleSheet("color: @greyL53;"_qss);
    for (auto *l : {icon, m_placeholderTitle, m_placeholderHint}) {
        // Clicks on the icon or the texts must fall through to the placeholder, where the filter
        // is installed.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        phLayout->addWidget(l);
    }
    m_box->addWidget(m_placeholder);

    m_code = new QLabel(m_box);
    m_code->setObjectName(QStringLiteral("qrCode"));
    m_code->setAlignment(Qt::AlignCenter);
    m_box->addWidget(m_code);
    column->addWidget(m_box, 0, Qt::AlignHCenter);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("qrStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    column->addWidget(m_status);

    // Must come last, since redraw touches the pages, the placeholder labels and the status label.
    redraw();
}

QrLoginPanel::~QrLoginPanel() = default;

bool QrLoginPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_placeholder && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (!m_loading)
            generateTicket();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Stops future ticks only. A poll already waiting for its answer is not cancelled.
void QrLoginPanel::stopTimers()
{
    m_pollTimer.reset();
    m_countdownTimer.reset();
}

void QrLoginPanel::generateTicket()
{
    spawnGuarded(runGenerate());
}

// Replaces the current ticket. Old timers stop before the request, so they cannot count down or
// poll while the new ticket is on its way.
QCoro::Task<> QrLoginPanel::runGenerate()
{
    QPointer<QrLoginPanel> self(this);
    stopTimers();
    // A poll already sent for the old ticket runs on (it keeps `m_polling`, so at most one poll
    // is open) and its answer is handled like any other: a confirmation still logs the cashier in.
    m_loading = true;
    m_error.reset();
    redraw();
    try {
        auto creating = m_backend.createTicket();
        ScanTicket ticket = co_await creating;
        if (!self)
            co_return;
        m_ticket = ticket;
        m_loading = false;
        // The limit is applied in 64 bits before narrowing: 120 stays 120, while 3000000000
        // becomes 1073741824 instead of overflowing an int.
        m_remainingSeconds = static_cast<int>(std::min<qint64>(ticket.expiresIn, 1 << 30));
        redraw();
        // Capturing this is enough here because the panel owns both timers and destroying them
        // cancels their ticks. The first poll goes out two seconds after the ticket arrives.
        m_countdownTimer = m_clock->startPeriodic(std::chrono::seconds(1), [this] { countdownTick(); });
        m_pollTimer = m_clock->startPeriodic(std::chrono::seconds(2), [this] { pollTicketOnce(); });
    } catch (...) {
        if (!self)
            co_return;
        m_loading = false;
        m_error = QStringLiteral("获取二维码失败：") + errorText(std::current_exception());
        redraw();
    }
}

// Counts down to zero and never below it. From 3 the ticks give 2, then 1, and the third tick
// stops both timers and shows the code as expired.
void QrLoginPanel::countdownTick()
{
    if (m_remainingSeconds > 1) {
        --m_remainingSeconds;
    } else {
        stopTimers();
        m_remainingSeconds = 0;
    }
    redraw();
}

void QrLoginPanel::pollTicketOnce()
{
    // Ticks are skipped while an answer is pending. If a poll sent at 2 s takes 5 s, the ticks at
    // 4 s and 6 s do nothing and the next poll goes out at 8 s.
    if (!m_ticket || m_polling)
        return;
    m_polling = true;
    spawnGuarded(runPoll(m_ticket->ticket));
}

QCoro::Task<> QrLoginPanel::runPoll(QString ticket)
{
    QPointer<QrLoginPanel> self(this);
    std::optional<ScanPollOutcome> outcome;
    std::exception_ptr failure;
    try {
        auto polling = m_backend.pollTicket(ticket);
        outcome = co_await polling;
    } catch (...) {
        // The exception is kept and sorted further down, so that the check for a destroyed panel
        // and the reset of m_polling are shared by success and failure.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_polling = false;
    if (outcome) {
        // Other outcomes change nothing, and the timers go on to the next poll.
        if (*outcome == ScanPollOutcome::confirmed) {
            // Stopped before the callback so that no further tick asks about a ticket that is
            // already used.
            stopTimers();
            try {
                if (m_onSuccess)
                    m_onSuccess();
            } catch (...) {
                // The hand-over failed: the placeholder offers a new code instead of a dead one.
                if (self) {
                    m_remainingSeconds = 0;
                    redraw();
                }
                throw;
            }
        }
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError &e) {
        // An ApiError ends this code: polling stops, the seconds drop to zero and redraw shows the
        // placeholder with the server's message. Any other exception is only logged, so a brief
        // network fault is retried on the next tick.
        stopTimers();
        m_remainingSeconds = 0;
        m_error = e.message;
        redraw();
    } catch (...) {
        debugConsole(QStringLiteral("[ScanLogin] poll failed: ") + exceptionText(std::current_exception()));
    }
}

QString QrLoginPanel::statusText() const
{
    return m_status->text();
}

bool QrLoginPanel::showsCode() const
{
    return m_box->currentWidget() == m_code;
}

// Loading wins over expiry, and expiry over the code. The status line ranks differently: an error
// comes first, which is why runGenerate clears m_error before it redraws.
void QrLoginPanel::redraw()
{
    const bool expired = !m_ticket || m_remainingSeconds <= 0;
    if (m_loading) {
        m_box->setCurrentWidget(m_loadingPage);
    } else if (expired) {
        m_placeholderTitle->setText(m_ticket ? QStringLiteral("二维码已失效") : QStringLiteral("点击生成二维码"));
        m_placeholderHint->setText(m_ticket ? QStringLiteral("点击此处重新生成") : QStringLiteral("生成后用小程序扫码登录"));
        m_box->setCurrentWidget(m_placeholder);
    } else {
        // This runs on every countdown tick, so the code is encoded again only when the ticket
        // differs from the one remembered on the label.
        if (m_code->property("ticket").toString() != m_ticket->ticket || m_code->pixmap().isNull()) {
            m_code->setPixmap(framedCode(m_ticket->ticket, m_box->width()));
            m_code->setProperty("ticket", m_ticket->ticket);
        }
        m_box->setCurrentWidget(m_code);
    }

    QString status;
    bool red = false;
    if (m_error) {
        status = *m_error;
        red = true;
    } else if (m_loading) {
        status = QStringLiteral("正在生成二维码...");
    } else if (!m_ticket) {
        status = QStringLiteral("微信二维码扫码，享 30 天超长免登录。");
    } else if (m_remainingSeconds <= 0) {
        status = QStringLiteral("二维码已过期，点上方可重新生成");
    } else {
        status = QStringLiteral("二维码 %1 秒后失效，请尽快扫码").arg(m_remainingSeconds);
    }
    m_status->setText(status);
    m_status->setStyleSheet(red ? "color: @red700;"_qss : "color: @greyL40;"_qss);
}

// Gives an empty string while another page is in front, because the label keeps its old text when
// hidden.
QString QrLoginPanel::placeholderTitle() const
{
    return m_box->currentWidget() == m_placeholder ? m_placeholderTitle->text() : QString();
}
