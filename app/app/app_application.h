#pragma once
// The host's QApplication. Its notify() keeps an exception that escapes an event handler from
// unwinding through Qt: the error is logged as a framework error and the event counts as not
// handled.

#include "app/app_export.h"

#include <QApplication>

class DRAVIX_APP_EXPORT AppApplication : public QApplication {
    Q_OBJECT
public:
    AppApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
