#pragma once
// Until the intake tab is built, its place shows this small page: it finds a card by its number
// or phone, opens the add-garments page (and, for an organisation's card, the group-order page)
// on the card, keeps the cart they hand back, and offers photo intake's camera setting.

#include "add_garments/add_garments_page.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class ApiClient;
class ElderModeNotifier;
class PosTextField;
class QLabel;
class QPushButton;

class IntakeStandInPage : public QWidget {
    Q_OBJECT
public:
    IntakeStandInPage(AddGarmentsEnv env, std::function<ApiClient *()> client, ElderModeNotifier *elderMode,
                      QWidget *parent = nullptr);

    QCoro::Task<> findCard();
    QCoro::Task<> openAddGarments();
    QCoro::Task<> openGroupOrder();

    const Json &card() const { return m_card; }
    const CartLines &cart() const { return m_cart; }

private:
    void showCart();
    bool largePrint() const;

    AddGarmentsEnv m_env;
    std::function<ApiClient *()> m_client;
    ElderModeNotifier *m_elderMode;
    Json m_card;
    CartLines m_cart;
    PosTextField *m_search = nullptr;
    QLabel *m_cardText = nullptr;
    QLabel *m_cartText = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_group = nullptr;
};
