#pragma once
// The paid orders of the shelving tab ("按订单查询") and every change made to them: the search, the
// batch status change, the shelf re-plan, clearing and restoring of one order, and the local
// patch after a garment was moved. The state outlives the tab, so coming back shows the last
// result. Changes answer the text to show on failure, or none.

#include "core/json.h"
#include "core/load_tags.h"
#include "server/api_service.h"
#include "shelving/shelf_models.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

inline const QStringList &shelfStatusOptions()
{
    static const QStringList list{QStringLiteral("待上架"), QStringLiteral("已上架"), QStringLiteral("已打包"),
                                  QStringLiteral("需协商"), QStringLiteral("已终止"), QStringLiteral("已完成")};
    return list;
}

inline const QStringList &serviceStatusOptions()
{
    static const QStringList list{QStringLiteral("待清洗"), QStringLiteral("清洗中"), QStringLiteral("烘干中"),
                                  QStringLiteral("熨烫中"), QStringLiteral("修补中"), QStringLiteral("待取衣")};
    return list;
}

struct ShelvingState {
    Json orders = Json::array();
    bool loading = false;
    std::optional<QString> error;
    QString searchKey;
    std::optional<QDate> startDate;
    std::optional<QDate> endDate;
    QString stage; // "", "待上架", "已上架" or "已完成"
    bool loaded = false;
};

// The shelf ids one line hangs on: its "shelves" ("shelfs", "shelf") entries, else the shelf
// maps of its "shelf_items"; distinct, non-empty, in order.
QStringList lineShelfIds(const Json &line);
// The union of lineShelfIds over the order's lines, in line order.
QStringList orderShelfIds(const Json &order);
// The distinct non-empty line ids of the order, in order.
QStringList orderLineIds(const Json &order);
// Copies "status", "service_status", "shelved_at" and "shelf_no" that the source has.
void copyLineStatusKeys(Json &target, const Json &source);
// The shelf entries of a line: its shelf list, else the shelf maps of "shelf_items" with the
// item's "quantity" where the map has none.
Json lineShelfEntries(const Json &line);
// The orders with the updated lines' statuses copied in, and the sent shelf status on every
// listed entry of the sent shelves.
Json patchShelvedOrders(const Json &orders, const Json &updatedLines, const QStringList &shelfIds,
                        const std::optional<QString> &shelfStatus);
// A line counts as delivered when its status or service status is "已完成" or "已取衣".
bool allLinesDelivered(const Json &order);
bool canRestoreInProgress(const Json &order);

// The garments of an order as the shelf assignment dialog takes them.
Json assignDialogLines(const Json &order);
// Where the order's lines hang now, as a plan: numbered slots by position, rule slots by the
// rule the entry's name stands for (its short name, else its name), rule slots first.
QList<ShelfAllocationEntry> buildPlanFromCurrentShelves(const Json &orderLines, const Json &rules);

// "sdate"/"edate" text of a day: yyyy-MM-dd.
QString shelvingDateText(const QDate &date);

class ShelvingNotifier : public QObject, public ApiService {
    Q_OBJECT
public:
    explicit ShelvingNotifier(ApiClientAccess client, QObject *parent = nullptr);

    const ShelvingState &state() const { return m_state; }

    QCoro::Task<> searchShelvingOrders(std::optional<QString> searchKey = std::nullopt,
                                       std::optional<QString> stage = std::nullopt,
                                       std::optional<QDate> startDate = std::nullopt,
                                       std::optional<QDate> endDate = std::nullopt);
    QCoro::Task<std::optional<QString>> batchUpdateShelving(QStringList lineIds, std::optional<QString> serviceStatus,
                                                            QStringList shelfIds, std::optional<QString> shelfStatus);
    void cancelPendingSearch() { m_loads.supersedeAll(); }

    QCoro::Task<std::optional<QString>> reassignOrderShelves(Json allocation, QString orderId);
    QCoro::Task<std::optional<QString>> clearOrderShelves(QStringList lineIds, QString orderId);
    QCoro::Task<std::optional<QString>> restoreInProgress(QString orderId);

    void applyLineShelfChoice(const std::optional<Json> &answerLine, const QString &lineId, const QString &orderId,
                              const Json &shelves);

signals:
    void changed();

private:
    void publish(ShelvingState next);
    QCoro::Task<std::optional<QString>> postAndReload(QString path, Json body);

    ShelvingState m_state;
    LoadTags m_loads; // a newer search supersedes the one running
};
