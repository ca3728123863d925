#pragma once
// The live picture of a camera texture: it shows the newest frame that the host published for
// the texture id, scaled to fit, and reports taps.

#include "camera/camera_shown.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class TextureRegistry;

class CameraPreview : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreview(TextureRegistry *textures, QWidget *parent = nullptr);

    void setTextureId(std::optional<qint64> id);
    std::optional<qint64> textureId() const { return m_textureId; }
    const QImage &frame() const { return m_frame; }
    int framesShown() const { return m_framesShown; }
    QSize sizeHint() const override { return maximumSize().boundedTo(QSize(640, 480)); }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void onFrame(qint64 id, const QImage &frame);

    QPointer<TextureRegistry> m_textures;
    std::optional<qint64> m_textureId;
    QImage m_frame;
    int m_framesShown = 0;
};

// A camera drawn in one colour (no emoji font is needed): body, lens and viewfinder bump.
class CameraGlyph : public QWidget {
public:
    CameraGlyph(int side, const QColor &color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The pages a capture screen shows where the camera picture goes, added to `stack` in the order of
// `Page`: the loading ring, the failure (camera glyph, its text and "重试") and the live preview,
// whose grid holds the preview in cell (0, 0) for the screen's own overlays. The controls are
// named <prefix>CameraError, <prefix>Retry and <prefix>Preview; the look's actions run while `screen` lives.
struct CameraPagesLook {
    QString namePrefix;
    int glyphSide = 48;
    int textPx = 15;
    QString retryStyle;
    std::function<void()> retry;  // "重试" on the failure page
    std::function<void()> tapped; // a tap on the live picture
};

struct CameraPages {
    enum Page { loading = 0, failure = 1, live = 2 };
    QLabel *errorText = nullptr;
    QPushButton *retry = nullptr;
    CameraPreview *preview = nullptr;
    QWidget *livePage = nullptr;
    QGridLayout *liveLayout = nullptr;
    QStackedWidget *stack = nullptr;

    // The ring or the failure for `shown`, true; false when the picture (or a page of the
    // screen's own) is due. The preview follows its texture either way.
    bool showStarting(const CameraShown &shown) const;
};

CameraPages addCameraPages(QStackedWidget *stack, TextureRegistry *textures, const CameraPagesLook &look,
                           QObject *screen);
