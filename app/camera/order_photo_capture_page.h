#pragma once
// A full-screen camera page that adds photos to one garment line of an existing order: each tap
// takes one JPEG and uploads it at once to "/order-images"; a failed upload can be retried or
// the shot retaken. The page closes with true when at least one photo was uploaded.

#include "camera/camera_channel.h"

#include "camera/camera_preview.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class CameraPreview;
class CameraServices;
class QLabel;
class QPushButton;
class QStackedWidget;

class OrderPhotoCapturePage : public QWidget {
    Q_OBJECT
public:
    // `line`: the order line map ("id", "order_number" (may be absent), "product_name").
    OrderPhotoCapturePage(CameraServices &services, Json line, QWidget *parent = nullptr);
    ~OrderPhotoCapturePage() override;

    static QCoro::Task<bool> open(QWidget *host, CameraServices &services, Json line);
    QCoro::Task<bool> result();
    bool isClosed() const { return m_closed; }

    QCoro::Task<> startCaptureCamera();
    QCoro::Task<> takeShot();
    QCoro::Task<> uploadCapturedPhoto();
    QCoro::Task<> retryUpload();
    void retake();
    QCoro::Task<> closePage();

    // What the page shows.
    bool isLoading() const { return m_camera.loading; }
    bool isUploading() const { return m_uploading; }
    bool hasShot() const { return m_shot.has_value(); }
    int uploadedCount() const { return m_uploaded; }
    std::optional<QString> cameraError() const { return m_camera.error; }
    std::optional<qint64> textureId() const { return m_camera.textureId; }
    QString subtitleText() const;
    QString hintText() const;
    QPushButton *closeButton() const { return m_close; }
    QPushButton *retakeButton() const { return m_retake; }
    QPushButton *retryUploadButton() const { return m_retryUpload; }
    CameraPreview *preview() const { return m_cameraPages.preview; }

signals:
    void closed();
    void stateChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void close(bool result);

    CameraServices &m_services;
    QString m_lineId;
    QString m_orderNumber;
    QString m_productName;
    CameraShown m_camera;
    std::optional<JpegFrame> m_shot;
    bool m_uploading = false;
    bool m_capturing = false;
    int m_uploaded = 0;
    bool m_closed = false;
    bool m_stopped = false;
    bool m_result = false;

    QStackedWidget *m_area = nullptr;
    CameraPages m_cameraPages;
    QWidget *m_capturingCover = nullptr;
    QLabel *m_shotView = nullptr;
    QWidget *m_uploadCover = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_shotButtons = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_retake = nullptr;
    QPushButton *m_retryUpload = nullptr;
};

// "capture_" + the line id + "_" + the milliseconds since the epoch + ".jpg"; a line id that is
// not a plain word is left out of the name.
QString capturedPhotoFileName(const QString &lineId, qint64 millis);
