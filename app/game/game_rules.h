#pragma once
// The rules of the garment matching game, free of widgets: the level table, the pictures, board
// generation, the two-turn path search, pair search and reshuffle. Every shuffle draws from a
// GameRandom so that tests can replay a board.

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <random>

struct GameLevel {
    int level = 1;
    int rows = 4;
    int cols = 5;

    QString sizeText() const; // columns "x" rows: "5x4"
    int tileCount() const { return rows * cols; }
    int pairCount() const { return rows * cols / 2; }
};

inline constexpr int kGameLevelCount = 7;
inline constexpr int kMaxAidCharges = 3;
const std::array<GameLevel, kGameLevelCount> &levelTable();
// The level of an index, clamped to 0..6.
const GameLevel &gameLevelAt(int levelIndex);

// "assets/clothes/clothes_00.svg" to "assets/clothes/clothes_24.svg".
const QStringList &clothesPictures();

struct GameTile {
    QString assetPath;
    bool cleared = false;

    // Throws JsonReadError for an "assetPath" that is not a text.
    static GameTile fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const GameTile &) const = default;
};

using GameBoard = QList<GameTile>;

struct TilePair {
    int first = 0;
    int second = 0;
    bool operator==(const TilePair &) const = default;
};

struct GridCell {
    int row = 0;
    int col = 0;
};

struct PathStep {
    int row = 0;
    int col = 0;
    int direction = 0;
    int turns = 0;
};

// The shuffles' source of randomness.
class GameRandom {
public:
    virtual ~GameRandom() = default;
    virtual int nextInt(int bound) = 0; // uniform in 0..bound-1
};

class SeededGameRandom : public GameRandom {
public:
    explicit SeededGameRandom(unsigned seed = std::random_device{}()) : m_engine(seed) {}
    int nextInt(int bound) override;

private:
    std::mt19937 m_engine;
};

std::unique_ptr<GameRandom> makeSystemGameRandom();

void shuffleWith(QStringList &items, GameRandom &random);

// The cell of tile k in the grid padded with a ring of empty cells.
GridCell cellOf(int index, int cols);
// True when tiles a and b are joined by at most three straight segments through free cells.
bool hasPath(int a, int b, const GameBoard &board, int rows, int cols);
// The first matchable pair in row-major order, or none.
std::optional<TilePair> findPair(const GameBoard &board, int rows, int cols);
GameBoard clearPair(const GameBoard &board, int a, int b);
QStringList pickPairImages(const GameLevel &level, GameRandom &random);
// A board with at least one matchable pair (the 121st try is taken untested).
GameBoard newBoard(const GameLevel &level, GameRandom &random);
// The uncleared tiles' pictures moved about until a pair is matchable; none when the board stays
// as it was (two or fewer tiles left, or 120 failed tries).
std::optional<GameBoard> reshuffleRemaining(const GameBoard &board, int rows, int cols, GameRandom &random);
