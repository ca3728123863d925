/*
 * Shows the rendering mode as a settings row and runs the exchanges with the user that can change
 * it. When the row is first shown it reads the mode; showMode then decides which text and button
 * are visible, and a stored test mode leads on to the confirmation question. A change goes through
 * the shared GpuConfig to the files and ends in a restart. The coroutines can outlive the row, so
 * they hold the config by shared_ptr and check a QPointer after a wait before touching members.
 */
#include "personal/gpu_setting_tile.h"

#include "core/error_handlers.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The widget is returned without a parent. Its buttons close it through the overlay with false or
// true; confirmTestRun treats an empty answer like false.
QWidget *buildGpuConfirmDialog()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("gpuConfirmDialog"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#gpuConfirmDialog{background:white;border-radius:16px;}"));
    box->setMaximumWidth(560);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(28, 24, 28, 20);
    column->setSpacing(12);
    // A check mark the shipped fonts draw: under wine, an emoji falls back to the system's colour
    // emoji font, which Qt's GDI font engine cannot read.
    auto *title = new QLabel(QStringLiteral("✔ GPU 加速测试成功"), box);
    title->setObjectName(QStringLiteral("gpuConfirmTitle"));
    title->setStyleSheet("font-size:%1px;font-weight:700;color:@slate900;"_qss.arg(sppx(20)));
    auto *text = new QLabel(QStringLiteral("您能看到这个对话框，说明当前电脑的 GPU 渲染正常工作。确认开启后将一直使用 GPU 加速。"), box);
    text->setWordWrap(true);
    text->setStyleSheet("font-size:%1px;color:@slate700;"_qss.arg(sppx(15)));
    auto *tip = new QLabel(QStringLiteral("提示：如果开启后出现问题，请重启应用回到此页面关闭即可。"), box);
    tip->setWordWrap(true);
    tip->setStyleSheet("font-size:%1px;color:@slate400;"_qss.arg(sppx(13)));
    // Plain text is set so that QLabel does not guess whether a text is rich text.
    for (QLabel *l : {title, text, tip}) {
        l->setTextFormat(Qt::PlainText);
        column->addWidget(l);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *no = new QPushButton(QStringLiteral("算了，还是用软件"), box);
    no->setObjectName(QStringLiteral("gpuConfirmNo"));
    auto *yes = new QPushButton(QStringLiteral("确认开启 GPU 加速"), box);
    yes->setObjectName(QStringLiteral("gpuConfirmYes"));
    yes->setStyleSheet("QPushButton{background:@twTeal700;color:white;border:none;border-radius:8px;padding:8px 16px;font-weight:700;}"_qss);
    no->setStyleSheet("QPushButton{background:transparent;color:@slate600;border:none;padding:8px 16px;}"_qss);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    // The overlay is looked up at the click, because the box has no parent yet when the connection
    // is made.
    QObject::connect(no, &QPushButton::clicked, box, [box] {
        if (Overlay *o = Overlay::of(box))
            o->dismissContaining(box, false);
    });
    QObject::connect(yes, &QPushButton::clicked, box, [box] {
        if (Overlay *o = Overlay::of(box))
            o->dismissContaining(box, true);
    });
    return box;
}

// The config must not be null, as the coroutines dereference it unchecked; ProfilePage passes a
// new GpuConfig when it was given none.
GpuSettingTile::GpuSettingTile(std::shared_ptr<GpuConfig> config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config))
{
    setObjectName(QStringLiteral("gpuSettingTile"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *text = new QVBoxLayout;
    m_title = new QLabel(QStringLiteral("GPU 硬件加速"), this);
    m_title->setObjectName(QStringLiteral("gpuTitle"));
    m_title->setStyleSheet("font-size:%1px;font-weight:700;color:@slate900;"_qss.arg(sppx(16)));
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("gpuSubtitle"));
    m_subtitle->setStyleSheet("font-size:%1px;color:@slate500;"_qss.arg(sppx(13)));
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle->setTextFormat(Qt::PlainText);
    text->addWidget(m_title);
    text->addWidget(m_subtitle);
    row->addLayout(text, 1);
    m_test = new QPushButton(QStringLiteral("测试GPU加速"), this);
    m_test->setObjectName(QStringLiteral("gpuTestButton"));
    m_test->setStyleSheet("QPushButton{background:@twTeal700;color:white;border:none;border-radius:8px;padding:6px 14px;font-weight:700;}"_qss);
    m_disable = new QPushButton(QStringLiteral("关闭"), this);
    m_disable->setObjectName(QStringLiteral("gpuDisableButton"));
    m_disable->setStyleSheet("QPushButton{background:transparent;color:@twRed600;border:none;padding:6px 14px;font-weight:700;}"_qss);
    row->addWidget(m_test);
    row->addWidget(m_disable);
    connect(m_test, &QPushButton::clicked, this, &GpuSettingTile::startTest);
    connect(m_disable, &QPushButton::clicked, this, &GpuSettingTile::disable);
    // The row starts blank, with labels and buttons hidden, until load has read the mode.
    showMode(std::nullopt);
}

void GpuSettingTile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    // Set before the load starts, so hiding and showing the row during or after it neither reads
    // the file again nor asks twice.
    m_loaded = true;
    spawnGuarded(load());
}

// An empty mode hides everything and emits nothing. Software offers only the test button, gpu only
// the disable button, and gpuTest neither, since that mode is settled by the confirmation
// question.
void GpuSettingTile::showMode(std::optional<GpuConfigMode> mode)
{
    m_mode = mode;
    m_title->setVisible(mode.has_value());
    m_subtitle->setVisible(mode.has_value());
    m_test->setVisible(mode == GpuConfigMode::software);
    m_disable->setVisible(mode == GpuConfigMode::gpu);
    if (!mode)
        return;
    switch (*mode) {
    case GpuConfigMode::software:
        m_subtitle->setText(QStringLiteral("当前使用 CPU 软件渲染（兼容性最好）"));
        break;
    case GpuConfigMode::gpuTest:
        m_subtitle->setText(QStringLiteral("GPU 测试中，请确认对话框..."));
        break;
    case GpuConfigMode::gpu:
        m_subtitle->setText(QStringLiteral("已开启 GPU 渲染（当前渲染方式）"));
        break;
    }
    emit modeShown(*mode);
}

QCoro::Task<> GpuSettingTile::load()
{
    QPointer<GpuSettingTile> self(this);
    std::shared_ptr<GpuConfig> config = m_config;
    QCoro::Task<GpuConfigMode> reading = config->readGpuConfigMode();
    const GpuConfigMode mode = co_await std::move(reading);
    // isVisible is evaluated only when the row still exists. A row hidden in the meantime is left
    // as it is, so the question is not raised over another page.
    if (!self || !isVisible())
        co_return;
    showMode(mode);
    if (mode == GpuConfigMode::gpuTest) {
        // After the next frame, so the question appears over a drawn page.
        QTimer::singleShot(0, this, [self] {
            // Checked again, because the row may have been hidden between the read and the timer.
            if (self && self->isVisible())
                spawnGuarded(self->confirmTestRun());
        });
    }
}

// The read that follows a change. Unlike load it ignores visibility and never opens the question.
QCoro::Task<> GpuSettingTile::reloadMode()
{
    QPointer<GpuSettingTile> self(this);
    std::shared_ptr<GpuConfig> config = m_config;
    QCoro::Task<GpuConfigMode> reading = config->readGpuConfigMode();
    const GpuConfigMode mode = co_await std::move(reading);
    if (self)
        showMode(mode);
}

void GpuSettingTile::startTest()
{
    spawnGuarded(runTest());
}

void GpuSettingTile::disable()
{
    spawnGuarded(runDisable());
}

QCoro::Task<> GpuSettingTile::runTest()
{
    QPointer<GpuSettingTile> self(this);
    std::shared_ptr<GpuConfig> config = m_config;
    QCoro::Task<> writing = config->startGpuTest();
    co_await std::move(writing);
    // Only the toast needs the row; the restart below goes ahead without it, since the file
    // operation has already run.
    if (self) {
        Overlay::toast(this, QStringLiteral("正在重启并测试 GPU 加速..."));
    }
    // Not awaited by the row: on success the process ends.
    spawnGuarded([](std::shared_ptr<GpuConfig> c) -> QCoro::Task<> {
        // The config comes in as a parameter, not a capture: parameters are kept in the
        // coroutine's frame, while the lambda object is gone after this statement.
        QCoro::Task<bool> restarting = c->restartApp({QStringLiteral("--gpu-test")});
        co_await std::move(restarting);
    }(config));
}

QCoro::Task<> GpuSettingTile::runDisable()
{
    QPointer<GpuSettingTile> self(this);
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    ConfirmOptions options;
    options.title = QStringLiteral("关闭 GPU 加速");
    options.text = QStringLiteral("关闭后将使用 CPU 软件渲染，兼容性更好但性能可能下降。需要重启应用才能生效。");
    options.cancelText = QStringLiteral("取消");
    options.confirmText = QStringLiteral("关闭并重启");
    options.dialog.tag = QStringLiteral("gpuDisableDialog");
    QCoro::Task<bool> asking = overlay->showConfirmDialog(options);
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;
    Overlay::toast(this, QStringLiteral("GPU 加速已关闭，正在重启..."));
    std::shared_ptr<GpuConfig> config = m_config;
    QCoro::Task<> disabling = config->disableGpu();
    co_await std::move(disabling);
    if (!self)
        co_return;
    // Reads the file back, so the row shows what is really stored: if the delete failed, it still
    // says gpu.
    QCoro::Task<> reading = reloadMode();
    co_await std::move(reading);
    // The dialog announces a restart: it is made, and the new process waits for this one.
    QCoro::Task<bool> restarting = config->restartApp();
    co_await std::move(restarting);
}

QCoro::Task<> GpuSettingTile::confirmTestRun()
{
    QPointer<GpuSettingTile> self(this);
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    DialogOptions options;
    options.tag = QStringLiteral("gpuConfirmDialog");
    // Background taps and Escape are turned off so that the question is answered with one of its
    // buttons.
    options.dismissOnBackgroundTap = false;
    options.dismissOnEscape = false;
    QCoro::Task<std::optional<bool>> asking = overlay->showDialog(buildGpuConfirmDialog(), options);
    const std::optional<bool> answer = co_await std::move(asking);
    // If the row is gone or hidden by now, neither file is changed and the stored mode stays
    // gpuTest.
    if (!self || !isVisible())
        co_return;
    std::shared_ptr<GpuConfig> config = m_config;
    // Fetched again, as the earlier pointer was taken before the wait.
    overlay = Overlay::of(this);
    // Holds only when the optional contains true; false and an empty answer both take the else
    // branch, which deletes the files.
    if (answer == true) {
        QCoro::Task<> confirming = config->confirmGpu();
        co_await std::move(confirming);
        if (self && overlay)
            overlay->showToast(QStringLiteral("GPU 加速已确认，正在重启..."));
    } else {
        QCoro::Task<> cancelling = config->cancelGpuTest();
        co_await std::move(cancelling);
        if (self && overlay)
            overlay->showToast(QStringLiteral("已取消，正在重启..."));
    }
    QCoro::Task<bool> restarting = config->restartApp();
    const bool restarted = co_await std::move(restarting);
    // On success the process is closing and the row needs no update. On failure it stays open, so
    // the row is brought in line with the files, for example to the disable button after
    // confirmGpu.
    if (!restarted && self) {
        QCoro::Task<> reading = reloadMode();
        co_await std::move(reading);
    }
}
