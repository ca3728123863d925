/*
 * Turns an order line's shelf entries into the request that opens the shelf dialog, and the
 * server's answer into a shelf value that can go back into an order line as JSON. Text and numbers
 * are read leniently with fallbacks, while a missing shelf in the answer is an error.
 */
#include "shelving/line_shelf.h"

#include "core/json_fields.h"
#include "server/format_error.h"

#include <QStringList>

std::optional<LineShelfRequest> buildLineShelfRequest(const QString &lineId, const QString &orderId,
                                                      const QString &productName, int quantity,
                                                      const Json &shelfEntries)
{
    if (orderId.isEmpty() || lineId.isEmpty())
        return std::nullopt;
    // Zero and negative quantities count as one piece, so the title never reads ×0.
    const int pieces = quantity < 1 ? 1 : quantity;
    static const QStringList kHanging{QStringLiteral("待上架"), QStringLiteral("已上架"), QStringLiteral("已打包"),
                                      QStringLiteral("需协商")};
    QStringList labels;
    bool hanging = false;
    if (shelfEntries.is_array())
        for (const Json &entry : shelfEntries) {
            // Entries with another status, and entries that are not objects, are skipped: they add
            // no label and do not turn the request into a move.
            if (!entry.is_object() || !kHanging.contains(textAt(entry, "status")))
                continue;
            hanging = true;
            const int position = intAt(entry, "position");
            QString label = position > 0 ? QString::number(position) + QStringLiteral(" 号架") : textAt(entry, "name");
            if (label.isEmpty())
                label = QStringLiteral("规则挂架");
            // Several entries on one shelf are named once: positions 12, 12 and 30 give "12 号架 /
            // 30 号架".
            if (!labels.contains(label))
                labels << label;
        }
    LineShelfRequest request;
    request.orderId = orderId;
    request.orderLineId = lineId;
    request.mode = hanging ? ShelfAssignMode::move : ShelfAssignMode::assign;
    const QString head = productName + QStringLiteral(" ×") + QString::number(pieces);
    request.title = hanging ? head + QStringLiteral(" · 现在挂在 ") + labels.join(QStringLiteral(" / "))
                            : head + QStringLiteral(" · 还没分货位，挂到一个位号上");
    return request;
}

QString shelfEntryLabel(const Json &entry)
{
    const int position = intAt(entry, "position");
    // A position of zero or less means no numbered shelf, so the name is used instead.
    if (position > 0)
        return QString::number(position) + QStringLiteral("号");
    const QString name = textAt(entry, "name");
    return name.isEmpty() ? QStringLiteral("未分配") : name;
}

ShelfChoice ShelfChoice::fromAnswer(const Json &answer)
{
    const Json *shelf = fieldAt(answer, "shelf");
    // Without a shelf object there is nothing to report as chosen, so this throws instead of
    // returning an empty choice.
    if (!shelf || !shelf->is_object())
        throw FormatError("adjust-line answer without a shelf");
    ShelfChoice choice;
    choice.id = textAt(*shelf, "id");
    choice.name = textAt(*shelf, "name");
    // A missing position becomes 0, which shelfEntryLabel() treats as unnumbered; a missing
    // quantity becomes 1.
    choice.position = int(jsonWholeAt(*shelf, "position", 0));
    choice.status = textAt(*shelf, "status");
    choice.quantity = int(jsonWholeAt(*shelf, "quantity", 1));
    const Json *line = fieldAt(answer, "line");
    if (line && line->is_object())
        choice.line = *line;
    return choice;
}

Json ShelfChoice::toMap() const
{
    // The line is left out, so a caller that needs it must take it from the choice itself.
    Json map = Json::object();
    map["id"] = id.toStdString();
    map["name"] = name.toStdString();
    map["position"] = position;
    map["status"] = status.toStdString();
    map["quantity"] = quantity;
    return map;
}
