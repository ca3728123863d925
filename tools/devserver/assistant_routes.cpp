// The voice assistant: a scripted conversation for the first demo shop (which gets the assistant
// switched on), with reply choices, an order draft to confirm, a pick-up by scanned order number,
// a card switch, kept sessions, a fixed transcription, and spoken replies as short tones.
#include "dev_server.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>
#include <map>
#include <memory>

namespace {

// One line of a conversation, with role user or assistant. The message route adds the user's turn
// and then the reply, the confirm route adds the assistant's alone, and the session route plays
// them back in that order.
struct DemoTurn {
    std::string role;
    std::string text;
};

// State of one dialogue. stage decides what a confirm does: confirm_create opens an order,
// retrieval registers a pick-up, other values leave nothing to confirm. status goes from active to
// closed and not back; a closed conversation can still be read, but open() no longer continues it.
struct DemoConversation {
    std::string id;
    std::string stage;
    std::string status = "active";
    std::string createdAt;
    std::vector<DemoTurn> turns;
    std::string pendingOrder; // the scanned order waiting to be picked up
};

// One instance shared by the conversation routes, not split by shop or user. Ids run as-1, as-2
// and so on, and the first order number ends in 7. std::map keeps references to its elements valid
// when others are added, which the handlers rely on while holding a conversation.
struct AssistantData {
    std::map<std::string, DemoConversation> sessions;
    std::string current; // the open conversation, empty when none
    int next = 1;
    int orders = 7;
};

Json draftCard()
{
    Json lines = Json::array();
    // The amount follows from the other figures: list price 60 plus adjustment 7, times the card
    // discount 0.8, is 53.6.
    lines.push_back(Json{{"name", "羽绒服"}, {"color", "白色"}, {"details", Json::array({"帽子毛领"})},
                         {"parts", Json::array({"毛领"})}, {"effects", Json::array({"去渍"})}, {"amount", 53.6},
                         {"list_price", 60}, {"adjust_price", 7}, {"surcharge_total", 0}, {"kind", ""}});
    // The card discount does not enter this fixed amount: 0.8 of 30 would be 24, not 25.
    lines.push_back(Json{{"name", "西裤"}, {"color", "黑色"}, {"details", Json::array()}, {"amount", 25},
                         {"list_price", 30}, {"kind", "fixed"}});
    // The totals are typed in, not computed: 53.6 + 25 = 78.6 and 60 + 30 = 90. A change to a line
    // must be carried over here and into the confirm reply, which names 2 items and 78.60.
    return Json{{"card", Json{{"discount", 0.8}}},
                {"lines", lines},
                {"derived", Json{{"items_count", 2}, {"payable_estimate", 78.6}, {"payable_raw", 90}}}};
}

// Builds a complete mono 16-bit WAV file in memory: first the samples of a 440 Hz tone, then the
// header, which needs their size, then both joined.
QByteArray toneWav(const QString &text)
{
    const int rate = 16000;
    // Length grows with the text: 10 characters give 900 ms, or 14400 samples. Empty text still
    // gives 300 ms, and from 45 characters on the cap of 3000 ms holds.
    const int ms = std::min(3000, 300 + 60 * static_cast<int>(text.size()));
    const int n = rate * ms / 1000;
    // Left uninitialized because the loop writes both bytes of every sample.
    QByteArray samples(n * 2, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        // Fades in and out over 800 samples, 50 ms at this rate, so the tone does not start or
        // stop with a click. Sample 400 is at half volume.
        const double envelope = std::min(1.0, std::min(i, n - i) / 800.0);
        const auto v = static_cast<qint16>(8000 * envelope * std::sin(2 * M_PI * 440 * i / rate));
        // WAV stores numbers in little-endian order whatever the host uses; the header helpers
        // below convert for the same reason.
        qToLittleEndian<qint16>(v, samples.data() + 2 * i);
    }
    QByteArray out;
    auto u32 = [&out](quint32 v) { char b[4]; qToLittleEndian<quint32>(v, b); out.append(b, 4); };
    auto u16 = [&out](quint16 v) { char b[2]; qToLittleEndian<quint16>(v, b); out.append(b, 2); };
    out.append("RIFF", 4);
    // The size field leaves out the first 8 bytes of the file: 44 bytes of header less 8 is 36,
    // plus the samples.
    u32(static_cast<quint32>(samples.size() + 36));
    out.append("WAVEfmt ", 8);
    // The format block is 16 bytes long and holds, in this order: PCM, one channel, sample rate,
    // bytes per second, bytes per frame and bits per sample. The derived values must change along
    // with the rate or sample width.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.append("data", 4);
    u32(static_cast<quint32>(samples.size()));
    out.append(samples);
    return out;
}

// A reply button: label is the caption, send the text to say, and choice comes back in the next
// message, where the group client is acted on.
Json choice(const char *label, const char *send, const char *group, const char *id)
{
    return Json{{"label", label}, {"send", send}, {"choice", Json{{"group", group}, {"id", id}}}};
}

void registerAssistantRoutes(DevServer &dev)
{
    // The demo's first shop offers the assistant tab.
    if (dev.shop().shops.is_array() && !dev.shop().shops.empty())
        dev.shop().shops[0]["shop_settings"]["assistant"] = true;

    FakeServer &server = dev.server();
    auto data = std::make_shared<AssistantData>();

    // Continues the requested conversation if it is active. An unknown, empty or closed id starts
    // a new one under a fresh id, which reply() sends back. count() is tested before operator[],
    // which would otherwise create an empty entry.
    auto open = [data](const std::string &requested) -> DemoConversation & {
        if (!requested.empty() && data->sessions.count(requested) && data->sessions[requested].status == "active")
            return data->sessions[requested];
        DemoConversation c;
        c.id = "as-" + std::to_string(data->next++);
        c.createdAt = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
        data->current = c.id;
        // Returns the stored element, not the local c, so changes made by the caller are kept.
        return data->sessions[c.id] = c;
    };
    // Records the answer and adds the session fields. It reads c.stage, so the caller must set the
    // stage first.
    auto reply = [](DemoConversation &c, Json body) {
        c.turns.push_back({"assistant", body.value("reply", "")});
        body["session_id"] = c.id;
        body["session"] = Json{{"stage", c.stage}};
        body["voice"] = "xiaoyun";
        return FakeResponse::data(body);
    };

    server.on("POST", QStringLiteral("/assistant/message"),
              dev.authed([data, open, reply](const RecordedRequest &request, DemoSession &) {
                  const Json in = request.json();
                  const std::string text = in.value("text", "");
                  const std::string scan = in.value("scan", "");
                  DemoConversation &c = open(in.value("session_id", ""));
                  // Recorded before any branch, so the first turn is the user's and can serve as
                  // first_message in the session list. When text and scan both arrive, the text is
                  // recorded but the scan decides the reply.
                  c.turns.push_back({"user", text.empty() ? "扫码：" + scan : text});
                  const Json picked = in.contains("choice") ? in["choice"] : Json();
                  const QString said = QString::fromStdString(text);
                  // The first matching test wins, so the order matters: a scan beats any words,
                  // and 换卡 beats a client choice. The scanned number is not looked up; it is kept
                  // for the confirm step.
                  if (!scan.empty()) {
                      c.stage = "retrieval";
                      c.pendingOrder = scan;
                      return reply(c, Json{{"reply", "订单 " + scan + " 共 2 件衣物已找到，顾客取走后点「取完确认」。"}});
                  }
                  if (said.contains(QStringLiteral("换卡"))) {
                      // Clearing the stage also withdraws a draft that was waiting for
                      // confirmation.
                      c.stage = "";
                      return reply(c, Json{{"reply", "要换成王先生的卡吗？"},
                                           {"card_switch", Json{{"client_name", "王先生"}, {"tail", "0427"}}}});
                  }
                  // Depends on the button's group and not on the text, so both client buttons lead
                  // to the same draft.
                  if (picked.is_object() && picked.value("group", "") == "client") {
                      c.stage = "confirm_create";
                      return reply(c, Json{{"reply", "已按张女士的会员卡（8 折）算好价格，请核对后确认。"}, {"card", draftCard()}});
                  }
                  if (said.contains(QStringLiteral("收衣")) || said.contains(QStringLiteral("送洗"))) {
                      c.stage = "collect";
                      return reply(c, Json{{"reply", "好的，请问是哪位客户？"},
                                           {"choices", Json::array({choice("张女士（尾号 8821）", "张女士", "client", "c-8821"),
                                                                    choice("新客户", "新客户", "client", "new")})}});
                  }
                  if (said.contains(QStringLiteral("取衣"))) {
                      c.stage = "pickup";
                      return reply(c, Json{{"reply", "请扫小票条码，或者说单号、手机尾号。"}});
                  }
                  if (said.contains(QStringLiteral("充值"))) {
                      c.stage = "recharge";
                      return reply(c, Json{{"reply", "给哪位客户充值，充多少？"},
                                           {"choices", Json::array({choice("张女士 充 500", "给张女士充500", "amount", "500")})}});
                  }
                  if (said.contains(QStringLiteral("上架"))) {
                      c.stage = "shelve";
                      return reply(c, Json{{"reply", "请扫要上架的订单小票，或说订单号。"}});
                  }
                  // Unrecognised words keep a waiting draft confirmable; other stages are reset,
                  // so a scanned pick-up has to be scanned again.
                  c.stage = c.stage == "confirm_create" ? c.stage : "";
                  return reply(c, Json{{"reply", "我可以帮你收衣、取衣、充值和上架，想做哪一件？"},
                                       {"choices", Json::array({choice("收衣", "收衣", "intent", "collect"),
                                                                choice("取衣", "取衣", "intent", "pickup")})}});
              }));

    server.on("POST", QStringLiteral("/assistant/confirm"),
              dev.authed([data](const RecordedRequest &request, DemoSession &) {
                  const std::string id = request.json().value("session_id", "");
                  if (!data->sessions.count(id))
                      return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("会话不存在"));
                  DemoConversation &c = data->sessions[id];
                  Json out{{"session_id", c.id}, {"voice", "xiaoyun"}};
                  if (c.stage == "confirm_create") {
                      // The counter moves on with each confirmed draft, so the numbers end in 7,
                      // then 8.
                      const std::string number = "A01-" + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString() +
                                                 "-" + std::to_string(data->orders++);
                      out["reply"] = "已开单，共 2 件，应付 78.60 元。";
                      out["order"] = Json{{"order_number", number}};
                  } else if (c.stage == "retrieval") {
                      out["reply"] = "订单 " + c.pendingOrder + " 已登记取衣。";
                  } else {
                      out["reply"] = "没有需要确认的操作。";
                      out["error"] = "当前没有待确认的操作";
                  }
                  // The error key doubles as the flag for a failed confirm, which leaves the stage
                  // alone. After a success the stage is done, so a second confirm lands in the
                  // error branch and uses no further order number.
                  c.stage = out.contains("error") ? c.stage : "done";
                  out["session"] = Json{{"stage", c.stage}};
                  if (c.stage == "done") {
                      c.status = "closed";
                      data->current.clear();
                  }
                  c.turns.push_back({"assistant", out.value("reply", "")});
                  return FakeResponse::data(out);
              }));

    server.on("POST", QStringLiteral("/assistant/session/close"),
              dev.authed([data](const RecordedRequest &request, DemoSession &) {
                  const std::string id = request.json().value("session_id", "");
                  // An unknown id is accepted without an error. The closed conversation stays in
                  // the map, so it is still listed.
                  if (data->sessions.count(id))
                      data->sessions[id].status = "closed";
                  if (data->current == id)
                      data->current.clear();
                  return FakeResponse::data(Json::object());
              }));

    server.on("GET", QStringLiteral("/assistant/session"), dev.authed([data](const RecordedRequest &request, DemoSession &) {
                  std::string id = request.queryValue(QStringLiteral("session_id")).toStdString();
                  // Without an id the open conversation is used. If there is none, the answer has
                  // the same shape with empty values instead of an error.
                  if (id.empty())
                      id = data->current;
                  if (id.empty() || !data->sessions.count(id))
                      return FakeResponse::data(Json{{"session_id", ""}, {"stage", ""}, {"messages", Json::array()}});
                  const DemoConversation &c = data->sessions[id];
                  Json messages = Json::array();
                  for (const DemoTurn &t : c.turns)
                      messages.push_back(Json{{"role", t.role}, {"text", t.text}});
                  return FakeResponse::data(Json{{"session_id", c.id}, {"stage", c.stage}, {"messages", messages}});
              }));

    server.on("GET", QStringLiteral("/assistant/sessions"), dev.authed([data](const RecordedRequest &, DemoSession &) {
                  Json list = Json::array();
                  // Walks the ids in descending order, so as-3 comes before as-2.
                  for (auto it = data->sessions.rbegin(); it != data->sessions.rend(); ++it) {
                      const DemoConversation &c = it->second;
                      list.push_back(Json{{"session_id", c.id}, {"status", c.status}, {"created_at", c.createdAt},
                                          {"first_message", c.turns.empty() ? "" : c.turns.front().text}});
                  }
                  return FakeResponse::data(list);
              }));

    server.on("POST", QStringLiteral("/assistant/transcribe"), dev.authed([](const RecordedRequest &request, DemoSession &) {
                  bool wav = false;
                  // Accepts a form part named file whose content starts with RIFF, as WAV data
                  // does; the audio itself is not examined. The fixed text contains 收衣, so sending
                  // it on as a message starts the collect stage.
                  for (const fake::FormPart &part : request.formParts())
                      wav = wav || (part.name == QLatin1String("file") && part.body.startsWith("RIFF"));
                  if (!wav)
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("缺少音频文件"));
                  return FakeResponse::data(Json{{"text", "帮张女士收衣，一件白色羽绒服和一条西裤"}});
              }));

    server.on("POST", QStringLiteral("/assistant/tts"), dev.authed([](const RecordedRequest &request, DemoSession &) {
                  // A missing text counts as empty and still produces the shortest tone.
                  return FakeResponse::raw(toneWav(QString::fromStdString(request.json().value("text", ""))), 200,
                                           "audio/wav");
              }));

    server.on("GET", QStringLiteral("/assistant/tts/voices"), dev.authed([](const RecordedRequest &, DemoSession &) {
                  // The default must be one of the listed ids and matches the voice named in the
                  // message and confirm answers.
                  return FakeResponse::data(Json{{"voices", Json::array({Json{{"id", "xiaoyun"}, {"name", "晓云"}, {"gender", "female"}},
                                                                         Json{{"id", "xiaogang"}, {"name", "晓刚"}, {"gender", "male"}},
                                                                         Json{{"id", "xiaomei"}, {"name", "晓梅（温柔）"}, {"gender", "female"}}})},
                                                 {"default", "xiaoyun"}});
              }));
}

} // namespace

// Must stay in this file, because registerAssistantRoutes has internal linkage.
DEVSERVER_FAMILY(assistant, registerAssistantRoutes)
