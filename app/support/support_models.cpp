#include "support/support_models.h"

#include "core/lenient_json.h"

#include <cmath>

namespace {

QList<Json> objectList(const Json &object, const char *key)
{
    QList<Json> out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return out;
    for (const Json &item : *it)
        out << asJsonObject(item);
    return out;
}

const Json &valueAt(const Json &object, const char *key)
{
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

} // namespace

Json asJsonObject(const Json &value)
{
    // nlohmann objects always have text keys, so any object is used as it is.
    return value.is_object() ? value : Json::object();
}

QString ticketText(const Json &object, const char *key)
{
    return jsonTextForm(valueAt(object, key)).trimmed();
}

std::optional<QDateTime> parseTicketTime(const Json &value)
{
    QString text = jsonTextForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

int parseLooseInt(const Json &value, int fallback)
{
    if (value.is_number_integer())
        return static_cast<int>(value.get<long long>());
    if (value.is_number_float())
        return static_cast<int>(std::trunc(value.get<double>()));
    bool ok = false;
    const int parsed = jsonTextForm(value).trimmed().toInt(&ok, 10);
    return ok ? parsed : fallback;
}

bool parseLooseBool(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    const QString text = jsonTextForm(value).trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

SupportTicket SupportTicket::fromJson(const Json &json)
{
    const Json o = asJsonObject(json);
    SupportTicket t;
    t.id = ticketText(o, "id");
    t.ticketNo = ticketText(o, "ticket_no");
    t.title = ticketText(o, "title");
    t.description = ticketText(o, "description");
    t.status = ticketText(o, "status");
    t.categoryPathLabel = ticketText(o, "category_path_label");
    t.createdAt = parseTicketTime(valueAt(o, "created_at"));
    t.updatedAt = parseTicketTime(valueAt(o, "updated_at"));
    return t;
}

TicketCategory TicketCategory::fromJson(const Json &json)
{
    const Json o = asJsonObject(json);
    return {ticketText(o, "id"), ticketText(o, "path_label")};
}

TicketQna TicketQna::fromJson(const Json &json)
{
    const Json o = asJsonObject(json);
    return {ticketText(o, "id"), ticketText(o, "question"), ticketText(o, "answer"),
            ticketText(o, "category_path_label")};
}

TicketImage TicketImage::fromJson(const Json &json)
{
    return {ticketText(asJsonObject(json), "url")};
}

QString TicketMessage::senderLabel() const
{
    if (!senderName.isEmpty())
        return senderName;
    return isOwn() ? QStringLiteral("我") : QStringLiteral("客服");
}

TicketMessage TicketMessage::fromJson(const Json &json)
{
    const Json o = asJsonObject(json);
    TicketMessage m;
    m.content = ticketText(o, "content");
    m.senderType = ticketText(o, "sender_type");
    m.senderName = ticketText(o, "sender_name");
    m.createdAt = parseTicketTime(valueAt(o, "created_at"));
    for (const Json &image : objectList(o, "images"))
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
    return finishedTicketStatuses().contains(status.trimmed());
}

TicketListResult ticketListFromJson(const Json &data)
{
    TicketListResult r;
    for (const Json &item : objectList(data, "data"))
        r.tickets << SupportTicket::fromJson(item);
    r.openTicketLimit = parseLooseInt(valueAt(data, "open_ticket_limit"), 2);
    r.canCreateTicket = parseLooseBool(valueAt(data, "can_create_ticket"));
    return r;
}

TicketCategoriesResult ticketCategoriesFromJson(const Json &data)
{
    TicketCategoriesResult r;
    for (const Json &item : objectList(data, "categories"))
        r.categories << TicketCategory::fromJson(item);
    r.openTicketLimit = parseLooseInt(valueAt(data, "open_ticket_limit"), 2);
    r.canCreateTicket = parseLooseBool(valueAt(data, "can_create_ticket"));
    return r;
}

QList<TicketQna> ticketQnasFromJson(const Json &data)
{
    QList<TicketQna> out;
    for (const Json &item : objectList(data, "data"))
        out << TicketQna::fromJson(item);
    return out;
}

TicketThread ticketThreadFromJson(const Json &data)
{
    const Json ticket = asJsonObject(valueAt(data, "ticket"));
    TicketThread t;
    t.ticketNo = ticketText(ticket, "ticket_no");
    t.title = ticketText(ticket, "title");
    t.status = ticketText(ticket, "status");
    for (const Json &item : objectList(data, "data"))
        t.messages << TicketMessage::fromJson(item);
    return t;
}

QString formatTicketTime(const std::optional<QDateTime> &time)
{
    if (!time || !time->isValid())
        return QStringLiteral("-");
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
