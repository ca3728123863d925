#pragma once
// The "订单" tab: the search header (keyword, dates, 搜索, 刷新), the status and tag chips, the
// count row with the credit total, and the list of order cards, paged as the cashier scrolls.
// The tab holds its criteria and the expanded cards; the loaded orders live app-wide in
// OrderListNotifier. The action handlers of the cards are the tab's: each shows its dialog, sends
// its request (OrderActionsApi) behind the loading layer, reports a toast and reloads or patches
// the list.

#include "orders_tab/order_actions_api.h"
#include "orders_tab/order_list.h"
#include "orders_tab/order_rules.h"

#include "payment/order_payment_page.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class CameraServices;
class CurrentShopProvider;
class ElderModeNotifier;
class OrderCard;
class OrderListView;
class QAbstractScrollArea;
class OrderStatusOptionsProvider;
class PrintService;
class PosTextField;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class TextController;
class TurningToolButton;
struct OrderImage;

// What the tab uses of the rest of the application.
struct OrdersTabEnv {
    ApiClientAccess client;
    OrderListNotifier *orders = nullptr;                 // required
    OrderStatusOptionsProvider *statusOptions = nullptr; // none: the default statuses, no tags
    CurrentShopProvider *shop = nullptr;                 // "allow_once_discount" and the mirror test
    ElderModeNotifier *elder = nullptr;
    PrintService *printing = nullptr; // none: the print actions print nothing
    CameraServices *camera = nullptr; // none: "拍照上传" opens nothing
    // The payment page's environment for "进行支付"; unset: the page gets the client alone.
    std::function<OrderPaymentEnv()> paymentEnv;
    // The per-line shelf dialog; until it is set, no shelf chip can be tapped.
    std::function<QCoro::Task<std::optional<ShelfChoice>>(QWidget *context, LineShelfRequest request)> showLineShelfDialog;
    std::function<QDate()> today; // the local day unless a test sets it
};

class OrdersTab : public QWidget {
    Q_OBJECT
public:
    explicit OrdersTab(OrdersTabEnv env, QWidget *parent = nullptr);
    ~OrdersTab() override;

    const OrdersTabEnv &env() const { return m_env; }
    bool large() const;
    QString currentShopId() const;
    bool allowOnceDiscount() const;

    // The criteria.
    TextController *searchController() const { return m_search; }
    std::optional<QDate> startDate() const { return m_startDate; }
    std::optional<QDate> endDate() const { return m_endDate; }
    std::optional<QString> statusFilter() const { return m_statusFilter; }
    std::optional<QString> tagFilter() const { return m_tagFilter; }
    bool isExpanded(const QString &orderId) const { return m_expanded.contains(orderId); }

    // Starts a load with the criteria and returns at once.
    void reloadOrders(bool refresh = true);
    // The home screen's tab switch: entering the tab from another reloads page 1.
    void reloadOnOrdersTabShown(const QString &previousKey, const QString &newKey);
    void onOrderListScroll();

    void toggleOrderExpanded(const QString &orderId);
    void chooseStatus(std::optional<QString> status);
    void chooseTag(const QString &tag);
    void clearStartDate();
    void clearEndDate();
    QCoro::Task<> pickStartDate();
    QCoro::Task<> pickEndDate();

    // The card actions.
    QCoro::Task<> runAction(OrderPtr order, OrderAction action);
    QCoro::Task<> openOrderPayment(OrderPtr order);
    QCoro::Task<> startCancelOrder(OrderPtr order);
    QCoro::Task<> cancelOrder(OrderPtr order, QString refundMethod);
    QCoro::Task<> settleCredit(OrderPtr order);
    QCoro::Task<> submitAdjustment(OrderPtr order);
    QCoro::Task<> openChangeCardPayment(OrderPtr order);
    QCoro::Task<> editOrderRemark(OrderPtr order);
    QCoro::Task<> editOrderTags(OrderPtr order);
    QCoro::Task<> saveOrderTags(OrderPtr order, QStringList tags, QString note);
    QCoro::Task<> restoreOrderToStash(OrderPtr order);
    QCoro::Task<> deleteOrderImage(QString lineId, QString imageId);
    QCoro::Task<> openLinePhotoCapture(Json line);
    QCoro::Task<> onLineShelfChip(OrderPtr order, QString lineId);
    void copyText(const QString &text, const QString &toastPrefix);

    // What the list shows now: its rows, one per loaded order, and the cards built for the rows
    // in and near the viewport.
    QAbstractScrollArea *listArea() const;
    OrderListView *listView() const { return m_list; }
    int rowCount() const;
    std::vector<OrderCard *> cards() const;
    OrderCard *cardFor(const QString &orderId) const;
    QLabel *countLabel() const { return m_count; }
    QLabel *creditTotalLabel() const { return m_creditTotal; }
    TurningToolButton *refreshButton() const { return m_refresh; }

signals:
    // After each redraw of the list (tests and the benchmark wait on it).
    void rendered();

private:
    QWidget *buildSearchHeader();
    void styleHeader(bool big);
    void renderHeader();
    void renderChips();
    void render();
    void startLoad(bool refresh);
    bool shown() const;

    OrdersTabEnv m_env;
    OrderActionsApi m_api;
    TextController *m_search = nullptr;
    std::optional<QDate> m_startDate;
    std::optional<QDate> m_endDate;
    std::optional<QString> m_statusFilter;
    std::optional<QString> m_tagFilter;
    QSet<QString> m_expanded;

    QWidget *m_searchBox = nullptr;
    QLabel *m_searchIcon = nullptr;
    PosTextField *m_searchField = nullptr;
    QToolButton *m_searchClear = nullptr;
    QPushButton *m_searchButton = nullptr;
    QWidget *m_startBox = nullptr;
    QPushButton *m_startField = nullptr;
    QToolButton *m_startClear = nullptr;
    QLabel *m_dateDash = nullptr;
    QWidget *m_endBox = nullptr;
    QPushButton *m_endField = nullptr;
    QToolButton *m_endClear = nullptr;
    TurningToolButton *m_refresh = nullptr;
    QScrollArea *m_chipScroll = nullptr;
    QWidget *m_chipRow = nullptr;
    QHBoxLayout *m_chips = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_creditTotal = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_spinnerView = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_emptyView = nullptr;
    OrderListView *m_list = nullptr;
    std::optional<bool> m_styledLarge;
    bool m_firstLoadPending = false;
};
