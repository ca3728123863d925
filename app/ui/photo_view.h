#pragma once
// A server photo in a box (as ServerImage, with the same HTTPS-to-HTTP retry, plus load progress
// and zoom): loads the picture at its resolved address, shows a loading ring while
// it comes and an error display when it cannot be loaded, and draws it contained or covering.
// Optionally zoomable (wheel or pinch, 0.5 to 5 times the fitted size) with panning.

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

class PhotoView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Contain, Cover };
    enum class State { Loading, Loaded, Failed };

    PhotoView(const QString &path, Fit fit, QWidget *parent = nullptr);
    ~PhotoView() override;

    // What to show when the picture cannot be loaded; a grey icon when not set.
    void setErrorBuilder(std::function<QWidget *(QWidget *parent)> builder) { m_errorBuilder = std::move(builder); }
    void setLoadingRing(bool on) { m_ring = on; }
    void setLoadingBackground(const QColor &color) { m_loadingBackground = color; }
    void setZoomable(bool on) { m_zoomable = on; }
    void setCornerRadius(double radius) { m_radius = radius; }

    State state() const { return m_state; }
    QString address() const { return m_address; }
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // Loaded fraction, or -1 while the total size is unknown.
    double progress() const { return m_progress; }

    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 5.0;
    // The one network access of all photos (tests may point it elsewhere).
    static QNetworkAccessManager *network();

signals:
    void loaded();
    void failed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void start();
    void fail();
    QRectF pictureRect() const;

    QString m_address;
    Fit m_fit;
    State m_state = State::Loading;
    QPixmap m_pixmap;
    QPointer<QNetworkReply> m_reply;
    std::function<QWidget *(QWidget *)> m_errorBuilder;
    QPointer<QWidget> m_errorWidget;
    bool m_ring = false;
    QColor m_loadingBackground = Qt::transparent;
    bool m_zoomable = false;
    bool m_retriedOverHttp = false;
    double m_radius = 0;
    double m_zoom = 1.0;
    QPointF m_pan;
    QPointF m_dragStart;
    bool m_dragging = false;
    double m_progress = -1;
    int m_spin = 0;
    int m_spinTimer = 0;

    void timerEvent(QTimerEvent *event) override;
};
