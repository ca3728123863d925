/*
 * Photographs garments one after another, finds a product for each and gives back the confirmed
 * ones. capturePhoto() saves a frame in the workspace, puts an IntakePhoto at the front of
 * m_photos and starts its recognition in the background, so more photos can be taken meanwhile.
 * Background work knows a photo by its key and looks it up again after a wait, since the list may
 * have changed. refresh() redraws the page from that list. Confirming moves the chosen files to
 * the cart folder and returns their maps; leaving deletes the files and returns no value.
 */
#include "camera/photo_intake_screen.h"

#include "camera/camera_preview.h"
#include "camera/camera_services.h"
#include "camera/intake_photo_store.h"

#include "catalogue/catalog_providers.h"
#include "core/debug_console.h"
#include "core/json_record.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kIntakeLivePage = CameraPages::live;

QString intakeButtonStyle(const QString &background, const QString &color, int fontPx)
{
    return FlatButtonStyle().colors(background, color).font(fontPx).disabled(pal::grey500, pal::grey200).sheet();
}

} // namespace

// A query that is empty after trimming matches every product; otherwise the name or the code must
// contain it, with case respected. The search ends at 200 hits, which bounds the rows the picker
// has to build. The results point into `products`, so that vector must outlive them unchanged.
std::vector<const PickerProduct *> matchProducts(const std::vector<PickerProduct> &products, const QString &query)
{
    const QString q = query.trimmed();
    std::vector<const PickerProduct *> out;
    for (const PickerProduct &product : products) {
        if (q.isEmpty() || product.name.contains(q, Qt::CaseSensitive) || product.code.contains(q, Qt::CaseSensitive))
            out.push_back(&product);
        if (out.size() >= 200)
            break;
    }
    return out;
}

QString productPriceText(double price)
{
    // A whole price gets one decimal: 25 is first "25" and ends as ¥25.0, while 12.5 stays ¥12.5.
    // From 1e15 on this format writes an exponent, to which ".0" must not be added.
    QString text = QString::number(price, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return QStringLiteral("¥") + text;
}

PhotoIntakeScreen::PhotoIntakeScreen(CameraServices &services, bool elderMode, QWidget *parent)
    : QWidget(parent), m_services(services), m_elder(elderMode)
{
    setObjectName(QStringLiteral("photoIntakeScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#photoIntakeScreen{background:@greyL7;}"_qss);
    // The page must be able to take the keyboard focus, or keyPressEvent() would not get the
    // Escape and Back keys.
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto *headerRow = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *title = plainLabel(QStringLiteral("拍照收衣"));
    title->setStyleSheet(QStringLiteral("color:white;font-weight:bold;font-size:%1px;").arg(px(20)));
    m_header = plainLabel(QString());
    m_header->setObjectName(QStringLiteral("photoIntakeHeader"));
    m_header->setStyleSheet("color:@greyL80;font-size:%1px;"_qss.arg(px(13)));
    titles->addWidget(title);
    titles->addWidget(m_header);
    headerRow->addLayout(titles, 1);
    auto *closeButton = new QPushButton(QStringLiteral("✕"));
    closeButton->setObjectName(QStringLiteral("photoIntakeClose"));
    closeButton->setStyleSheet(intakeButtonStyle(pal::greyL20, "white", px(16)));
    connect(closeButton, &QPushButton::clicked, this, [this] { spawnGuarded(exitPhotoIntake()); });
    headerRow->addWidget(closeButton, 0, Qt::AlignTop);
    layout->addLayout(headerRow);

    m_cameraArea = new QStackedWidget;
    m_cameraArea->setObjectName(QStringLiteral("photoIntakeCameraArea"));
    CameraPagesLook look;
    look.namePrefix = QStringLiteral("photoIntake");
    look.glyphSide = px(48);
    look.textPx = px(15);
    look.retryStyle = intakeButtonStyle(pal::blue700, "white", px(14));
    // A retry calls startSelectedCamera() and not startIntakeCamera(), because the latter empties
    // the workspace and would delete the files of photos already on the page.
    look.retry = [this] {
        m_camera.restart();
        refresh();
        spawnGuarded(startSelectedCamera());
    };
    look.tapped = [this] { spawnGuarded(capturePhoto()); };
    m_cameraPages = addCameraPages(m_cameraArea, services.textures, look, this);
    QGridLayout *liveLayout = m_cameraPages.liveLayout;
    m_previewHint = plainLabel(QStringLiteral("点击画面拍照 · 可连拍"));
    m_previewHint->setObjectName(QStringLiteral("photoIntakePreviewHint"));
    // Lets a tap on the caption reach the picture under it.
    m_previewHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_previewHint->setStyleSheet(
        QStringLiteral("color:white;background:rgba(0,0,0,120);border-radius:4px;padding:4px 10px;font-size:%1px;")
            .arg(px(13)));
    liveLayout->addWidget(m_previewHint, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    layout->addWidget(m_cameraArea, 3);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("photoIntakeCards"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_cardsBox = new QWidget;
    m_cardsBox->setStyleSheet(QStringLiteral("background:transparent;"));
    m_cards = new QVBoxLayout(m_cardsBox);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    scroll->setWidget(m_cardsBox);
    scroll->setMinimumHeight(int(h(220)));
    layout->addWidget(scroll, 2);
    m_cardsScroll = scroll;

    auto *bottom = new QHBoxLayout;
    auto *hint = plainLabel(QStringLiteral("识别结果仅供参考，请确认后再加入清单；重拍不占快照。"));
    hint->setWordWrap(true);
    hint->setStyleSheet("color:@greyL67;font-size:%1px;"_qss.arg(px(12)));
    bottom->addWidget(hint, 1);
    m_confirm = new QPushButton;
    m_confirm->setObjectName(QStringLiteral("photoIntakeConfirm"));
    m_confirm->setStyleSheet(intakeButtonStyle(pal::green800, "white", px(15)));
    connect(m_confirm, &QPushButton::clicked, this, [this] { spawnGuarded(confirmIntakePhotos()); });
    bottom->addWidget(m_confirm);
    layout->addLayout(bottom);

    refresh();
}

PhotoIntakeScreen::~PhotoIntakeScreen()
{
    // Taken down without confirming or leaving: the camera must not keep running.
    if (!m_leaving && m_camera.textureId)
        spawnGuarded(stopCameraDetached(m_services.channel));
}

int PhotoIntakeScreen::px(int size) const
{
    // The leading :: selects the free function; without it the name would mean this member. Elder
    // mode passes a factor of 1.25, so texts, glyphs and buttons grow together.
    return ::px(sp(size), m_elder ? 1.25 : 1.0);
}

// Gives no value when the host has no overlay or the page is left without confirming. The camera
// start runs on its own while this task waits, and the overlay is tested again afterwards because
// it may be deleted during the wait.
QCoro::Task<std::optional<Json>> PhotoIntakeScreen::open(QWidget *host, CameraServices &services, bool elderMode)
{
    QPointer<Overlay> overlay = Overlay::forPages(host);
    if (!overlay)
        co_return std::nullopt;
    QPointer<PhotoIntakeScreen> page = new PhotoIntakeScreen(services, elderMode, overlay->host());
    overlay->openPage(page);
    spawnGuarded(page->startIntakeCamera());
    auto closing = page->result();
    std::optional<Json> outcome = co_await closing;
    if (overlay)
        overlay->closePage(page);
    co_return outcome;
}

QCoro::Task<std::optional<Json>> PhotoIntakeScreen::result()
{
    QPointer<PhotoIntakeScreen> self(this);
    // On a page that is already closed the signal will not come again, so the wait is skipped. A
    // page deleted during the wait gives no value.
    if (!m_closed) {
        auto closing = qCoro(this, &PhotoIntakeScreen::closed);
        co_await closing;
    }
    co_return self ? self->m_result : std::nullopt;
}

void PhotoIntakeScreen::keyPressEvent(QKeyEvent *event)
{
    // The back action never closes the page directly: it asks like the close button.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        spawnGuarded(exitPhotoIntake());
        return;
    }
    QWidget::keyPressEvent(event);
}

// The result is in place before closed() wakes the coroutine that reads it. Only the first call
// counts, so a late second one cannot replace a confirmed result.
void PhotoIntakeScreen::close(std::optional<Json> result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_result = std::move(result);
    hide();
    emit closed();
}

// Gives null when the photo has been removed. The pointer is good only until m_photos next grows
// or shrinks, so coroutines ask for it after a wait and do not keep it across one.
IntakePhoto *PhotoIntakeScreen::photo(int key)
{
    for (IntakePhoto &p : m_photos)
        if (p.key == key)
            return &p;
    return nullptr;
}

QString PhotoIntakeScreen::headerText() const
{
    int recognizing = 0;
    int confirmed = 0;
    for (const IntakePhoto &p : m_photos) {
        // Each test adds 0 or 1. Three photos with one in recognition and two confirmed read "已拍 3
        // 张 · 识别中 1 · 已确认 2"; the middle part is left out at zero.
        recognizing += p.status == QLatin1String("recognizing");
        confirmed += p.confirmed();
    }
    QString text = QStringLiteral("已拍 ") + QString::number(m_photos.size()) + QStringLiteral(" 张");
    if (recognizing > 0)
        text += QStringLiteral(" · 识别中 ") + QString::number(recognizing);
    return text + QStringLiteral(" · 已确认 ") + QString::number(confirmed);
}

namespace {

// One confirmed photo as the cart takes it.
struct PhotoIntakeChoice {
    QString id;
    QString color;
    QString details;
    QString parts;
    QString effects;
    QString photoLocalPath;
};

// Each row ties a field to the key that resultMaps() writes it under. Changing a key changes the
// maps that the caller of open() receives.
const json_record::Table<PhotoIntakeChoice> choiceTable{
    "PhotoIntakeChoice", json_record::raiseReadError,
    {json_record::text("id", &PhotoIntakeChoice::id), json_record::text("color", &PhotoIntakeChoice::color),
     json_record::text("details", &PhotoIntakeChoice::details), json_record::text("parts", &PhotoIntakeChoice::parts),
     json_record::text("effects", &PhotoIntakeChoice::effects),
     json_record::text("photo_local_path", &PhotoIntakeChoice::photoLocalPath)}};

} // namespace

// Skips unconfirmed photos and keeps the order of the list, newest first. Details and parts become
// one text each, joined with a full-width comma: "A" and "B" give "A，B". The paths are taken as
// they stand, so files have to be moved before this is called.
Json PhotoIntakeScreen::resultMaps() const
{
    Json list = Json::array();
    for (const IntakePhoto &p : m_photos) {
        if (!p.confirmed())
            continue;
        const PhotoIntakeChoice choice{p.productId, p.color, p.details.join(QStringLiteral("，")),
                                       p.parts.join(QStringLiteral("，")), QString(), p.path};
        list.push_back(json_record::write(choiceTable, choice));
    }
    return list;
}

void PhotoIntakeScreen::refresh()
{
    m_header->setText(headerText());
    // The live page is chosen only when showStarting() has not put up a page of its own.
    if (!m_cameraPages.showStarting(m_camera))
        m_cameraArea->setCurrentIndex(kIntakeLivePage);
    m_previewHint->setText(m_busy ? QStringLiteral("处理中…") : QStringLiteral("点击画面拍照 · 可连拍"));
    int confirmed = 0;
    for (const IntakePhoto &p : m_photos)
        confirmed += p.confirmed();
    m_confirm->setText(QStringLiteral("完成（") + QString::number(confirmed) + QStringLiteral("）"));
    // Finishing needs at least one confirmed photo; confirmIntakePhotos() counts again for itself.
    m_confirm->setEnabled(confirmed >= 1);
    // Without photos the card area is hidden and its room goes to the camera.
    m_cardsScroll->setVisible(!m_photos.empty());
    rebuildCards();
    emit photosChanged();
}

// The cards are built anew at each refresh, so nothing may be remembered in a card's widgets:
// lasting state belongs in the IntakePhoto. The stretch at the end keeps a few cards together at
// the top.
void PhotoIntakeScreen::rebuildCards()
{
    clearLayout(m_cards);
    for (const IntakePhoto &p : m_photos)
        m_cards->addWidget(buildCard(p));
    m_cards->addStretch();
}

// Draws one photo with its thumbnail, texts, candidate chips and buttons. The list may change
// before a button is pressed, so the click handlers capture the photo's key and a copy of the
// candidate, never a reference to `p`.
QWidget *PhotoIntakeScreen::buildCard(const IntakePhoto &p)
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("photoCard"));
    card->setProperty("photoKey", p.key);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet("#photoCard{background:@greyL13;border-radius:8px;border:2px solid %1;}"_qss
                            .arg(p.confirmed() ? QString(pal::green600) : QString(pal::greyL20)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    auto *thumb = new QLabel;
    thumb->setFixedSize(96, 72);
    thumb->setAlignment(Qt::AlignCenter);
    // Read from the file at each build. When the file is missing or cannot be decoded, a camera
    // glyph takes its place.
    const QPixmap picture(p.path);
    if (picture.isNull()) {
        thumb->setStyleSheet("background:@greyL20;"_qss);
        auto *glyph = new CameraGlyph(40, QColor(pal::greyL47), thumb);
        // Centres the glyph of side 40 in the 96 by 72 thumbnail: (96 - 40) / 2 = 28 and (72 - 40)
        // / 2 = 16.
        glyph->move(28, 16);
    } else
        thumb->setPixmap(picture.scaled(thumb->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(thumb);

    auto *column = new QVBoxLayout;
    auto *titleRow = new QHBoxLayout;
    // A finished recognition without a product asks for a choice.
    QString title = !p.productName.isEmpty()               ? p.productName
                    : p.status == QLatin1String("failed")    ? QStringLiteral("识别失败")
                    : p.status == QLatin1String("recognizing") ? QStringLiteral("识别中…")
                                                             : QStringLiteral("未匹配，请手选");
    // A product name takes precedence over the status, so a product chosen by hand shows even when
    // recognition failed or still runs. In the latter case the ring below stays beside it.
    auto *titleLabel = plainLabel(title);
    titleLabel->setObjectName(QStringLiteral("photoCardTitle"));
    titleLabel->setStyleSheet(QStringLiteral("color:white;font-weight:bold;font-size:%1px;").arg(px(15)));
    titleRow->addWidget(titleLabel);
    if (p.status == QLatin1String("recognizing"))
        titleRow->addWidget(new ProgressRing(16, QColor(Qt::white)));
    if (p.confirmed()) {
        auto *check = plainLabel(QStringLiteral("✔"));
        check->setObjectName(QStringLiteral("photoCardCheck"));
        check->setStyleSheet("color:@green400;font-size:%1px;"_qss.arg(px(15)));
        titleRow->addWidget(check);
    }
    titleRow->addStretch();
    column->addLayout(titleRow);

    QStringList attributes;
    if (!p.color.isEmpty())
        attributes << QStringLiteral("颜色 ") + p.color;
    if (!p.details.isEmpty())
        attributes << QStringLiteral("细节 ") + p.details.join(QLatin1Char('/'));
    if (!p.parts.isEmpty())
        attributes << QStringLiteral("配饰 ") + p.parts.join(QLatin1Char('/'));
    if (!attributes.isEmpty()) {
        auto *line = plainLabel(attributes.join(QStringLiteral(" · ")));
        line->setObjectName(QStringLiteral("photoCardAttributes"));
        line->setStyleSheet("color:@greyL73;font-size:%1px;"_qss.arg(px(13)));
        column->addWidget(line);
    }
    if (p.status == QLatin1String("failed")) {
        auto *failure = plainLabel(p.failureText);
        failure->setObjectName(QStringLiteral("photoCardFailure"));
        failure->setStyleSheet("color:@red400;font-size:%1px;"_qss.arg(px(13)));
        column->addWidget(failure);
    }
    // The match comes first and the alternatives follow in their given order, each as one chip.
    std::vector<RecognitionMatch> candidates;
    if (p.match)
        candidates.push_back(*p.match);
    candidates.insert(candidates.end(), p.alternatives.begin(), p.alternatives.end());
    if (!candidates.empty()) {
        auto *chips = new QHBoxLayout;
        for (const RecognitionMatch &candidate : candidates) {
            auto *chip = new QPushButton(candidate.chipText());
            chip->setObjectName(QStringLiteral("photoCardChip"));
            // Compared by product id, so a product picked from the full list that is not among the
            // candidates leaves all chips unselected.
            const bool selected = p.confirmed() && candidate.productId == p.productId;
            chip->setProperty("selected", selected);
            // The suffix on the first literal applies to the whole joined text, so the second
            // piece needs none. The arg() calls fill the background, the font size and the bold
            // rule in this order.
            chip->setStyleSheet("QPushButton{background:%1;color:white;border:1px solid @greyL33;"_qss
                                               "border-radius:12px;padding:3px 10px;font-size:%2px;%3}"
                                    .arg(selected ? QString(pal::green800) : QString(pal::greyL20))
                                    .arg(px(12))
                                    .arg(selected ? QStringLiteral("font-weight:bold;") : QString()));
            const int key = p.key;
            connect(chip, &QPushButton::clicked, this, [this, key, candidate] {
                // A candidate without a product id cannot be taken over as it is, so its chip
                // opens the manual list.
                if (candidate.productId.isEmpty())
                    spawnGuarded(pickProductManually(key));
                else
                    chooseCandidate(key, candidate);
            });
            chips->addWidget(chip);
        }
        chips->addStretch();
        column->addLayout(chips);
    }
    row->addLayout(column, 1);

    auto *buttons = new QVBoxLayout;
    auto *manual = new QPushButton(QStringLiteral("手选"));
    manual->setObjectName(QStringLiteral("photoCardManual"));
    manual->setStyleSheet(intakeButtonStyle(pal::blue700, "white", px(13)));
    auto *retake = new QPushButton(QStringLiteral("重拍"));
    retake->setObjectName(QStringLiteral("photoCardRetake"));
    retake->setStyleSheet(intakeButtonStyle(pal::greyL33, "white", px(13)));
    const int key = p.key;
    connect(manual, &QPushButton::clicked, this, [this, key] { spawnGuarded(pickProductManually(key)); });
    // Retake only removes this photo. The camera stays live beside the cards, and the next tap
    // takes the replacement as a new photo with a new key.
    connect(retake, &QPushButton::clicked, this, [this, key] { removePhoto(key); });
    buttons->addWidget(manual);
    buttons->addWidget(retake);
    row->addLayout(buttons);
    return card;
}

// Meant for the opening of the page: the workspace is emptied before the camera can give a shot,
// so this must not run while photos are held. A failed clean-up is logged and the camera is
// started all the same.
QCoro::Task<> PhotoIntakeScreen::startIntakeCamera()
{
    // The workspace holds only this page's shots: confirmed photos live in the cart folder.
    try {
        IntakePhotoStore::clearFolder(IntakePhotoStore::workspaceFolder());
    } catch (...) {
        debugConsole(QStringLiteral("[IntakeCapture] workspace cleanup failed: ") + exceptionText(std::current_exception()));
    }
    auto starting = startSelectedCamera();
    co_await starting;
}

QCoro::Task<> PhotoIntakeScreen::startSelectedCamera()
{
    QPointer<PhotoIntakeScreen> self(this);
    // The first lambda also tests m_leaving: while the camera is being stopped the page is still
    // alive and not yet closed, but a start must no longer go through. `self` comes first, so a
    // deleted page is not read.
    auto starting = startScreenCamera(
        m_services, [self, this] { return self && !m_closed && !m_leaving; }, QStringLiteral("[IntakeCapture]"),
        [](const std::exception &) { return QStringLiteral("摄像头启动失败，请重试"); });
    const ScreenCamera started = co_await starting;
    if (!self || started.abandoned)
        co_return;
    m_camera.settle(started);
    refresh();
}

QCoro::Task<> PhotoIntakeScreen::capturePhoto()
{
    // m_busy covers the capture and the saving but not the recognition, so the next photo need not
    // wait for the results of earlier ones. It is set before the first wait, which makes a double
    // tap take one photo.
    if (m_camera.loading || m_busy || m_leaving || !m_camera.textureId || m_camera.error)
        co_return;
    QPointer<PhotoIntakeScreen> self(this);
    m_busy = true;
    refresh();
    auto capturing = m_services.channel.captureFrame();
    const CaptureResult captured = co_await capturing;
    if (!self || m_closed)
        co_return;
    if (!captured.frame) {
        Overlay::toast(this, QStringLiteral("拍照失败：") + cameraErrorText(captured));
        m_busy = false;
        refresh();
        co_return;
    }
    try {
        // The file is written before the list is touched. If that throws, there is no entry and no
        // recognition, only the message, and the page is ready for the next tap.
        const QString path = IntakePhotoStore::savePhotoToWorkspace(captured.frame->jpeg);
        IntakePhoto shot;
        // Keys count upwards and are not given out again on this page, so a late result for a
        // removed photo finds nothing instead of landing on a newer one.
        shot.key = m_nextKey++;
        shot.path = path;
        // The newest photo goes to the top. The insertion moves the other entries, so earlier
        // pointers into the list are no longer good.
        m_photos.insert(m_photos.begin(), shot);
        // Started without waiting for it. It gets the bytes and not the path, so removing the
        // photo's file does not disturb a running request.
        spawnGuarded(runRecognition(shot.key, captured.frame->jpeg, QFileInfo(path).fileName()));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[IntakeCapture] save failed: ") + QString::fromUtf8(e.what()));
        Overlay::toast(this, QStringLiteral("保存照片失败，请重试"));
    }
    if (!self)
        co_return;
    m_busy = false;
    refresh();
}

QCoro::Task<> PhotoIntakeScreen::runRecognition(int key, QByteArray jpeg, QString fileName)
{
    QPointer<PhotoIntakeScreen> self(this);
    // Outcome and error text are kept in locals until the page and the photo are known to exist.
    // An empty result after the try block means failure: an ApiError gives its own message,
    // anything else a fixed one.
    std::optional<RecognitionResult> result;
    QString failure;
    try {
        auto recognizing = m_services.recognizer.recognizeGarment(std::move(jpeg), std::move(fileName));
        result = co_await recognizing;
    } catch (const ApiError &e) {
        failure = e.message;
    } catch (...) {
        failure = QStringLiteral("识别失败，请重试");
    }
    if (!self || m_closed)
        co_return;
    IntakePhoto *p = photo(key);
    if (!p)
        co_return; // retaken meanwhile
    if (!result) {
        // The photo stays in the list with its reason, and a product can still be given to it by
        // hand.
        p->status = QStringLiteral("failed");
        p->failureText = failure;
    } else {
        p->status = QStringLiteral("done");
        // Colour, details, parts and candidates are taken over even for a product chosen by hand.
        // Only the product's id and name are guarded below.
        p->color = result->color;
        p->details = result->details;
        p->parts = result->parts;
        p->match = result->match;
        p->alternatives = result->alternatives;
        // A product the cashier chose meanwhile stands.
        if (!p->chosenByHand && result->match && !result->match->productId.isEmpty()) {
            p->productId = result->match->productId;
            p->productName = result->match->name;
        }
    }
    refresh();
}

// Takes over a suggested product. The chosenByHand mark keeps a recognition that ends later from
// replacing it, while colour and attributes stay as recognised. A candidate without an id is
// refused, since it names no product for the cart.
void PhotoIntakeScreen::chooseCandidate(int key, const RecognitionMatch &candidate)
{
    IntakePhoto *p = photo(key);
    if (!p || candidate.productId.isEmpty())
        return;
    p->productId = candidate.productId;
    p->productName = candidate.name;
    p->chosenByHand = true;
    refresh();
}

// Lets the user pick from the whole product list and stores the choice like chooseCandidate(). The
// dialog works on its own copy of the list, so a catalogue that reloads meanwhile does not shift
// the indexes it hands back.
QCoro::Task<> PhotoIntakeScreen::pickProductManually(int key)
{
    QPointer<PhotoIntakeScreen> self(this);
    Overlay *overlay = Overlay::of(this);
    std::vector<PickerProduct> products;
    if (m_services.catalogue) {
        const auto &state = m_services.catalogue->pickerProductsProvider().state();
        if (state.value)
            products = *state.value;
    }
    // A list that is not loaded yet and one that is empty get the same message.
    if (products.empty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("产品数据未就绪，请稍后重试"));
        co_return;
    }
    if (!overlay)
        co_return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("manualProductDialog"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#manualProductDialog{background:white;border-radius:10px;}"));
    content->setMinimumSize(420, 480);
    auto *layout = new QVBoxLayout(content);
    auto *title = plainLabel(QStringLiteral("选择产品"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;").arg(px(17)));
    layout->addWidget(title);
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("manualProductSearch"));
    search->setPlaceholderText(QStringLiteral("输入名称 / 编码搜索"));
    layout->addWidget(search);
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("manualProductList"));
    layout->addWidget(list, 1);
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    layout->addWidget(cancel, 0, Qt::AlignRight);
    // Shared by the search handler and this coroutine, so the pointers and indexes taken from it
    // hold until both are done with it. The name `products` must not be used after the move.
    auto shared = std::make_shared<std::vector<PickerProduct>>(std::move(products));
    auto fill = [list, shared](const QString &query) {
        list->clear();
        const auto matches = matchProducts(*shared, query);
        if (matches.empty()) {
            auto *none = new QListWidgetItem(QStringLiteral("无匹配产品"));
            none->setFlags(Qt::NoItemFlags);
            list->addItem(none);
            return;
        }
        int position = 1;
        for (const PickerProduct *product : matches) {
            QString text = QString::number(position++) + QStringLiteral(". ") + product->name;
            if (!product->code.isEmpty())
                text += QLatin1Char('\n') + product->code;
            text += QStringLiteral("    ") + productPriceText(product->price);
            auto *item = new QListWidgetItem(text);
            // The number on show counts the matches from 1, while the stored value is the index in
            // the full list. A query whose first hit is at index 7 shows "1." and stores 7. The
            // subtraction works because the matches point into the shared vector.
            item->setData(Qt::UserRole, int(product - shared->data()));
            list->addItem(item);
        }
    };
    // textChanged comes only with an edit, so the full list is put in once by hand.
    fill(QString());
    connect(search, &QLineEdit::textChanged, list, fill);
    connect(list, &QListWidget::itemClicked, content, [content](QListWidgetItem *item) {
        if (Overlay *o = Overlay::of(content))
            o->dismissContaining(content, std::any(item->data(Qt::UserRole).toInt()));
    });
    connect(cancel, &QPushButton::clicked, content, [content] {
        if (Overlay *o = Overlay::of(content))
            o->dismissContaining(content);
    });
    auto choosing = overlay->showDialogFor<int>(content);
    const std::optional<int> chosen = co_await choosing;
    // The index is checked against the list before use. The photo is looked up only now, since the
    // list may have changed while the dialog was open; a photo removed meanwhile ends the choice
    // without effect.
    if (!self || m_closed || !chosen || *chosen < 0 || *chosen >= int(shared->size()))
        co_return;
    IntakePhoto *p = photo(key);
    if (!p)
        co_return;
    p->productId = (*shared)[*chosen].id;
    p->productName = (*shared)[*chosen].name;
    p->chosenByHand = true;
    refresh();
}

// The file goes first, while `p` is still valid; the erase ends that. A recognition still running
// is not cancelled: it finds no photo under the key and stops.
void PhotoIntakeScreen::removePhoto(int key)
{
    IntakePhoto *p = photo(key);
    if (!p)
        return;
    IntakePhotoStore::deletePhotoFile(p->path);
    m_photos.erase(std::remove_if(m_photos.begin(), m_photos.end(), [key](const IntakePhoto &x) { return x.key == key; }),
                   m_photos.end());
    refresh();
}

// Hands over the confirmed photos: ask about the rest, move the files, build the maps, stop the
// camera, close. Files of unconfirmed photos stay in the workspace until the next opening of the
// page empties it.
QCoro::Task<> PhotoIntakeScreen::confirmIntakePhotos()
{
    QPointer<PhotoIntakeScreen> self(this);
    int confirmed = 0;
    for (const IntakePhoto &p : m_photos)
        confirmed += p.confirmed();
    Overlay *overlay = Overlay::of(this);
    if (confirmed == 0) {
        if (overlay)
            overlay->showToast(QStringLiteral("还没有可加入的照片"));
        co_return;
    }
    // With five photos and three confirmed the question names two. When all are confirmed nothing
    // is asked.
    const int unconfirmed = int(m_photos.size()) - confirmed;
    if (unconfirmed > 0 && overlay) {
        ConfirmOptions ask;
        ask.title = QStringLiteral("确认退出");
        ask.text = QStringLiteral("有 ") + QString::number(unconfirmed) + QStringLiteral(" 张未确认，将不会被加入。继续？");
        ask.cancelText = QStringLiteral("继续拍照");
        ask.confirmText = QStringLiteral("退出");
        auto asking = overlay->showConfirmDialog(ask);
        const bool yes = co_await asking;
        if (!self || !yes)
            co_return;
    }
    // From here on captures, camera starts and the close button are refused, and the destructor
    // leaves the camera to this method. It is set only after the answer, so declining lets the
    // user go on taking photos.
    m_leaving = true;
    // Confirmed photos leave the workspace, which the next photo intake empties: the cart and
    // the stash slots name them in their new place.
    for (IntakePhoto &p : m_photos)
        if (p.confirmed())
            p.path = IntakePhotoStore::keepForCart(p.path);
    // Built after the moves, so the maps carry the new paths, and before the wait, during which
    // the page and its list may be deleted. A file that could not be moved keeps its old path in
    // the map.
    Json result = resultMaps();
    auto stopping = m_services.channel.stopCamera();
    co_await stopping;
    if (!self)
        co_return;
    close(std::move(result));
}

// Leaves without a result. With no photos there is nothing to lose and no question is asked;
// otherwise the files are deleted only after the user agrees.
QCoro::Task<> PhotoIntakeScreen::exitPhotoIntake()
{
    if (m_leaving)
        co_return;
    QPointer<PhotoIntakeScreen> self(this);
    if (!m_photos.empty()) {
        Overlay *overlay = Overlay::of(this);
        if (overlay) {
            ConfirmOptions ask;
            ask.title = QStringLiteral("确认退出");
            ask.text = QStringLiteral("已拍 ") + QString::number(m_photos.size())
                       + QStringLiteral(" 张照片，退出将全部丢弃（未成单不留）。确认退出？");
            ask.cancelText = QStringLiteral("继续拍照");
            ask.confirmText = QStringLiteral("退出");
            auto asking = overlay->showConfirmDialog(ask);
            const bool yes = co_await asking;
            // m_leaving is tested again because confirming, or a second request to leave, may have
            // gone through while this question was open.
            if (!self || !yes || m_leaving)
                co_return;
        }
        m_leaving = true;
        for (const IntakePhoto &p : m_photos)
            IntakePhotoStore::deletePhotoFile(p.path);
    }
    // Also covers a page without photos, for which the block above is skipped. It must be set
    // before the wait, so that no capture begins while the camera stops.
    m_leaving = true;
    auto stopping = m_services.channel.stopCamera();
    co_await stopping;
    if (!self)
        co_return;
    // No value, as opposed to a list, tells the caller of open() that the user gave up the intake.
    close(std::nullopt);
}
