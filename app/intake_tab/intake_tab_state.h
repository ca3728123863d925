#pragma once
// The state of the intake tab "收衣": the member card the order is for, the cart, and the
// organisation context of a group card, with every operation the tab's controls start. The
// screen shows it and rebuilds after each changed(); the submission posts it.
//
// The selected card is kept as the server's map, except its payment "password": the till keeps
// only whether one is set ("has_password"), so it can never reach a log or the customer display.

#include "add_garments/add_garments_page.h" // AddGarmentsEnv
#include "core/json.h"
#include "intake/cart_line.h"
#include "intake_tab/group_card_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class CurrentShopProvider;
class CustomerDisplay;
class ElderModeNotifier;
class IntakeApi;
class PendingIntakeCardProvider;
class TextController;
struct PaymentHandOff;
struct IntakeSubmissionHooks;

// What the tab uses of its neighbours. The openers are seams for tests: unset, the real dialog
// or page opens over the tab's window.
struct IntakeTabEnv {
    std::function<ApiClient *()> client;          // the session's client, taken at every call
    CurrentShopProvider *shop = nullptr;          // none selected: searches and submissions stop
    ElderModeNotifier *elderMode = nullptr;       // none: standard print
    CustomerDisplay *display = nullptr;           // none: no display messages
    PendingIntakeCardProvider *pendingCard = nullptr; // cards handed over by the member desk
    AddGarmentsEnv garments;                      // the add-garments page's neighbours (camera too)

    // The payment page's entry, wired by the root; unset, a submission ends after the shelf step.
    std::function<QCoro::Task<>(PaymentHandOff)> handOffToPayment;
    // Further seams of the submission (shelf dialog and the like); null: the real ones.
    std::shared_ptr<IntakeSubmissionHooks> submission;

    std::function<QCoro::Task<std::optional<Json>>(QWidget *host, QString phone, bool phoneHasClient,
                                                   bool largePrint)>
        quickCard;
    std::function<QCoro::Task<std::optional<CartLines>>(QWidget *host, Json card, CartLines lines, bool largePrint)>
        addGarments;
    std::function<QCoro::Task<std::optional<CartLines>>(QWidget *host, Json context, Json products,
                                                        QSet<QString> idsInCart, bool largePrint)>
        groupIntake;
    // The card picker of several matches (cards newest first): the chosen card or none.
    std::function<QCoro::Task<std::optional<Json>>(QWidget *host, Json cards, bool largePrint)> pickCard;
    // The customer profile dialog of a group card: {"name", "phone"} or none.
    std::function<QCoro::Task<std::optional<Json>>(QWidget *host, QString name, QString phone, bool largePrint)>
        customerProfile;
};

class IntakeTabState : public QObject {
    Q_OBJECT
public:
    explicit IntakeTabState(IntakeTabEnv env, QObject *parent = nullptr);
    ~IntakeTabState() override;

    // The widget the tab shows itself in: dialogs and pages open over its window, and an
    // operation stops after a wait when it is gone ("the tab is no longer shown").
    void setHost(QWidget *host);
    QWidget *host() const { return m_host; }
    bool alive() const { return !m_host.isNull(); }

    const IntakeTabEnv &env() const { return m_env; }
    IntakeApi &api() const { return *m_api; }

    // Fields. selectedCard is null without a card.
    TextController &searchController() const { return *m_search; }
    const Json &selectedCard() const { return m_card; }
    bool hasCard() const { return m_card.is_object(); }
    const std::optional<GroupCardContext> &groupCardContext() const { return m_context; }
    bool searching() const { return m_searching; }
    bool submitting() const { return m_submitting; }
    const CartLines &lines() const { return m_lines; }
    // Submit is offered only while neither a search nor a submission runs.
    bool canSubmit() const { return !m_searching && !m_submitting; }
    bool largePrint() const;

    // Derived values.
    bool isOrganisationCard() const;
    // The cart as shown, displayed and posted: at full price when the shop voids the card's
    // discount on a low balance (the current shop's settings).
    CartLines linesForCard() const;

    // Operations.
    QCoro::Task<> searchCard();
    void selectCard(Json card);
    void deselectCard();
    void restorePreviousCard(Json previous);
    void removeLine(int index);
    void sendDisplay();
    QCoro::Task<> loadGroupCardContext(QString cardId);
    QCoro::Task<> openGroupIntake();
    QCoro::Task<> bindGroupCardCustomer();
    QCoro::Task<> editLines();
    void handlePendingCard(QString cardNumber);
    QCoro::Task<std::optional<Json>> showCardPicker(Json cards);
    QCoro::Task<std::optional<Json>> showCustomerProfileDialog(QString name, QString phone);

    // The order submission (its own file). walkIn: the totals panel's walk-in switch.
    QCoro::Task<> submitOrder(bool walkIn = false);
    // After a created order: empty cart, no card or context, empty search field, welcome message.
    void reset();

    // For the submission: set and cleared around the order request.
    void setSubmitting(bool on);

    void showToast(const QString &text) const;

signals:
    // After every change of a field (card, context, cart, searching, submitting).
    void changed();

private:
    void takePendingCard();

    IntakeTabEnv m_env;
    std::unique_ptr<IntakeApi> m_api;
    QPointer<QWidget> m_host;
    TextController *m_search;
    Json m_card; // null: none
    std::optional<GroupCardContext> m_context;
    bool m_searching = false;
    bool m_submitting = false;
    CartLines m_lines;
};
