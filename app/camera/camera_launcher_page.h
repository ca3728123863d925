#pragma once
// Until the intake tab is built, its place shows this small page: it opens photo intake (and
// prices what comes back through the cart's pricer) and the camera setting page on its own.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class CameraServices;
class QLabel;

class CameraLauncherPage : public QWidget {
    Q_OBJECT
public:
    CameraLauncherPage(CameraServices &services, bool elderMode, QWidget *parent = nullptr);

    QCoro::Task<> openPhotoIntake();
    void openCameraSettings();

private:
    CameraServices &m_services;
    bool m_elder;
    QLabel *m_lines = nullptr;
};
