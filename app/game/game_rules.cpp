/*
 * Implements the rules of a tile-matching game as functions on plain values: levels, dealing, path
 * search, clearing and reshuffling. A board is a flat list of tiles, row by row, and the functions
 * return new boards instead of changing the one passed in. Dealing and reshuffling both shuffle
 * pictures and then use findPair(), which relies on hasPath(), to see whether a move exists.
 * Randomness comes from the GameRandom passed in, so a seeded one makes a deal repeatable.
 */
#include "game/game_rules.h"

#include "core/json_fields.h"
#include "core/json_record.h"
#include "core/strict_json.h"

#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace {

// Upper limit on shuffles in newBoard() and reshuffleRemaining(), so the search for a playable
// board ends even if no arrangement has a move.
constexpr int kBoardTries = 120;
// Must match the picture files, which are numbered from 00 to 24.
constexpr int kPictureCount = 25;

class SystemGameRandom : public GameRandom {
public:
    int nextInt(int bound) override
    {
        return bound <= 1 ? 0 : static_cast<int>(QRandomGenerator::global()->bounded(bound));
    }
};

} // namespace

QString GameLevel::sizeText() const
{
    return QStringLiteral("%1x%2").arg(cols).arg(rows);
}

const std::array<GameLevel, kGameLevelCount> &levelTable()
{
    static const std::array<GameLevel, kGameLevelCount> table{{
        {1, 4, 5}, {2, 5, 6}, {3, 6, 7}, {4, 7, 8}, {5, 8, 9}, {6, 8, 10}, {7, 9, 10},
    }};
    return table;
}

// Out-of-range indexes are clamped: -1 gives the first level and 99 the last. The reference points
// into a static table and stays valid.
const GameLevel &gameLevelAt(int levelIndex)
{
    return levelTable()[static_cast<size_t>(std::clamp(levelIndex, 0, kGameLevelCount - 1))];
}

const QStringList &clothesPictures()
{
    static const QStringList list = [] {
        QStringList out;
        for (int i = 0; i < kPictureCount; ++i)
            out << QStringLiteral("assets/clothes/clothes_%1.svg").arg(i, 2, 10, QLatin1Char('0'));
        return out;
    }();
    return list;
}

namespace {

// "cleared" is true only for the JSON literal true; any other value reads as false.
void readCleared(const json_record::Value &in, GameTile &tile)
{
    tile.cleared = flagAt(in.object(), in.key());
}

Json writeCleared(const GameTile &tile)
{
    return tile.cleared;
}

const json_record::Table<GameTile> &tileTable()
{
    // The quoted names are the JSON keys, so renaming one makes previously written tiles
    // unreadable under the new name.
    static const json_record::Table<GameTile> table{"GameTile", json_record::raiseReadError, {
        json_record::text("assetPath", &GameTile::assetPath),
        json_record::hook<GameTile>("cleared", readCleared, writeCleared),
    }};
    return table;
}

} // namespace

GameTile GameTile::fromJson(const Json &json)
{
    return json_record::read(tileTable(), json);
}

Json GameTile::toJson() const
{
    return json_record::write(tileTable(), *this);
}

int SeededGameRandom::nextInt(int bound)
{
    if (bound <= 1)
        return 0;
    // Both limits are inclusive, so a bound of 6 yields 0 to 5. The distribution's algorithm is
    // left to the standard library, so one seed may give different boards on different platforms.
    std::uniform_int_distribution<int> pick(0, bound - 1);
    return pick(m_engine);
}

std::unique_ptr<GameRandom> makeSystemGameRandom()
{
    return std::make_unique<SystemGameRandom>();
}

void shuffleWith(QStringList &items, GameRandom &random)
{
    // Fisher-Yates shuffle from the end. The bound is i + 1 so that an item may also stay where it
    // is; without that the orders would not be equally likely.
    for (qsizetype i = items.size() - 1; i > 0; --i)
        items.swapItemsAt(i, random.nextInt(static_cast<int>(i + 1)));
}

// Counts from 1, leaving row 0 and column 0 for the empty border used by hasPath(). With 5
// columns, index 7 becomes row 2, column 3.
GridCell cellOf(int index, int cols)
{
    return {index / cols + 1, index % cols + 1};
}

// Tells whether a line with at most two turns joins a and b through free cells. It compares
// neither pictures nor cleared flags; findPair() does that first. The grid has an empty border one
// cell wide, so two tiles in the top row can be joined above the tiles between them: up, along,
// down, which is two turns.
bool hasPath(int a, int b, const GameBoard &board, int rows, int cols)
{
    const int gridRows = rows + 2;
    const int gridCols = cols + 2;
    if (a < 0 || b < 0 || a >= board.size() || b >= board.size() || a == b)
        return false;
    // Fixed-size tables: the largest grid is 11 x 12, and this runs for every candidate pair.
    std::vector<char> blocked(static_cast<size_t>(gridRows * gridCols), 0);
    for (int k = 0; k < board.size(); ++k) {
        if (k == a || k == b || board[k].cleared)
            continue;
        const GridCell c = cellOf(k, cols);
        blocked[static_cast<size_t>(c.row * gridCols + c.col)] = 1;
    }
    // The fewest turns per cell and direction of arrival. Direction counts because going straight
    // on is free while turning costs one. The initial 4 lies above the two turns allowed and means
    // not reached yet.
    std::vector<unsigned char> best(static_cast<size_t>(gridRows * gridCols * 4), 4);
    const GridCell from = cellOf(a, cols);
    const GridCell to = cellOf(b, cols);
    static constexpr int dRow[4] = {-1, 0, 1, 0};
    static constexpr int dCol[4] = {0, 1, 0, -1};

    std::vector<PathStep> queue;
    queue.reserve(static_cast<size_t>(gridRows * gridCols * 4));
    size_t head = 0;
    // Walks from (row, col) in `dir`, offering every cell reached with `turns`; true on b.
    auto walk = [&](int row, int col, int dir, int turns) {
        int r = row + dRow[dir];
        int c = col + dCol[dir];
        while (r >= 0 && c >= 0 && r < gridRows && c < gridCols) {
            const bool isTarget = r == to.row && c == to.col;
            // The target is tested before the blocked cells, and a hit ends the search whatever
            // its entry in best says.
            if (!isTarget && blocked[static_cast<size_t>(r * gridCols + c)])
                break;
            unsigned char &entry = best[static_cast<size_t>((r * gridCols + c) * 4 + dir)];
            if (turns < entry) {
                entry = static_cast<unsigned char>(turns);
                queue.push_back({r, c, dir, turns});
            }
            if (isTarget)
                return true;
            r += dRow[dir];
            c += dCol[dir];
        }
        return false;
    };
    for (int dir = 0; dir < 4; ++dir)
        if (walk(from.row, from.col, dir, 0))
            return true;
    while (head < queue.size()) {
        // Copied, not referenced, because walk() appends to the queue and may move its storage.
        const PathStep step = queue[head++];
        for (int dir = 0; dir < 4; ++dir) {
            const int turns = dir == step.direction ? step.turns : step.turns + 1;
            if (turns > 2)
                continue;
            if (walk(step.row, step.col, dir, turns))
                return true;
        }
    }
    return false;
}

// Returns the first joinable pair in index order, with the smaller index first. Starting j after i
// is enough, since a path works in both directions.
std::optional<TilePair> findPair(const GameBoard &board, int rows, int cols)
{
    for (int i = 0; i < board.size(); ++i) {
        if (board[i].cleared)
            continue;
        for (int j = i + 1; j < board.size(); ++j) {
            if (board[j].cleared || board[j].assetPath != board[i].assetPath)
                continue;
            if (hasPath(i, j, board, rows, cols))
                return TilePair{i, j};
        }
    }
    return std::nullopt;
}

GameBoard clearPair(const GameBoard &board, int a, int b)
{
    GameBoard next = board;
    if (a >= 0 && a < next.size())
        next[a].cleared = true;
    if (b >= 0 && b < next.size())
        next[b].cleared = true;
    return next;
}

// Gives one picture per pair. Up to 25 pairs use the first n pictures once each; with 30 pairs,
// one full round of 25 is followed by 5 different pictures from a second shuffle.
QStringList pickPairImages(const GameLevel &level, GameRandom &random)
{
    const int n = level.pairCount();
    const QStringList base = clothesPictures().mid(0, std::min(n, kPictureCount));
    QStringList result;
    while (result.size() < n) {
        QStringList copy = base;
        shuffleWith(copy, random);
        for (const QString &item : copy) {
            if (result.size() == n)
                break;
            result << item;
        }
    }
    return result;
}

namespace {

GameBoard makeBoard(const GameLevel &level, GameRandom &random)
{
    QStringList pictures = pickPairImages(level, random);
    // Doubles the list so that each picture occurs an even number of times. The copy avoids
    // appending the list to itself while it grows.
    pictures += QStringList(pictures);
    shuffleWith(pictures, random);
    GameBoard board;
    board.reserve(pictures.size());
    for (const QString &picture : pictures)
        board.push_back({picture, false});
    return board;
}

} // namespace

// Guarantees at most a first move, not that the board can be cleared completely. After the last
// failed try, one more board is dealt and returned unchecked.
GameBoard newBoard(const GameLevel &level, GameRandom &random)
{
    for (int attempt = 0; attempt < kBoardTries; ++attempt) {
        GameBoard board = makeBoard(level, random);
        if (findPair(board, level.rows, level.cols))
            return board;
    }
    return makeBoard(level, random);
}

std::optional<GameBoard> reshuffleRemaining(const GameBoard &board, int rows, int cols, GameRandom &random)
{
    QStringList pictures;
    for (const GameTile &tile : board)
        if (!tile.cleared)
            pictures << tile.assetPath;
    // With two tiles or fewer, swapping pictures cannot open a path that was closed before.
    if (pictures.size() <= 2)
        return std::nullopt;
    for (int attempt = 0; attempt < kBoardTries; ++attempt) {
        QStringList copy = pictures;
        shuffleWith(copy, random);
        // Each try starts from the board passed in. Cleared cells keep their place, and k advances
        // only on uncleared ones, so it matches the length of the collected pictures.
        GameBoard next = board;
        int k = 0;
        for (GameTile &tile : next)
            if (!tile.cleared)
                tile = {copy[k++], false};
        if (findPair(next, rows, cols))
            return next;
    }
    return std::nullopt;
}
