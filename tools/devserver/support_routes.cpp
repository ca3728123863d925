// Support tickets: categories with their standard answers, the shop's tickets (at most two in
// progress), each ticket's messages and pictures, and closing. Pictures are kept in memory and
// served under "/uploads/".
#include "dev_server.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace {

// The ticket and its messages are kept apart because the ticket list sends only the first, while
// the messages route sends both.
struct DemoTicket {
    Json ticket;
    Json messages = Json::array();
};

struct SupportData {
    std::vector<DemoTicket> tickets;
    // Keyed by the path that is served, such as "/uploads/ticket-1.img". Entries are not removed,
    // so the size plus one always gives an unused name.
    QHash<QString, QByteArray> uploads;
    int next = 1;
    int openLimit = 2;
};

std::string stamp()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
}

// The ids are numbers here but arrive as text in requests, so the comparisons elsewhere use their
// text form.
Json categories()
{
    return Json::array({
        Json{{"id", 1}, {"path_label", "收银 / 打印小票"}},
        Json{{"id", 2}, {"path_label", "会员 / 储值卡"}},
        Json{{"id", 3}, {"path_label", "设备 / 客显屏"}},
    });
}

Json qnasOf(const QString &categoryId)
{
    if (categoryId == QLatin1String("1"))
        return Json::array({
            Json{{"id", "q-11"}, {"question", "小票打印不出来怎么办？"},
                 {"answer", "请先确认打印机已开机并连接，然后在设置中重新选择打印机。"},
                 {"category_path_label", "收银 / 打印小票"}},
            Json{{"id", "q-12"}, {"question", "小票上的店名不对"},
                 {"answer", "店名来自门店资料，请在管理中心修改后重新登录。"},
                 {"category_path_label", "收银 / 打印小票"}},
        });
    if (categoryId == QLatin1String("2"))
        return Json::array({Json{{"id", "q-21"}, {"question", "储值卡余额显示不对"},
                                 {"answer", "请刷新会员资料；仍不对时提交工单并附上卡号。"},
                                 {"category_path_label", "会员 / 储值卡"}}});
    // A category without answers, such as 3, gives an empty list and not an error.
    return Json::array();
}

// Decides what counts against the open limit and which tickets refuse further writes. A ticket
// without a status counts as open.
bool finished(const Json &ticket)
{
    const std::string status = ticket.value("status", "");
    return status == "已解决" || status == "已关闭" || status == "已拒绝";
}

void registerSupportRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    // The handlers outlive this function; each one that needs the data holds a copy of the
    // pointer, which keeps it alive and shared.
    auto data = std::make_shared<SupportData>();
    // The sample is still in progress and takes one of the two open places, so one more ticket can
    // be created before the limit is reached.
    DemoTicket sample;
    sample.ticket = Json{{"id", 100}, {"ticket_no", "GD-20240501-001"}, {"title", "客显屏不亮"},
                         {"description", "早上开机后副屏一直黑屏，重新插拔线也没有用。"}, {"status", "处理中"},
                         {"category_path_label", "设备 / 客显屏"}, {"created_at", "2024-05-01 08:30:00"},
                         {"updated_at", "2024-05-01 09:10:00"}};
    sample.messages.push_back(Json{{"content", "早上开机后副屏一直黑屏。"}, {"sender_type", "user"}, {"sender_name", ""},
                                   {"created_at", "2024-05-01 08:30:00"}, {"images", Json::array()}});
    sample.messages.push_back(Json{{"content", "请在个人中心点“启动客显屏”再试一次，并拍一张接线照片给我们。"},
                                   {"sender_type", "staff"}, {"sender_name", "客服小周"},
                                   {"created_at", "2024-05-01 09:10:00"}, {"images", Json::array()}});
    data->tickets.push_back(sample);

    // Adds the limit and whether there is room to an answer. It counts afresh on each call, so
    // closing a ticket frees its place at once.
    auto counters = [data](Json &answer) {
        int open = 0;
        for (const DemoTicket &t : data->tickets)
            open += finished(t.ticket) ? 0 : 1;
        answer["open_ticket_limit"] = data->openLimit;
        answer["can_create_ticket"] = open < data->openLimit;
    };
    // Returns a pointer into the vector, valid only until a ticket is added, so it is used within
    // one request. A numeric id matches by its dump, 100 as "100"; a string id would be dumped
    // with quotes and needs the second comparison.
    auto find = [data](const QString &id) -> DemoTicket * {
        for (DemoTicket &t : data->tickets)
            if (QString::fromStdString(t.ticket["id"].dump()) == id ||
                (t.ticket["id"].is_string() && QString::fromStdString(t.ticket["id"].get<std::string>()) == id))
                return &t;
        return nullptr;
    };

    server.on("GET", QStringLiteral("/user/tickets"), dev.authed([data, counters](const RecordedRequest &, DemoSession &) {
        Json list = Json::array();
        // Tickets are appended as they are created, so walking backwards lists the newest first.
        for (auto it = data->tickets.rbegin(); it != data->tickets.rend(); ++it)
            list.push_back(it->ticket);
        Json answer{{"data", list}};
        counters(answer);
        return FakeResponse::data(answer);
    }));
    server.on("GET", QStringLiteral("/user/tickets/categories"), dev.authed([counters](const RecordedRequest &, DemoSession &) {
        Json answer{{"categories", categories()}};
        counters(answer);
        return FakeResponse::data(answer);
    }));
    server.on("GET", QStringLiteral("/user/tickets/qnas"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        return FakeResponse::data(Json{{"data", qnasOf(request.queryValue(QStringLiteral("category_id")))}});
    }));
    server.on("POST", QStringLiteral("/user/tickets"), dev.authed([data, counters](const RecordedRequest &request, DemoSession &) {
        Json answer = Json::object();
        // Runs the same count the list shows, so the refusal here agrees with the
        // can_create_ticket the client was sent.
        counters(answer);
        if (!answer["can_create_ticket"].get<bool>())
            return FakeResponse::error(409, QStringLiteral("TICKET_LIMIT"), QStringLiteral("处理中的工单已达上限，请先关闭已解决的工单"));
        const Json body = request.json();
        const std::string category = body.value("category_id", "");
        std::string label;
        // The id 2 dumps as "2" and matches the text of the request. An unknown category leaves
        // the label empty and the ticket is still created.
        for (const Json &c : categories())
            if (c["id"].dump() == category)
                label = c["path_label"].get<std::string>();
        DemoTicket t;
        // The first new ticket gets n = 1, so id 201 and number GD-DEV-1, clear of the sample's id
        // 100.
        const int n = data->next++;
        t.ticket = Json{{"id", 200 + n}, {"ticket_no", "GD-DEV-" + std::to_string(n)}, {"title", body.value("title", "")},
                        {"description", body.value("description", "")}, {"status", "待处理"},
                        {"category_path_label", label}, {"created_at", stamp()}};
        // The description also becomes the first message, so the conversation does not start
        // empty.
        t.messages.push_back(Json{{"content", body.value("description", "")}, {"sender_type", "user"},
                                  {"created_at", stamp()}, {"images", Json::array()}});
        data->tickets.push_back(t);
        return FakeResponse::data(t.ticket);
    }));
    // Static, so the handler can use it without a capture. The same pattern picks the route and
    // then yields the id and the action.
    static const QRegularExpression messagesPath(QStringLiteral("^/user/tickets/([^/]+)/(messages|images|close)$"));
    // Takes every method and sorts them out inside. dev is held by reference and must outlive the
    // handler.
    server.onPattern("*", messagesPath, dev.authed([data, find, &dev](const RecordedRequest &request, DemoSession &) {
        const auto match = messagesPath.match(request.route);
        DemoTicket *ticket = find(QUrl::fromPercentEncoding(match.captured(1).toUtf8()));
        if (!ticket)
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("工单不存在"));
        const QString what = match.captured(2);
        // Comes before the check for finished tickets, so their messages can still be read.
        if (request.method == "GET" && what == QLatin1String("messages"))
            return FakeResponse::data(Json{{"ticket", ticket->ticket}, {"data", ticket->messages}});
        if (request.method != "POST")
            return FakeResponse::error(405, QStringLiteral("METHOD"), QStringLiteral("不支持的请求"));
        // Covers all three actions: a finished ticket takes no message or picture and cannot be
        // closed again.
        if (finished(ticket->ticket))
            return FakeResponse::error(409, QStringLiteral("TICKET_FINISHED"), QStringLiteral("工单已完结"));
        if (what == QLatin1String("close")) {
            ticket->ticket["status"] = "已关闭";
            ticket->ticket["updated_at"] = stamp();
            return FakeResponse::data(ticket->ticket);
        }
        Json message{{"sender_type", "user"}, {"sender_name", ""}, {"created_at", stamp()}, {"images", Json::array()}};
        if (what == QLatin1String("messages")) {
            message["content"] = request.json().value("content", "");
        } else {
            const auto parts = request.formParts();
            QByteArray bytes;
            // With several parts named file the last one counts. An empty or missing one is
            // refused before anything is stored.
            for (const auto &part : parts)
                if (part.name == QLatin1String("file"))
                    bytes = part.body;
            if (bytes.isEmpty())
                return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("没有收到图片"));
            // The name is both the key in uploads and the path in the message's url, so the
            // "/uploads/" route finds the picture by the request path unchanged.
            const QString name = QStringLiteral("/uploads/ticket-%1.img").arg(data->uploads.size() + 1);
            data->uploads.insert(name, bytes);
            message["content"] = "";
            message["images"] = Json::array({Json{{"url", (dev.server().httpBase() + name).toStdString()}}});
        }
        // Reached only once the content is complete, so a refused upload leaves the ticket and its
        // update time alone.
        ticket->messages.push_back(message);
        ticket->ticket["updated_at"] = stamp();
        return FakeResponse::data(Json::object());
    }));
    // Registered without authed, unlike the ticket routes, so a picture loads from its url without
    // a session.
    server.onPrefix("GET", QStringLiteral("/uploads/"), [data](const RecordedRequest &request) {
        const auto it = data->uploads.find(request.path);
        if (it == data->uploads.end())
            return FakeResponse::raw("not found", 404, "text/plain");
        return FakeResponse::raw(*it, 200, "image/png");
    });
}

} // namespace

DEVSERVER_FAMILY(support, registerSupportRoutes)
