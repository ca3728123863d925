#pragma once
// The shop's support tickets on the server: categories, standard questions and answers, the
// ticket list, new tickets, a ticket's conversation with text and pictures, and closing.

#include "support/support_models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class ApiClient;

// An id that cannot address a ticket (empty after trimming).
class TicketIdError : public std::invalid_argument {
public:
    TicketIdError() : std::invalid_argument("工单编号为空，无法操作该工单") {}
};

// "/user/tickets/" + the id as one percent-encoded path segment + suffix; throws TicketIdError
// for an empty id.
QString ticketPath(const QString &ticketId, const QString &suffix);

class SupportTicketService {
public:
    // The client is looked up at every call.
    explicit SupportTicketService(std::function<ApiClient *()> client) : m_client(std::move(client)) {}

    QCoro::Task<TicketListResult> listTickets();
    QCoro::Task<TicketCategoriesResult> listCategories();
    QCoro::Task<QList<TicketQna>> listQnas(QString categoryId);
    QCoro::Task<> createTicket(QString categoryId, QString title, QString description,
                               std::optional<QString> qnaId = std::nullopt);
    QCoro::Task<TicketThread> getThread(QString ticketId);
    QCoro::Task<> addMessage(QString ticketId, QString content);
    QCoro::Task<> addImage(QString ticketId, QString fileName, QString filePath);
    QCoro::Task<> close(QString ticketId);

private:
    ApiClient &client() const;
    QCoro::Task<Json> readObject(QString path, Json query = nullptr);
    std::function<ApiClient *()> m_client;
};
