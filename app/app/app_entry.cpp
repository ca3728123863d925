#include "app/app_entry.h"

#include "embedding/engine.h"
#include "app/bootstrap.h"
#include "core/error_handlers.h"
#include "app/root_page.h"

#include <QCoreApplication>

void appMain(Engine &engine)
{
    installErrorHandlers();
    BootstrapHooks hooks;
    hooks.createMainRoot = [](AppScope &scope, Engine &e) -> QWidget * { return createRootPage(scope, e); };
    // One runtime per process (each window is a process of its own); it lives until the end.
    auto *runtime = new AppRuntime(engine, std::move(hooks), QCoreApplication::instance());
    spawnGuarded(runtime->bootstrap(engine.entryArguments()));
}
