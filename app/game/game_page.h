#pragma once
// The staff mini game "衣物连连看": a loading view until the saved game is restored, then the
// statistics and actions on the left and the board on the right. In development mode it also
// leads to the leaderboard. openGamePage() shows it in a window of its own.

#include "game/game_api.h"
#include "game/link_game_controller.h"
#include "server/session_models.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class KVStore;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;
class SessionServices;
class GameView;

struct GamePageContext {
    std::function<std::optional<User>()> currentUser; // none while nobody is logged in
    std::function<std::optional<Shop>()> currentShop; // none without a current shop
    std::function<ApiClient *()> apiClient;
    KVStore *store = nullptr;                          // none: KVStore::instance()
    std::function<std::unique_ptr<GameRandom>()> random; // none: the system's
    GameTimings timings;

    // Reads the session's login state, current shop and client at every call.
    static GamePageContext fromSession(SessionServices &session);
};

// One tile of the board: the picture on a rounded card, or an empty cell once cleared.
class GameTileView : public QWidget {
    Q_OBJECT
public:
    explicit GameTileView(int index, QWidget *parent = nullptr);
    void setTile(const GameTile &tile, bool selected, bool hinted, bool compact);
    int index() const { return m_index; }
    bool isSelected() const { return m_selected; }
    bool isHinted() const { return m_hinted; }
    bool isCleared() const { return m_tile.cleared; }
    bool isCompact() const { return m_compact; }
    double emphasis() const { return m_emphasis; } // 1 once a mark has faded in

signals:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_index;
    GameTile m_tile;
    bool m_selected = false;
    bool m_hinted = false;
    bool m_compact = false;
    double m_emphasis = 0; // 0 plain .. 1 selected or hinted, animated over 180 ms
    QVariantAnimation *m_animation;
};

// The grid of tiles, sized so that the whole board fits without scrolling.
class GameBoardView : public QWidget {
    Q_OBJECT
public:
    explicit GameBoardView(QWidget *parent = nullptr);
    void setBoard(const GameLevel &level, const GameBoard &tiles, const QList<int> &selected, const QList<int> &hinted);
    const QList<GameTileView *> &tileViews() const { return m_views; }
    int gap() const;

signals:
    void tileTapped(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    GameLevel m_level;
    QList<GameTileView *> m_views;
};

class GamePage : public QWidget {
    Q_OBJECT
public:
    explicit GamePage(GamePageContext context, QWidget *parent = nullptr);
    ~GamePage() override;

    LinkGameController &controller() const { return *m_controller; }
    GameView *gameView() const { return m_view; }
    QPushButton *leaderboardButton() const { return m_leaderboardButton; }

    void showNotice(const QString &text);
    QCoro::Task<> postRecord(Json record);
    QCoro::Task<> confirmLevelSwitch(int levelIndex);
    void openLeaderboard();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    GameApi &api();

    GamePageContext m_context;
    std::unique_ptr<GameApi> m_api;
    LinkGameController *m_controller = nullptr;
    QStackedWidget *m_pages = nullptr;   // the game, then any leaderboard pushed over it
    QStackedWidget *m_content = nullptr; // loading view or game view
    QWidget *m_loadingView = nullptr;
    GameView *m_view = nullptr;
    QPushButton *m_leaderboardButton = nullptr;
};

// Shows the game page in a window of its own (with its overlay); the window deletes itself when
// closed, which saves the game.
GamePage *openGamePage(GamePageContext context, QWidget *parent = nullptr);
