/*
 * Paints the newest camera frame centred on black and assembles the loading, failure and live
 * pages around it. Frames arrive by signal from the texture registry, are filtered by texture id
 * and are held until the next repaint. addCameraPages builds the pages and connects their actions;
 * showStarting then turns a camera state into the page to show and leaves the choice of the live
 * page to its caller.
 */
#include "camera/camera_preview.h"

#include "embedding/texture_registry.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

CameraPreview::CameraPreview(TextureRegistry *textures, QWidget *parent)
    : QWidget(parent), m_textures(textures)
{
    // Tells Qt not to clear the background first. This relies on paintEvent filling the whole
    // rectangle, so that fill must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (textures)
        connect(textures, &TextureRegistry::frameAvailable, this, &CameraPreview::onFrame);
}

void CameraPreview::setTextureId(std::optional<qint64> id)
{
    m_textureId = id;
    // Starts from the last published frame, so the picture need not wait for the next one. Without
    // an id, or once the registry is gone, the null image leaves the widget black.
    m_frame = (id && m_textures) ? m_textures->latestFrame(*id) : QImage();
    update();
}

void CameraPreview::onFrame(qint64 id, const QImage &frame)
{
    // Frames of other textures, and frames that arrive after the id was cleared, are dropped.
    if (!m_textureId || id != *m_textureId)
        return;
    m_frame = frame; // shared with the host's copy, not duplicated
    // Counts accepted frames, not repaints: Qt may merge several update calls into one paint. A
    // change of texture id does not reset it.
    ++m_framesShown;
    update();
}

void CameraPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // Fits the whole frame and centres it: 640x480 in a 400x400 widget scales to 400x300 and is
    // drawn at (0, 50), with black bars above and below.
    const QSize scaled = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

void CameraPreview::mousePressEvent(QMouseEvent *event)
{
    // The tap is reported on press, without waiting for the release.
    if (event->button() == Qt::LeftButton)
        emit tapped();
    QWidget::mousePressEvent(event);
}

CameraGlyph::CameraGlyph(int side, const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(side, side);
}

void CameraGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The widget is a fixed square, so its width alone scales the drawing; each shape is a
    // fraction of it.
    const qreal s = width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(QRectF(s * 0.08, s * 0.28, s * 0.84, s * 0.56), s * 0.08, s * 0.08);
    painter.drawRoundedRect(QRectF(s * 0.32, s * 0.18, s * 0.30, s * 0.14), s * 0.03, s * 0.03);
    // This larger disc is drawn over the body and then mostly covered by a smaller one in the
    // glyph colour, which leaves a ring around the lens. Its grey depends on whether the window
    // palette is light or dark.
    painter.setBrush(palette().color(QPalette::Window).lightness() > 128 ? QColor(pal::grey300) : QColor(pal::greyL7));
    painter.drawEllipse(QPointF(s * 0.5, s * 0.56), s * 0.17, s * 0.17);
    painter.setBrush(m_color);
    painter.drawEllipse(QPointF(s * 0.5, s * 0.56), s * 0.10, s * 0.10);
}

CameraPages addCameraPages(QStackedWidget *stack, TextureRegistry *textures, const CameraPagesLook &look,
                           QObject *screen)
{
    CameraPages pages;
    pages.stack = stack;
    auto *loading = new QWidget;
    (new QVBoxLayout(loading))->addWidget(new ProgressRing(36, QColor(Qt::white)), 0, Qt::AlignCenter);
    // The pages must be added in the order of the Page enum, and to an empty stack, because
    // showStarting selects them by index.
    stack->addWidget(loading);

    auto *failure = new QWidget;
    auto *failureLayout = new QVBoxLayout(failure);
    failureLayout->addStretch();
    failureLayout->addWidget(new CameraGlyph(look.glyphSide, QColor(pal::greyL53)), 0, Qt::AlignCenter);
    pages.errorText = wrappedLabel(QString(), nullptr, QStringLiteral("color:white;font-size:%1px;").arg(look.textPx));
    pages.errorText->setObjectName(look.namePrefix + QStringLiteral("CameraError"));
    pages.errorText->setAlignment(Qt::AlignCenter);
    failureLayout->addWidget(pages.errorText);
    pages.retry = new QPushButton(QStringLiteral("重试"));
    pages.retry->setObjectName(look.namePrefix + QStringLiteral("Retry"));
    pages.retry->setStyleSheet(look.retryStyle);
    failureLayout->addWidget(pages.retry, 0, Qt::AlignCenter);
    failureLayout->addStretch();
    stack->addWidget(failure);

    pages.livePage = new QWidget;
    pages.liveLayout = new QGridLayout(pages.livePage);
    pages.liveLayout->setContentsMargins(0, 0, 0, 0);
    pages.preview = new CameraPreview(textures);
    pages.preview->setObjectName(look.namePrefix + QStringLiteral("Preview"));
    // The maximum also bounds sizeHint: 800x600 still gives a hint of 640x480, while 500x400 gives
    // 500x400.
    pages.preview->setMaximumSize(int(w(640)), int(h(480)));
    pages.preview->setMinimumSize(160, 120);
    pages.liveLayout->addWidget(pages.preview, 0, 0, Qt::AlignCenter);
    stack->addWidget(pages.livePage);
    // An empty std::function throws when called, so an action that was not set is not connected.
    if (look.retry)
        QObject::connect(pages.retry, &QPushButton::clicked, screen, look.retry);
    if (look.tapped)
        QObject::connect(pages.preview, &CameraPreview::tapped, screen, look.tapped);
    return pages;
}

bool CameraPages::showStarting(const CameraShown &shown) const
{
    preview->setTextureId(shown.textureId);
    // Loading is tested before the error, so a state that carries both shows the ring.
    if (shown.loading) {
        stack->setCurrentIndex(loading);
        return true;
    }
    if (shown.error) {
        errorText->setText(*shown.error);
        stack->setCurrentIndex(failure);
        return true;
    }
    // The stack keeps its current page here; the caller has to switch it.
    return false;
}
