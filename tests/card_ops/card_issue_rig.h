/*
 * Drives the card issue dialog in a test, from opening it to reading what the customer saw. The
 * rig's constructor registers a recording handler for a window id, points a customer display at
 * that id and scripts the server's answers. env() then hands the dialog the fake server's client,
 * the shop, the print service, that display and the hand-stepped ticker. A test opens the dialog,
 * picks a card type, steps the countdowns and reads labels or recorded messages. The destructor
 * closes a dialog still open while the display and the recording list are alive.
 */
#pragma once
// The card issue dialog over the card dialogs' rig: the card types the fake server lists, a
// customer display whose window records what it is sent, and countdowns that step by hand.

#include "card_ops_rig.h"

#include "card_ops/card_issue_dialog.h"
#include "card_ops/promo_reservation.h"
#include "core/ticker.h"
#include "customer_display/display_messages.h"
#include "customer_display/pole_display.h"
#include "embedding/multi_window.h"

#include <QComboBox>
#include <QLabel>

#include <memory>
#include <vector>

// Countdown ticks the test gives one by one.
class SteppedTicks {
public:
    // The requested interval is dropped, so time passes only through step(). The factory captures
    // this object's address, so the object must outlive every use of the factory.
    TickerFactory factory()
    {
        return [this](std::chrono::milliseconds, std::function<void()> tick) -> std::unique_ptr<Ticker> {
            auto live = std::make_shared<Live>();
            live->tick = std::move(tick);
            m_live.push_back(live);
            // The handle and the list share one record. Destroying the handle only clears its
            // flag, and a handle that outlives this object still has a valid record to write to.
            return std::make_unique<Handle>(live);
        };
    }
    // Each running countdown ticks `times` times.
    void step(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            // A tick may start a new countdown, which appends to the list and would break a loop
            // over it. With the copy, a countdown started in the first round of step(2) ticks
            // once, in the second round.
            std::vector<std::shared_ptr<Live>> now;
            for (const auto &live : m_live)
                if (live->running)
                    now.push_back(live);
            // The flag is read again because an earlier tick in this round may have ended a later
            // countdown.
            for (const auto &live : now)
                if (live->running)
                    live->tick();
        }
    }
    int running() const
    {
        int n = 0;
        for (const auto &live : m_live)
            n += live->running ? 1 : 0;
        return n;
    }

private:
    struct Live {
        std::function<void()> tick;
        bool running = true;
    };
    struct Handle : Ticker {
        explicit Handle(std::shared_ptr<Live> l) : live(std::move(l)) {}
        ~Handle() override { live->running = false; }
        std::shared_ptr<Live> live;
    };
    std::vector<std::shared_ptr<Live>> m_live;
};

inline Json cardTypeJson(const char *id, const char *name, const char *type, double discount, double minimum,
                         double maxBonus, Json extra = Json::object())
{
    Json t = {{"id", id}, {"name", name}, {"type", type}, {"discount", discount}, {"minimum_funds", minimum},
              {"maximum_bonus_funds", maxBonus}, {"bonus_points", 0}, {"is_limited", false}, {"limited", 0},
              {"status", "正常"}, {"created_at", "2024-01-01 09:00:00"}};
    // Keys in extra replace the defaults above, so a caller can override status as well as add
    // remark.
    t.update(extra);
    return t;
}

// 金卡 (标准卡) - 首充送礼, 500 at least, 100 bonus at most, 8.5折; 衬衫次卡 (计次卡), 5 uses.
inline Json demoCardTypes()
{
    // The third entry has a minimum of -1, the only negative amount in the list.
    return Json::array({cardTypeJson("t-gold", "金卡", "标准卡", 0.85, 500, 100, {{"remark", "首充送礼"}}),
                        cardTypeJson("t-count", "衬衫次卡", "计次卡", 1, 300, 50,
                                     {{"free_times", 5}, {"allowed_styles", Json::array({"衬衫", "T恤"})}}),
                        cardTypeJson("t-broken", "旧卡", "标准卡", 0.9, -1, 0)});
}

class CardIssueRig : public CardOpsRig {
public:
    explicit CardIssueRig(PrintRigOptions options = {}) : CardOpsRig(std::move(options))
    {
        // The counter is shared by all rigs in the process: the first gets 701, the next 702, so
        // no rig takes over another's handler.
        static qint64 windowIds = 700;
        m_window = ++windowIds;
        MultiWindow::instance().setMethodHandler(m_window, [this](const QString &method, const QVariant &args, qint64) {
            if (method == QLatin1String("updateDisplay"))
                shown << variantToJson(args);
            return QVariant();
        });
        display = std::make_unique<CustomerDisplay>(PoleDisplay::instance(), MultiWindow::instance());
        display->setHandle(m_window);
        serveTypes(demoCardTypes());
        server().on("POST", QStringLiteral("/cards/create"),
                    FakeResponse::data(Json{{"card", {{"id", "k9"}, {"number", "9009"}, {"name", "金卡"}, {"type", "标准卡"},
                                                      {"funds", 500.0}, {"bonus_funds", 20.0}, {"password", "246810"}}},
                                            {"client", {{"phone", "13900002222"}}}}));
    }
    ~CardIssueRig()
    {
        // The dialog says goodbye to the display as it goes, by a queued call: it arrives before
        // the display goes.
        if (auto *d = qobject_cast<CardIssueDialog *>(dialog())) {
            // Counted before closing, so a welcome already recorded can't end the wait: with 3
            // messages held, a fourth must arrive.
            const qsizetype before = shown.size();
            d->close();
            (void)QTest::qWaitFor([this, before] {
                return shown.size() > before && displayed().constLast().contains(QLatin1String(R"("type":"welcome")"));
            }, 5000);
        }
        // The old handler writes to this rig's list, which is destroyed before the display, so it
        // is replaced while both still exist.
        MultiWindow::instance().setMethodHandler(m_window, [](const QString &, const QVariant &, qint64) { return QVariant(); });
    }

    void serveTypes(const Json &types) { server().on("GET", QStringLiteral("/cards/sys-cards"), FakeResponse::data(Json{{"data", types}})); }
    void setFlags(bool selfMod, bool smsVerified)
    {
        // Works on a copy of the current shop, so settings other than these two flags keep their
        // values.
        Shop shop = *print->currentShop().value();
        shop.selfModCard = selfMod;
        shop.smsVerified = smsVerified;
        print->currentShop().set(shop);
    }
    CardOpsEnv env()
    {
        CardOpsEnv e;
        ApiClient *api = &print->api();
        e.client = [api] { return api; };
        e.shop = &print->currentShop();
        e.print = &print->service();
        // A borrowed pointer: the rig keeps ownership, so the environment must not be used after
        // the rig is gone.
        e.display = display.get();
        e.ticker = ticks.factory();
        return e;
    }
    // Opens the dialog for a found client (none: registration for `phone`), its types loaded.
    CardIssueDialog *openIssue(std::optional<Client> client, std::optional<QString> phone = std::nullopt,
                               std::function<void()> onSuccess = {})
    {
        open(CardIssueDialog::open(host, env(), std::move(client), std::move(phone), std::move(onSuccess)));
        auto *d = qobject_cast<CardIssueDialog *>(dialog());
        // The visible type selector is the sign that the list has loaded. A different dialog on
        // top gives null and skips the wait.
        if (d)
            (void)QTest::qWaitFor([this] { return in<QComboBox>(QStringLiteral("cardIssueTypes"))->isVisibleTo(dialog()); }, 5000);
        return d;
    }
    void choose(int index)
    {
        auto *selector = in<QComboBox>(QStringLiteral("cardIssueTypes"));
        QVERIFY(selector && index < selector->count());
        selector->setCurrentIndex(index);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent by
        // hand.
        emit selector->activated(index);
        QCoreApplication::processEvents(); // the new form's widgets are shown queued
    }
    QString label(const QString &name) const
    {
        auto *l = in<QLabel>(name);
        // A missing or hidden label reads as an empty string, so a non-empty result also proves
        // that the label is visible.
        return l && l->isVisibleTo(dialog()) ? l->text() : QString();
    }
    // What the customer window was sent, by "type" and the password prompt's keys.
    QStringList displayed() const
    {
        QStringList out;
        for (const Json &m : shown) {
            // Some messages carry their content under "arguments", so that layer is removed first.
            // The dump has no spaces, which the destructor's search for the welcome type relies
            // on.
            const Json &a = m.contains("arguments") ? m["arguments"] : m;
            out << QString::fromStdString(a.dump());
        }
        return out;
    }

    std::unique_ptr<CustomerDisplay> display;
    SteppedTicks ticks;
    QList<Json> shown;

private:
    qint64 m_window = 0;
};
