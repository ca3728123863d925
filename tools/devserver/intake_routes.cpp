// Member cards for the intake tab: "/cards" finds a demo card by number, phone or holder name
// (a stored-value card at 8.5折, a count card that pays shirts and T-shirts, and a card of an
// organisation, plus the cards opened here); "/cards/intake-search" tells whether a phone has a
// client; "/clients/send-code" and "/cards/create-fast" open a card for an unknown phone (the
// demo's SMS code is always 123456); "/org-card-context" answers the organisation and its
// fixed-price garments.
#include "dev_server.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// The message of "/clients/send-code" spells this code out in its text, so the two have to change
// together.
constexpr const char *kDemoCode = "123456";

// Builds a fresh array on each call, so nothing a handler does to the result changes the demo
// cards.
Json demoCards()
{
    // The phone stands twice in each card: the search compares client_phone but takes the holder's
    // name from client, so a new card needs both. card-3003 is the one with an organization_id,
    // and "/org-card-context" answers for that card id.
    return Json::array({
        {{"id", "card-1001"}, {"number", "1001"}, {"card_number", "1001"}, {"name", "金卡"}, {"type", "标准卡"},
         {"discount", 0.85}, {"funds", 860.5}, {"bonus_funds", 40}, {"password", ""}, {"shop_name", "演示店"},
         {"created_at", "2025-01-05T10:00:00.000Z"}, {"client", {{"name", "王女士"}, {"phone", "13800000001"}}},
         {"client_phone", "13800000001"}, {"sys_card", {{"name", "金卡"}, {"discount", 0.85}}}},
        {{"id", "card-2002"}, {"number", "2002"}, {"card_number", "2002"}, {"name", "衬衫次卡"}, {"type", "计次卡"},
         {"discount", 1}, {"funds", 0}, {"free_times", 12}, {"total_free_times", 20}, {"cost_per_free_time", 15},
         {"password", ""}, {"shop_name", "演示店"}, {"created_at", "2025-02-10T10:00:00.000Z"},
         {"client", {{"name", "李先生"}, {"phone", "13800000002"}}}, {"client_phone", "13800000002"},
         {"sys_card", {{"name", "衬衫次卡"}, {"allowed_styles", {"上衣::衬衫", "上衣::T恤"}}, {"cost_per_free_time", 15}}}},
        {{"id", "card-3003"}, {"number", "3003"}, {"card_number", "3003"}, {"name", "蓝天物业团卡"}, {"type", "标准卡"},
         {"discount", 1}, {"funds", 5000}, {"password", ""}, {"shop_name", "演示店"}, {"organization_id", "org-1"},
         {"created_at", "2025-03-01T10:00:00.000Z"}, {"client", {{"name", "蓝天物业"}, {"phone", "02088880000"}}},
         {"client_phone", "02088880000"}, {"sys_card", {{"name", "团体卡"}}}},
    });
}

Json orgContext()
{
    // The products differ in form: og-2 has its price as the text "18.5" while the others have
    // numbers, and og-3 has no stuff. A till that reads this list has to accept both.
    return {{"context",
             {{"organization_id", "org-1"}, {"organization_name", "蓝天物业"}, {"billing_mode", "org_account"},
              {"payment_mode", "prepaid"}, {"funds", 5000}, {"card_funds", 0}, {"debt", 0}, {"quota_amount", 0},
              {"quota_used", 0}, {"card_phone", "02088880000"}, {"org_phone", "02088880000"}}},
            {"products",
             Json::array({{{"id", "og-1"}, {"name", "保安制服外套"}, {"price", 35}, {"unit", "套"}, {"style", "制服"},
                           {"stuff", "外套"}, {"code", "BA01"}, {"pccode", "PC9001"}},
                          {{"id", "og-2"}, {"name", "保安制服裤"}, {"price", "18.5"}, {"unit", "条"}, {"style", "制服"},
                           {"stuff", "裤装"}, {"code", "BA02"}, {"pccode", "PC9002"}},
                          {{"id", "og-3"}, {"name", "保洁工作服"}, {"price", 22}, {"unit", "件"}, {"style", "工服"},
                           {"code", "BJ01"}, {"pccode", "PC9003"}},
                          {{"id", "og-4"}, {"name", "前台西装套装"}, {"price", 68}, {"unit", "套"}, {"style", "西装"},
                           {"stuff", "套装"}, {"code", "QT01"}, {"pccode", "PC9004"}}})}};
}

// The cards opened through the quick card dialog while the server runs.
Json &openedCards()
{
    // Created on the first call and kept until the process ends. Each caller gets the same array,
    // which is how a card opened by one request is found by the next.
    static Json cards = Json::array();
    return cards;
}

Json allCards()
{
    // Returns a copy with the opened cards after the demo ones. To add a card, push it to
    // openedCards(), since a change to this result is lost.
    Json cards = demoCards();
    for (const Json &card : openedCards())
        cards.push_back(card);
    return cards;
}

QString textOf(const Json &map, const char *key)
{
    // A missing key, a value that is no string and a body that is no object all give an empty
    // text. A phone sent as a JSON number therefore reads as empty and fails validPhone().
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool phoneHasClient(const QString &phone)
{
    for (const Json &card : allCards())
        if (!phone.isEmpty() && textOf(card, "client_phone") == phone)
            return true;
    return false;
}

bool validPhone(const QString &phone)
{
    // Six to fifteen digits with an optional leading plus: "+8613800000001" passes,
    // "138-0000-0001" does not. Nothing is trimmed here, so a space around the number fails too.
    static const QRegularExpression rule(QStringLiteral("^[+]?[0-9]{6,15}$"));
    return rule.match(phone).hasMatch();
}

Json newCard(const QString &name, const QString &phone)
{
    // The serial follows from how many cards were opened: the first is 5001, and after two cards
    // the next is 5003. This stays unique as long as cards are only appended, and the card must be
    // built before it is pushed.
    const int serial = 5001 + static_cast<int>(openedCards().size());
    const std::string number = std::to_string(serial);
    // UTC with milliseconds, the same form as the created_at texts of the demo cards.
    const std::string created = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    return {{"id", "card-" + number}, {"number", number}, {"card_number", number}, {"name", "快速卡"},
            {"type", "标准卡"}, {"discount", 1}, {"funds", 0}, {"bonus_funds", 0}, {"password", ""},
            {"shop_name", "演示店"}, {"created_at", created},
            {"client", {{"name", name.toStdString()}, {"phone", phone.toStdString()}}},
            {"client_phone", phone.toStdString()}, {"sys_card", {{"name", "快速卡"}, {"discount", 1}}}};
}

void registerIntakeRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/cards"), dev.authed([](const RecordedRequest &request, DemoSession &) {
                  const QString key = request.queryValue(QStringLiteral("skey")).trimmed();
                  Json found = Json::array();
                  for (const Json &card : allCards()) {
                      const QString number = textOf(card, "number");
                      const QString phone = textOf(card, "client_phone");
                      const QString holder = textOf(card["client"], "name");
                      // Number and phone must match in full, while a part of the holder's name is
                      // enough: "女士" finds card-1001. An empty key has to be excluded first
                      // because contains() is true for an empty text, which would return every
                      // card.
                      if (!key.isEmpty() && (number == key || phone == key || holder.contains(key)))
                          found.push_back(card);
                  }
                  return FakeResponse::data({{"cards", found}});
              }));
    server.on("GET", QStringLiteral("/cards/intake-search"), dev.authed([](const RecordedRequest &request, DemoSession &) {
                  // Uses the same lookup as "/cards/create-fast", so the answer here tells whether
                  // that route will ask for a code.
                  const QString phone = request.queryValue(QStringLiteral("keyword")).trimmed();
                  return FakeResponse::data({{"phone_has_client", phoneHasClient(phone)}});
              }));
    server.on("POST", QStringLiteral("/clients/send-code"), dev.authed([](const RecordedRequest &request, DemoSession &) {
                  // Only the form of the phone is checked. No code is stored for it, as
                  // "/cards/create-fast" compares with the constant.
                  const QString phone = textOf(request.json(), "phone");
                  if (!validPhone(phone))
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("手机号格式不正确"));
                  return FakeResponse::data({{"status", "done"}, {"message", "验证码已发送（演示验证码 123456）"}});
              }));
    server.on("POST", QStringLiteral("/cards/create-fast"), dev.authed([](const RecordedRequest &request, DemoSession &) {
                  const Json body = request.json();
                  const QString phone = textOf(body, "phone");
                  const QString name = textOf(body, "name");
                  if (!validPhone(phone))
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("手机号格式不正确"));
                  // Decided before the new card is stored, otherwise each phone would count as
                  // known. A known phone such as 13800000001 needs no code, and an unknown one
                  // needs it only for its first card.
                  const bool known = phoneHasClient(phone);
                  // A wrong code is a normal answer with success false, unlike the malformed phone
                  // above, which is an error 400. The caller has to read success before it uses
                  // card.
                  if (!known && textOf(body, "vcode") != QLatin1String(kDemoCode))
                      return FakeResponse::data({{"success", false}, {"message", "验证码错误"}});
                  Json card = newCard(name.isEmpty() ? QStringLiteral("洗衣客户") : name, phone);
                  // The list gets its own copy, so card can still go into the answer below.
                  openedCards().push_back(card);
                  return FakeResponse::data({{"success", true}, {"card", card}});
              }));
    server.on("GET", QStringLiteral("/org-card-context"), dev.authed([](const RecordedRequest &request, DemoSession &) {
                  // The id is compared literally, without looking at organization_id. A second
                  // group card in demoCards() would need its own case here.
                  if (request.queryValue(QStringLiteral("card_id")) != QLatin1String("card-3003"))
                      return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("该卡不属于任何组织"));
                  return FakeResponse::data(orgContext());
              }));
}

} // namespace

DEVSERVER_FAMILY(intake, registerIntakeRoutes)
