/*
 * Shows the camera dropdown, a box with the chosen name and a refresh button, and keeps them in
 * step with two notifiers. Their changed signals lead to refresh(), which redraws from their
 * current state; a pick in the dropdown goes through choose() to the selection notifier, whose
 * changed signal comes back to refresh(). The page holds both by reference, so they must outlive
 * it.
 */
#include "camera/camera_settings_page.h"

#include "camera/camera_preview.h"
#include "camera/camera_settings.h"

#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// These values are the order in which the constructor adds the pages to m_row; the two must change
// together.
constexpr int kProgressRow = 0;
constexpr int kErrorRow = 1;
constexpr int kDataRow = 2;

} // namespace

CameraSettingsPage::CameraSettingsPage(CameraListProvider &cameras, CameraSelectionNotifier &selection, QWidget *parent)
    : QWidget(parent), m_cameras(cameras), m_selection(selection)
{
    setObjectName(QStringLiteral("cameraSettingsPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("cameraSettingsContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the white background is not passed on to the child
    // widgets.
    content->setStyleSheet(QStringLiteral("#cameraSettingsContent{background:white;}"));
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(int(w(24)), int(h(20)), int(w(24)), int(h(20)));
    column->setSpacing(int(h(16)));

    m_row = new QStackedWidget;
    m_row->addWidget(new ProgressRing(24, QColor(pal::blue700)));
    m_error = plainLabel(QString());
    m_error->setObjectName(QStringLiteral("cameraListError"));
    m_error->setStyleSheet("color:@red700;"_qss);
    m_error->setWordWrap(true);
    m_row->addWidget(m_error);
    auto *dataRow = new QWidget;
    auto *dataLayout = new QHBoxLayout(dataRow);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    auto *label = plainLabel(QStringLiteral("摄像头"));
    label->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;").arg(int(sp(15))));
    dataLayout->addWidget(label);
    m_dropdown = new QComboBox;
    m_dropdown->setObjectName(QStringLiteral("cameraDropdown"));
    m_dropdown->setPlaceholderText(QStringLiteral("请选择摄像头"));
    m_dropdown->setMinimumWidth(int(w(320)));
    dataLayout->addWidget(m_dropdown, 1);
    m_row->addWidget(dataRow);
    // One height for the ring, the error and the dropdown keeps what lies below from jumping when
    // the row switches.
    m_row->setFixedHeight(int(h(44)));
    column->addWidget(m_row);
    // activated fires when the user picks an entry, not when code calls setCurrentIndex(), so
    // refilling in refresh() does not store a choice.
    connect(m_dropdown, &QComboBox::activated, this, &CameraSettingsPage::choose);

    auto *previewBox = new QWidget;
    previewBox->setObjectName(QStringLiteral("cameraPreviewBox"));
    previewBox->setAttribute(Qt::WA_StyledBackground);
    previewBox->setStyleSheet("#cameraPreviewBox{background:@grey300;border-radius:12px;}"_qss);
    previewBox->setFixedSize(int(w(480)), int(h(360)));
    auto *previewLayout = new QVBoxLayout(previewBox);
    previewLayout->addStretch();
    auto *icon = new CameraGlyph(int(r(64)), QColor(pal::grey600));
    previewLayout->addWidget(icon, 0, Qt::AlignCenter);
    m_previewName = plainLabel(QString());
    m_previewName->setObjectName(QStringLiteral("cameraPreviewName"));
    m_previewName->setStyleSheet("font-size:%1px;color:@grey800;"_qss.arg(int(sp(15))));
    m_previewName->setAlignment(Qt::AlignCenter);
    previewLayout->addWidget(m_previewName);
    auto *note = plainLabel(QStringLiteral("摄像头仅在收衣时用于拍照，此处仅作选择"));
    note->setStyleSheet("font-size:%1px;color:@grey500;"_qss.arg(int(sp(12))));
    previewLayout->addWidget(note, 0, Qt::AlignCenter);
    previewLayout->addStretch();
    column->addWidget(previewBox);

    m_refresh = new QPushButton(QStringLiteral("⟳ 刷新摄像头列表"));
    m_refresh->setObjectName(QStringLiteral("cameraRefresh"));
    m_refresh->setStyleSheet("QPushButton{background:@blue700;color:white;border:none;border-radius:6px;"_qss
                                            "padding:8px 16px;font-size:%1px;}"
                                 .arg(int(sp(14))));
    // invalidate() emits changed at once, so the ring is up before the toast appears.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        m_cameras.invalidate();
        Overlay::toast(this, QStringLiteral("正在刷新摄像头列表..."));
    });
    column->addWidget(m_refresh, 0, Qt::AlignLeft);
    column->addStretch();

    connect(&m_cameras, &CameraListProvider::changed, this, &CameraSettingsPage::refresh);
    connect(&m_selection, &CameraSelectionNotifier::changed, this, &CameraSettingsPage::refresh);
    m_cameras.ensureLoaded();
    // Needed when the list was loaded earlier: ensureLoaded() then emits nothing.
    refresh();
}

bool CameraSettingsPage::isShowingProgress() const
{
    return m_row->currentIndex() == kProgressRow;
}

void CameraSettingsPage::refresh()
{
    // Done ahead of the loading and error exits, so the chosen name shows even without a list.
    const CameraSelection &selected = m_selection.selection();
    m_previewName->setText(selected ? *selected : QStringLiteral("未选择摄像头"));
    if (m_cameras.isLoading()) {
        m_row->setCurrentIndex(kProgressRow);
        return;
    }
    // Tested before the names are used, as a failed reload leaves the earlier ones in the
    // provider.
    if (m_cameras.error()) {
        m_error->setText(QStringLiteral("获取摄像头列表失败: ") + errorText(m_cameras.error()));
        m_row->setCurrentIndex(kErrorRow);
        return;
    }
    m_filling = true;
    m_dropdown->clear();
    m_dropdown->addItem(noneEntry());
    for (const QString &name : m_cameras.cameras())
        m_dropdown->addItem(name, name);
    // A saved camera that is not listed shows as none.
    const int index = selected ? m_cameras.cameras().indexOf(*selected) : -1;
    // Entry 0 is "none", so list positions shift by one: with cameras A and B, a saved B is found
    // at 1 and shown at 2. A name not found gives -1 and so entry 0; the stored choice is left
    // alone.
    m_dropdown->setCurrentIndex(index >= 0 ? index + 1 : 0);
    m_filling = false;
    m_row->setCurrentIndex(kDataRow);
}

void CameraSettingsPage::choose(int index)
{
    if (m_filling || index < 0)
        return;
    // Entry 0 becomes an empty choice, which selectCamera() removes from the store; the others
    // carry their camera name as item data. It is copied out here because selecting emits changed,
    // and refresh() then clears the dropdown.
    const CameraSelection name = index == 0 ? CameraSelection() : CameraSelection(m_dropdown->itemData(index).toString());
    spawnGuarded(m_selection.selectCamera(name));
    Overlay::toast(this, name ? QStringLiteral("已选择摄像头: ") + *name : QStringLiteral("已关闭摄像头"));
}
