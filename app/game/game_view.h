/*
 * The widget half of the game. It keeps pointers to its labels, buttons and board but no game
 * state: showState reads a const controller, and what the player does leaves as signals. The owner
 * therefore has to connect those signals to the controller's actions and call showState again
 * after a change.
 */
#pragma once
// The loaded game screen: GameStatsBar and GameSidePanel on the left, the board card on the
// right. Rebuilt from the controller on every change.

#include "game/game_rules.h"

#include <QList>
#include <QWidget>

class LinkGameController;
class GameBoardView;
class QLabel;
class QPushButton;

class GameView : public QWidget {
    Q_OBJECT
public:
    explicit GameView(QWidget *parent = nullptr);
    void showState(const LinkGameController &controller);

    GameBoardView *board() const { return m_board; }
    // QList::value gives a null pointer for a row outside the list, so callers must allow for
    // null.
    QLabel *statValue(int row) const { return m_stats.value(row); } // 0 关卡 .. 4 道具
    QLabel *heading() const { return m_heading; }
    QLabel *boardText() const { return m_boardText; }
    QPushButton *restartButton() const { return m_restart; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *hintButton() const { return m_hint; }
    QWidget *levelEntry(int levelIndex) const { return m_levels.value(levelIndex); }

signals:
    void restartRequested();
    void refreshRequested();
    void hintRequested();
    void levelChosen(int levelIndex);
    void tileTapped(int index);

private:
    QList<QLabel *> m_stats;
    QLabel *m_aidText = nullptr;
    QPushButton *m_restart = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_hint = nullptr;
    QList<QWidget *> m_levels;
    QLabel *m_heading = nullptr;
    QLabel *m_boardText = nullptr;
    GameBoardView *m_board = nullptr;
};
