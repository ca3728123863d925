#include "app_entry.h"

#include "embedding/engine.h"
#include "foundation/bootstrap.h"
#include "foundation/error_handlers.h"

#include <QCoreApplication>

void appMain(Engine &engine)
{
    installErrorHandlers();
    // One runtime per process (each window is a process of its own); it lives until the end.
    auto *runtime = new AppRuntime(engine, {}, QCoreApplication::instance());
    spawnGuarded(runtime->bootstrap(engine.entryArguments()));
}
