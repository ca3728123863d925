#include "core/process_end.h"

#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void endProcessWhenEventLoopEnds(int code)
{
#ifdef Q_OS_WIN
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                         [code] { TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code)); });
#else
    (void)code;
#endif
}
