#pragma once
// The intake tab's state over the fake server: a shop, a real client, a window with the overlay,
// the customer display with a recorded customer window, and the member desk's pending card.
// The pages the state opens are seams answered by the test unless it wants the real ones.

#include "customer_display/display_messages.h"
#include "intake_tab/intake_tab_state.h"
#include "members/pending_intake_card.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

class Overlay;

// Demo cards as the server sends them (payment password included).
Json storedValueCard(const char *id = "c1", const char *createdAt = "2025-01-05 10:00:00");
Json countCard(const char *id = "c2", const char *createdAt = "2025-02-10 10:00:00");
Json groupCard(const char *id = "g1", const char *orgId = "org-1");
Json orgContextReply(const char *orgId = "org-1", const char *holderPhone = "02088880000");
// Cart lines as the add-garments page hands them back.
CartLines cartOf(int count, double amount = 20);

class IntakeStateFixture {
public:
    explicit IntakeStateFixture(bool foreignShop = false);
    ~IntakeStateFixture();

    // The state over a fresh env (after the test changed `env`).
    IntakeTabState &makeState();
    IntakeTabState &state() { return *m_state; }

    // Starts an operation as a slot would and waits until it has ended.
    void run(QCoro::Task<> task);
    // Search for `keyword` as the cashier does, waiting until the search has ended.
    void search(const QString &keyword);
    // Selects a card through a one-match search and puts `lines` in the cart.
    void selectWithCart(const Json &card, int lines);

    void setShop(bool foreign, bool smsVerified = true);
    // The answer to the next GET "/cards".
    void answerCards(const Json &cards);

    static QPushButton *button(QWidget *root, const QString &name);
    static void click(QWidget *root, const QString &name);
    static void type(QWidget *root, const QString &name, const QString &text);
    QWidget *topDialog() const;
    // The messages the customer window received, decoded.
    QList<Json> windowMessages() const { return m_windowMessages; }

    std::unique_ptr<TempHome> home;
    fake::FakeServer server;
    CurrentShopProvider shop;
    PendingIntakeCardProvider pending;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<CustomerDisplay> display;
    Overlay *overlay = nullptr;
    IntakeTabEnv env;
    QStringList toasts;
    std::optional<CartLines> garmentsAnswer; // what the add-garments page hands back
    QList<Json> garmentsOpenedWith;
    std::optional<CartLines> groupAnswer; // what the group-order page hands back
    QList<Json> groupOpenedWith;
    QStringList logLines;
    int running = 0;

private:
    std::unique_ptr<IntakeTabState> m_state;
    QList<Json> m_windowMessages;
    qint64 m_windowId = 0;
    std::unique_ptr<class DebugConsoleCapture> m_capture;
};
