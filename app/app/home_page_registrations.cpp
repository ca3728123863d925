// The one place where the subsystems' home pages are put into the shell. Each subsystem that
// provides a tab page adds one line here, for example:
//   registry.setPage("intake", [](const HomePageEnv &env) { return new IntakeTab(*env.scope); });
#include "app/home_tabs.h"
#include "app/profile_page_wiring.h"

void registerHomePages()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    [[maybe_unused]] HomePageRegistry &registry = HomePageRegistry::instance();
    registry.setPage("profile", [](const HomePageEnv &env) -> QWidget * { return env.scope ? createProfilePage(*env.scope) : nullptr; });
}
