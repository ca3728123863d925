#pragma once
// "按货架查询": every occupied shelf as a card, filtered on the spot by the search text; a card
// opens the shelf's contents.

#include "core/json.h"
#include "shelving_tab/shelving_env.h"

#include <QWidget>

class PosTextField;
class ShelfSearchBox;
class PullRefreshArea;
class QPushButton;
class QVBoxLayout;
class TextController;

class OccupiedShelvesView : public QWidget {
    Q_OBJECT
public:
    explicit OccupiedShelvesView(ShelvingEnv env, QWidget *parent = nullptr);

    PosTextField *searchField() const { return m_search; }
    QPushButton *refreshButton() const { return m_refresh; }
    PullRefreshArea *list() const { return m_scroll; }
    // The shelves shown now, in order.
    const Json &shownShelves() const { return m_shown; }
    void openShelf(const Json &shelf);

signals:
    void rendered();

private:
    void render();
    void applySizes();

    ShelvingEnv m_env;
    TextController *m_searchText = nullptr;
    PosTextField *m_search = nullptr;
    ShelfSearchBox *m_searchBox = nullptr;
    PullRefreshArea *m_scroll = nullptr;
    QPushButton *m_refresh = nullptr;
    QVBoxLayout *m_list = nullptr;
    Json m_shown = Json::array();
};
