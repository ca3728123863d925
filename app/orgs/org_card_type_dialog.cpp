/*
 * Creates or edits an organisation's card type from one form. The card type passed in, or its
 * absence, picks the mode and fills the fields, whose controllers are kept in a map under the
 * request's key names. Saving collects the texts, has the shared rules check them, and sends
 * either an update or a creation. The owner's callback runs only after a successful change,
 * whereas finished is also emitted after a refusal or a reported failure.
 */
#include "orgs/org_card_type_dialog.h"

#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "backoffice/org_card_api.h"
#include "core/error_handlers.h"
#include "orgs/org_card_widgets.h"
#include "orgs/org_cards_state.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

OrgCardTypeDialog::OrgCardTypeDialog(AdminEnv env, QString orgId, std::optional<Json> cardType, std::function<void()> onSaved,
                                     QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_orgId(std::move(orgId)), m_cardType(std::move(cardType)),
      m_onSaved(std::move(onSaved))
{
    // A null pointer stands for a new card type and yields the default texts, so both modes share
    // the rows below.
    const OrgCardTypeFields first = orgCardTypeFieldsOf(m_cardType ? &*m_cardType : nullptr);
    QVBoxLayout *column = setupOrgDialog(this, QStringLiteral("orgCardTypeDialog"), 880);
    column->addWidget(makeTitle(editing() ? QStringLiteral("编辑卡种") : QStringLiteral("新增卡种"), 18, this));
    struct Row {
        const char *key;
        QString label, text, hint, suffix;
        KeyboardKind keyboard;
    };
    // Each key serves twice: fields() looks the controller up by it, and it ends the field's name,
    // as in "cardType_discount". Renaming one here means renaming it in fields() too.
    const Row rows[] = {
        {"name", QStringLiteral("卡种名称"), first.name, QStringLiteral("如：团单标准卡"), QString(), KeyboardKind::Text},
        {"discount", QStringLiteral("折扣"), first.discount, QStringLiteral("0.9 表示九折"), QString(), KeyboardKind::Decimal},
        {"minimum_funds", QStringLiteral("起充金额"), first.minimumFunds, QStringLiteral("开卡最低充值，0 表示不限"), QStringLiteral("元"),
         KeyboardKind::Decimal},
        {"minimum_recharge", QStringLiteral("最低续费"), first.minimumRecharge, QStringLiteral("0 表示不限"), QStringLiteral("元"),
         KeyboardKind::Decimal},
        {"valid_days", QStringLiteral("有效期"), first.validDays, QStringLiteral("0 表示长期（10 年）"), QStringLiteral("天"),
         KeyboardKind::Number},
        {"remark", QStringLiteral("备注"), first.remark, QStringLiteral("可选"), QString(), KeyboardKind::Text},
    };
    for (const Row &row : rows) {
        const QString key = QString::fromLatin1(row.key);
        // The dialog is the controller's parent and frees it; m_fields only refers to it.
        auto *controller = new TextController(row.text, this);
        m_fields[key] = controller;
        column->addWidget(new LabelledFieldRow(
            row.label, makeOrgField(controller, QStringLiteral("cardType_") + key, row.hint, row.suffix, row.keyboard), false, this));
    }
    const OrgDialogButtons buttons =
        addOrgDialogButtons(column, this, editing() ? QStringLiteral("保存") : QStringLiteral("创建"), QStringLiteral("cardTypeCancel"), QStringLiteral("cardTypeSave"),
                            [this] { spawnGuarded(saveOrgCardType()); });
    m_cancel = buttons.cancel;
    m_save = buttons.confirm;
}

OrgCardTypeFields OrgCardTypeDialog::fields() const
{
    // The lookup result is dereferenced at once, so a key asked for here must be among the
    // constructor's rows.
    auto t = [this](const char *key) { return m_fields.value(QString::fromLatin1(key))->text(); };
    // The values fill the struct by position, so this order must follow the member order of
    // OrgCardTypeFields. As all members are texts, a swap would still compile.
    return {t("name"), t("discount"), t("minimum_funds"), t("minimum_recharge"), t("valid_days"), t("remark")};
}

void OrgCardTypeDialog::setSaving(bool saving)
{
    // m_saving turns away a second save while a request runs; the buttons only show that state.
    m_saving = saving;
    m_cancel->setEnabled(!saving);
    m_save->setBusy(saving);
}

QCoro::Task<> OrgCardTypeDialog::saveOrgCardType()
{
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_saving)
        co_return;
    const OrgCardTypeFields values = fields();
    // Checked before the busy state begins, so a refusal has nothing to undo and sends no request.
    if (const auto refusal = validateOrgCardType(values)) {
        Overlay::toast(this, *refusal);
        emit finished();
        co_return;
    }
    const bool edit = editing();
    // Copied because the dialog may be gone by the time the request returns, and the owner should
    // still hear of the change.
    auto saved = m_onSaved;
    setSaving(true);
    ScreenBusy busy(this, [this] { setSaving(false); });
    try {
        Json body = orgCardTypeBody(values);
        OrgCardApi api(m_env.client);
        // Only the chosen branch is evaluated, so the body is moved once, and the stored card type
        // is dereferenced only for an edit. Both calls give the same task type, which lets one
        // path below handle the answer.
        auto sent = edit ? api.updateOrgCardType(m_orgId, textAt(*m_cardType, "id"), std::move(body))
                         : api.createOrgCardType(m_orgId, std::move(body));
        auto change = sendAdminChange(overlay, std::move(sent), edit ? QStringLiteral("修改成功") : QStringLiteral("创建成功"),
                                      QStringLiteral("操作失败: "));
        // co_await binds tighter than &&, so the request is always awaited; the callback then runs
        // only if the change succeeded and a callback was given.
        if (co_await change && saved)
            saved();
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("操作失败: "), error);
    }
    // A false answer ends the coroutine before it touches the dialog again, so no signal is
    // emitted then.
    if (!busy.end())
        co_return;
    emit finished();
}
