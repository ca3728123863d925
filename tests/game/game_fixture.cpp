/*
 * Passes the fixture's tasks on to runTask from core.
 */
#include "game_fixture.h"

#include "../core/run_task.h"

void GameFixture::runTaskQuietly(QCoro::Task<> task)
{
    runTask(std::move(task));
}
