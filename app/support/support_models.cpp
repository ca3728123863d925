/*
 * Turns the ticket server's JSON answers into the plain structs that the support screens show. The
 * readers of whole answers walk a list and pass each item to the matching fromJson, which trims
 * its texts and sends times through parseTicketTime. Two small rules for display sit here as well:
 * which statuses count as finished, and how a time is written.
 */
#include "support/support_models.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/loose_values.h"

std::optional<QDateTime> parseTicketTime(const Json &value)
{
    return parseServerDateTime(jsonTextForm(value));
}

bool parseLooseBool(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Anything but a JSON boolean is compared as text, so 1, "1" and " TRUE " give true, while 2
    // or "yes" give false.
    const QString text = jsonTextForm(value).trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

SupportTicket SupportTicket::fromJson(const Json &json)
{
    SupportTicket t;
    t.id = textAt(json, "id").trimmed();
    t.ticketNo = textAt(json, "ticket_no").trimmed();
    t.title = textAt(json, "title").trimmed();
    t.description = textAt(json, "description").trimmed();
    t.status = textAt(json, "status").trimmed();
    t.categoryPathLabel = textAt(json, "category_path_label").trimmed();
    t.createdAt = parseTicketTime(valueAt(json, "created_at"));
    t.updatedAt = parseTicketTime(valueAt(json, "updated_at"));
    return t;
}

TicketCategory TicketCategory::fromJson(const Json &json)
{
    return {textAt(json, "id").trimmed(), textAt(json, "path_label").trimmed()};
}

TicketQna TicketQna::fromJson(const Json &json)
{
    // The fields are filled by position, so this order must follow the struct: id, question,
    // answer, categoryPathLabel. All four are QString, so a swap would still compile.
    return {textAt(json, "id").trimmed(), textAt(json, "question").trimmed(), textAt(json, "answer").trimmed(),
            textAt(json, "category_path_label").trimmed()};
}

TicketImage TicketImage::fromJson(const Json &json)
{
    return {textAt(json, "url").trimmed()};
}

QString TicketMessage::senderLabel() const
{
    if (!senderName.isEmpty())
        return senderName;
    // Reached only without a name. Any sender type other than "user", even an empty one, is
    // labelled as the desk.
    return isOwn() ? QStringLiteral("我") : QStringLiteral("客服");
}

TicketMessage TicketMessage::fromJson(const Json &json)
{
    TicketMessage m;
    m.content = textAt(json, "content").trimmed();
    m.senderType = textAt(json, "sender_type").trimmed();
    m.senderName = textAt(json, "sender_name").trimmed();
    m.createdAt = parseTicketTime(valueAt(json, "created_at"));
    for (const Json &image : listAt(json, "images"))
        m.images << TicketImage::fromJson(image);
    return m;
}

const QStringList &finishedTicketStatuses()
{
    static const QStringList statuses{QStringLiteral("已解决"), QStringLiteral("已关闭"), QStringLiteral("已拒绝")};
    return statuses;
}

bool isTicketFinished(const QString &status)
{
    // The match is exact apart from outer spaces, so an unknown or empty status counts as
    // unfinished.
    return finishedTicketStatuses().contains(status.trimmed());
}

TicketListResult ticketListFromJson(const Json &data)
{
    TicketListResult r;
    for (const Json &item : listAt(data, "data"))
        r.tickets << SupportTicket::fromJson(item);
    // The fallback 2 matches the default in TicketListResult and the one in
    // ticketCategoriesFromJson; change them together.
    r.openTicketLimit = static_cast<int>(wholeAt(data, "open_ticket_limit", 2));
    r.canCreateTicket = parseLooseBool(valueAt(data, "can_create_ticket"));
    return r;
}

TicketCategoriesResult ticketCategoriesFromJson(const Json &data)
{
    TicketCategoriesResult r;
    for (const Json &item : listAt(data, "categories"))
        r.categories << TicketCategory::fromJson(item);
    r.openTicketLimit = static_cast<int>(wholeAt(data, "open_ticket_limit", 2));
    r.canCreateTicket = parseLooseBool(valueAt(data, "can_create_ticket"));
    return r;
}

QList<TicketQna> ticketQnasFromJson(const Json &data)
{
    QList<TicketQna> out;
    for (const Json &item : listAt(data, "data"))
        out << TicketQna::fromJson(item);
    return out;
}

TicketThread ticketThreadFromJson(const Json &data)
{
    const Json &ticket = objectAt(data, "ticket");
    TicketThread t;
    t.ticketNo = textAt(ticket, "ticket_no").trimmed();
    t.title = textAt(ticket, "title").trimmed();
    t.status = textAt(ticket, "status").trimmed();
    for (const Json &item : listAt(data, "data"))
        t.messages << TicketMessage::fromJson(item);
    return t;
}

QString formatTicketTime(const std::optional<QDateTime> &time)
{
    // A time can be present and still invalid, and toString would then give an empty text. For a
    // valid one the day can shift: 16:05 UTC reads 00:05 of the next day at UTC+8.
    if (!time || !time->isValid())
        return QStringLiteral("-");
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
