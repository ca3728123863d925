#pragma once
// The card dialogs over the fake server and the scripted printer: a shop whose flags a test
// sets, a shown window with the overlay, a recording pole display, and the dialog's outcome.

#include "member_fixture.h"

#include "card_ops/card_ops_dialogs.h"
#include "core/error_handlers.h"
#include "members/member_card.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "tests/testkit/fake_server.h"
#include "tests/testkit/json_keys.h"
#include "tests/testkit/print_rig.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

class CardOpsRig {
public:
    explicit CardOpsRig(PrintRigOptions options = {})
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        Shop shop = printRigShop(QStringLiteral("s1"), QStringLiteral("旗舰店"));
        shop.selfModCard = true;
        print = std::make_unique<PrintRig>(shop, std::move(options));
        print->setText("receipt_printer_name", QStringLiteral("RCPT-1"));
        print->setFlag("withdraw_print_enabled", true);
        host = print->overlay().host();
        host->resize(1024, 768);
        host->show();
        QObject::connect(&print->overlay(), &Overlay::toastShown, host, [this](const QString &t) { toasts << t; });
        CardOpsEnv env;
        ApiClient *api = &print->api();
        env.client = [api] { return api; };
        env.shop = &print->currentShop();
        env.print = &print->service();
        env.elderMode = &elder;
        env.showPoleAmount = [this](double amount, QString lamp) {
            if (poleFails)
                throw std::runtime_error("pole port gone");
            pole << QStringLiteral("%1 %2").arg(amount, 0, 'f', 2).arg(lamp);
        };
        dialogs = std::make_unique<CardOpsDialogs>(env);
    }

    void setShop(bool selfMod, bool bonusOnly)
    {
        Shop shop = *print->currentShop().value();
        shop.selfModCard = selfMod;
        shop.allowBonusOnlyCharge = bonusOnly;
        print->currentShop().set(shop);
    }
    fake::FakeServer &server() { return print->server(); }
    Json lastBody(const QString &route) { return server().requestsTo(route).last().json(); }

    // Opens a dialog and keeps its result; the dialog stays up until it ends.
    void open(QCoro::Task<bool> dialog)
    {
        result.reset();
        spawnGuarded(keep(std::move(dialog)));
        QTRY_VERIFY(print->overlay().topDialog() != nullptr);
    }
    // Waits until `jobs` print jobs have ended, so that no print run outlives the rig.
    void settlePrints(int jobs)
    {
        QTRY_COMPARE(print->log.filter(QStringLiteral("0xP_DONE: ")).size(), jobs);
        QCoreApplication::processEvents();
    }
    QWidget *dialog() const { return print->overlay().topDialog(); }
    template <class T> T *in(const QString &name) const { return dialog() ? dialog()->findChild<T *>(name) : nullptr; }
    void type(const QString &field, const QString &text)
    {
        auto *f = in<PosTextField>(field);
        QVERIFY2(f, qPrintable(field));
        f->lineEdit()->clear();
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(f->lineEdit(), text);
        else
            f->lineEdit()->insert(text); // what an input method commits

    }
    void press(const QString &button)
    {
        auto *b = in<QPushButton>(button);
        QVERIFY2(b && b->isEnabled(), qPrintable(button));
        QTest::mouseClick(b, Qt::LeftButton);
    }

    std::unique_ptr<PrintRig> print;
    ElderModeNotifier elder; // the app's large-print mode, read as a dialog opens
    QWidget *host = nullptr;
    std::unique_ptr<CardOpsDialogs> dialogs;
    QStringList toasts;
    QStringList pole;
    bool poleFails = false;
    std::optional<bool> result;

private:
    QCoro::Task<> keep(QCoro::Task<bool> dialog)
    {
        const bool ok = co_await std::move(dialog);
        result = ok;
    }
};

inline Client demoClient() { return Client::fromJson(clientJson(nullptr, "13800001111")); }

// A card of the member fixture with some keys changed (null removes one).
inline MemberCard demoCard(Json overrides = Json::object(), CardFields fields = CardFields().withFunds(300, 30))
{
    Json card = cardJson(fields);
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().is_null())
            card.erase(it.key());
        else
            card[it.key()] = it.value();
    }
    return MemberCard::fromJson(card);
}

// The keys of a request body in the order they were sent.
inline QStringList keysOf(const Json &body)
{
    QStringList keys;
    for (const std::string &key : jsonKeys(body))
        keys << QString::fromStdString(key);
    return keys;
}
