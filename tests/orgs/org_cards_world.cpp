/*
 * Stands in for the server side of one organisation, so that the cards page can run against data a
 * test controls. The constructor fills the JSON members and registers GET routes that answer from
 * them, and open() then shows a page which loads through those routes. Afterwards a test reads the
 * recorded requests back through gets() and lastBody(), or works the confirmation dialog on top.
 * settle() uses the same client as a barrier before such checks.
 */
#include "org_cards_world.h"

#include "backoffice/backoffice_readers.h"
#include "orgs/org_cards_page.h"
#include "server/api_client.h"
#include "ui/overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

OrgCardsWorld::OrgCardsWorld()
{
    org = {{"id", "o/1"}, {"name", "华东物业"}, {"number_prefix", "HD"}, {"billing_mode", "per_card"}, {"payment_mode", "prepaid"},
           {"phone", "4008001000"}};
    // A null status leaves the key out altogether, so card 4 tests a missing status and not an
    // empty one.
    auto card = [](int id, const char *status, const char *holder, const char *phone, double funds) {
        Json c = {{"id", id}, {"number", "HD000" + std::to_string(id)}, {"name", "团单标准卡"}, {"client_name", holder},
                  {"client_phone", phone}, {"discount", 0.9}, {"funds", funds}, {"expired_at", "2026-06-30T00:00:00+08:00"}};
        if (status)
            c["status"] = status;
        return c;
    };
    cards = Json::array({card(1, "正常", "团单成员", "4008001000", 100), card(2, "正常", "张三", "13800000002", 50.5),
                         card(3, "禁用", "李四", "13800000003", 0), card(4, nullptr, "王五", "4008001000", 8)});
    types = Json::array({{{"id", 11}, {"name", "团单标准卡"}, {"status", "正常"}, {"discount", 0.9}, {"minimum_funds", 200},
                          {"minimum_recharge", 100}, {"valid_days", 365}, {"card_count", 4}},
                         {{"id", 12}, {"name", "旧卡种"}, {"status", "停用"}, {"discount", "0.8"}, {"minimum_funds", 0}}});
    account = {{"funds", 3000}, {"debt", 0}};
    // The handlers capture this and read the members at request time, so a test can change cards,
    // types, account or total after construction and the next request sees it. The object must
    // stay at its address while the server can still answer.
    f.server.on("GET", route(QStringLiteral("/cards")), [this](const RecordedRequest &request) {
        const QString keyword = request.queryValue(QStringLiteral("keyword"));
        Json listed = Json::array();
        for (const Json &c : cards) {
            const QString number = textFormOf(valueAt(c, "number")).value_or(QString());
            const QString name = textFormOf(valueAt(c, "client_name")).value_or(QString());
            // Numbers match by their ending and holder names by any part: "0002" finds HD0002, and
            // "张" finds 张三.
            if (keyword.isEmpty() || number.endsWith(keyword) || name.contains(keyword))
                listed.push_back(c);
        }
        Json reply = {{"cards", listed}};
        if (!total.is_null())
            reply["total"] = total;
        return FakeResponse::data(reply);
    });
    f.server.on("GET", route(QStringLiteral("/sys-cards")),
                [this](const RecordedRequest &) { return FakeResponse::data(Json{{"sys_cards", types}}); });
    f.server.on("GET", route(QStringLiteral("/account")), [this](const RecordedRequest &) { return FakeResponse::data(account); });
    f.server.on("GET", QStringLiteral("/ping"), FakeResponse::data(Json::object()));
}

namespace {

QCoro::Task<> ping(ApiClient *client, bool *done)
{
    ApiRequest request;
    request.path = QStringLiteral("/ping");
    // A failed request must also set the flag, because settle() only needs to know that an answer
    // came back.
    try {
        auto sent = client->request(request);
        co_await sent;
    } catch (...) {
    }
    *done = true;
}

} // namespace

void OrgCardsWorld::settle()
{
    bool done = false;
    ping(f.client.get(), &done);
    QTRY_VERIFY(done);
}

QString OrgCardsWorld::route(const QString &tail) { return QStringLiteral("/orgs/o%2F1") + tail; }

OrgCardsPage *OrgCardsWorld::open(std::function<void()> onChanged)
{
    auto *page = new OrgCardsPage(f.env, org, std::move(onChanged));
    // The spy is attached before the page is shown, so a load that starts on showing is not
    // missed.
    QSignalSpy loaded(page, &OrgCardsPage::loaded);
    f.show(page);
    if (!loaded.wait(5000))
        qWarning("the cards page did not load");
    return page;
}

QStringList OrgCardsWorld::gets() const
{
    QStringList out;
    for (const RecordedRequest &request : f.server.requests())
        if (request.method == "GET" && request.route.startsWith(route(QString())))
            out << request.route.mid(route(QString()).size());
    return out;
}

Json OrgCardsWorld::lastBody(const QByteArray &method, const QString &path) const
{
    const auto requests = f.server.requestsTo(path);
    // Walks from the newest request back, so a repeated call yields its latest body; without a
    // match the result is a null Json.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->method == method)
            return it->json();
    return nullptr;
}

void OrgCardsWorld::answerConfirm(bool ok)
{
    const QString name = ok ? QStringLiteral("confirmOk") : QStringLiteral("confirmCancel");
    // On failure the macro leaves the function, so the click below is not reached with a null
    // button.
    QTRY_VERIFY(f.topDialog() && f.topDialog()->findChild<QPushButton *>(name));
    QTest::mouseClick(f.topDialog()->findChild<QPushButton *>(name), Qt::LeftButton);
}

QString OrgCardsWorld::confirmText() const
{
    QWidget *dialog = f.topDialog();
    auto *text = dialog ? dialog->findChild<QLabel *>(QStringLiteral("confirmText")) : nullptr;
    return text ? text->text() : QString();
}
