/*
 * Installs the error handlers once QApplication is constructed, then passes events through a
 * catch-all that reports an escaped exception with its stack text.
 */
#include "app/app_application.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"

AppApplication::AppApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installErrorHandlers();
}

bool AppApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        onFrameworkError(exceptionText(std::current_exception()), currentStackText());
        return false;
    }
}
