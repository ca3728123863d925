/*
 * Runs the Qt application with error handlers installed at construction, and reports exceptions
 * thrown during event delivery instead of letting them unwind through Qt's event loop.
 */
#include "app_application.h"

#include "foundation/debug_console.h"
#include "foundation/error_handlers.h"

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
