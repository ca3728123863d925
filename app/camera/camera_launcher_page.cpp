/*
 * Builds a small page with two buttons and a text label, and runs what the buttons open. The photo
 * button starts a coroutine that waits for the intake screen, prices its result with the products
 * the catalogue holds by then, and lists the lines in the label. The settings button covers the
 * window with a frame that deletes itself on return. The services are held by reference and must
 * outlive the page.
 */
#include "camera/camera_launcher_page.h"

#include "camera/camera_services.h"
#include "camera/camera_settings_page.h"
#include "camera/photo_intake_lines.h"
#include "camera/photo_intake_screen.h"

#include "catalogue/catalog_providers.h"
#include "core/error_handlers.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CameraLauncherPage::CameraLauncherPage(CameraServices &services, bool elderMode, QWidget *parent)
    : QWidget(parent), m_services(services), m_elder(elderMode)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    const QString style = QStringLiteral("QPushButton{background:#1976d2;color:white;border:none;border-radius:8px;"
                                         "padding:12px 28px;font-size:%1px;}")
                              .arg(int(sp(16)));
    auto *photo = new QPushButton(QStringLiteral("拍照收衣"));
    photo->setObjectName(QStringLiteral("openPhotoIntake"));
    photo->setStyleSheet(style);
    // A click cannot await a task, so the coroutine is handed to spawnGuarded.
    connect(photo, &QPushButton::clicked, this, [this] { spawnGuarded(openPhotoIntake()); });
    layout->addWidget(photo, 0, Qt::AlignCenter);
    auto *settings = new QPushButton(QStringLiteral("摄像头"));
    settings->setObjectName(QStringLiteral("openCameraSettings"));
    settings->setStyleSheet(style);
    connect(settings, &QPushButton::clicked, this, &CameraLauncherPage::openCameraSettings);
    layout->addWidget(settings, 0, Qt::AlignCenter);
    m_lines = new QLabel;
    // Product names are shown literally; a name containing "<" would otherwise risk being read as
    // rich text.
    m_lines->setTextFormat(Qt::PlainText);
    m_lines->setAlignment(Qt::AlignCenter);
    m_lines->setWordWrap(true);
    layout->addWidget(m_lines);
    layout->addStretch();
}

QCoro::Task<> CameraLauncherPage::openPhotoIntake()
{
    // The page can be destroyed while the intake screen is open, so this guard is tested after the
    // wait, before any member is touched.
    QPointer<CameraLauncherPage> self(this);
    auto opened = PhotoIntakeScreen::open(this, m_services, m_elder);
    const std::optional<Json> result = co_await opened;
    if (!self || !result || result->empty())
        co_return;
    QList<PickerProduct> products;
    if (m_services.catalogue) {
        // Read after the wait, so products that arrived while the user took photos count too.
        // Without a catalogue or a loaded value the product list stays empty.
        const auto &state = m_services.catalogue->pickerProductsProvider().state();
        if (state.value)
            products = QList<PickerProduct>(state.value->begin(), state.value->end());
    }
    const CartPricer pricer(nullptr, products, nullptr);
    const PhotoIntakeLines priced = photoIntakeCartLines(*result, pricer);
    Overlay *overlay = Overlay::of(this);
    // The label is left alone here, so lines from an earlier intake stay visible.
    if (priced.lines.empty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("未找到对应商品，请刷新后重试"));
        co_return;
    }
    QStringList shown;
    // A name "衬衫" with price 12.5 reads "衬衫  ¥12.50"; a missing price shows as 0.00.
    for (const Json &line : priced.lines)
        shown << QString::fromStdString(line.value("name", "")) + QStringLiteral("  ¥")
                     + QString::number(line.value("price", 0.0), 'f', 2);
    m_lines->setText(shown.join(QLatin1Char('\n')));
    if (overlay)
        overlay->showToast(QStringLiteral("已加入 ") + QString::number(priced.lines.size()) + QStringLiteral(" 件衣物"));
}

void CameraLauncherPage::openCameraSettings()
{
    QWidget *window = this->window();
    // The parent is the window, not this page, so that the frame can cover the page's neighbours
    // too.
    auto *frame = new QWidget(window);
    frame->setObjectName(QStringLiteral("cameraSettingsFrame"));
    frame->setAttribute(Qt::WA_StyledBackground);
    // Selecting by object name keeps the white background on the frame; a bare rule would also
    // apply to the widgets inside it.
    frame->setStyleSheet(QStringLiteral("#cameraSettingsFrame{background:white;}"));
    auto *layout = new QVBoxLayout(frame);
    auto *back = new QPushButton(QStringLiteral("返回"));
    // The button is a child of the frame, so deletion is deferred until its click has been fully
    // handled.
    connect(back, &QPushButton::clicked, frame, &QWidget::deleteLater);
    layout->addWidget(back, 0, Qt::AlignLeft);
    layout->addWidget(new CameraSettingsPage(m_services.cameraList, m_services.cameraSelection), 1);
    frame->setGeometry(window->rect());
    // A child added to a window that is already visible stays hidden until it is shown explicitly.
    frame->show();
    frame->raise();
}
