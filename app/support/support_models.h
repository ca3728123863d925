#pragma once
// Support tickets as the server describes them, read leniently: texts are trimmed text forms
// (ids stay texts when the server sends numbers), times may be absent, lists that are missing or
// of another kind read as empty. Plus the texts both support screens share.

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct SupportTicket {
    QString id;
    QString ticketNo;
    QString title;
    QString description;
    QString status;
    QString categoryPathLabel;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    static SupportTicket fromJson(const Json &json);
};

struct TicketCategory {
    QString id;
    QString pathLabel;
    static TicketCategory fromJson(const Json &json);
};

struct TicketQna {
    QString id;
    QString question;
    QString answer;
    QString categoryPathLabel;
    static TicketQna fromJson(const Json &json);
};

struct TicketImage {
    QString url;
    static TicketImage fromJson(const Json &json);
};

struct TicketMessage {
    QString content;
    QString senderType; // "user": the shop's own message
    QString senderName;
    std::optional<QDateTime> createdAt;
    QList<TicketImage> images;

    bool isOwn() const { return senderType == QLatin1String("user"); }
    // The name, else "我" for the shop's messages and "客服" for the desk's.
    QString senderLabel() const;
    static TicketMessage fromJson(const Json &json);
};

struct TicketListResult {
    QList<SupportTicket> tickets;
    int openTicketLimit = 2;
    bool canCreateTicket = false;
};

struct TicketCategoriesResult {
    QList<TicketCategory> categories;
    int openTicketLimit = 2;
    bool canCreateTicket = false;
};

struct TicketThread {
    QString ticketNo;
    QString title;
    QString status;
    QList<TicketMessage> messages;
};

// "已解决", "已关闭", "已拒绝".
const QStringList &finishedTicketStatuses();
bool isTicketFinished(const QString &status);

// Lenient readers of the ticket answers.
Json asJsonObject(const Json &value);
QString ticketText(const Json &object, const char *key); // trimmed text form; empty for null
std::optional<QDateTime> parseTicketTime(const Json &value);
int parseLooseInt(const Json &value, int fallback);
bool parseLooseBool(const Json &value);

TicketListResult ticketListFromJson(const Json &data);
TicketCategoriesResult ticketCategoriesFromJson(const Json &data);
QList<TicketQna> ticketQnasFromJson(const Json &data);
TicketThread ticketThreadFromJson(const Json &data);

// "-" for none, else local "yyyy-MM-dd HH:mm".
QString formatTicketTime(const std::optional<QDateTime> &time);
