#pragma once
// "打印机配置": the shop's three printers, receipt and label layout, and the print switches,
// each change saved at once through the print service; with the pole display test page and the
// camera and conveyor settings of other subsystems as further tabs.

#include <QWidget>

#include <functional>

class PrintService;
class PoleTestDevice;
class QTabWidget;

class PrinterConfigPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        PoleTestDevice *poleDevice = nullptr;       // the process's pole display when null
        std::function<QWidget *()> cameraTab;     // "摄像头", placed when given
        std::function<QWidget *()> conveyorTab;   // "输送线", placed when given
    };
    PrinterConfigPage(PrintService &service, Options options, QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }

private:
    QTabWidget *m_tabs = nullptr;
};
