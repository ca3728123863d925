#include "camera/photo_upload_queue.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace {

// Disk work of the queue (file moves, record writes with their sync to disk) runs on a worker,
// so the UI thread never waits for the disk; the error, if any, comes back as text.
template <class F> QFuture<QString> onWorker(QThreadPool *pool, F work)
{
    return QtConcurrent::run(pool, [work]() -> QString {
        try {
            work();
            return {};
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what()).prepend(QLatin1Char('!'));
        }
    });
}

} // namespace

struct PhotoUploadQueue::Batch {
    std::vector<IntakeQueueBox> records;
    size_t cursor = 0;
    int failures = 0;
};

PhotoUploadQueue::PhotoUploadQueue(IntakePhotoStore &store, std::function<ApiClient *()> client, QObject *parent)
    : QObject(parent), m_store(store), m_upload(std::move(client))
{
    QTimer::singleShot(0, this, [this] { spawnGuarded(resumePhotoUploads()); });
}

PhotoUploadQueue::~PhotoUploadQueue()
{
    // The disk work reaches the store and its database: it must end before they may go.
    m_disk.waitForDone();
}

QString PhotoUploadQueue::uploadFileName(const QString &orderLineId)
{
    // The name travels in a form header: only a plain word is put there.
    return (IntakePhotoStore::isSafeFileId(orderLineId) ? orderLineId : QStringLiteral("photo")) + QStringLiteral(".jpg");
}

void PhotoUploadQueue::publish(PhotoUploadState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit changed(m_state);
}

int PhotoUploadQueue::queuedCount() const
{
    try {
        return int(m_store.queuedPhotoCount());
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[PhotoQueue] count failed: ") + QString::fromUtf8(e.what()));
        return m_state.pending;
    }
}

QCoro::Task<> PhotoUploadQueue::enqueueAndUpload(std::vector<std::pair<QString, QString>> photos, QString orderId)
{
    if (photos.empty())
        co_return;
    int recorded = 0;
    IntakePhotoStore *store = &m_store;
    QPointer<PhotoUploadQueue> self(this);
    auto queuing = onWorker(&m_disk, [store, photos, orderId, &recorded] { recorded = store->enqueuePhotos(photos, orderId); });
    const QString failure = co_await queuing;
    if (!self) // the queue went while the disk worked: the records stay for the next start
        co_return;
    if (!failure.isEmpty())
        throw std::runtime_error(failure.mid(1).toStdString());
    if (recorded == 0)
        co_return;
    auto refreshing = refreshQueueCounts();
    co_await refreshing;
}

QCoro::Task<> PhotoUploadQueue::refreshQueueCounts()
{
    publish({queuedCount(), m_state.failed, m_running});
    auto batch = runUploadBatch();
    co_await batch;
}

QCoro::Task<> PhotoUploadQueue::runUploadBatch()
{
    if (m_running)
        co_return;
    m_running = true;
    QPointer<PhotoUploadQueue> self(this);
    publish({m_state.pending, 0, true});
    auto batch = std::make_shared<Batch>();
    try {
        batch->records = m_store.loadQueuedPhotos();
        std::vector<QCoro::Task<>> workers;
        for (int i = 0; i < kPhotoUploadWorkers; ++i)
            workers.push_back(worker(batch));
        for (auto &running : workers)
            co_await running;
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[PhotoQueue] batch ended: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    m_running = false;
    publish({queuedCount(), batch->failures, false});
}

QCoro::Task<> PhotoUploadQueue::worker(std::shared_ptr<Batch> batch)
{
    QPointer<PhotoUploadQueue> self(this);
    while (self && batch->cursor < batch->records.size()) {
        // Taking the record and moving the cursor is one step: no record goes out twice.
        IntakeQueueBox record = batch->records[batch->cursor++];
        auto uploading = uploadQueuedPhoto(record);
        const bool done = co_await uploading;
        if (!self)
            co_return;
        if (!done)
            ++batch->failures;
        publish({int(batch->records.size()) + batch->failures - int(batch->cursor), batch->failures, true});
    }
}

QCoro::Task<bool> PhotoUploadQueue::uploadQueuedPhoto(IntakeQueueBox record)
{
    if (!IntakePhotoStore::isInsidePhotoFolders(record.localPath)) {
        // Never sent nor deleted: a record that names a file outside the queue is dropped alone.
        debugConsole(QStringLiteral("[PhotoQueue] record %1 names a file outside the photo folders, dropped: %2")
                         .arg(record.id)
                         .arg(record.localPath));
        auto dropping = forget(record, false);
        co_await dropping;
        co_return true;
    }
    if (!QFileInfo::exists(record.localPath)) {
        debugConsole(QStringLiteral("[PhotoQueue] photo of line %1 is missing, record dropped: %2")
                         .arg(record.orderLineId, record.localPath));
        auto dropping = forget(record, false);
        co_await dropping;
        co_return true;
    }
    try {
        if (!m_upload.hasClient())
            co_return false;
        auto sending = m_upload.uploadFile(record.orderLineId, record.localPath, uploadFileName(record.orderLineId));
        co_await sending;
        // Accepted by the server: only now do the record and the file go.
        auto forgetting = forget(record, true);
        co_await forgetting;
        co_return true;
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[PhotoQueue] upload of line %1 failed: %2")
                         .arg(record.orderLineId, QString::fromUtf8(e.what())));
        co_return false;
    }
}

QCoro::Task<> PhotoUploadQueue::forget(IntakeQueueBox record, bool withFile)
{
    IntakePhotoStore *store = &m_store;
    auto removing = onWorker(&m_disk, [store, record, withFile] {
        store->removeQueuedPhoto(record);
        if (withFile)
            IntakePhotoStore::deletePhotoFile(record.localPath);
    });
    const QString failure = co_await removing;
    if (!failure.isEmpty())
        throw std::runtime_error(failure.mid(1).toStdString());
}

QCoro::Task<> PhotoUploadQueue::resumePhotoUploads()
{
    try {
        m_store.clearAbandonedPhotos();
        // Photos of an order being created are in the queue folder before their records are:
        // the disk work ends first, or they would be taken for orphans. None starts meanwhile,
        // since only this thread starts it.
        m_disk.waitForDone();
        m_store.requeueOrphanedPhotos();
        m_store.purgeOldQueuedPhotos();
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[PhotoQueue] start-up clean-up failed: ") + QString::fromUtf8(e.what()));
    }
    auto refreshing = refreshQueueCounts();
    co_await refreshing;
}
