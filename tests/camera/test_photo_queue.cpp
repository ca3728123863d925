// The photo upload queue against the fake server over real HTTP: batches of three workers,
// failures and retries, a restart in the middle, refusals, the age limit, the folder rules and
// the two mended faults (a failed enqueue orphans nothing; confirmed photos outlive the workspace).
#include "camera_fixture.h"

#include "camera/intake_photo_store.h"
#include "camera/photo_upload_queue.h"
#include "core/clock.h"
#include "core/local_database.h"

#include "../core/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using fake::FakeResponse;
using fake::RecordedRequest;

namespace {

// Follows queued photos through three places that must agree: the queue folder, the records in the
// local database and the requests the fake server receives. init() sets up a rig, an UploadServer
// whose delays and refusals tests adjust, and a PhotoUploadQueue whose state changes are gathered
// in states. Tests then enqueue photos or plant records and files by hand, run or restart the
// queue, and compare the three places. Where a restart is played, queue, client and database are
// taken down in that order and built up again before makeQueue().
QStringList queueFiles()
{
    return QDir(IntakePhotoStore::queueFolder()).entryList(QDir::Files, QDir::Name);
}

// Returns the first part with this name. The marker "<absent>" keeps a missing field apart from
// one that was sent empty.
QString formField(const RecordedRequest &request, const char *name)
{
    for (const fake::FormPart &part : request.formParts())
        if (part.name == QLatin1String(name))
            return QString::fromUtf8(part.body);
    return QStringLiteral("<absent>");
}

// Empty both when the request has no file part and when that part has no file name.
QString formFileName(const RecordedRequest &request)
{
    for (const fake::FormPart &part : request.formParts())
        if (part.name == QLatin1String("file"))
            return part.fileName.value_or(QString());
    return {};
}

// Answers each upload after the delay named for its line (default 20 ms); lines in `refuse`
// get a server error.
struct UploadServer {
    QHash<QString, int> delays;
    QSet<QString> refuse;
    // The handler keeps a pointer to this object and reads both members at each request. Tests can
    // therefore change delays and refusals after installing, but the object must stay in place as
    // long as the server may call it.
    void install(fake::FakeServer &server)
    {
        server.on("POST", QStringLiteral("/order-images"), [this](const RecordedRequest &request) {
            const QString line = formField(request, "order_line_id");
            if (refuse.contains(line))
                return FakeResponse::error(403, QStringLiteral("FORBIDDEN"), QStringLiteral("不允许上传"));
            return FakeResponse::data({{"id", "img-" + line.toStdString()}}).after(delays.value(line, 20));
        });
    }
};

// Makes a new photo in the workspace for each line id and pairs the two in the order given, which
// is the form the queue takes.
std::vector<std::pair<QString, QString>> photos(const QStringList &lines)
{
    std::vector<std::pair<QString, QString>> out;
    for (const QString &line : lines)
        out.emplace_back(line, workspacePhoto());
    return out;
}

} // namespace

class TestPhotoQueue : public QObject {
    Q_OBJECT

    std::unique_ptr<CameraRig> rig;
    UploadServer uploads;
    std::unique_ptr<PhotoUploadQueue> queue;
    // The states signalled since the last clear, in order. Tests clear it to look at a single
    // batch.
    QList<PhotoUploadState> states;

    // The queue gets a function for the client instead of the client itself, so it asks for the
    // current one when needed. The connection is made right after construction, before the event
    // loop runs again.
    void makeQueue()
    {
        states.clear();
        queue = std::make_unique<PhotoUploadQueue>(rig->services->photoStore, [this] { return rig->client.get(); });
        connect(queue.get(), &PhotoUploadQueue::changed, this, [this](const PhotoUploadState &s) { states << s; });
    }
    // Counts in the database the rig holds at the moment of the call, so it also works after the
    // database has been reopened.
    qint64 records() const { return intakeQueueCollection(*rig->database).count(); }

private slots:
    void init()
    {
        rig = std::make_unique<CameraRig>();
        uploads = UploadServer{};
        uploads.install(rig->server);
        makeQueue();
        QCoreApplication::processEvents(); // the start-up run on an empty queue
    }
    void cleanup()
    {
        // The queue works on the rig's photo store and client, so it has to end before the rig
        // does.
        queue.reset();
        rig.reset();
    }

    void fiveWithThreeWorkers()
    {
        // The workers take L1, L2 and L3. L1 ends after 30 ms while L2 and L3 still need far
        // longer, so only L4 and L5 are left to be taken at that moment, which gives the pending
        // count of 2 checked below.
        uploads.delays = {{"L1", 30}, {"L2", 400}, {"L3", 400}, {"L4", 30}, {"L5", 30}};
        states.clear();
        runTask(queue->enqueueAndUpload(photos({"L1", "L2", "L3", "L4", "L5"}), QStringLiteral("O1")));
        QCOMPARE(queue->state(), (PhotoUploadState{0, 0, false}));
        QCOMPARE(records(), 0);
        QVERIFY(queueFiles().isEmpty());
        // Once the first upload has ended, the two still uploading are not counted.
        const auto firstEnded = std::find_if(states.begin(), states.end(), [](const PhotoUploadState &s) {
            return s.running && s.pending < 5;
        });
        QVERIFY(firstEnded != states.end());
        QCOMPARE(firstEnded->pending, 2);
        const auto requests = rig->server.requestsTo(QStringLiteral("/order-images"));
        QCOMPARE(requests.size(), 5);
        // Three workers run side by side, so the order of the requests is not fixed and the line
        // ids are compared as a set.
        QSet<QString> lines;
        for (const RecordedRequest &r : requests) {
            const QString line = formField(r, "order_line_id");
            lines << line;
            QCOMPARE(formFileName(r), line + QStringLiteral(".jpg"));
        }
        QCOMPARE(lines, (QSet<QString>{"L1", "L2", "L3", "L4", "L5"}));
    }

    void failureStaysForTheNextBatch()
    {
        uploads.refuse = {QStringLiteral("L2")};
        runTask(queue->enqueueAndUpload(photos({"L1", "L2", "L3"}), QStringLiteral("O1")));
        // The refused photo counts twice, as 1 pending and as 1 failed, since its record and file
        // stay in the queue. The other two are gone.
        QCOMPARE(queue->state(), (PhotoUploadState{1, 1, false}));
        const auto left = intakeQueueCollection(*rig->database).byCreatedAt();
        QCOMPARE(left.size(), size_t(1));
        QCOMPARE(left[0].orderLineId, QStringLiteral("L2"));
        QCOMPARE(left[0].orderId, QStringLiteral("O1"));
        QVERIFY(QFileInfo::exists(left[0].localPath));
        // The line id at the end of the file name matters beyond looks: it is what allows an
        // upload when the record is lost.
        QVERIFY(left[0].localPath.endsWith(QStringLiteral("_L2.jpg")));

        // "重试" once the server takes it.
        uploads.refuse.clear();
        // Despite its name this call also uploads what is waiting, so the photo left over is sent
        // and the failure count returns to zero.
        runTask(queue->refreshQueueCounts());
        QCOMPARE(queue->state(), (PhotoUploadState{0, 0, false}));
        QVERIFY(queueFiles().isEmpty());
    }

    void restartInTheMiddle()
    {
        // The server takes requests but does not answer, so all three workers stay occupied and
        // the fourth photo is not sent.
        rig->server.on("POST", QStringLiteral("/order-images"), FakeResponse::silence());
        const auto taken = photos({"L1", "L2", "L3", "L4"});
        // The batch cannot end while the server is silent, so it is started without waiting for
        // it.
        spawnTask(queue->enqueueAndUpload(taken, QStringLiteral("O7")));
        QTRY_COMPARE(rig->server.count(QStringLiteral("/order-images")), 3);
        // The till goes down mid-upload: queue, client and database end.
        queue.reset();
        rig->client.reset();
        rig->database->close();
        rig->database.reset();
        // All four files remain, the three that were being sent as well as the one still waiting:
        // a file goes only after its upload has ended.
        QCOMPARE(queueFiles().size(), 4);

        // The next run finds every record and file and sends them.
        rig->database = LocalDatabase::open(rig->home->root() + QStringLiteral("/db"));
        QCOMPARE(records(), 4);
        // The count must start again from zero, and the silent handler has to be replaced before
        // the new queue starts to send.
        rig->server.clearRequests();
        uploads.install(rig->server);
        rig->client = std::make_unique<ApiClient>(rig->server.apiBase(), nullptr, [] { return QString(); });
        // Building the queue is enough: its start-up run sends the four photos without another
        // enqueue.
        makeQueue();
        QTRY_COMPARE(rig->server.count(QStringLiteral("/order-images")), 4);
        QTRY_COMPARE(queue->state(), (PhotoUploadState{0, 0, false}));
        QCOMPARE(records(), 0);
        QVERIFY(queueFiles().isEmpty());
    }

    // A restore from a snapshot older than the queue's last records: the photos they named
    // are still uploaded, by the line id in their file names.
    void photosQueuedAfterTheSnapshotSurviveARestore()
    {
        const QString folder = rig->home->root() + QStringLiteral("/db");
        closeDatabase(*rig->database); // the snapshot, with an empty queue
        rig->database = LocalDatabase::open(folder);
        // Silence keeps both uploads unfinished, so neither file is removed before the database
        // goes down.
        rig->server.on("POST", QStringLiteral("/order-images"), FakeResponse::silence());
        spawnTask(queue->enqueueAndUpload(photos({"L1", "L2"}), QStringLiteral("O9")));
        QTRY_COMPARE(rig->server.count(QStringLiteral("/order-images")), 2);
        queue.reset();
        rig->client.reset();
        rig->database->close();
        rig->database.reset();
        // This brings back the database from before the two photos were queued, while the queue
        // folder keeps their files.
        restoreSnapshot(folder);
        // A file whose name holds no line id, to show what happens to a photo that cannot be
        // matched with an order line.
        QFile unnamed(IntakePhotoStore::queueFolder() + QStringLiteral("/1700000000000000.jpg"));
        QVERIFY(unnamed.open(QIODevice::WriteOnly));
        unnamed.close();

        rig->database = LocalDatabase::open(folder);
        // No records but three files: L1, L2 and the unnamed one. The new queue has to work from
        // the file names alone.
        QCOMPARE(records(), 0);
        QCOMPARE(queueFiles().size(), 3);
        rig->server.clearRequests();
        uploads.install(rig->server);
        rig->client = std::make_unique<ApiClient>(rig->server.apiBase(), nullptr, [] { return QString(); });
        makeQueue();
        QTRY_COMPARE(rig->server.count(QStringLiteral("/order-images")), 2);
        QTRY_COMPARE(queue->state(), (PhotoUploadState{0, 0, false}));
        QSet<QString> lines;
        for (const RecordedRequest &r : rig->server.requestsTo(QStringLiteral("/order-images")))
            lines << formField(r, "order_line_id");
        QCOMPARE(lines, (QSet<QString>{"L1", "L2"}));
        QCOMPARE(records(), 0);
        QCOMPARE(queueFiles(), QStringList{QStringLiteral("1700000000000000.jpg")}); // no line to send it for
    }

    void whatNeverStartsABatch()
    {
        // The start-up run must be over before the list is cleared, or one of its states could
        // land in a list that is meant to stay empty.
        QTRY_VERIFY(!queue->state().running);
        states.clear();
        runTask(queue->enqueueAndUpload({}, QStringLiteral("O1")));
        auto vanished = photos({"L1"});
        // The file is gone before the photo is queued, so there is nothing to move or record and
        // no state is signalled.
        QFile::remove(vanished[0].second);
        runTask(queue->enqueueAndUpload(vanished, QStringLiteral("O1")));
        QVERIFY(rig->server.sentinel());
        QCOMPARE(rig->server.count(QStringLiteral("/order-images")), 0);
        QVERIFY(states.isEmpty());
        QCOMPARE(records(), 0);
    }

    void queuedWhileABatchRuns()
    {
        // The 300 ms keep the first batch running while the second photo is queued.
        uploads.delays = {{"L1", 300}};
        spawnTask(queue->enqueueAndUpload(photos({"L1"}), QStringLiteral("O1")));
        QTRY_VERIFY(queue->state().running);
        runTask(queue->enqueueAndUpload(photos({"L2"}), QStringLiteral("O2")));
        QCOMPARE(queue->state().pending, 2); // counted, but this call's batch returned at once
        QTRY_VERIFY(!queue->state().running);
        // The running batch sends only what it started with. L2 stays as 1 pending with no failure
        // until the next run takes it.
        QCOMPARE(queue->state(), (PhotoUploadState{1, 0, false}));
        QCOMPARE(rig->server.count(QStringLiteral("/order-images")), 1);
        runTask(queue->refreshQueueCounts());
        QCOMPARE(queue->state(), (PhotoUploadState{0, 0, false}));
    }

    void missingFilesAndForeignPaths()
    {
        IntakeQueueCollection box = intakeQueueCollection(*rig->database);
        // A file deleted by hand: the record goes without an upload and without a failure.
        IntakeQueueBox gone;
        gone.orderLineId = QStringLiteral("L1");
        gone.localPath = IntakePhotoStore::queueFolder() + QStringLiteral("/1_L1.jpg");
        box.add(gone);
        // A record naming a file elsewhere is never sent nor deleted.
        const QString foreign = rig->home->root() + QStringLiteral("/precious.jpg");
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(testJpeg());
        f.close();
        IntakeQueueBox outside;
        outside.orderLineId = QStringLiteral("L2");
        // The text begins with the queue folder, but its ".." steps lead out of it, so comparing
        // the start of the path would not be enough to refuse it.
        outside.localPath = IntakePhotoStore::queueFolder() + QStringLiteral("/../../../../precious.jpg");
        box.add(outside);
        IntakeQueueBox absolute = outside;
        absolute.localPath = foreign;
        box.add(absolute);
        runTask(queue->refreshQueueCounts());
        QCOMPARE(queue->state(), (PhotoUploadState{0, 0, false}));
        QVERIFY(rig->server.sentinel());
        QCOMPARE(rig->server.count(QStringLiteral("/order-images")), 0);
        QVERIFY(QFileInfo::exists(foreign));
        // Nor is such a path taken into the queue.
        QCOMPARE(rig->services->photoStore.enqueuePhotos({{QStringLiteral("L3"), foreign}}, QStringLiteral("O")), 0);
        QVERIFY(QFileInfo::exists(foreign));
    }

    void unsafeLineIdsNameNoFile()
    {
        // The id holds path steps and a quote mark. It must reach the server unchanged as a form
        // field, but must not become part of a file name, so the upload is called photo.jpg.
        const QString id = QStringLiteral("../../evil\"id");
        runTask(queue->enqueueAndUpload(photos({id}), QStringLiteral("O1")));
        const auto requests = rig->server.requestsTo(QStringLiteral("/order-images"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(formField(requests[0], "order_line_id"), id);
        QCOMPARE(formFileName(requests[0]), QStringLiteral("photo.jpg"));
        // Folders are listed too, so a directory created from the id would be noticed as well as a
        // file.
        QVERIFY(QDir(IntakePhotoStore::queueFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QCOMPARE(PhotoUploadQueue::uploadFileName(QStringLiteral("A-1_b")), QStringLiteral("A-1_b.jpg"));
        QVERIFY(!IntakePhotoStore::isSafeFileId(QString()));
    }

    void ageLimit()
    {
        ManualClock clock;
        clock.setMicros(QDateTime::currentMSecsSinceEpoch() * 1000);
        // This replaces the clock for the whole process with a local object, so it has to be unset
        // at the end of the test before the object goes away.
        Clock::setCurrent(&clock);
        IntakeQueueCollection box = intakeQueueCollection(*rig->database);
        // Plants a photo as if queued some time ago: a real JPEG in the queue folder and a record
        // whose creation time is the clock's time less the given age, turned from microseconds
        // into milliseconds.
        auto queued = [&](const QString &line, qint64 ageMicros) {
            IntakeQueueBox r;
            r.orderLineId = line;
            r.localPath = IntakePhotoStore::queueFolder() + QStringLiteral("/q_") + line + QStringLiteral(".jpg");
            QFile file(r.localPath);
            file.open(QIODevice::WriteOnly);
            file.write(testJpeg());
            r.createdAt = QDateTime::fromMSecsSinceEpoch((clock.nowMicros() - ageMicros) / 1000);
            box.add(r);
            return r.localPath;
        };
        // OLD is over the limit by 60'000'000 µs, which is one minute. RECENT is two days old, 2 ×
        // 86'400'000'000 µs, and still within it.
        const QString old = queued(QStringLiteral("OLD"), kQueueAgeLimitMicros + 60'000'000);
        queued(QStringLiteral("RECENT"), 2LL * 86'400'000'000);
        // The age is checked when a queue starts, so a new one is built on the same records. It
        // must delete the old photo unsent and upload the other.
        queue.reset();
        makeQueue(); // the next start
        QTRY_COMPARE(queue->state(), (PhotoUploadState{0, 0, false}));
        QTRY_COMPARE(rig->server.count(QStringLiteral("/order-images")), 1);
        QCOMPARE(formField(rig->server.requestsTo(QStringLiteral("/order-images"))[0], "order_line_id"),
                 QStringLiteral("RECENT"));
        QVERIFY(!QFileInfo::exists(old));
        Clock::setCurrent(nullptr);
    }

    // A failed record write moves the photo back where the cart named it.
    void failedEnqueueOrphansNothing()
    {
        const auto taken = photos({"L1", "L2"});
        // With the database closed the record cannot be written, so the call fails after it was
        // given two photos that exist.
        rig->database->close();
        bool failed = false;
        try {
            // The store is called directly, so its exception reaches the test. Both photos must
            // then be at their first paths, because those are the paths the caller still holds.
            rig->services->photoStore.enqueuePhotos(taken, QStringLiteral("O1"));
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(queueFiles().isEmpty());
        QVERIFY(QFileInfo::exists(taken[0].second));
        QVERIFY(QFileInfo::exists(taken[1].second));
    }

    // Confirmed photos live in the cart folder: a new photo intake or the next start does not
    // empty it; only the start-up clean-up with the names in use drops the rest.
    void confirmedPhotosOutliveTheWorkspace()
    {
        const QString shot = workspacePhoto();
        // The photo gets a new path in the cart folder, and from here on only the returned path
        // leads to it.
        const QString kept = IntakePhotoStore::keepForCart(shot);
        QVERIFY(kept != shot);
        QVERIFY(kept.startsWith(IntakePhotoStore::cartFolder()));
        const QString loose = workspacePhoto();
        IntakePhotoStore::clearFolder(IntakePhotoStore::workspaceFolder());
        QVERIFY(!QFileInfo::exists(loose));
        QVERIFY(QFileInfo::exists(kept));

        IntakePhotoStore &store = rig->services->photoStore;
        store.clearAbandonedPhotos(); // nothing says what is in use: the cart folder stays
        QVERIFY(QFileInfo::exists(kept));
        const QString abandoned = IntakePhotoStore::keepForCart(workspacePhoto());
        // Once this function is set, cart photos missing from its answer count as abandoned. The
        // set names only the kept photo, so the other one is deleted.
        store.photosInUse = [kept] { return QSet<QString>{kept}; };
        store.clearAbandonedPhotos();
        QVERIFY(QFileInfo::exists(kept));
        QVERIFY(!QFileInfo::exists(abandoned));

        // Such a photo is queued and sent like any other.
        runTask(queue->enqueueAndUpload({{QStringLiteral("L9"), kept}}, QStringLiteral("O9")));
        QCOMPARE(rig->server.count(QStringLiteral("/order-images")), 1);
        QVERIFY(!QFileInfo::exists(kept));
    }

private:
    // Runs a task without waiting for its end and drops its errors, for batches that a test cuts
    // off or lets finish by itself. The task is moved into the coroutine's own parameter, so it
    // outlives this call.
    static void spawnTask(QCoro::Task<> task)
    {
        [](QCoro::Task<> t) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
            }
        }(std::move(task));
    }
};

QTEST_MAIN(TestPhotoQueue)
#include "test_photo_queue.moc"
