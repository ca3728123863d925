#pragma once
// The card dialogs that text the owner a code, over the card dialogs' rig: dialogs whose resend
// countdown steps by hand, the shop's transfer flags, the code route with a chosen answer, and
// the transferable card types.

#include "card_ops_rig.h"
#include "promo_test_tools.h"

#include <QComboBox>
#include <QRegularExpression>

inline CardOpsEnv ownerCodeEnv(CardOpsRig &rig, TickerFactory ticker)
{
    CardOpsEnv env;
    ApiClient *api = &rig.print->api();
    env.client = [api] { return api; };
    env.shop = &rig.print->currentShop();
    env.print = &rig.print->service();
    env.ticker = std::move(ticker);
    return env;
}

inline void setTransferFlags(CardOpsRig &rig, bool foreign, bool belowMin)
{
    Shop shop = *rig.print->currentShop().value();
    shop.isForeign = foreign;
    shop.allowTransferBelowMin = belowMin;
    rig.print->currentShop().set(shop);
}

// POST "/clients/<id>/send-code" answers `reply`; `routes` lists the paths asked for.
struct CodeRoute {
    explicit CodeRoute(fake::FakeServer &server)
    {
        server.onPattern("POST", QRegularExpression(QStringLiteral("^/clients/[^/]+/send-code$")),
                         [this](const RecordedRequest &r) {
                             routes << r.route;
                             bodies << r.body;
                             return reply;
                         });
    }
    FakeResponse reply = FakeResponse::data(Json{{"status", "done"}});
    QStringList routes;
    QList<QByteArray> bodies;
};

inline Json transferTypeJson(const char *id, const char *name, double discount, double minimum)
{
    return {{"id", id}, {"name", name}, {"type", "标准卡"}, {"discount", discount}, {"minimum_funds", minimum},
            {"maximum_bonus_funds", 100}, {"bonus_points", 0}, {"is_limited", false}, {"limited", 0},
            {"status", "正常"}, {"created_at", "2024-01-01 00:00:00"}};
}

// Chooses the entry by keys, as the cashier steps through the closed drop-down.
inline void chooseByKeys(QComboBox *box, int index)
{
    box->setFocus();
    for (int guard = 0; box->currentIndex() != index && guard < 20; ++guard)
        QTest::keyClick(box, box->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
}
