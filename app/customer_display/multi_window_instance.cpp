// The process's one multi-window facility lives in the application library, which every binary
// of the process shares.
#include "embedding/multi_window.h"

MultiWindow &MultiWindow::instance()
{
    static MultiWindow multiWindow;
    return multiWindow;
}
