#pragma once
// The background upload of order photos. Order creation hands over the photos of the new lines;
// each is moved into the queue folder and recorded, then batches of three parallel workers send
// them to "/order-images". An uploaded photo leaves the queue and the disk; a failed one stays
// for a later batch (the next order with photos, the intake tab's "重试", or the next run).

#include "camera/intake_photo_store.h"
#include "camera/order_image_upload.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <utility>
#include <vector>

class ApiClient;

struct PhotoUploadState {
    int pending = 0;
    int failed = 0;
    bool running = false;
    bool operator==(const PhotoUploadState &) const = default;
};

inline constexpr int kPhotoUploadWorkers = 3;

class PhotoUploadQueue : public QObject {
    Q_OBJECT
public:
    // Publishes the initial state and schedules the start-up run (resumePhotoUploads) right after.
    PhotoUploadQueue(IntakePhotoStore &store, std::function<ApiClient *()> client, QObject *parent = nullptr);
    ~PhotoUploadQueue() override;

    const PhotoUploadState &state() const { return m_state; }

    // The entry of order creation: photos by order line id (in the cart's order) and the order id.
    QCoro::Task<> enqueueAndUpload(std::vector<std::pair<QString, QString>> photos, QString orderId);
    QCoro::Task<> refreshQueueCounts();
    QCoro::Task<> runUploadBatch();
    // True when the record is done with (uploaded, or its file gone), false when it must stay.
    QCoro::Task<bool> uploadQueuedPhoto(IntakeQueueBox record);
    QCoro::Task<> resumePhotoUploads();

    // The file name the server receives for a queued photo.
    static QString uploadFileName(const QString &orderLineId);

signals:
    void changed(const PhotoUploadState &state);

private:
    struct Batch;
    QCoro::Task<> worker(std::shared_ptr<Batch> batch);
    // The record removed (and with it the file) on a worker thread.
    QCoro::Task<> forget(IntakeQueueBox record, bool withFile);
    void publish(PhotoUploadState state);
    int queuedCount() const;

    IntakePhotoStore &m_store;
    QThreadPool m_disk; // the record and file work, waited for when the queue goes
    OrderImageUpload m_upload;
    PhotoUploadState m_state;
    bool m_running = false;
};
