/*
 * Asks for a customer's name and phone and binds them to one group card. An attempt passes a phone
 * check, a check of the card the page loaded, a confirmation and a fresh look at the server's card
 * before the change is sent. The attempt is a coroutine that can outlive the widget, so what it
 * needs after a wait is copied into locals or watched through QPointer. The finished signal marks
 * the end of an attempt, refused and cancelled ones included, and so doesn't imply success.
 */
#include "orgs/org_card_holder_dialog.h"

#include "backoffice/backoffice_widgets.h"
#include "backoffice/org_card_api.h"
#include "core/error_handlers.h"
#include "orgs/org_card_rules.h"
#include "orgs/org_card_widgets.h"
#include "orgs/org_cards_state.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QString kAlreadyBound = QStringLiteral("已改绑过，需到管理端修改");

} // namespace

// The name field's first text is read from m_card, not from the moved-from parameter, so m_card
// must stay declared before m_name: members are initialised in declaration order. The
// organisation's phone is trimmed once here, and both reservation checks use that trimmed form.
CardHolderOnceDialog::CardHolderOnceDialog(AdminEnv env, QString orgId, Json card, QString orgPhone,
                                           std::function<void()> onSaved, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_orgId(std::move(orgId)), m_card(std::move(card)),
      m_orgPhone(orgPhone.trimmed()), m_onSaved(std::move(onSaved)), m_name(new TextController(initialHolderName(m_card), this)),
      m_phone(new TextController(this))
{
    QVBoxLayout *column = setupOrgDialog(this, QStringLiteral("cardHolderOnceDialog"), 720);
    column->addWidget(makeTitle(QStringLiteral("设置客户资料（一次性）"), 18, this));
    auto *note = new CaptionText(QStringLiteral("卡号 ") + textAt(m_card, "number") + QStringLiteral("，当前手机号 = 组织预留 ") + m_orgPhone,
                                 QColor(pal::grey600), this);
    note->setObjectName(QStringLiteral("holderNote"));
    // The note contains a card number and a phone taken from data; plain text keeps markup
    // characters in them from being interpreted.
    note->setTextFormat(Qt::PlainText);
    column->addWidget(note);
    column->addWidget(new LabelledFieldRow(QStringLiteral("客户姓名"),
                                           makeOrgField(m_name, QStringLiteral("holderName"), QStringLiteral("客户本人姓名"), QString(),
                                                        KeyboardKind::Text),
                                           false, this));
    column->addWidget(new LabelledFieldRow(QStringLiteral("客户手机号"),
                                           makeOrgField(m_phone, QStringLiteral("holderPhone"), QStringLiteral("客户本人手机号"), QString(),
                                                        KeyboardKind::Phone),
                                           false, this));
    const OrgDialogButtons buttons =
        addOrgDialogButtons(column, this, QStringLiteral("确认设置"), QStringLiteral("holderCancel"), QStringLiteral("holderConfirm"),
                            [this] { spawnGuarded(setOrgCardHolder()); });
    m_cancel = buttons.cancel;
    m_confirm = buttons.confirm;
}

void CardHolderOnceDialog::setBusy(bool busy)
{
    // The flag stops a second attempt at the top of setOrgCardHolder, while the buttons show the
    // state to the user. Both must change together.
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_confirm->setBusy(busy);
}

QCoro::Task<bool> CardHolderOnceDialog::cardStillReserved()
{
    // Copied before the wait because the dialog may be destroyed during it; nothing after the
    // co_await touches a member.
    const QString cardId = textAt(m_card, "id");
    const QString orgPhone = m_orgPhone;
    OrgCardApi api(m_env.client);
    auto listed = api.listOrgCards(m_orgId, textAt(m_card, "number").trimmed());
    const Json reply = co_await listed;
    // The number only narrows the request. The id decides which entry is this card, since the
    // answer may hold others.
    for (const Json &card : orgCardsOfReply(reply))
        if (textAt(card, "id") == cardId)
            co_return canSetCardHolderOnce(card, orgPhone);
    // A card the server no longer lists counts as not reserved, so the caller refuses the change
    // instead of sending it blindly.
    co_return false;
}

QCoro::Task<> CardHolderOnceDialog::setOrgCardHolder()
{
    QPointer<CardHolderOnceDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_busy || !overlay)
        co_return;
    // Taken before the question is asked, so the number sent later is exactly the one the user saw
    // and confirmed.
    const QString phone = m_phone->text().trimmed();
    if (!isValidHolderPhone(phone)) {
        overlay->showToast(QStringLiteral("请输入正确的手机号"));
        emit finished();
        co_return;
    }
    // Uses the card as the page loaded it. This costs no request and spares the user a
    // confirmation that would lead nowhere; the server's state is checked after the confirmation.
    if (!canSetCardHolderOnce(m_card, m_orgPhone)) {
        overlay->showToast(kAlreadyBound);
        emit finished();
        co_return;
    }
    ConfirmOptions ask;
    ask.title = QStringLiteral("确认设置客户资料");
    ask.text = QStringLiteral("卡 ") + textAt(m_card, "number") + QStringLiteral(" 的手机号将改为 ") + phone
               + QStringLiteral("，此项仅可设置一次，之后需到管理端修改。");
    ask.confirmText = QStringLiteral("确认设置");
    ask.dialog.tag = QStringLiteral("confirmCardHolder");
    auto asked = overlay->showConfirmDialog(ask);
    const bool yes = co_await asked;
    // The dialog may have gone while the question was open; from here on members are read again,
    // so this test must come first.
    if (!self)
        co_return;
    if (!yes) {
        emit finished();
        co_return;
    }
    const QString name = m_name->text().trimmed();
    const QString orgId = m_orgId;
    const QString cardId = textAt(m_card, "id");
    OrgCardApi api(m_env.client);
    // A copy of the callback lets the page be told of a completed change even when the dialog was
    // destroyed while the request ran.
    auto saved = m_onSaved;
    setBusy(true);
    ScreenBusy busy(this, [this] { setBusy(false); });
    try {
        // Another till may have bound the card since the page loaded it.
        auto checked = cardStillReserved();
        const bool reserved = co_await checked;
        // Leaving here means that a dialog closed during the check sends no change.
        if (!self)
            co_return;
        if (!reserved) {
            if (overlay)
                overlay->showToast(kAlreadyBound);
        } else {
            Json body = {{"name", name.toStdString()}, {"phone", phone.toStdString()}};
            auto sent = api.setOrgCardPhone(orgId, cardId, std::move(body));
            co_await sent;
            if (overlay)
                overlay->showToast(QStringLiteral("客户资料已绑定"));
            // Runs only after the request returned without throwing, so neither a refusal nor a
            // failure triggers it.
            if (saved)
                saved();
        }
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("操作失败: "), error);
    }
    // When end() answers false the coroutine leaves without touching the dialog. Otherwise
    // success, refusal and reported failure all meet at the signal below.
    if (!busy.end())
        co_return;
    emit finished();
}
