#pragma once
// A strip on the intake tab while photos of earlier orders still wait for upload: how many
// wait, how many failed, and "重试" when no batch is running. Hidden when nothing waits.

#include "camera/photo_upload_queue.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// Whether the banner shows for this state, and its text.
bool photoUploadBannerShown(const PhotoUploadState &state);
QString photoUploadBannerText(const PhotoUploadState &state);

class PhotoUploadBanner : public QWidget {
    Q_OBJECT
public:
    PhotoUploadBanner(std::function<void()> onRetry, QWidget *parent = nullptr);

    void setState(const PhotoUploadState &state, bool largePrint);

    QString text() const;
    QPushButton *retryButton() const { return m_retry; }

private:
    std::function<void()> m_onRetry;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_retry = nullptr;
};
