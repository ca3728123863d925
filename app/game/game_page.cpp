/*
 * Draws a tile-matching game and connects its widgets to a LinkGameController, which holds the
 * game state. Clicks travel up as signals from tile to board to view to page, and the page calls
 * the controller. The controller answers with changed(), upon which render() hands the whole state
 * back down through showState(), setBoard() and setTile(). The widgets therefore keep little more
 * than what they paint. The page also passes application state changes to the controller and must
 * dispose of it before its own members go.
 */
#include "game/game_page.h"

#include "core/dotenv.h"
#include "core/error_handlers.h"
#include "game/game_view.h"
#include "game/leaderboard_page.h"
#include "server/api_client.h"
#include "server/auth_notifier.h"
#include "server/current_shop_provider.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/widget_blocks.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

// Blue marks a selected tile and amber a hinted one; kLine is the border of plain and cleared
// tiles.
const QColor kBlue(pal::blueL65);
const QColor kAmber(pal::amberL57);
const QColor kLine(pal::tealGreyL888);

// The picture behind an asset path ("assets/clothes/clothes_07.svg"), from the assets folder
// beside the executable; loaded once.
QSvgRenderer *pictureFor(const QString &assetPath)
{
    // The renderers belong to qApp, so tiles may come and go without owning them. A null entry is
    // stored as well, so a picture that failed to load is not read from disk again at every
    // repaint.
    static QHash<QString, QSvgRenderer *> cache;
    auto it = cache.find(assetPath);
    if (it != cache.end())
        return *it;
    // assetsDir() already stands for the leading folder, so "assets/clothes/clothes_07.svg" is
    // looked up there as "clothes/clothes_07.svg"; 7 is the length of "assets/".
    QString relative = assetPath;
    if (relative.startsWith(QLatin1String("assets/")))
        relative = relative.mid(7);
    auto *renderer = new QSvgRenderer(DotEnv::assetsDir() + QLatin1Char('/') + relative, qApp);
    if (!renderer->isValid()) {
        delete renderer;
        renderer = nullptr;
    }
    cache.insert(assetPath, renderer);
    return renderer;
}

// Linear blend per channel: t = 0 gives a, t = 1 gives b. Alpha is not carried over, so the result
// is opaque, and t has to stay within 0..1 for the channels to stay valid.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

QFrame *whiteCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("gameCard"));
    // The selector names the object, which keeps the white background off labels and other frames
    // inside the card. A card given another object name loses this style.
    card->setStyleSheet(QStringLiteral("QFrame#gameCard{background:white;border-radius:16px;}"));
    return card;
}

// Maps Qt's four application states. AppLifecycle::detached has no counterpart here; the page
// sends it itself on aboutToQuit.
AppLifecycle lifecycleOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive: return AppLifecycle::resumed;
    case Qt::ApplicationInactive: return AppLifecycle::inactive;
    case Qt::ApplicationSuspended: return AppLifecycle::paused;
    case Qt::ApplicationHidden: return AppLifecycle::hidden;
    }
    // Reached only for a value outside the four named states, which then counts as running
    // normally.
    return AppLifecycle::resumed;
}

} // namespace

// --- GamePageContext ---------------------------------------------------------------------------

GamePageContext GamePageContext::fromSession(SessionServices &session)
{
    GamePageContext context;
    // The lambdas keep this pointer, so the session must outlive the context and any page built
    // from it. Store, random and timings keep their defaults.
    SessionServices *s = &session;
    context.currentUser = [s]() -> std::optional<User> {
        const auto &login = s->auth().state().loginResult;
        return login ? std::optional<User>(login->user) : std::nullopt;
    };
    context.currentShop = [s]() { return s->currentShop().value(); };
    context.apiClient = [s]() { return &s->apiClient(); };
    return context;
}

// --- GameTileView ------------------------------------------------------------------------------

GameTileView::GameTileView(int index, QWidget *parent) : QWidget(parent), m_index(index)
{
    setObjectName(QStringLiteral("gameTile"));
    // The animation drives m_emphasis alone; each step stores the value and asks for a repaint,
    // and paintEvent() derives colours, line width and shadow from it.
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(180);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_emphasis = value.toDouble();
        update();
    });
}

void GameTileView::setTile(const GameTile &tile, bool selected, bool hinted, bool compact)
{
    // Read before the fields are overwritten, since only a change between marked and unmarked
    // starts a fade. Going from hinted to selected keeps the emphasis and merely switches colour.
    const bool wasMarked = m_selected || m_hinted;
    m_tile = tile;
    m_selected = selected;
    // Selection wins over a hint, so a tile is never both and paintEvent() can pick its colour
    // from m_hinted alone.
    m_hinted = hinted && !selected;
    m_compact = compact;
    setCursor(tile.cleared ? Qt::ArrowCursor : Qt::PointingHandCursor);
    const bool marked = m_selected || m_hinted;
    if (marked != wasMarked) {
        m_animation->stop();
        // Starts from the present value, not from 0 or 1. A tile unmarked when its fade has
        // reached 0.6 runs from 0.6 down to 0 without a jump.
        m_animation->setStartValue(m_emphasis);
        m_animation->setEndValue(marked ? 1.0 : 0.0);
        m_animation->start();
    }
    // The picture, the cleared flag or the compact size may have changed without any fade, so a
    // repaint is requested in each case.
    update();
}

void GameTileView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Room for the border and the shadow. At full emphasis the shadow is shifted down by 1.5 + 1.5
    // = 3 pixels, exactly the space left at the bottom.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -3);
    // A cleared cell is drawn as a flat, empty box and ignores the emphasis, so a fade still
    // running on it has no visible effect.
    if (m_tile.cleared) {
        p.setPen(QPen(kLine, 1.2));
        p.setBrush(QColor(pal::greyL976));
        p.drawRoundedRect(box, 18, 18);
        return;
    }
    const QColor accent = m_hinted ? kAmber : kBlue;
    const QColor fill = m_hinted ? QColor(pal::warmGreyL935) : QColor(pal::blueGreyL94);
    const double t = m_emphasis;
    // Shadow: light when plain, stronger when marked.
    p.setPen(Qt::NoPen);
    // The shadow's alpha grows from 18 on a plain tile to 48 on a fully marked one.
    p.setBrush(QColor(0, 60, 60, static_cast<int>(18 + 30 * t)));
    p.drawRoundedRect(box.translated(0, 1.5 + 1.5 * t), 18, 18);
    p.setPen(QPen(mix(kLine, accent, t), 1.2 + 1.0 * t));
    p.setBrush(mix(Qt::white, fill, t));
    p.drawRoundedRect(box, 18, 18);

    // The inner area holds the picture, a gap and a short bar below it. A regular 100 x 100 tile
    // has a 96 x 95 box and a 68 x 67 inner area, which leaves 67 - 10 - 4 = 53 pixels of height
    // for the picture.
    const double margin = m_compact ? 8 : 14;
    const double gap = m_compact ? 6 : 10;
    const double barWidth = m_compact ? 24 : 36;
    const QRectF inner = box.adjusted(margin, margin, -margin, -margin);
    const double barHeight = 4;
    // Clamped at zero, because on a very low tile the gap and bar alone can exceed the inner
    // height.
    QRectF picture(inner.left(), inner.top(), inner.width(), std::max(0.0, inner.height() - gap - barHeight));
    if (QSvgRenderer *svg = pictureFor(m_tile.assetPath)) {
        // The default size supplies only the aspect ratio. It is scaled to the largest size that
        // fits and then centred, so a 100 x 200 picture in a 68 x 53 area is drawn 26.5 x 53.
        QSizeF size = svg->defaultSize();
        size.scale(picture.size(), Qt::KeepAspectRatio);
        svg->render(&p, QRectF(picture.center() - QPointF(size.width() / 2, size.height() / 2), size));
    } else {
        p.setPen(QColor(pal::tealGreyL63));
        p.drawText(picture, Qt::AlignCenter, QStringLiteral("?"));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(mix(QColor(pal::tealGreyL882_1), accent, t));
    p.drawRoundedRect(QRectF(inner.center().x() - barWidth / 2, picture.bottom() + gap, barWidth, barHeight), 2, 2);
}

// A tap counts on release and only if the pointer is still over the tile, so dragging off it
// cancels the tap. Cleared tiles emit nothing.
void GameTileView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_tile.cleared && rect().contains(event->position().toPoint()))
        emit tapped(m_index);
}

// --- GameBoardView -----------------------------------------------------------------------------

GameBoardView::GameBoardView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gameBoard"));
}

// Larger boards get narrower gaps, leaving more room for the tiles. setBoard() switches to compact
// tiles at the same limits, so change both together.
int GameBoardView::gap() const
{
    return (m_level.cols > 8 || m_level.rows > 7) ? 8 : 12;
}

void GameBoardView::setBoard(const GameLevel &level, const GameBoard &tiles, const QList<int> &selected,
                             const QList<int> &hinted)
{
    // Tile widgets are rebuilt only when the shape or the tile count changes, which includes the
    // first call. Otherwise they are reused, and their fades carry on across state updates.
    const bool resized = level.rows != m_level.rows || level.cols != m_level.cols || m_views.size() != tiles.size();
    m_level = level;
    if (resized) {
        qDeleteAll(m_views);
        m_views.clear();
        for (int i = 0; i < tiles.size(); ++i) {
            // The index is fixed at creation and is the tile's position in the board list, row by
            // row. tileTapped() reports that number unchanged.
            auto *view = new GameTileView(i, this);
            connect(view, &GameTileView::tapped, this, &GameBoardView::tileTapped);
            // A child created after its parent is already visible stays hidden until it is shown
            // explicitly.
            view->show();
            m_views << view;
        }
    }
    const bool compact = level.cols >= 9 || level.rows > 7;
    for (int i = 0; i < tiles.size(); ++i)
        m_views[i]->setTile(tiles[i], selected.contains(i), hinted.contains(i), compact);
    place();
}

void GameBoardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Lays the tiles out by hand, filling the full height and a limited, centred width. It runs after
// each setBoard() and each resize, and does nothing until a level with columns has been set.
void GameBoardView::place()
{
    if (m_views.isEmpty() || m_level.cols <= 0)
        return;
    const int g = gap();
    // The width limit keeps tiles from being stretched on wide windows. With 5 columns, a gap of
    // 12 and a width of 1000, the board is 860 wide and starts at 70; each cell is (860 - 48) / 5
    // = 162.4 wide, so the second column starts at 244.4.
    const int limit = m_level.cols < 8 ? 860 : (m_level.cols <= 9 ? 920 : 980);
    const double boardWidth = std::min<double>(width(), limit);
    const double cellHeight = (height() - g * (m_level.rows - 1)) / double(m_level.rows);
    const double cellWidth = (boardWidth - g * (m_level.cols - 1)) / double(m_level.cols);
    const double left = (width() - boardWidth) / 2;
    for (int i = 0; i < m_views.size(); ++i) {
        const int row = i / m_level.cols;
        const int col = i % m_level.cols;
        // Positions are computed as fractions and rounded once per tile, so rounding errors do not
        // add up along a row. The height is clamped because a very low board could make it
        // negative.
        m_views[i]->setGeometry(QRectF(left + col * (cellWidth + g), row * (cellHeight + g), cellWidth,
                                       std::max(0.0, cellHeight))
                                    .toRect());
    }
}

// --- GameView ----------------------------------------------------------------------------------

GameView::GameView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gameView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 14, 20, 16);
    outer->setSpacing(12);
    auto *title = wrappedLabel(QStringLiteral("衣物连连看"), this, "font-size:20px;font-weight:700;color:@tealGreyL15;"_qss);
    outer->addWidget(title);
    outer->addWidget(wrappedLabel(QStringLiteral("7 关闯关制，支持自动续关、选关与离开后继续。"), this,
                                  "font-size:13px;color:@tealGreyL57;"_qss));
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    outer->addLayout(row, 1);

    auto *leftScroll = new QScrollArea(this);
    leftScroll->setFixedWidth(304);
    leftScroll->setWidgetResizable(true);
    leftScroll->setFrameShape(QFrame::NoFrame);
    leftScroll->viewport()->setAutoFillBackground(false);
    leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *left = new QWidget(leftScroll);
    left->setObjectName(QStringLiteral("gameLeft"));
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(12);

    QFrame *stats = whiteCard(left);
    stats->setObjectName(QStringLiteral("gameCard"));
    auto *statsLayout = new QGridLayout(stats);
    statsLayout->setContentsMargins(16, 12, 16, 12);
    // showState() writes to m_stats by position, so the order here must match the indexes 0 to 4
    // used there.
    const QStringList labels{QStringLiteral("关卡"), QStringLiteral("已消除"), QStringLiteral("剩余"), QStringLiteral("步数"),
                             QStringLiteral("道具")};
    for (int i = 0; i < labels.size(); ++i) {
        statsLayout->addWidget(wrappedLabel(labels[i], stats, "color:@tealGreyL406;"_qss), i, 0);
        QLabel *value = wrappedLabel(QString(), stats, "font-weight:700;color:@tealGreyL15;"_qss);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setObjectName(QStringLiteral("statValue%1").arg(i));
        statsLayout->addWidget(value, i, 1);
        m_stats << value;
    }
    leftColumn->addWidget(stats);

    QFrame *panel = whiteCard(left);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 14, 16, 14);
    panelLayout->setSpacing(10);
    panelLayout->addWidget(wrappedLabel(QStringLiteral("操作"), panel, "font-weight:700;color:@tealGreyL15;"_qss));
    m_aidText = wrappedLabel(QString(), panel, "color:@tealGreyL57;font-size:12px;"_qss);
    panelLayout->addWidget(m_aidText);
    m_restart = new QPushButton(QStringLiteral("↻  重开本关"), panel);
    m_restart->setObjectName(QStringLiteral("restartButton"));
    m_restart->setStyleSheet("QPushButton{background:@blueL65;color:white;border:none;border-radius:10px;padding:9px;}"_qss);
    panelLayout->addWidget(m_restart);
    auto *pair = new QHBoxLayout;
    const QString secondary = "QPushButton{background:white;color:@blueL40;border:1px solid @blueL65;border-radius:10px;padding:8px;}"_qss;
    m_refresh = new QPushButton(QStringLiteral("⟳  刷新"), panel);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setStyleSheet(secondary);
    m_hint = new QPushButton(QStringLiteral("★  提示"), panel);
    m_hint->setObjectName(QStringLiteral("hintButton"));
    m_hint->setStyleSheet(secondary);
    pair->addWidget(m_refresh);
    pair->addWidget(m_hint);
    panelLayout->addLayout(pair);
    panelLayout->addWidget(wrappedLabel(QStringLiteral("已解锁关卡"), panel, "font-weight:700;color:@tealGreyL15;"_qss));
    auto *levels = new QGridLayout;
    levels->setSpacing(8);
    // Three entries per row, so index 6 lands in row 2, column 0. levelChosen() carries this
    // zero-based index, while the text shown to the player counts from 1.
    for (int i = 0; i < kGameLevelCount; ++i) {
        auto *entry = new QPushButton(panel);
        entry->setObjectName(QStringLiteral("levelEntry%1").arg(i));
        entry->setFixedSize(84, 52);
        levels->addWidget(entry, i / 3, i % 3);
        connect(entry, &QPushButton::clicked, this, [this, i] { emit levelChosen(i); });
        m_levels << entry;
    }
    panelLayout->addLayout(levels);
    leftColumn->addWidget(panel);
    leftColumn->addStretch(1);
    leftScroll->setWidget(left);
    // Has to follow setWidget(), which turns the automatic background fill on for the widget it
    // takes over.
    left->setAutoFillBackground(false);
    row->addWidget(leftScroll);

    QFrame *boardCard = whiteCard(this);
    auto *boardLayout = new QVBoxLayout(boardCard);
    boardLayout->setContentsMargins(20, 16, 20, 20);
    boardLayout->setSpacing(8);
    m_heading = wrappedLabel(QString(), boardCard, "font-size:16px;font-weight:700;color:@tealGreyL15;"_qss);
    m_heading->setObjectName(QStringLiteral("boardHeading"));
    m_boardText = wrappedLabel(QString(), boardCard, "font-size:12px;color:@tealGreyL57;"_qss);
    m_board = new GameBoardView(boardCard);
    boardLayout->addWidget(m_heading);
    boardLayout->addWidget(m_boardText);
    boardLayout->addWidget(m_board, 1);
    row->addWidget(boardCard, 1);

    connect(m_restart, &QPushButton::clicked, this, &GameView::restartRequested);
    connect(m_refresh, &QPushButton::clicked, this, &GameView::refreshRequested);
    connect(m_hint, &QPushButton::clicked, this, &GameView::hintRequested);
    connect(m_board, &GameBoardView::tileTapped, this, &GameView::tileTapped);
}

// Refreshes everything from the controller without comparing with the previous state, so it can be
// called at any time once the game is loaded, however much has changed.
void GameView::showState(const LinkGameController &c)
{
    const GameLevel &level = c.currentLevel();
    m_stats[0]->setText(QStringLiteral("第%1关").arg(level.level));
    m_stats[1]->setText(QStringLiteral("%1 对").arg(c.clearedPairs()));
    m_stats[2]->setText(QStringLiteral("%1 对").arg(c.remainingPairs()));
    m_stats[3]->setText(QString::number(c.moves()));
    m_stats[4]->setText(QStringLiteral("%1 / 3").arg(c.aidChargesRemaining()));
    m_aidText->setText(QStringLiteral("提示、手动刷新和死局自动洗牌共用 %1 次道具；耗尽后再遇死局会直接失败，重开当前关补满到 3 次。")
                           .arg(c.aidChargesRemaining()));
    for (int i = 0; i < m_levels.size(); ++i) {
        // The cast relies on the constructor adding nothing but QPushButtons to m_levels.
        auto *entry = static_cast<QPushButton *>(m_levels[i]);
        // Levels unlock in order, so one highest index is enough: with a maximum of 2, entries 0,
        // 1 and 2 are enabled and the rest are greyed out.
        const bool unlocked = i <= c.maxUnlockedLevelIndex();
        const bool current = i == c.currentLevelIndex();
        entry->setText(QStringLiteral("第%1关\n%2").arg(i + 1).arg(unlocked ? gameLevelAt(i).sizeText() : QStringLiteral("未解锁")));
        entry->setEnabled(unlocked);
        // The two style pieces form one string before arg() runs; %1 is the background and %2 the
        // border, both tinted for the current level.
        entry->setStyleSheet("QPushButton{background:%1;border:1.5px solid %2;border-radius:10px;color:@tealGreyL15;"_qss
                                            "font-weight:600;}QPushButton:disabled{color:@tealGreyL63;font-weight:400;}"_qss
                                 .arg(current ? QString(pal::blueGreyL959) : QStringLiteral("white"),
                                      current ? QString(pal::blueL65) : QString(pal::tealGreyL888)));
    }
    // The check on the tiles keeps a board that has not been dealt yet from being announced as a
    // completed level.
    if (c.remainingPairs() == 0 && !c.tiles().isEmpty()) {
        m_heading->setText(QStringLiteral("本关完成"));
        m_boardText->setText(QStringLiteral("最后一关会停留在完成态，之前打通的关卡都能在左侧直接重开。"));
    } else {
        m_heading->setText(QStringLiteral("第%1关棋盘").arg(level.level));
        m_boardText->setText(QStringLiteral("当前棋盘 %1。再点一次已选中的衣物可取消选择；提示、手动刷新和死局自动洗牌都会消耗道具，耗尽则本关失败。")
                                 .arg(level.sizeText()));
    }
    m_board->setBoard(level, c.tiles(), c.selectedIndexes(), c.hintIndexes());
}

// --- GamePage ----------------------------------------------------------------------------------

GamePage::GamePage(GamePageContext context, QWidget *parent) : QWidget(parent), m_context(std::move(context))
{
    setObjectName(QStringLiteral("gamePage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QWidget#gamePage{background:@tealGreyL949;}"_qss);

    // User and shop are read once here and stay with the controller for the life of the page. A
    // later login or change of shop does not reach these options.
    const std::optional<User> user = m_context.currentUser ? m_context.currentUser() : std::nullopt;
    const std::optional<Shop> shop = m_context.currentShop ? m_context.currentShop() : std::nullopt;
    LinkGameOptions options;
    if (user) {
        options.userId = user->id;
        options.brandCode = user->brandCode;
    }
    if (shop) {
        options.shopId = shop->id;
        options.shopName = shop->name;
    }
    // The callbacks are stored in the controller's options, so they hold a guarded pointer that
    // turns null with the page. A notice or record arriving after that is dropped.
    QPointer<GamePage> self(this);
    options.onNotice = [self](const QString &text) {
        if (self)
            self->showNotice(text);
    };
    options.onRecord = [self](Json record) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto post = self->postRecord(std::move(record));
        co_await post;
    };
    options.random = m_context.random ? m_context.random() : nullptr;
    options.store = m_context.store;
    options.timings = m_context.timings;
    // The controller is a child of the page, but the destructor still has to dispose of it
    // explicitly.
    m_controller = new LinkGameController(std::move(options), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Two nested stacks: the outer one switches between game and leaderboard, the inner one
    // between loading view and game view. The game can thus change state behind an open
    // leaderboard without bringing itself to the front.
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    m_content = new QStackedWidget(m_pages);
    m_pages->addWidget(m_content);

    m_loadingView = new QWidget(m_content);
    auto *loading = new QVBoxLayout(m_loadingView);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(wrappedLabel(QStringLiteral("衣物连连看"), m_loadingView, QStringLiteral("font-size:20px;font-weight:700;")), 1);
    if (isDevEnv()) {
        auto *board = new QPushButton(QStringLiteral("🏆"), m_loadingView);
        board->setObjectName(QStringLiteral("loadingLeaderboardButton"));
        board->setToolTip(QStringLiteral("排行榜"));
        board->setFlat(true);
        connect(board, &QPushButton::clicked, this, &GamePage::openLeaderboard);
        titleRow->addWidget(board);
    }
    loading->addLayout(titleRow);
    loading->addStretch(1);
    loading->addWidget(new ProgressRing(36, QColor(pal::blueL65), m_loadingView), 0, Qt::AlignCenter);
    loading->addStretch(1);
    m_content->addWidget(m_loadingView);

    m_view = new GameView(m_content);
    m_content->addWidget(m_view);
    // Restart is a plain call. The other actions are coroutines, which spawnGuarded() starts
    // without the click handler waiting for them.
    connect(m_view, &GameView::restartRequested, this,
            [this] { m_controller->startLevel(m_controller->currentLevelIndex(), true); });
    connect(m_view, &GameView::refreshRequested, this, [this] { spawnGuarded(m_controller->refreshBoard()); });
    connect(m_view, &GameView::hintRequested, this, [this] { spawnGuarded(m_controller->showHint()); });
    connect(m_view, &GameView::levelChosen, this, [this](int index) { spawnGuarded(confirmLevelSwitch(index)); });
    connect(m_view, &GameView::tileTapped, this, [this](int index) { spawnGuarded(m_controller->onTileTap(index)); });

    // This button is a child of the inner stack but not one of its pages. It floats above the
    // current page, and render() positions, raises and shows it.
    if (isDevEnv()) {
        m_leaderboardButton = new QPushButton(QStringLiteral("🏆 排行榜"), m_content);
        m_leaderboardButton->setObjectName(QStringLiteral("leaderboardButton"));
        m_leaderboardButton->setStyleSheet("QPushButton{background:@pink600;color:white;border:none;border-radius:16px;padding:6px 14px;}"_qss);
        connect(m_leaderboardButton, &QPushButton::clicked, this, &GamePage::openLeaderboard);
    }

    connect(m_controller, &LinkGameController::changed, this, &GamePage::render);
    // The controller is the context object, so these connections end with it at the latest. The
    // lambdas still read this page's members, which is why the destructor cuts them first.
    connect(qApp, &QGuiApplication::applicationStateChanged, m_controller,
            [this](Qt::ApplicationState state) { m_controller->onAppLifecycleChanged(lifecycleOf(state)); });
    connect(qApp, &QCoreApplication::aboutToQuit, m_controller,
            [this] { m_controller->onAppLifecycleChanged(AppLifecycle::detached); });
    // Shows the loading view before anything is restored. The changed() connection is already in
    // place, so the end of restore() can switch to the game view.
    render();
    spawnGuarded(m_controller->restore());
    spawnGuarded(m_controller->loadUserName());
}

GamePage::~GamePage()
{
    // Order matters: once the application's signals are cut, no lifecycle call can reach a
    // disposed controller. The controller object itself is deleted later with the page's children,
    // when the page's own members are already gone.
    disconnect(qApp, nullptr, m_controller, nullptr);
    m_controller->dispose();
}

// Created on first use and then kept, so the reference stays valid as long as the page. A game
// that never posts a record or opens the leaderboard creates none.
GameApi &GamePage::api()
{
    if (!m_api)
        m_api = std::make_unique<GameApi>(m_context.apiClient);
    return *m_api;
}

// Brings the visible widgets in line with the controller. It runs on construction, on each
// changed() and on each resize, so it must stay free of effects on the game itself.
void GamePage::render()
{
    m_content->setCurrentWidget(m_controller->loaded() ? static_cast<QWidget *>(m_view) : m_loadingView);
    if (m_controller->loaded())
        m_view->showState(*m_controller);
    // Null outside development mode. The size is settled before the move because x depends on it:
    // with a content width of 1280 and a button 100 wide, x is 1280 - 100 - 28 = 1152. Raising it
    // keeps the current page from covering it.
    if (m_leaderboardButton) {
        m_leaderboardButton->setVisible(m_controller->loaded());
        m_leaderboardButton->adjustSize();
        m_leaderboardButton->move(m_content->width() - m_leaderboardButton->width() - 28, 18);
        m_leaderboardButton->raise();
    }
}

void GamePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The floating button is in no layout, so it has to be placed again whenever the width
    // changes.
    render();
}

void GamePage::showNotice(const QString &text)
{
    // A notice for a page that is not visible is discarded, not kept for later.
    if (isVisible())
        Overlay::toast(this, text, 4000);
}

QCoro::Task<> GamePage::postRecord(Json record)
{
    // The task is held in a local, which lives in the coroutine frame until the await ends. A
    // failed post surfaces as an exception in whoever awaits this coroutine.
    auto post = api().postGameRecord(std::move(record));
    co_await post;
}

// Asks before leaving the current level, since switching resets its progress. Choosing the current
// level or a locked one does nothing, and without an overlay to ask in there is no switch either.
QCoro::Task<> GamePage::confirmLevelSwitch(int levelIndex)
{
    if (levelIndex == m_controller->currentLevelIndex() || levelIndex > m_controller->maxUnlockedLevelIndex())
        co_return;
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    const GameLevel &level = gameLevelAt(levelIndex);
    ConfirmOptions confirm;
    confirm.title = QStringLiteral("确认切关");
    confirm.text = QStringLiteral("要切换到第%1关 %2 吗？当前关卡进度会重置。").arg(level.level).arg(level.sizeText());
    confirm.confirmText = QStringLiteral("切换");
    confirm.dialog.tag = QStringLiteral("confirmLevelSwitch");
    // The page may be closed while the question is open. After the await, self must be checked
    // before any member, including m_controller, is touched.
    QPointer<GamePage> self(this);
    auto ask = overlay->showConfirmDialog(confirm);
    const bool yes = co_await ask;
    if (self && yes)
        m_controller->selectLevel(levelIndex);
}

void GamePage::openLeaderboard()
{
    // The user is read again at each opening, so the leaderboard follows the present login even
    // though the controller keeps the one from construction. Without a user both texts are empty.
    const std::optional<User> user = m_context.currentUser ? m_context.currentUser() : std::nullopt;
    auto *board = new LeaderboardPage(api(), user ? user->brandCode : QString(), user ? user->id : QString(), m_pages);
    m_pages->addWidget(board);
    m_pages->setCurrentWidget(board);
    connect(board, &LeaderboardPage::backRequested, this, [this, board] {
        m_pages->setCurrentWidget(m_content);
        // A new page is made for each visit. deleteLater() is needed because the board is still
        // emitting backRequested() at this point.
        board->deleteLater();
    });
}

GamePage *openGamePage(GamePageContext context, QWidget *parent)
{
    auto *window = new QWidget(parent, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("娱乐一下 · 衣物连连看"));
    window->resize(1280, 800);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Gives this window an overlay of its own, so the page's toasts and level question appear here
    // and not in the parent window.
    Overlay::install(window);
    auto *page = new GamePage(std::move(context), window);
    layout->addWidget(page);
    window->show();
    // The window owns the page and deletes itself on closing, so a caller that keeps this pointer
    // should hold it in a QPointer.
    return page;
}
