#pragma once
// One order line hung on, or moved to, a numbered shelf: the request the line shelf dialog is
// opened with, and the shelf it answers with.

#include "core/json.h"

#include <QString>

#include <optional>

enum class ShelfAssignMode { move, assign };

struct LineShelfRequest {
    ShelfAssignMode mode = ShelfAssignMode::assign;
    QString orderId;
    QString orderLineId;
    QString title;
};

// None when the order id or the line id is empty. `move` when an entry is "待上架", "已上架",
// "已打包" or "需协商"; the title names the garment and where it hangs now.
std::optional<LineShelfRequest> buildLineShelfRequest(const QString &lineId, const QString &orderId,
                                                      const QString &productName, int quantity,
                                                      const Json &shelfEntries);

// A shelf entry's chip text: "12号", else its name, else "未分配".
QString shelfEntryLabel(const Json &entry);

struct ShelfChoice {
    QString id;
    QString name;
    int position = 0;
    QString status;
    int quantity = 1;
    std::optional<Json> line; // the order line of the answer, when it sent one

    // From the "shelf" and optional "line" of an adjust-line answer; FormatError without "shelf".
    static ShelfChoice fromAnswer(const Json &answer);
    // {"id", "name", "position", "status", "quantity"}: the line's one shelf entry.
    Json toMap() const;
};
