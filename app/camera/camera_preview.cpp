#include "camera/camera_preview.h"

#include "embedding/texture_registry.h"

#include <QMouseEvent>
#include <QPainter>

CameraPreview::CameraPreview(TextureRegistry *textures, QWidget *parent)
    : QWidget(parent), m_textures(textures)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    if (textures)
        connect(textures, &TextureRegistry::frameAvailable, this, &CameraPreview::onFrame);
}

void CameraPreview::setTextureId(std::optional<qint64> id)
{
    m_textureId = id;
    m_frame = (id && m_textures) ? m_textures->latestFrame(*id) : QImage();
    update();
}

void CameraPreview::onFrame(qint64 id, const QImage &frame)
{
    if (!m_textureId || id != *m_textureId)
        return;
    m_frame = frame; // shared with the host's copy, not duplicated
    ++m_framesShown;
    update();
}

void CameraPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    const QSize scaled = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_frame);
}

void CameraPreview::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit tapped();
    QWidget::mousePressEvent(event);
}
