// The updater program: started by the application after a verified download, it replaces the
// installed files and starts the till again. No console (GUI subsystem).
#include "updater/platform/windows/updater_main.h"
#include "updater/platform/windows/updater_options.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    std::vector<std::wstring> args;
    if (!updater::ProcessArguments(args))
        return updater::kExitBadCommandLine;
    return updater::UpdaterMain(args, instance);
}
