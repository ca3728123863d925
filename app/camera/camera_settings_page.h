#pragma once
// "摄像头": the page on which the cashier chooses the shop's camera. It only chooses; no camera
// is started here. It belongs in the printer configuration page's "摄像头" tab and opens on its
// own until that page exists.

#include <QWidget>

class CameraListProvider;
class CameraSelectionNotifier;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

class CameraSettingsPage : public QWidget {
    Q_OBJECT
public:
    CameraSettingsPage(CameraListProvider &cameras, CameraSelectionNotifier &selection, QWidget *parent = nullptr);

    QComboBox *dropdown() const { return m_dropdown; }
    QLabel *previewName() const { return m_previewName; }
    QLabel *errorLine() const { return m_error; }
    QPushButton *refreshButton() const { return m_refresh; }
    bool isShowingProgress() const;

    // The entry text of "none" in the dropdown.
    static QString noneEntry() { return QStringLiteral("未连接 / 不使用"); }

private:
    void refresh();
    void choose(int index);

    CameraListProvider &m_cameras;
    CameraSelectionNotifier &m_selection;
    QStackedWidget *m_row = nullptr;
    QLabel *m_error = nullptr;
    QComboBox *m_dropdown = nullptr;
    QLabel *m_previewName = nullptr;
    QPushButton *m_refresh = nullptr;
    bool m_filling = false;
};
