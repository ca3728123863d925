/*
 * Paints the assistant's input controls and recording display at a scale fixed on construction,
 * and builds the dialog for an order number. The bar holds a scan button, a text field, a talk
 * button and a send button, and turns their clicks and the Return key into its own signals without
 * acting on them itself. State flows the other way: the owner passes locked, recording and busy to
 * the bar, which hands them to its children and restyles itself. The recording display is told its
 * phase separately. The dialog uses fixed sizes and gives its result to the overlay around it.
 */
#include "assistant/assistant_input_bar.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace assistant_look;

ScanButton::ScanButton(double scale, QWidget *parent) : HoverTile(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("scanButton"));
    setToolTip(QStringLiteral("扫码 / 输入订单号"));
    setToolTipDuration(-1);
    setFixedSize(px(40, scale), px(40, scale));
}

void ScanButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The hover background needs the enabled check too, so a locked bar shows only the light grey
    // icon even with the pointer on it.
    if (isEnabled() && hovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(lightTeal);
        p.drawRoundedRect(rect(), 12 * m_scale, 12 * m_scale);
    }
    const int size = px(21, m_scale);
    p.drawPixmap((width() - size) / 2, (height() - size) / 2, icon(Icon::scan, size, isEnabled() ? primary : lightGrey));
}

PushToTalkButton::PushToTalkButton(double scale, QWidget *parent) : HoverTile(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("pushToTalkButton"));
    setFont(lookFont(14 * scale, 600));
    setFixedHeight(px(40, scale));
    // Sets the first tooltip, accessible name and width. It must follow setFont, because the width
    // is measured with the current font.
    setRecording(false);
}

QString PushToTalkButton::label() const
{
    return m_recording ? QStringLiteral("结束并发送") : QStringLiteral("点击说话");
}

// The fixed width comes from sizeHint, which does not depend on the recording state, so toggling
// leaves the row's layout still. As the size then stays the same, the explicit update is what
// repaints the new colours and label.
void PushToTalkButton::setRecording(bool on)
{
    m_recording = on;
    setToolTip(on ? QStringLiteral("点击结束并发送") : QStringLiteral("点击开始说话"));
    setAccessibleName(label());
    setFixedWidth(sizeHint().width());
    update();
}

// Takes the wider of the two labels, not the current one. The sum 14 + 19 + 6 + 14 is left
// padding, icon, gap and right padding, and must be kept in step with the icon size and gap used
// in paintEvent.
QSize PushToTalkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textWidth = std::max(metrics.horizontalAdvance(QStringLiteral("点击说话")),
                                   metrics.horizontalAdvance(QStringLiteral("结束并发送")));
    return {px(14 + 19 + 6 + 14, m_scale) + textWidth, px(40, m_scale)};
}

void PushToTalkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = m_recording ? red : (hovered() ? QColor(pal::tealGreyL882) : lightTeal);
    const QColor edge = m_recording ? red : QColor(pal::tealGreyL77);
    const QColor content = m_recording ? QColor(Qt::white) : primary;
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    // The half pixel inset keeps the 1 px outline, which is centred on its path, inside the widget
    // and on whole pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12 * m_scale, 12 * m_scale);
    const int size = px(19, m_scale);
    const QFontMetrics metrics(font());
    const int total = size + px(6, m_scale) + metrics.horizontalAdvance(label());
    // Icon, gap and label are centred as one group, so the shorter label gets more room on both
    // sides instead of a gap at the right.
    const int x = (width() - total) / 2;
    p.drawPixmap(x, (height() - size) / 2, icon(m_recording ? Icon::micActive : Icon::mic, size, content));
    p.setPen(content);
    p.setFont(font());
    p.drawText(QRect(x + size + px(6, m_scale), 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, label());
}

SendButton::SendButton(double scale, QWidget *parent) : HoverTile(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("sendButton"));
    setFont(lookFont(15 * scale, 700));
    // Needs the font set above, since sizeHint measures with it. resizeEvent uses m_ring without a
    // null check; that holds because the widget is still hidden here and Qt delays the resize
    // event until it is shown, when the ring exists.
    setFixedSize(sizeHint());
    m_ring = new ProgressRing(px(16, scale), Qt::white, this);
    m_ring->setStrokeWidth(2);
    m_ring->hide();
}

// Measures the busy text 处理中 whatever the button shows now, because the size is fixed once in the
// constructor and setBusy does not change it.
QSize SendButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {px(18 + 17 + 6 + 18, m_scale) + metrics.horizontalAdvance(QStringLiteral("处理中")), px(40, m_scale)};
}

void SendButton::setBusy(bool busy)
{
    m_busy = busy;
    m_ring->setVisible(busy);
    setAccessibleName(label());
    update();
}

void SendButton::resizeEvent(QResizeEvent *event)
{
    HoverTile::resizeEvent(event);
    const QFontMetrics metrics(font());
    const int size = px(16, m_scale);
    const int total = size + px(6, m_scale) + metrics.horizontalAdvance(label());
    m_ring->setGeometry((width() - total) / 2, (height() - size) / 2, size, size);
}

void SendButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Three looks follow from this: live is white on the gradient; busy is a flat fill with grey
    // text and the ring; disabled but not busy is the same flat fill with a grey icon and grey
    // text.
    const bool live = isEnabled() && !m_busy;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (live) {
        p.setPen(Qt::NoPen);
        p.setBrush(accentGradient(size()));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(pal::blueGreyL908));
    }
    p.drawRoundedRect(r, 12 * m_scale, 12 * m_scale);
    const QColor content = live || m_busy ? QColor(Qt::white) : grey;
    const int size = px(m_busy ? 16 : 17, m_scale);
    const QFontMetrics metrics(font());
    const int total = size + px(6, m_scale) + metrics.horizontalAdvance(label());
    const int x = (width() - total) / 2;
    // While busy the icon is left out because the ring, a child widget, is drawn in its place. The
    // text still starts after a space of the ring's size.
    if (!m_busy)
        p.drawPixmap(x, (height() - size) / 2, icon(Icon::send, size, content));
    p.setPen(m_busy ? grey : content);
    p.setFont(font());
    p.drawText(QRect(x + size + px(6, m_scale), 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, label());
}

AssistantInputBar::AssistantInputBar(double scale, QWidget *parent) : QFrame(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("assistantInputBar"));
    auto *row = new QHBoxLayout(this);
    const int margin = px(6, scale);
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(0);
    // Created without a parent; adding it to the layout installed on this frame makes the frame
    // its owner. The same goes for the field and the other two buttons.
    m_scan = new ScanButton(scale);
    row->addWidget(m_scan);
    row->addSpacing(px(4, scale));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("assistantField"));
    m_field->setPlaceholderText(QStringLiteral("输入指令，如：") + QStringLiteral("张女士送洗一件白色羽绒服"));
    m_field->setFont(lookFont(15 * scale));
    m_field->setFrame(false);
    m_field->setTextMargins(px(8, scale), 0, px(8, scale), 0);
    m_field->setMinimumHeight(px(40, scale));
    // The field has no background or border of its own, so that the frame drawn by restyle looks
    // like the text box.
    m_field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;}").arg(css(dark)));
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    row->addSpacing(px(6, scale));
    m_talk = new PushToTalkButton(scale);
    row->addWidget(m_talk);
    row->addSpacing(px(8, scale));
    m_send = new SendButton(scale);
    row->addWidget(m_send);
    connect(m_scan, &HoverTile::clicked, this, [this] {
        if (!m_locked)
            emit scanRequested();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (!m_locked)
            emit sendRequested();
    });
    // Unlike the other controls, this one has no lock check, and setState does not disable it. A
    // click therefore still gets through while the bar is locked, for example to end a recording.
    connect(m_talk, &HoverTile::clicked, this, &AssistantInputBar::pushToTalk);
    connect(m_send, &HoverTile::clicked, this, [this] {
        if (!m_locked)
            emit sendRequested();
    });
    restyle();
}

void AssistantInputBar::setState(bool locked, bool recording, bool busy)
{
    m_locked = locked;
    m_scan->setEnabled(!locked);
    m_field->setEnabled(!locked);
    m_send->setEnabled(!locked);
    m_send->setBusy(busy);
    m_talk->setRecording(recording);
    restyle();
}

// Watches the field's focus to light the frame around it. Qt has already moved the focus when
// these events arrive, so hasFocus gives the new state. The comparison avoids rebuilding the style
// sheet when nothing changed, and the event is passed on so that the field still handles it.
bool AssistantInputBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = m_field->hasFocus();
        if (focused != m_focused) {
            m_focused = focused;
            restyle();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void AssistantInputBar::restyle()
{
    const bool lit = highlighted();
    // The selector matches the object name set in the constructor, which keeps the border off the
    // child widgets. Renaming the object would lose the frame's look.
    setStyleSheet(QStringLiteral("#assistantInputBar{background:white;border:%1px solid %2;border-radius:%3px;}")
                      .arg(lit ? 1.5 : 1.0)
                      .arg(css(lit ? primaryLight : border))
                      .arg(px(16, m_scale)));
    auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(graphicsEffect());
    // The shadow is created on the first call and reused afterwards. setGraphicsEffect makes the
    // widget its owner, so it is not deleted here.
    if (!glow) {
        glow = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(glow);
    }
    glow->setBlurRadius(lit ? 18 * m_scale : 8 * m_scale);
    glow->setOffset(0, lit ? 0 : 2 * m_scale);
    glow->setColor(lit ? QColor(primary.red(), primary.green(), primary.blue(), 70) : QColor(pal::blackA7));
}

RecordingStatus::RecordingStatus(double scale, bool recording, QWidget *parent)
    : QWidget(parent), m_scale(scale), m_recording(recording)
{
    setObjectName(QStringLiteral("recordingStatus"));
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(1600);
    // Loops without end. setRecording does not restart it, so the rings keep moving smoothly when
    // the display changes from listening to transcribing.
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_animation.start();
}

void RecordingStatus::setRecording(bool recording)
{
    m_recording = recording;
    update();
}

QString RecordingStatus::title() const
{
    return m_recording ? QStringLiteral("正在聆听，再点一下结束") : QStringLiteral("识别中…");
}

QString RecordingStatus::subtitle() const
{
    return m_recording ? QStringLiteral("说完了点一下「结束并发送」") : QStringLiteral("正在把语音转成文字");
}

void RecordingStatus::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(pal::whiteA90));
    const QColor phase = m_recording ? red : primary;
    const double k = m_scale;
    const QFont titleFont = lookFont(17 * k, 700);
    const QFont subFont = lookFont(13 * k);
    // Ring area, gap, title, gap and subtitle are centred vertically as one block. At scale 1 with
    // text heights 24 and 18 the block is 150 + 14 + 24 + 6 + 18 = 212; in a height of 412 it
    // starts at 100, with the ring centre at 175, the title at 264 and the subtitle at 294.
    const double blockHeight = 150 * k + 14 * k + QFontMetrics(titleFont).height() + 6 * k + QFontMetrics(subFont).height();
    const double top = (height() - blockHeight) / 2;
    const QPointF centre(width() / 2.0, top + 75 * k);
    const double t = m_animation.currentValue().toDouble();
    for (int ring = 0; ring < 2; ++ring) {
        // The second ring runs half a cycle ahead, and fmod wraps it: at t = 0.7 the rings are at
        // 0.7 and 0.2. The one at 0.2 has diameter 92 + 58 * 0.2 = 103.6 and alpha 0.8 * 0.34 =
        // 0.272. A ring starts at the edge of the inner disc (radius 46) and has faded to nothing
        // at 150, so its jump back is not seen.
        const double progress = std::fmod(t + 0.5 * ring, 1.0);
        QColor c = phase;
        c.setAlphaF(static_cast<float>((1 - progress) * 0.34));
        p.setPen(QPen(c, 2 * k));
        p.setBrush(Qt::NoBrush);
        const double d = (92 + 58 * progress) * k;
        p.drawEllipse(centre, d / 2, d / 2);
    }
    QColor soft = phase;
    soft.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(soft);
    p.drawEllipse(centre, 46 * k, 46 * k);
    const int size = px(40, k);
    p.drawPixmap(QPointF(centre.x() - size / 2.0, centre.y() - size / 2.0),
                 icon(m_recording ? Icon::micActive : Icon::spark, size, phase));
    double y = top + 150 * k + 14 * k;
    p.setPen(dark);
    p.setFont(titleFont);
    p.drawText(QRectF(0, y, width(), QFontMetrics(titleFont).height()), Qt::AlignHCenter | Qt::AlignTop, title());
    y += QFontMetrics(titleFont).height() + 6 * k;
    p.setPen(grey);
    p.setFont(subFont);
    p.drawText(QRectF(0, y, width(), QFontMetrics(subFont).height()), Qt::AlignHCenter | Qt::AlignTop, subtitle());
}

ScanOrderDialog::ScanOrderDialog(QWidget *parent) : QFrame(parent)
{
    QVBoxLayout *column = dialogFrame(this, QStringLiteral("scanOrderDialog"), 440, Icon::scan,
                                      QStringLiteral("扫码 / 输入订单号"))
                              .column;
    column->addSpacing(10);
    auto *explain = lookLabel(QStringLiteral("用扫码枪扫小票条码，或直接输入订单号。已在收衣 / 取衣 / 上架流程中会直接接入；"
                                             "否则会先问你是取衣还是上架。"),
                              lookFont(13), grey);
    explain->setWordWrap(true);
    column->addWidget(explain);
    column->addSpacing(16);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("scanField"));
    m_field->setPlaceholderText(QStringLiteral("扫一下或输入订单号，回车确认"));
    m_field->setFont(lookFont(15));
    m_field->setMinimumHeight(46);
    m_field->addAction(QIcon(icon(Icon::orderCard, 18, lightGrey)), QLineEdit::LeadingPosition);
    m_field->setStyleSheet(QStringLiteral("QLineEdit{background:%1;border:1px solid %2;border-radius:12px;padding:0 8px;color:%3;}"
                                          "QLineEdit:focus{border:1.5px solid %4;}")
                               .arg(css(veryLightTeal), css(border), css(dark), css(primary)));
    column->addWidget(m_field);
    column->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("scanCancel"));
    cancel->setFont(lookFont(15, 600));
    cancel->setMinimumHeight(42);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(QStringLiteral("QPushButton{background:white;color:%1;border:1px solid %2;border-radius:12px;}")
                              .arg(css(grey), css(border)));
    auto *ok = new QPushButton(QStringLiteral("确定"));
    ok->setObjectName(QStringLiteral("scanConfirm"));
    ok->setFont(lookFont(15, 700));
    ok->setMinimumHeight(42);
    ok->setCursor(Qt::PointingHandCursor);
    ok->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:12px;}").arg(css(primary)));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(ok, 1);
    column->addLayout(buttons);

    // The result is a QString when confirmed, even if the field is empty, and an empty std::any
    // when cancelled, so the receiver can tell the two apart. The text is passed on untrimmed.
    // Without an enclosing overlay the call does nothing.
    const auto close = [this](std::any value) {
        if (Overlay *overlay = Overlay::of(this))
            overlay->dismissContaining(this, std::move(value));
    };
    connect(m_field, &QLineEdit::returnPressed, this, [this, close] { close(m_field->text()); });
    connect(ok, &QPushButton::clicked, this, [this, close] { close(m_field->text()); });
    connect(cancel, &QPushButton::clicked, this, [close] { close(std::any{}); });

    // A scanner types without a click: the field takes the focus once the dialog is drawn, and
    // again shortly after in case the first request came too early.
    QPointer<ScanOrderDialog> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->focusField();
    });
    QTimer::singleShot(120, this, [self] {
        if (self)
            self->focusField();
    });
}

// Does nothing if the field already has the focus. Otherwise the second timer would select what a
// scanner had typed by then, and the next character would replace it. m_focusRuns counts only the
// calls that get past this check.
void ScanOrderDialog::focusField()
{
    if (!isVisible() || m_field->hasFocus())
        return;
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->setSelection(0, static_cast<int>(m_field->text().size()));
    ++m_focusRuns;
}
