#pragma once
// The "取衣" tab: a search by the end of an order, phone or card number or a name, the
// customer's member cards, the count of what is still to hand back, and one card per order,
// which opens the pickup page. The tab shows the app-wide pickup search and keeps none of its own.

#include "pickup/pickup_order_dialog.h"

#include <QDateTime>
#include <QWidget>

class PosTextField;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TextController;

class PickupTab : public QWidget {
    Q_OBJECT
public:
    explicit PickupTab(PickupEnv env, QWidget *parent = nullptr);
    ~PickupTab() override;

    PosTextField *searchField() const { return m_field; }
    TextController &searchController() const { return *m_controller; }
    QPushButton *searchButton() const { return m_searchButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    bool cardsExpanded() const { return m_cardsExpanded; }

    // The body's pieces, for tests (null while not shown).
    QWidget *body() const { return m_body; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *sortToggle() const { return m_sortToggle; }
    QPushButton *cardsLink() const { return m_cardsLink; }
    QLabel *summaryOrders() const { return m_summaryOrders; }
    QLabel *summaryPieces() const { return m_summaryPieces; }
    QList<QWidget *> orderCards() const;
    QList<QWidget *> cardTiles() const;

    void runPickupSearch();
    void togglePickupSort();
    // Opens the order unless another one opened less than 800 ms ago.
    QCoro::Task<> openPickupOrder(Json order);
    // The home tab index changed: the field takes the focus on this tab (index 1), gives it up elsewhere.
    void followHomeTab(int index);

signals:
    // A pickup page was opened (after the 800 ms guard let it through).
    void orderOpened();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    QWidget *buildPickupSearchBar();
    QWidget *buildPickupResults();
    QWidget *buildPickupMemberCards(QWidget *parent);
    QWidget *buildPickupSummary(QWidget *parent);
    QWidget *buildPickupOrderCard(const Json &order, QWidget *parent);
    bool largePrint() const;
    int font(double size) const;
    qint64 nowMs() const;

    PickupEnv m_env;
    TextController *m_controller = nullptr;
    PosTextField *m_field = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QVBoxLayout *m_bodyHolder = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_sortToggle = nullptr;
    QPushButton *m_cardsLink = nullptr;
    QLabel *m_summaryOrders = nullptr;
    QLabel *m_summaryPieces = nullptr;
    bool m_cardsExpanded = false;
    qint64 m_lastOpenedAt = 0; // ms since the epoch; the epoch at first
};
