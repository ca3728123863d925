#pragma once
// The personal page's rendering row "GPU 硬件加速": shows the mode of "gpu.conf", starts a GPU
// test run, turns GPU rendering off, and in a test run asks whether rendering worked.

#include "personal/gpu_config.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

class GpuSettingTile : public QWidget {
    Q_OBJECT
public:
    explicit GpuSettingTile(std::shared_ptr<GpuConfig> config, QWidget *parent = nullptr);

    std::optional<GpuConfigMode> mode() const { return m_mode; }
    QLabel *subtitle() const { return m_subtitle; }
    QPushButton *testButton() const { return m_test; }
    QPushButton *disableButton() const { return m_disable; }

    void startTest();
    void disable();

signals:
    void modeShown(GpuConfigMode mode);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> runTest();
    QCoro::Task<> runDisable();
    QCoro::Task<> confirmTestRun();
    QCoro::Task<> reloadMode();
    void showMode(std::optional<GpuConfigMode> mode);

    std::shared_ptr<GpuConfig> m_config;
    std::optional<GpuConfigMode> m_mode;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_test = nullptr;
    QPushButton *m_disable = nullptr;
    bool m_loaded = false;
};

// The test-run question; true only for "确认开启 GPU 加速".
QWidget *buildGpuConfirmDialog();
