// The hint's pair search on the largest board (level 7, 10 x 9), fresh and half played, against
// the budget of one frame (16 ms). Prints the times; exits 1 when the slowest search is over.
#include "game/game_rules.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

int main()
{
    const GameLevel &level = levelTable().back();
    SeededGameRandom random(2024);
    double slowestMs = 0;
    double totalMs = 0;
    int searches = 0;
    for (int round = 0; round < 200; ++round) {
        GameBoard board = newBoard(level, random);
        for (int step = 0; step < level.pairCount(); ++step) {
            QElapsedTimer timer;
            timer.start();
            const auto pair = findPair(board, level.rows, level.cols);
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            slowestMs = std::max(slowestMs, ms);
            totalMs += ms;
            ++searches;
            if (!pair) {
                const auto shuffled = reshuffleRemaining(board, level.rows, level.cols, random);
                if (!shuffled)
                    break;
                board = *shuffled;
                continue;
            }
            board = clearPair(board, pair->first, pair->second);
        }
    }
    std::printf("bench_game: hint search on %s, %d searches, mean %.4f ms, slowest %.4f ms (budget 16 ms)\n",
                level.sizeText().toUtf8().constData(), searches, totalMs / searches, slowestMs);
    return slowestMs < 16.0 ? 0 : 1;
}
