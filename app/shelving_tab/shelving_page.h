#pragma once
// The "上架" tab: "按订单查询" (paid orders by number, phone, stage and dates, with the batch bar
// for the ticked orders) and "按货架查询" (the occupied shelves). The results live in the app-wide
// notifiers; the page keeps its search fields, the ticked orders and the chosen statuses.

#include "core/json.h"
#include "shelving_tab/shelving_env.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class OccupiedShelvesView;
class QComboBox;
class QLabel;
class PosTextField;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class TextController;
class ShelfSearchBox;
class ShelvingOrderCard;

class ShelvingPage : public QWidget {
    Q_OBJECT
public:
    explicit ShelvingPage(ShelvingEnv env, QWidget *parent = nullptr);

    void selectTab(int index);
    int currentTab() const { return m_tab; }
    QCoro::Task<> search();
    QCoro::Task<> chooseStage(const QString &stage);
    QCoro::Task<> pickShelvingDateRange();
    void toggleSelectAll();
    void toggleOrder(const QString &id);
    void clearSelection();
    QCoro::Task<> submitBatchStatus();
    // The home tab changed from `previous` to `index`.
    void onHomeTabChanged(int index, int previous);

    void chooseBatchShelfStatus(const std::optional<QString> &status);
    void chooseBatchServiceStatus(const std::optional<QString> &status);
    const QStringList &selection() const { return m_selection; }
    PosTextField *searchField() const { return m_search; }
    OccupiedShelvesView *shelvesView() const { return m_shelvesView; }
    QList<ShelvingOrderCard *> cards() const;
    QWidget *batchBar() const { return m_batchBar; }

signals:
    void rendered();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void placeBatchBar();
    // The sizes of the large-print mode, or the scaled ones (the cards follow the mode themselves).
    void applySizes();

    ShelvingEnv m_env;
    int m_tab = 0;
    QStringList m_selection;
    std::optional<QString> m_batchShelf;
    std::optional<QString> m_batchService;
    QTabBar *m_tabs = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_stageRow = nullptr;
    QPushButton *m_selectAll = nullptr;
    TextController *m_searchText = nullptr;
    PosTextField *m_search = nullptr;
    ShelfSearchBox *m_searchBox = nullptr;
    QPushButton *m_dates = nullptr;
    QPushButton *m_query = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_ordersTab = nullptr;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_listMessage = nullptr;
    QHash<QString, QPointer<ShelvingOrderCard>> m_cards;
    QList<QPointer<ShelvingOrderCard>> m_cardOrder;
    QWidget *m_batchBar = nullptr;
    QLabel *m_batchCount = nullptr;
    QComboBox *m_batchShelfBox = nullptr;
    QComboBox *m_batchServiceBox = nullptr;
    QPushButton *m_batchSubmit = nullptr;
    QPushButton *m_batchCancel = nullptr;
    QLabel *m_batchNote = nullptr;
    OccupiedShelvesView *m_shelvesView = nullptr;
    QList<QPushButton *> m_stageChips;
};
