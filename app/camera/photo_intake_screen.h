#pragma once
// "拍照收衣": the full-screen page on which the cashier photographs the garments of a new order.
// Each tap on the live picture saves one JPEG in the workspace and sends it to the server's
// recognition; every photo gets a card with what was recognised and the candidates; the cashier
// confirms a product per photo and "完成" returns one map per confirmed photo.

#include "camera/garment_recognizer.h"

#include "camera/camera_preview.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class CameraPreview;
class CameraServices;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
struct PickerProduct;

// One shot on the page.
struct IntakePhoto {
    int key = 0; // the page's own handle of the photo
    QString path;
    QString status = QStringLiteral("recognizing"); // "done", "failed"
    QString failureText;
    QString color;
    QStringList details;
    QStringList parts;
    std::optional<RecognitionMatch> match;
    std::vector<RecognitionMatch> alternatives;
    QString productId;
    QString productName;
    bool chosenByHand = false; // a chip or the manual pick: a later recognition keeps it

    bool confirmed() const { return !productId.isEmpty(); }
};

class PhotoIntakeScreen : public QWidget {
    Q_OBJECT
public:
    PhotoIntakeScreen(CameraServices &services, bool elderMode, QWidget *parent = nullptr);
    ~PhotoIntakeScreen() override;

    // Shows the page over the window of `host`; gives the result list, or none after leaving.
    static QCoro::Task<std::optional<Json>> open(QWidget *host, CameraServices &services, bool elderMode);
    QCoro::Task<std::optional<Json>> result();
    bool isClosed() const { return m_closed; }

    // The page's operations (its widgets call them; tests may too).
    QCoro::Task<> startIntakeCamera();
    QCoro::Task<> startSelectedCamera();
    QCoro::Task<> capturePhoto();
    QCoro::Task<> pickProductManually(int key);
    void chooseCandidate(int key, const RecognitionMatch &candidate);
    void removePhoto(int key);
    QCoro::Task<> confirmIntakePhotos();
    QCoro::Task<> exitPhotoIntake();

    // What the page shows.
    const std::vector<IntakePhoto> &photos() const { return m_photos; }
    bool isLoading() const { return m_camera.loading; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> cameraError() const { return m_camera.error; }
    std::optional<qint64> textureId() const { return m_camera.textureId; }
    QString headerText() const;
    QPushButton *confirmButton() const { return m_confirm; }
    CameraPreview *preview() const { return m_cameraPages.preview; }
    // The result maps of the confirmed photos, newest first (paths as they are now).
    Json resultMaps() const;

signals:
    void closed();
    void photosChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> runRecognition(int key, QByteArray jpeg, QString fileName);
    IntakePhoto *photo(int key);
    void close(std::optional<Json> result);
    void refresh();
    void rebuildCards();
    QWidget *buildCard(const IntakePhoto &photo);
    int px(int size) const;

    CameraServices &m_services;
    bool m_elder;
    CameraShown m_camera;
    bool m_busy = false;
    bool m_leaving = false;
    bool m_closed = false;
    std::vector<IntakePhoto> m_photos; // newest first
    int m_nextKey = 1;
    std::optional<Json> m_result;

    QLabel *m_header = nullptr;
    QStackedWidget *m_cameraArea = nullptr;
    CameraPages m_cameraPages;
    QLabel *m_previewHint = nullptr;
    QWidget *m_cardsScroll = nullptr;
    QWidget *m_cardsBox = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QPushButton *m_confirm = nullptr;
};

// The manual product choice of photo intake: products whose name or code contains the trimmed
// query (case-sensitive; all for an empty query), at most the first 200 in list order.
std::vector<const PickerProduct *> matchProducts(const std::vector<PickerProduct> &products, const QString &query);
// "¥" + the price with at least one decimal place (25 as 25.0, 12.5 as 12.5).
QString productPriceText(double price);
