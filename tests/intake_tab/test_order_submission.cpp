// The intake tab's order submission over the fake server: the POST "/orders" body key by key,
// the reset for the next customer, the display and pole messages, the queued photos, the shelf
// step with its plan and the cashier's changes, and the hand-off to the payment page; refusals
// keep the cart, and once the order exists a later failure names it and still goes on.

#include "camera/camera_services.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "core/preferences_store.h"
#include "customer_display/display_messages.h"
#include "customer_display/pole_display.h"
#include "embedding/multi_window.h"
#include "intake_tab/intake_api.h"
#include "intake_tab/intake_submission.h"
#include "intake_tab/intake_tab_state.h"
#include "intake_tab/payment_hand_off.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "shelving/shelf_allocation_plan.h"
#include "shelving/shelf_assign_dialog.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QCoro/QCoroSignal>
#include <QPushButton>
#include <QTest>

#include <memory>

using fake::FakeResponse;
using fake::RecordedRequest;

// Lets Json be a column type: refusalsKeepTheCart_data() stores each reply through
// addColumn<Json>, which needs the type known to Qt's meta-type system.
Q_DECLARE_METATYPE(Json)

namespace {

// The method handler and the display's handle must both use this id, or the display messages never
// reach windowMessages.
constexpr qint64 kWindowId = 57;

// A stored-value card whose 8.5折 is void when it cannot pay the discounted cart.
Json memberCard()
{
    // The balance is 60 + 10 = 70, below the discounted cart of 170 * 0.85 = 144.5. "number" and
    // "card_number" differ on purpose, so a test can tell which of the two was posted.
    return {{"id", "c1"}, {"number", "N-1001"}, {"card_number", "CN-1001"}, {"name", "金卡"}, {"type", "标准卡"},
            {"discount", 0.85}, {"funds", 60}, {"bonus_funds", 10}, {"password", "4711"},
            {"client", {{"name", "王女士"}, {"phone", "13800000001"}}}, {"client_phone", "13800000001"}};
}

// tag and discount are totals for the whole line, while the price is per piece: the trousers with
// tag 50 and quantity 2 get a price of 25 and an actualAmount of 50 - 7.5 = 42.5. The quantity
// must not be zero.
Json cartLine(const char *id, const char *name, double tag, double discount, int quantity, Json extra = Json::object())
{
    Json line{{"id", id}, {"name", name}, {"price", tag / quantity}, {"base_price", tag / quantity},
              {"adjust_price", 0}, {"quantity", quantity}, {"tagAmount", tag}, {"discount", discount},
              {"actualAmount", tag - discount}, {"color", "黑"}, {"details", nullptr}, {"unit", "件"}};
    // Written after the defaults, so a key in extra replaces the default of the same name as well
    // as adding new ones.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        line[it.key()] = it.value();
    return line;
}

// Three lines, 100 + 50 + 20 at 8.5折; only the second has a photo.
CartLines threeLines()
{
    // Each discount is 15% of its tag: 15, 7.5 and 3. The padded part name and the "、" between the
    // effects are there for the posted body, which must hold trimmed names joined by "，".
    return {cartLine("P-coat", "羊绒大衣", 100, 15, 1, {{"parts", Json::array({"领口", " 袖口 "})}}),
            cartLine("P-trousers", "西裤", 50, 7.5, 2, {{"effects", "去渍、熨烫"}, {"photo_local_path", "/w/trousers.jpg"}}),
            cartLine("P-scarf", "围巾", 20, 3, 1)};
}

// The order lines the server answers for the posted items: ids L1.., the styles given.
Json orderLinesFor(const Json &items, const QStringList &styles)
{
    // Takes name, color and quantity from what was posted, so the reply follows the cart of each
    // test. Ids count from 1 while the index counts from 0: the item at index 1 becomes L2.
    Json lines = Json::array();
    for (size_t i = 0; i < items.size(); ++i) {
        Json line{{"id", "L" + std::to_string(i + 1)}, {"product_name", items[i].at("product_name")},
                  {"color", items[i].at("color")}, {"quantity", items[i].at("quantity")}};
        // The list of styles may be shorter than the items. The missing ones, like empty strings,
        // become a null style, which is how a line that matches no rule is made.
        const QString style = int(i) < styles.size() ? styles[int(i)] : QString();
        line["style"] = style.isEmpty() ? Json(nullptr) : Json(style.toStdString());
        line["stuff"] = nullptr;
        lines.push_back(line);
    }
    return lines;
}

// Builds a position holding one item, for the case where the cashier adds a position to the plan.
ShelfAllocationEntry slotAt(int number, const char *lineId, const char *name)
{
    ShelfAllocationEntry entry;
    entry.number = number;
    entry.items.push_back(ShelfAllocationItem{QString::fromLatin1(lineId), QString::fromUtf8(name), 1});
    return entry;
}

// Reduces a plan to its positions in order. A rule slot has no position to compare and shows as
// -1, so it cannot pass for a real number in an expected list.
QList<int> numbersOf(const QList<ShelfAllocationEntry> &plan)
{
    QList<int> numbers;
    for (const ShelfAllocationEntry &entry : plan)
        numbers << (entry.isRuleSlot() ? -1 : entry.number);
    return numbers;
}

} // namespace

// Holds the payment page open until the test lets it close.
class PaymentGate : public QObject {
    Q_OBJECT
signals:
    // Awaited by the fixture's handOffToPayment, and only while holdPayment is set. A signal
    // emitted before that wait begins is lost.
    void released();
};

// Runs a real IntakeTabState against the fake server, with the editor, shelf dialog, photo queue,
// pole and payment page replaced by functions that record their calls. A test first sets the
// replies and switches, then calls makeState(), which builds the tab from env, then submit(), and
// reads the recorded lists.
class SubmitFixture {
public:
    SubmitFixture() : home(std::make_unique<TempHome>())
    {
        // These stores are shared by the whole process, so each fixture points them at its own
        // temporary folder and the destructor resets them. Two fixtures must therefore not be
        // alive at once.
        KVStore::installForTesting(BoxKVStore::open(home->documents()));
        PreferencesStore::resetShared();
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        // The server must be listening before its base address is handed to the client below.
        server.listen();
        setShop(true);
        client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [this] { return shop.shopId(); });
        window = std::make_unique<QWidget>();
        window->resize(1024, 768);
        overlay = Overlay::install(window.get());
        // Toasts are collected from the overlay on the same window that makeState() gives the tab
        // as its host.
        QObject::connect(overlay, &Overlay::toastShown, window.get(), [this](const QString &text) { toasts << text; });
        window->show();
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { logLines << line; });
        // Plays the customer display window: it keeps the content of updateDisplay calls and
        // ignores the other methods.
        MultiWindow::instance().setMethodHandler(kWindowId, [this](const QString &method, const QVariant &args, qint64) {
            if (method == QLatin1String("updateDisplay"))
                windowMessages << variantToJson(args);
            return QVariant();
        });
        display = std::make_unique<CustomerDisplay>(PoleDisplay::instance(), MultiWindow::instance());
        display->setHandle(kWindowId);

        // Runs when the request arrives, so orderReply, lineStyles and lineWithoutId may still be
        // set after the fixture is built, as long as that happens before the submission.
        server.on("POST", QStringLiteral("/orders"), [this](const RecordedRequest &request) {
            if (orderReply)
                return *orderReply;
            const Json body = request.json();
            Json lines = orderLinesFor(body.at("items"), lineStyles);
            // The line stays in the reply at its place, so the ids of the others do not shift:
            // without the second id, the lines are L1, one without id, and L3.
            if (lineWithoutId >= 0)
                lines[size_t(lineWithoutId)].erase("id");
            // The total matches the undiscounted default cart, 100 + 50 + 20 = 170. It is fixed,
            // so a test with another cart cannot rely on it.
            return FakeResponse::data(
                Json{{"success", true},
                     {"order", {{"id", "O-77"}, {"order_number", "XD20260001"}, {"client_phone", "13800000001"},
                                {"card_id", "c1"}, {"card_number", "CN-1001"}, {"has_password", true},
                                {"total_price", 170}, {"total_discount", 0},
                                {"order_lines", lines}}}});
        });
        server.on("GET", QStringLiteral("/shelf-rules"), [this](const RecordedRequest &) {
            return FakeResponse::data(Json{{"rules", rules}});
        });
        server.on("GET", QStringLiteral("/shelves/occupied"), [this](const RecordedRequest &) {
            return FakeResponse::data(Json{{"shelves", occupied}});
        });
        server.on("GET", QStringLiteral("/shelves/occupied-lines"), [](const RecordedRequest &) {
            return FakeResponse::data(Json{{"shelves", Json::array()}});
        });

        env.client = [this] { return client.get(); };
        env.shop = &shop;
        env.display = display.get();
        // Stands in for the garment editor: whatever cart comes in, it answers with garments. This
        // is how makeState() puts lines into the cart through the tab's own editLines().
        env.addGarments = [this](QWidget *, Json, CartLines, bool) -> QCoro::Task<std::optional<CartLines>> {
            co_return garments;
        };
        hooks = std::make_shared<IntakeSubmissionHooks>();
        // The inputs are recorded before the failure is raised, so a dialog that throws still
        // counts as one that was opened. With no shelfAnswer it returns nullopt, as a dialog
        // closed without confirming does.
        hooks->assignShelves = [this](QWidget *, ShelfAssignInputs inputs) -> QCoro::Task<std::optional<ShelfAssignResult>> {
            shelfInputs << inputs;
            if (shelfFails)
                throw std::runtime_error("货架服务异常");
            co_return shelfAnswer ? shelfAnswer(inputs) : std::nullopt;
        };
        // Throws before recording, so queued stays empty when the photo queue fails.
        hooks->queuePhotos = [this](std::vector<std::pair<QString, QString>> photos, QString orderId) {
            if (photosFail)
                throw std::runtime_error("照片队列不可用");
            queued.push_back({std::move(photos), std::move(orderId)});
        };
        // Two decimals make the text fixed: 170 becomes "show 170.00 收款".
        hooks->showPoleAmount = [this](double amount, QString lamp) {
            pole << QStringLiteral("show %1 %2").arg(amount, 0, 'f', 2).arg(lamp);
        };
        hooks->clearPoleDisplay = [this] { pole << QStringLiteral("clear"); };
        env.submission = hooks;
        // The hand-off is recorded before the wait, so a test can examine it while the payment
        // page still counts as open.
        env.handOffToPayment = [this](PaymentHandOff handOff) -> QCoro::Task<> {
            handOffs << handOff;
            if (holdPayment) {
                auto closing = qCoro(&gate, &PaymentGate::released);
                co_await closing;
            }
        };
    }

    // The tab goes first because it works with the display, window and client. The handler, window
    // and log capture must also go here: toasts and logLines are declared after them, so member
    // destruction alone would remove the lists while callbacks could still write to them.
    ~SubmitFixture()
    {
        state.reset();
        MultiWindow::instance().setMethodHandler(kWindowId, {});
        display.reset();
        window.reset();
        client.reset();
        capture.reset();
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
    }

    // The setting is what voids the member card's discount when its balance is too low. With it
    // on, the default cart is charged 170 instead of 144.5.
    void setShop(bool voidDiscountOnLowBalance)
    {
        Shop s;
        s.id = QStringLiteral("s1");
        s.name = QStringLiteral("测试门店");
        s.allowOnceDiscount = true;
        if (voidDiscountOnLowBalance)
            s.shopSettings = Json{{"discount_card_debt_invalid", true}};
        shop.set(s);
    }

    // Builds the tab with a card and a full cart. The reference is valid until the next
    // makeState() or until state is reset, and changes to env belong before this call.
    IntakeTabState &makeState(const Json &card = memberCard(), const CartLines &lines = threeLines())
    {
        state = std::make_unique<IntakeTabState>(env);
        state->setHost(window.get());
        state->selectCard(card);
        // Must be set before editLines(), which gets its lines from here through addGarments.
        garments = lines;
        run(state->editLines());
        // Drops what choosing the card and filling the cart produced, so that the tests can
        // compare whole lists and see only what the submission caused.
        toasts.clear();
        windowMessages.clear();
        return *state;
    }

    // Starts an operation as a slot would and waits until it has ended.
    void run(QCoro::Task<> task)
    {
        // The test macro keeps the event loop turning while it waits. Without that, neither the
        // fake server nor the coroutine could go on.
        bool done = false;
        spawnGuarded(finish(std::move(task), &done));
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    }

    // Returns when submitOrder() has ended, which is not the same as the payment page having
    // closed. walkIn ends up as "is_san" in the posted body.
    void submit(bool walkIn = false) { run(state->submitOrder(walkIn)); }

    // Sets the flag on both ways out, so a task that throws ends the wait at once instead of
    // running into the timeout. The exception is passed on so that spawnGuarded still handles it.
    static QCoro::Task<> finish(QCoro::Task<> task, bool *done)
    {
        try {
            co_await task;
        } catch (...) {
            *done = true;
            throw;
        }
        *done = true;
    }

    // Declared first and so destroyed last: the temporary folder outlives every other member.
    std::unique_ptr<TempHome> home;
    fake::FakeServer server;
    CurrentShopProvider shop;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<CustomerDisplay> display;
    std::unique_ptr<DebugConsoleCapture> capture;
    Overlay *overlay = nullptr;
    // Holds plain pointers to shop and display, so both must outlive the tab that is built from
    // it.
    IntakeTabEnv env;
    // The same object that env.submission points to, so a test can replace or clear a single hook
    // here. A null hook makes the tab use the real part.
    std::shared_ptr<IntakeSubmissionHooks> hooks;
    std::unique_ptr<IntakeTabState> state;
    // The garment editor's answer; nullopt stands for an editor that returned no lines.
    std::optional<CartLines> garments;

    std::optional<FakeResponse> orderReply; // none: the order is created from the posted items
    // Styles by line index for the created order. A style is what the shelf rules are matched on.
    QStringList lineStyles;
    int lineWithoutId = -1; // the reply's line at this index comes without "id"
    Json rules = Json::array();
    Json occupied = Json::array();
    // Plays the cashier: receives the inputs with the initial plan and returns the confirmed plan,
    // or nullopt for a dialog closed without confirming.
    std::function<std::optional<ShelfAssignResult>(const ShelfAssignInputs &)> shelfAnswer;
    bool shelfFails = false;
    bool photosFail = false;
    bool holdPayment = false;
    PaymentGate gate;

    QStringList toasts;
    QStringList logLines;
    QStringList pole;
    QList<Json> windowMessages;
    QList<ShelfAssignInputs> shelfInputs;
    // One entry per call: the pairs of order line id and photo path, then the order id.
    std::vector<std::pair<std::vector<std::pair<QString, QString>>, QString>> queued;
    QList<PaymentHandOff> handOffs;
};

class TestOrderSubmission : public QObject {
    Q_OBJECT
private slots:
    void submitsKeyByKeyAndHandsOn()
    {
        SubmitFixture f;
        // Two styles for three lines, so the scarf comes back with a null style and matches
        // neither rule.
        f.lineStyles = {QStringLiteral("外套"), QStringLiteral("裤子")};
        // The last entry is not an object and has to be dropped: the log line and the dialog's
        // inputs must both count two rules.
        f.rules = Json::array({{{"id", "r1"}, {"style", "外套"}, {"position_start", 1000}, {"position_end", 1999}},
                               {{"id", "r2"}, {"style", "裤子"}, {"position_start", 2000}, {"position_end", 2499}},
                               "not a rule"});
        // The second entry has no usable position and no count. It must still reach the dialog,
        // with its position as sent and an item_count of 0 filled in.
        f.occupied = Json::array({{{"position", 1000}, {"item_count", 2}}, {{"position", "x"}}});
        // The cashier moves the coat to 1001 and confirms.
        f.shelfAnswer = [](const ShelfAssignInputs &inputs) {
            // Starts from a copy of the plan and changes one number, so the hand-off must show
            // 1001 for the coat and the other positions untouched.
            ShelfAssignResult result{*inputs.initialPlan};
            result.assignedSlots[0].number = 1001;
            return std::optional<ShelfAssignResult>(result);
        };
        // The payment page stays open past submit(). The submission therefore has to end without
        // waiting for the page, or run() would time out.
        f.holdPayment = true;
        IntakeTabState &state = f.makeState();
        QCOMPARE(state.lines().size(), 3u);

        f.submit(true);

        // 170 at full price: the card's 70 cannot pay the discounted 144.5, so its discount is void.
        const Json expectedItems = Json::array(
            {{{"product_id", "P-coat"}, {"product_name", "羊绒大衣"}, {"price", 100.0}, {"base_price", 100.0},
              {"adjust_price", 0}, {"discount", 0.0}, {"amount_paid", 100.0}, {"quantity", 1}, {"color", "黑"},
              {"details", nullptr}, {"parts", "领口，袖口"}, {"effects", ""}, {"remark", nullptr}, {"unit", "件"},
              {"total_price", 100.0}, {"is_free_times", false}, {"is_fixed_price", false}, {"is_adv_wash", false},
              {"surcharges", Json::array()}, {"status", "完成"}},
             {{"product_id", "P-trousers"}, {"product_name", "西裤"}, {"price", 25.0}, {"base_price", 25.0},
              {"adjust_price", 0}, {"discount", 0.0}, {"amount_paid", 50.0}, {"quantity", 2}, {"color", "黑"},
              {"details", nullptr}, {"parts", ""}, {"effects", "去渍，熨烫"}, {"remark", nullptr}, {"unit", "件"},
              {"total_price", 50.0}, {"is_free_times", false}, {"is_fixed_price", false}, {"is_adv_wash", false},
              {"surcharges", Json::array()}, {"status", "完成"}},
             {{"product_id", "P-scarf"}, {"product_name", "围巾"}, {"price", 20.0}, {"base_price", 20.0},
              {"adjust_price", 0}, {"discount", 0.0}, {"amount_paid", 20.0}, {"quantity", 1}, {"color", "黑"},
              {"details", nullptr}, {"parts", ""}, {"effects", ""}, {"remark", nullptr}, {"unit", "件"},
              {"total_price", 20.0}, {"is_free_times", false}, {"is_fixed_price", false}, {"is_adv_wash", false},
              {"surcharges", Json::array()}, {"status", "完成"}}});
        const auto posts = f.server.requestsTo(QStringLiteral("/orders"));
        QCOMPARE(posts.size(), 1);
        // The card gives its whole 70 and the rest is paid, 170 - 70 = 100. The posted
        // "card_number" is the card's "number", N-1001, not its own "card_number". The items keep
        // their full amounts, because the deduction is made on the order and not per line.
        QCOMPARE(posts[0].json(), (Json{{"card_number", "N-1001"}, {"items", expectedItems}, {"total_amount_paid", 100.0},
                                        {"card_deduction", 70.0}, {"remark", nullptr}, {"is_san", true}}));

        // The tab starts over for the next customer, and the customer sees the welcome screen.
        QVERIFY(state.lines().empty());
        QVERIFY(!state.hasCard());
        QVERIFY(!state.groupCardContext());
        QCOMPARE(state.searchController().text(), QString());
        QVERIFY(!state.submitting());
        // The display message arrives through the event loop, so it may come after submit() has
        // returned. Only the last one matters here.
        QTRY_VERIFY(!f.windowMessages.isEmpty());
        QCOMPARE(f.windowMessages.last().at("type"), Json("welcome"));
        // There is no "clear" yet, because the payment page is still held open.
        QCOMPARE(f.pole, QStringList{QStringLiteral("show 170.00 收款")});

        // The trousers' photo goes to the second order line.
        QCOMPARE(f.queued.size(), 1u);
        // The photo was on the cart line at index 1 and must follow it to the id the server gave
        // the line at the same index. The lines without a photo add no entry.
        QCOMPARE(f.queued[0].first,
                 (std::vector<std::pair<QString, QString>>{{QStringLiteral("L2"), QStringLiteral("/w/trousers.jpg")}}));
        QCOMPARE(f.queued[0].second, QStringLiteral("O-77"));

        // The shelf dialog: the rule plan, the occupied entries as sent, the rules as sent.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/shelves/occupied"))[0].queryValue(QStringLiteral("lean")),
                 QStringLiteral("1"));
        QVERIFY(f.logLines.contains(QStringLiteral("0xSHELF_RULES: 2 rules loaded")));
        QCOMPARE(f.shelfInputs.size(), 1);
        const ShelfAssignInputs &inputs = f.shelfInputs[0];
        QVERIFY(inputs.contiguous);
        QCOMPARE(inputs.orderLines.size(), 3u);
        // The dialog gets the server's lines and not the cart's: id and style exist only in the
        // reply.
        QCOMPARE(inputs.orderLines[1], (Json{{"id", "L2"}, {"product_name", "西裤"}, {"color", "黑"}, {"quantity", 2},
                                            {"style", "裤子"}, {"stuff", nullptr}}));
        QCOMPARE(inputs.occupiedShelves, (Json::array({{{"position", 1000}, {"item_count", 2}},
                                                       {{"position", "x"}, {"item_count", 0}}})));
        QCOMPARE(inputs.shelfRules.size(), 2u);
        // The coat takes 1000 although that position is listed as occupied, so a rule's range is
        // used from its start. The two trousers take 2000 and 2001, and the scarf, which has no
        // style, gets no position of its own.
        QCOMPARE(numbersOf(*inputs.initialPlan), (QList<int>{1000, 2000, 2001}));

        // The payment page gets the order, the card and the changed allocation.
        QCOMPARE(f.handOffs.size(), 1);
        const PaymentHandOff &h = f.handOffs[0];
        QCOMPARE(h.shopId, QStringLiteral("s1"));
        QCOMPARE(h.orderId, QStringLiteral("O-77"));
        QCOMPARE(h.orderNumber, QStringLiteral("XD20260001"));
        QCOMPARE(h.clientPhone, std::optional<QString>(QStringLiteral("13800000001")));
        QCOMPARE(h.cardId, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(h.cardNumber, std::optional<QString>(QStringLiteral("CN-1001")));
        QVERIFY(h.hasPassword);
        // The order reply carries no card type, so this comes from the selected card. The tab has
        // already let go of that card by now, so the value has to be kept before the reset.
        QCOMPARE(h.cardType, std::optional<QString>(QStringLiteral("标准卡")));
        // The amount due is the whole order, not the 100 left after the card's 70, which is
        // reported separately as the known balance.
        QCOMPARE(h.amountDue, 170.0);
        QCOMPARE(h.knownBalance, 70.0);
        QVERIFY(h.allowOnceDiscount);
        QVERIFY(!h.largePrint);
        QCOMPARE(h.orderStatus, QStringLiteral("待支付"));
        QVERIFY(h.presetShelfAllocation);
        QCOMPARE(numbersOf(*h.presetShelfAllocation), (QList<int>{1001, 2000, 2001}));
        QVERIFY(h.shelfPlanEdited);
        // With a payment page to go to, creating the order shows no toast. The first one comes
        // from onPaid() below.
        QVERIFY(f.toasts.isEmpty());

        // Paid, then closed: the tab says so and the pole display clears only then.
        h.onPaid();
        QVERIFY(f.toasts.contains(QStringLiteral("订单已完成支付")));
        // Ends the wait in handOffToPayment. The amount must stay on the pole until the page has
        // closed, even though the order is already paid.
        emit f.gate.released();
        QTRY_COMPARE(f.pole, (QStringList{QStringLiteral("show 170.00 收款"), QStringLiteral("clear")}));
    }

    void photosReachTheUploadQueue()
    {
        SubmitFixture f;
        // Without the hook the photos go to the upload queue of the camera services set in env
        // below, so this test covers the way from the cart to the server.
        f.hooks->queuePhotos = nullptr;
        std::unique_ptr<LocalDatabase> database = LocalDatabase::open(f.home->root() + QStringLiteral("/db"));
        CameraServicesOptions options;
        options.shop = &f.shop;
        options.client = f.env.client;
        // The camera services reach the database through this reference, so the database must
        // outlive them. It is declared earlier and the camera is released by hand at the end.
        options.database = [&database]() -> LocalDatabase & { return *database; };
        auto camera = std::make_unique<CameraServices>(std::move(options));
        f.env.garments.camera = camera.get();
        QStringList uploadedLines;
        f.server.on("POST", QStringLiteral("/order-images"), [&uploadedLines](const RecordedRequest &request) {
            // The upload is a multipart form; only the part that ties the image to an order line
            // is recorded.
            for (const fake::FormPart &part : request.formParts())
                if (part.name == QLatin1String("order_line_id"))
                    uploadedLines << QString::fromUtf8(part.body);
            return FakeResponse::data(Json{{"id", "img-1"}});
        });
        CartLines lines = threeLines();
        // A cart keeps its photos in the cart folder.
        const QString photo = IntakePhotoStore::keepForCart(IntakePhotoStore::savePhotoToWorkspace(QByteArray("\xFF\xD8 photo \xFF\xD9")));
        // Replaces the made-up path of threeLines(), since the real queue needs a file it can
        // read.
        lines[1]["photo_local_path"] = photo.toStdString();
        f.makeState(memberCard(), lines);
        f.submit();
        QTRY_COMPARE(uploadedLines, QStringList{QStringLiteral("L2")});
        // The server sees the request before the queue has handled the answer, so an empty queue
        // is waited for before checking that the local file is gone.
        QTRY_COMPARE(camera->uploadQueue().state().pending, 0);
        QVERIFY(!QFileInfo::exists(photo));
        // The tab and then the camera go before the locals they use. Left to scope order, the tab
        // inside the fixture would outlive the camera that env points to.
        f.state.reset();
        camera.reset();
    }

    // The flag is about which piece lies at which position. The order of the slots does not count,
    // and a plan that was not confirmed does not count as changed.
    void planChangedFlag_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("changed");
        QTest::newRow("confirmed as planned") << "none" << true << false;
        QTest::newRow("same pieces, other slot order") << "reorder" << true << false;
        QTest::newRow("a piece moved") << "move" << true << true;
        QTest::newRow("a piece taken off") << "remove" << true << true;
        QTest::newRow("a new position") << "add" << true << true;
        QTest::newRow("closed without confirming") << "none" << false << false;
    }

    void planChangedFlag()
    {
        QFETCH(QString, edit);
        QFETCH(bool, confirmed);
        QFETCH(bool, changed);
        SubmitFixture f;
        // Leaves position 1 free but alone. Four pieces that are to lie side by side do not fit
        // there, so the plan must start at 3.
        f.occupied = Json::array({{{"position", 2}, {"item_count", 1}}});
        f.shelfAnswer = [&](const ShelfAssignInputs &inputs) -> std::optional<ShelfAssignResult> {
            if (!confirmed)
                return std::nullopt;
            // Works on a copy, so the edits do not touch the initial plan that the tab compares
            // the result with.
            ShelfAssignResult result{*inputs.initialPlan};
            QList<ShelfAllocationEntry> &placed = result.assignedSlots;
            if (edit == QLatin1String("reorder"))
                std::reverse(placed.begin(), placed.end());
            else if (edit == QLatin1String("move"))
                placed[1].number = 9;
            else if (edit == QLatin1String("remove"))
                placed.removeLast();
            else if (edit == QLatin1String("add"))
                placed.push_back(slotAt(12, "L3", "围巾"));
            return result;
        };
        f.makeState();
        f.submit();
        // One position per piece and not per line: 1 coat, 2 trousers and 1 scarf make four,
        // placed after the occupied position 2.
        QCOMPARE(numbersOf(*f.shelfInputs[0].initialPlan), (QList<int>{3, 4, 5, 6}));
        QCOMPARE(f.handOffs.size(), 1);
        QCOMPARE(f.handOffs[0].shelfPlanEdited, changed);
        // A closed dialog hands on no allocation at all, so the payment page can tell it from a
        // plan confirmed without changes.
        QCOMPARE(f.handOffs[0].presetShelfAllocation.has_value(), confirmed);
    }

    // The reply's second line (two pieces of 西裤) has no id: the plan and the hand-off hold only
    // the pieces of the other lines, with or without shelf rules.
    void aLineWithoutIdStaysOutOfThePlan_data()
    {
        QTest::addColumn<bool>("withRules");
        QTest::addColumn<QList<int>>("numbers");
        // Coat and scarf are one piece each, so two positions are expected. If the trousers had
        // been counted, there would be four.
        QTest::newRow("lowest free positions") << false << QList<int>{1, 2};
        QTest::newRow("a rule's range") << true << QList<int>{10, 11};
    }
    void aLineWithoutIdStaysOutOfThePlan()
    {
        QFETCH(bool, withRules);
        QFETCH(QList<int>, numbers);
        SubmitFixture f;
        f.lineWithoutId = 1;
        if (withRules) {
            f.rules = Json::parse(R"([{"id": "r1", "style": "外套", "position_start": 10, "position_end": 20}])");
            // All three lines match the single rule, so the trousers can be missing only because
            // their line has no id.
            f.lineStyles = {QStringLiteral("外套"), QStringLiteral("外套"), QStringLiteral("外套")};
        }
        f.shelfAnswer = [](const ShelfAssignInputs &inputs) { return std::optional<ShelfAssignResult>(ShelfAssignResult{*inputs.initialPlan}); };
        f.makeState();
        f.submit();
        QCOMPARE(f.shelfInputs.size(), 1);
        QStringList planned;
        for (const Json &line : f.shelfInputs[0].orderLines)
            planned << QString::fromStdString(line["id"].get<std::string>());
        // The line is already left out of the dialog's inputs, so neither the plan nor the cashier
        // can place pieces that have no id.
        QCOMPARE(planned, (QStringList{"L1", "L3"}));
        QCOMPARE(numbersOf(*f.shelfInputs[0].initialPlan), numbers);
        QCOMPARE(f.handOffs.size(), 1);
        QStringList handed;
        for (const ShelfAllocationEntry &entry : *f.handOffs[0].presetShelfAllocation)
            for (const ShelfAllocationItem &item : entry.items)
                handed << item.lineId;
        QCOMPARE(handed, (QStringList{"L1", "L3"}));
        // A line without an id is passed over silently and is not reported as a failure of the
        // order.
        QVERIFY(f.toasts.isEmpty());
    }

    void realShelfDialogResultReachesThePayment()
    {
        SubmitFixture f;
        // Clearing the hook makes the tab open the real dialog inside the host window.
        f.hooks->assignShelves = nullptr;
        f.occupied = Json::array({{{"position", 1}, {"item_count", 1}}, {{"position", 2}, {"item_count", 3}}});
        IntakeTabState &state = f.makeState();
        bool done = false;
        // Started without run(), because the submission cannot end until the confirm button below
        // has been clicked.
        spawnGuarded(SubmitFixture::finish(state.submitOrder(), &done));
        // A guarded pointer, since the dialog may be deleted once it is confirmed.
        QPointer<ShelfAssignDialog> dialog;
        QTRY_VERIFY((dialog = f.window->findChild<ShelfAssignDialog *>()));
        QVERIFY(dialog->isVisible());
        // The order exists by now, so the cart is already empty while the submission still counts
        // as running. That keeps a second one from starting behind the dialog.
        QVERIFY(state.submitting());
        QVERIFY(state.lines().empty());
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"));
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(done);
        QCOMPARE(f.handOffs.size(), 1);
        QVERIFY(f.handOffs[0].presetShelfAllocation);
        // Positions 1 and 2 are occupied, so the four pieces take the next four, and confirming
        // without a change must hand them on as planned.
        QCOMPARE(numbersOf(*f.handOffs[0].presetShelfAllocation), (QList<int>{3, 4, 5, 6}));
        QVERIFY(!f.handOffs[0].shelfPlanEdited);
        QVERIFY(!state.submitting());
    }

    void refusalsKeepTheCart_data()
    {
        // 0 answers with the given reply, 1 with a server error and 2 closes the connection
        // without an answer.
        QTest::addColumn<int>("kind");
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QString>("toast");
        QTest::newRow("message") << 0 << Json{{"success", false}, {"message", "该卡已冻结"}} << QStringLiteral("该卡已冻结");
        // When both texts are present, "error" wins over "message".
        QTest::newRow("error before message") << 0 << Json{{"success", false}, {"error", "库存不足"}, {"message", "失败"}}
                                              << QStringLiteral("库存不足");
        // The text "true" is not the boolean true, so this counts as a refusal, and with no text
        // from the server the general one is shown.
        QTest::newRow("neither") << 0 << Json{{"success", "true"}} << QStringLiteral("提交失败");
        QTest::newRow("server error") << 1 << Json() << QStringLiteral("服务器繁忙");
        QTest::newRow("no answer") << 2 << Json() << QStringLiteral("网络连接不可用，请检查网络后重试");
        QTest::newRow("answer not a map") << 0 << Json::array({1}) << QStringLiteral("提交失败，请检查网络或联系管理员");
    }

    void refusalsKeepTheCart()
    {
        QFETCH(int, kind);
        QFETCH(Json, reply);
        QFETCH(QString, toast);
        SubmitFixture f;
        if (kind == 0)
            f.orderReply = FakeResponse::data(reply);
        else if (kind == 1)
            f.orderReply = FakeResponse::error(503, QStringLiteral("BUSY"), QStringLiteral("服务器繁忙"));
        else
            f.orderReply = FakeResponse::close();
        IntakeTabState &state = f.makeState();
        f.submit();
        // Compares the whole list: exactly one toast, with nothing added by a later step.
        QCOMPARE(f.toasts, QStringList{toast});
        QCOMPARE(state.lines().size(), 3u);
        QCOMPARE(state.selectedCard().at("id"), Json("c1"));
        QVERIFY(!state.submitting());
        // After a refusal none of the later steps may run: no shelf dialog, no payment page, no
        // photo upload and no amount on the pole.
        QVERIFY(f.shelfInputs.isEmpty());
        QVERIFY(f.handOffs.isEmpty());
        QVERIFY(f.queued.empty());
        QVERIFY(f.pole.isEmpty());
    }

    // Once the order exists the cart is gone, so every later fault names the order and the
    // submission still reaches the payment page.
    void createdOrderSurvivesLaterFaults_data()
    {
        // An empty toast means the fault is tolerated silently. shelfDialogs tells whether the
        // submission still got as far as the shelf step.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("shelfDialogs");
        QTest::addColumn<QString>("orderNumber");
        // A success without an order is accepted without a toast; the payment page gets a
        // placeholder for the order number.
        QTest::newRow("reply without order") << "no-order" << QString() << 0 << QStringLiteral("未知单号");
        QTest::newRow("order not a map") << "order-list" << createdOrderFailureText(QStringLiteral("未知单号"), QStringLiteral("服务器返回的订单信息无效"))
                                         << 0 << QStringLiteral("未知单号");
        // Only the lines are unusable here, so the number from the same reply must still appear in
        // the toast and in the hand-off.
        QTest::newRow("order lines not a list") << "lines-text" << createdOrderFailureText(QStringLiteral("XD9"), QStringLiteral("服务器返回的订单明细无效"))
                                                << 0 << QStringLiteral("XD9");
        QTest::newRow("shelf dialog fails") << "shelf-throws" << createdOrderFailureText(QStringLiteral("XD20260001"), QStringLiteral("货架服务异常"))
                                            << 1 << QStringLiteral("XD20260001");
        // A failing photo queue does not stop the rest: the shelf dialog still opens and its plan
        // is handed on.
        QTest::newRow("photo queue fails") << "photos-fail" << createdOrderFailureText(QStringLiteral("XD20260001"), QStringLiteral("照片队列不可用"))
                                           << 1 << QStringLiteral("XD20260001");
        QTest::newRow("occupied entries without positions") << "bad-occupied" << QString() << 1 << QStringLiteral("XD20260001");
        QTest::newRow("rules and occupancy unavailable") << "loads-fail" << QString() << 1 << QStringLiteral("XD20260001");
    }

    void createdOrderSurvivesLaterFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, toast);
        QFETCH(int, shelfDialogs);
        QFETCH(QString, orderNumber);
        SubmitFixture f;
        f.shelfAnswer = [](const ShelfAssignInputs &inputs) { return std::optional<ShelfAssignResult>(ShelfAssignResult{*inputs.initialPlan}); };
        if (fault == QLatin1String("no-order"))
            f.orderReply = FakeResponse::data(Json{{"success", true}});
        else if (fault == QLatin1String("order-list"))
            f.orderReply = FakeResponse::data(Json{{"success", true}, {"order", Json::array({1, 2})}});
        else if (fault == QLatin1String("lines-text"))
            f.orderReply = FakeResponse::data(
                Json{{"success", true}, {"order", {{"id", "O-9"}, {"order_number", "XD9"}, {"order_lines", "L1,L2"}}}});
        else if (fault == QLatin1String("shelf-throws"))
            f.shelfFails = true;
        else if (fault == QLatin1String("photos-fail"))
            f.photosFail = true;
        else if (fault == QLatin1String("bad-occupied"))
            f.occupied = Json::array({{{"position", "A-3"}, {"item_count", 1}}, {{"item_count", 2}}, {{"position", 1}}});
        else if (fault == QLatin1String("loads-fail")) {
            // Only the next request to each path fails. Without rules and occupancy the plan falls
            // back to the lowest positions, as if every shelf were free.
            f.server.failNext(QStringLiteral("/shelf-rules"), 500);
            f.server.failNext(QStringLiteral("/shelves/occupied"), 500);
        }
        IntakeTabState &state = f.makeState();
        f.submit();

        QVERIFY(state.lines().empty());
        QVERIFY(!state.hasCard());
        QVERIFY(!state.submitting());
        QCOMPARE(f.toasts, toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(f.shelfInputs.size(), shelfDialogs);
        // In the first case "A-3" and the missing position are ignored, but position 1 counts as
        // taken even without an item_count, so the plan starts at 2. In the second nothing is
        // known to be taken and it starts at 1.
        if (fault == QLatin1String("bad-occupied") || fault == QLatin1String("loads-fail"))
            QCOMPARE(numbersOf(*f.shelfInputs[0].initialPlan), fault == QLatin1String("bad-occupied")
                                                                   ? (QList<int>{2, 3, 4, 5})
                                                                   : (QList<int>{1, 2, 3, 4}));
        QCOMPARE(f.handOffs.size(), 1);
        QCOMPARE(f.handOffs[0].orderNumber, orderNumber);
        if (fault == QLatin1String("no-order")) {
            QCOMPARE(f.handOffs[0].orderId, QString());
            QCOMPARE(f.handOffs[0].amountDue, 170.0); // the local payable
            // The reply names no order lines, so there is no line id the trousers' photo could be
            // attached to.
            QVERIFY(f.queued.empty());
        }
        // A plan is handed on only if a dialog ran and gave a result. The failing dialog was
        // opened too, so the count alone does not decide it.
        QCOMPARE(f.handOffs[0].presetShelfAllocation.has_value(), shelfDialogs == 1 && fault != QLatin1String("shelf-throws"));
    }

    // Each case has its own fixture in its own block, because the stores and the window handler
    // are shared by the process and must be released before the next fixture sets them.
    void nothingIsPostedWhenTheCartCannotGo()
    {
        // Empty cart.
        {
            SubmitFixture f;
            f.makeState(memberCard(), {});
            f.submit();
            QCOMPARE(f.toasts, QStringList{QStringLiteral("请先添加衣物")});
            QCOMPARE(f.server.count(QStringLiteral("/orders")), 0);
        }
        // A count card with fewer uses than the cart needs.
        {
            SubmitFixture f;
            const Json countCard{{"id", "c2"}, {"number", "N-2"}, {"type", "计次卡"}, {"free_times", 2}};
            // One line of quantity 3 paid by uses needs 3 of them, and the card has 2. The tag is
            // 0, so the uses are the only thing that can stop this cart.
            IntakeTabState &state =
                f.makeState(countCard, {cartLine("P-shirt", "衬衫", 0, 0, 3, {{"is_free_times", true}})});
            f.submit();
            QCOMPARE(f.toasts, QStringList{QStringLiteral("卡内剩余次数不足（剩余 2 次，需扣除 3 次）")});
            QCOMPARE(f.server.count(QStringLiteral("/orders")), 0);
            QVERIFY(!state.submitting());
        }
        // A card search still running: the cart is priced for a card that is about to change.
        {
            SubmitFixture f;
            IntakeTabState &state = f.makeState();
            // The delay of 300 ms keeps the search running while submit() is called.
            f.server.answerNext(QStringLiteral("/cards"), FakeResponse::data(Json{{"cards", Json::array()}}).after(300));
            state.searchController().setText(QStringLiteral("王"));
            bool searched = false;
            spawnGuarded(SubmitFixture::finish(state.searchCard(), &searched));
            QVERIFY(state.searching());
            f.submit();
            QCOMPARE(f.server.count(QStringLiteral("/orders")), 0);
            // The search has to end inside this block, since it writes to the local flag and uses
            // the tab.
            QTRY_VERIFY(searched);
        }
        // A second submit while the first runs.
        {
            SubmitFixture f;
            f.holdPayment = false;
            IntakeTabState &state = f.makeState();
            bool first = false;
            spawnGuarded(SubmitFixture::finish(state.submitOrder(), &first));
            // The flag must be set before submitOrder() first gives up control, or a second click
            // could slip in between.
            QVERIFY(state.submitting());
            // Waits for the second call only. It ends without posting, and the first one is waited
            // for below.
            f.submit();
            QTRY_VERIFY(first);
            QCOMPARE(f.server.count(QStringLiteral("/orders")), 1);
            QCOMPARE(f.handOffs.size(), 1);
        }
    }

    // A card whose balance sums to -20: the card deducts -20, the cash pays the order and the debt.
    void aCardInDebtPostsItsDebt()
    {
        SubmitFixture f;
        Json card = memberCard();
        // The balance is -30 + 10 = -20.
        card["funds"] = -30;
        card["bonus_funds"] = 10;
        f.makeState(card, {cartLine("P-shirt", "衬衫", 100, 0, 1)});
        f.submit();
        const auto posts = f.server.requestsTo(QStringLiteral("/orders"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].json().at("card_deduction"), Json(-20.0));
        // 100 for the order minus the deduction of -20 makes 120. The discount is void here as
        // well, since a negative balance cannot pay the discounted 85.
        QCOMPARE(posts[0].json().at("total_amount_paid"), Json(120.0));
        QCOMPARE(f.handOffs.size(), 1);
        QCOMPARE(f.handOffs[0].knownBalance, -20.0);
    }

    void withoutPaymentPageTheOrderAwaitsPayment()
    {
        SubmitFixture f;
        // Has to happen before makeState(), which builds the tab from env.
        f.env.handOffToPayment = nullptr;
        f.makeState();
        f.submit();
        QCOMPARE(f.toasts, QStringList{QStringLiteral("订单已创建（单号：XD20260001），待支付")});
        // The amount stays on the pole: no payment page closes here, so nothing clears it.
        QCOMPARE(f.pole, QStringList{QStringLiteral("show 170.00 收款")});
    }

    void tabGoneWhileThePostRuns()
    {
        SubmitFixture f;
        // The answer is held back for 200 ms so that the host can be taken away while the request
        // is still running.
        f.orderReply = FakeResponse::data(Json{{"success", true}, {"order", {{"id", "O-1"}, {"order_lines", Json::array()}}}})
                           .after(200);
        IntakeTabState &state = f.makeState();
        bool done = false;
        spawnGuarded(SubmitFixture::finish(state.submitOrder(), &done));
        QVERIFY(state.submitting());
        // Stands for the tab being closed: the state lives on but has no window to show anything
        // in.
        state.setHost(nullptr);
        // The submission must still come to an end when the answer arrives, not hang.
        QTRY_VERIFY(done);
        QVERIFY(f.handOffs.isEmpty());
        QVERIFY(f.pole.isEmpty());
        // No request for the rules means it stopped before the shelf step and did not merely skip
        // the dialog.
        QCOMPARE(f.server.count(QStringLiteral("/shelf-rules")), 0);
    }
};

// Two classes with Q_OBJECT are defined in this source file and not in a header, so the generated
// moc code has to be included at its end.
QTEST_MAIN(TestOrderSubmission)
#include "test_order_submission.moc"
