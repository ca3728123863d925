/*
 * Turns ticket operations into calls on the current API client. Reads go through one helper that
 * sends the request and unwraps the answer, after which a parser builds the typed result. Writes
 * send a body or a file and drop the answer, so a caller that wants to see the effect has to read
 * again. Operations on a single ticket build their path from its id first, and a blank id stops
 * them before anything is sent.
 */
#include "support/support_ticket_service.h"

#include "server/api_client.h"
#include "server/api_error.h"
#include "server/api_service.h"
#include "server/server_config.h"


// For example, the id " 42 " with the suffix "/messages" gives "/user/tickets/42/messages".
QString ticketPath(const QString &ticketId, const QString &suffix)
{
    // Trimming comes before the check so that an id of spaces counts as empty; otherwise it would
    // yield a path with no ticket in it.
    const QString id = ticketId.trimmed();
    if (id.isEmpty())
        throw TicketIdError();
    // The id is the server's own text, but it never gets to steer the path: one segment, encoded.
    return QStringLiteral("/user/tickets/") + pathSegment(id) + suffix;
}

ApiClient &SupportTicketService::client() const
{
    return currentClient(m_client, QStringLiteral("尚未登录，无法连接服务器"));
}

// The path and query are owned by the coroutine and moved into the request, so they stay valid
// while it is suspended. Transport and unwrapping errors pass through to whoever awaits the task.
QCoro::Task<Json> SupportTicketService::readObject(QString path, Json query)
{
    ApiRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    const Json answer = co_await client().request(std::move(request));
    co_return unwrapObject(answer);
}

QCoro::Task<TicketListResult> SupportTicketService::listTickets()
{
    const Json data = co_await readObject(QStringLiteral("/user/tickets"));
    co_return ticketListFromJson(data);
}

QCoro::Task<TicketCategoriesResult> SupportTicketService::listCategories()
{
    const Json data = co_await readObject(QStringLiteral("/user/tickets/categories"));
    co_return ticketCategoriesFromJson(data);
}

// The category id goes out as given, neither trimmed nor checked for being empty; that is up to
// the caller.
QCoro::Task<QList<TicketQna>> SupportTicketService::listQnas(QString categoryId)
{
    Json query = Json::object();
    query["category_id"] = categoryId.toStdString();
    const Json data = co_await readObject(QStringLiteral("/user/tickets/qnas"), std::move(query));
    co_return ticketQnasFromJson(data);
}

// Title and description are sent unchanged, so any trimming or length limit has to be applied
// before the call.
QCoro::Task<> SupportTicketService::createTicket(QString categoryId, QString title, QString description,
                                                 std::optional<QString> qnaId)
{
    Json body = Json::object();
    body["category_id"] = categoryId.toStdString();
    body["title"] = title.toStdString();
    body["description"] = description.toStdString();
    // A missing or blank question id leaves the key out of the body entirely instead of sending an
    // empty string; " 7 " is sent as "7".
    if (qnaId && !qnaId->trimmed().isEmpty())
        body["qna_id"] = qnaId->trimmed().toStdString();
    ApiRequest request;
    request.path = QStringLiteral("/user/tickets");
    request.method = QStringLiteral("POST");
    request.data = std::move(body);
    co_await client().request(std::move(request));
}

// The path is built inside the coroutine, so a TicketIdError surfaces when the task is awaited,
// not at the call itself. The other operations on a ticket id behave the same way.
QCoro::Task<TicketThread> SupportTicketService::getThread(QString ticketId)
{
    const Json data = co_await readObject(ticketPath(ticketId, QStringLiteral("/messages")));
    co_return ticketThreadFromJson(data);
}

QCoro::Task<> SupportTicketService::addMessage(QString ticketId, QString content)
{
    Json body = Json::object();
    body["content"] = content.toStdString();
    ApiRequest request;
    request.path = ticketPath(ticketId, QStringLiteral("/messages"));
    request.method = QStringLiteral("POST");
    request.data = std::move(body);
    co_await client().request(std::move(request));
}

// The name to present and the local path to read are separate arguments, so the name need not be
// derived from the path here.
QCoro::Task<> SupportTicketService::addImage(QString ticketId, QString fileName, QString filePath)
{
    const QString path = ticketPath(ticketId, QStringLiteral("/images"));
    co_await client().uploadFile(path, fileName, filePath);
}

// The ticket is named by the path alone, so no body is set.
QCoro::Task<> SupportTicketService::close(QString ticketId)
{
    ApiRequest request;
    request.path = ticketPath(ticketId, QStringLiteral("/close"));
    request.method = QStringLiteral("POST");
    co_await client().request(std::move(request));
}
