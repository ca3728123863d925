// Tills and their commands: registration, the long-poll wait on the command list's change
// number, the pending list of one till, claim and result. The first registration of a till
// queues one "print_receipt" of a demo order for it, so that a demo run shows the reprint
// (or, without a bound receipt printer, its failure report) right after the login.
#include "dev_server.h"

#include <QRegularExpression>
#include <QUrl>
#include <QTextStream>

#include <memory>

namespace {

// One queued command. Its status goes from "pending" to "claimed" in the claim route and from
// there to "done" or "failed" in the result route; no handler moves it back.
struct DemoCommand {
    QString id;
    QString deviceId;
    QString kind;
    Json payload;
    QString status = QStringLiteral("pending");
    // Taken from the body of an accepted result and printed on the console; commandJson leaves it
    // out of the replies.
    QString error;
};

// State shared by the handlers below. The change number goes up by one for a queued command, a
// successful claim and an accepted result, so any new change to a command must raise it too, or
// waiting tills miss it. Commands are not removed when finished and stay findable by id.
struct TillBoard {
    qint64 seq = 0;
    int nextId = 1;
    QHash<QString, Json> devices; // by device id: the last registration body
    QList<DemoCommand> commands;

    // The pointer leads into the list itself, so changes through it are lasting, but it must not
    // be kept across an enqueue, which may move the elements.
    DemoCommand *find(const QString &id)
    {
        for (DemoCommand &c : commands)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    // Ids run "cmd-1", "cmd-2" and so on across all tills, not per till.
    void enqueue(const QString &deviceId, const QString &kind, Json payload)
    {
        DemoCommand c;
        c.id = QStringLiteral("cmd-%1").arg(nextId++);
        c.deviceId = deviceId;
        c.kind = kind;
        c.payload = std::move(payload);
        commands.append(c);
        ++seq;
    }
};

// A body that is no object, a missing key and a value of another type all give an empty string, so
// callers test one case: a device_id sent as the number 5 counts as missing.
QString text(const Json &body, const char *key)
{
    if (!body.is_object() || !body.contains(key) || !body[key].is_string())
        return {};
    return QString::fromStdString(body[key].get<std::string>());
}

void note(const QString &line)
{
    QTextStream(stdout) << "[devserver] " << line << Qt::endl;
}

Json commandJson(const DemoCommand &c)
{
    return Json{{"id", c.id.toStdString()},
                {"kind", c.kind.toStdString()},
                {"payload", c.payload},
                {"status", c.status.toStdString()},
                {"device_id", c.deviceId.toStdString()}};
}

void registerTillRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    // Each handler copies this pointer, which keeps the one board alive after this function has
    // returned.
    auto board = std::make_shared<TillBoard>();

    server.on("POST", QStringLiteral("/pos/devices/register"),
              dev.authed([board](const RecordedRequest &request, DemoSession &) {
                  const Json body = request.json();
                  const QString deviceId = text(body, "device_id");
                  if (deviceId.isEmpty())
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("缺少 device_id"));
                  // Has to be read before the insert, which makes the id known. A repeated
                  // registration replaces the stored body and queues nothing.
                  const bool first = !board->devices.contains(deviceId);
                  board->devices.insert(deviceId, body);
                  note(QStringLiteral("till registered: ") + deviceId);
                  if (first)
                      board->enqueue(deviceId, QStringLiteral("print_receipt"),
                                     Json{{"order_id", "demo-1001"}, {"order_number", "202405011001"}});
                  return FakeResponse::data(Json{{"device_id", deviceId.toStdString()}, {"registered", true}});
              }));

    // A change since the till's number answers at once; otherwise the wait ends empty after the
    // till's time-out (at most 25 s).
    server.on("GET", QStringLiteral("/pos/commands/wait"), dev.authed([board](const RecordedRequest &request, DemoSession &) {
                  bool ok = false;
                  const qint64 seen = request.queryValue(QStringLiteral("seq")).toLongLong(&ok);
                  // With the board at 3, a till that sends 2 gets 3 at once and one that sends 3
                  // waits. A missing or unreadable number also gets the current one, which gives a
                  // new till its starting point.
                  if (!ok || seen < board->seq)
                      return FakeResponse::data(Json{{"seq", board->seq}});
                  // toInt gives 0 for missing or bad text, so the wait is then 1 second; 60
                  // becomes 25.
                  const int timeout = qBound(1, request.queryValue(QStringLiteral("timeout")).toInt(), 25);
                  return FakeResponse::raw(QByteArray(), 200, "application/json").after(timeout * 1000);
              }));

    server.on("GET", QStringLiteral("/pos/commands/pending"), dev.authed([board](const RecordedRequest &request, DemoSession &) {
                  const QString deviceId = request.queryValue(QStringLiteral("device_id"));
                  // A missing limit becomes 1, not 100, so a till that wants more than one command
                  // must send it.
                  const int limit = qBound(1, request.queryValue(QStringLiteral("limit")).toInt(), 100);
                  Json list = Json::array();
                  // Oldest first, as queued. Reading changes no status, so a command is listed
                  // again until it is claimed.
                  for (const DemoCommand &c : board->commands)
                      if (c.deviceId == deviceId && c.status == QLatin1String("pending") && int(list.size()) < limit)
                          list.push_back(commandJson(c));
                  return FakeResponse::data(list);
              }));

    // Gives the current change number without waiting and changes nothing.
    server.on("GET", QStringLiteral("/pos/commands/poke"), dev.authed([board](const RecordedRequest &, DemoSession &) {
                  return FakeResponse::data(Json{{"seq", board->seq}});
              }));

    // Static, so that the handler can use it without capturing it and long after this function has
    // ended.
    static const QRegularExpression claim(QStringLiteral("^/pos/commands/([^/]+)/claim$"));
    server.onPattern("POST", claim, dev.authed([board](const RecordedRequest &request, DemoSession &) {
                         const QString id = QUrl::fromPercentEncoding(claim.match(request.route).captured(1).toUtf8());
                         DemoCommand *c = board->find(id);
                         if (!c)
                             return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("指令不存在"));
                         // Only the addressed till may take a pending command; others see its status.
                         if (c->status == QLatin1String("pending") && c->deviceId == text(request.json(), "device_id")) {
                             // Leaving "pending" takes the command off the pending list. A second
                             // claim fails the test above, so it gets the command as it stands and
                             // does not raise the change number.
                             c->status = QStringLiteral("claimed");
                             ++board->seq;
                         }
                         return FakeResponse::data(commandJson(*c));
                     }));

    static const QRegularExpression result(QStringLiteral("^/pos/commands/([^/]+)/result$"));
    server.onPattern("POST", result, dev.authed([board](const RecordedRequest &request, DemoSession &) {
                         const QString id = QUrl::fromPercentEncoding(result.match(request.route).captured(1).toUtf8());
                         DemoCommand *c = board->find(id);
                         const Json body = request.json();
                         // The null test must come first. An unknown id, an unclaimed or finished
                         // command and a foreign till share this answer, so a result sent twice is
                         // refused and the first one stands.
                         if (!c || c->status != QLatin1String("claimed") || c->deviceId != text(body, "device_id"))
                             return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("指令未被本机领取"));
                         const QString status = text(body, "status");
                         if (status != QLatin1String("done") && status != QLatin1String("failed"))
                             return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("status 无效"));
                         // Set only after both checks: a result with an invalid status leaves the
                         // command claimed, and the till can report again.
                         c->status = status;
                         c->error = text(body, "error");
                         ++board->seq;
                         note(QStringLiteral("command ") + id + QStringLiteral(" ") + status
                              + (c->error.isEmpty() ? QString() : QStringLiteral(": ") + c->error));
                         return FakeResponse::data(Json::object());
                     }));
}

} // namespace

DEVSERVER_FAMILY(till, registerTillRoutes)
