/*
 * Starts one AppRuntime per engine and ties its end to that engine's shutdown. The main entry
 * supplies the root page through a hook and spawns the bootstrap; the secondary entry passes empty
 * hooks and only logs a failed start.
 */
#include "app/app_entry.h"

#include "embedding/engine.h"
#include "app/bootstrap.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "embedding/multi_window.h"
#include "app/root_page.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// A window's runtime ends with its engine, while the host's channels still answer: its services
// stop, then its scope goes.
void endWithEngine(Engine &engine, AppRuntime *runtime)
{
    // The guarded pointer turns the callback into a no-op if the runtime has already been deleted.
    engine.onShutdown([runtime = QPointer<AppRuntime>(runtime)] {
        if (!runtime)
            return;
        runtime->shutDown();
        delete runtime.data();
    });
}

} // namespace

void appMain(Engine &engine)
{
    installErrorHandlers();
    BootstrapHooks hooks;
    hooks.createMainRoot = [](AppScope &scope, Engine &e) -> QWidget * { return createRootPage(scope, e); };
    auto *runtime = new AppRuntime(engine, std::move(hooks), QCoreApplication::instance());
    // Registered before the bootstrap starts, so an engine that ends during start-up still stops
    // its runtime.
    endWithEngine(engine, runtime);
    spawnGuarded(runtime->bootstrap(engine.entryArguments()));
}

void appSecondaryWindowMain(Engine &engine)
{
    auto *runtime = new AppRuntime(engine, {}, QCoreApplication::instance());
    endWithEngine(engine, runtime);
    if (!runtime->startSecondaryWindow(engine.entryArguments()))
        debugConsole(QStringLiteral("0xD35: a secondary window without a customer display: ")
                     + engine.entryArguments().join(u' '));
}

void installSecondaryWindowFactory(std::function<QWidget *(qint64 windowId, const QString &argumentsText)> factory)
{
    MultiWindow::instance().setWindowFactory(std::move(factory));
}
