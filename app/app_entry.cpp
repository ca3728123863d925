#include "app_entry.h"

#include "embedding/engine.h"
#include "foundation/bootstrap.h"
#include "foundation/error_handlers.h"
#if __has_include("foundation/root_page.h")
#include "foundation/root_page.h"
#define DRAVIX_HAVE_ROOT_PAGE 1
#endif

#include <QCoreApplication>

void appMain(Engine &engine)
{
    installErrorHandlers();
    BootstrapHooks hooks;
#if defined(DRAVIX_HAVE_ROOT_PAGE)
    hooks.createMainRoot = [](AppScope &scope, Engine &e) -> QWidget * { return createRootPage(scope, e); };
#endif
    // One runtime per process (each window is a process of its own); it lives until the end.
    auto *runtime = new AppRuntime(engine, std::move(hooks), QCoreApplication::instance());
    spawnGuarded(runtime->bootstrap(engine.entryArguments()));
}
