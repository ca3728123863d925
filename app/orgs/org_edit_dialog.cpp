/*
 * Shows one form for both creating and editing an organisation, and saves it. Whether m_org holds
 * a value decides the mode: it selects the titles, the mode choices and the request sent. render()
 * rebuilds the whole body from the members, so each change of m_errors, m_saving or a chosen mode
 * is followed by a call to it. The typed texts live in controllers outside that body and outlast
 * the rebuilds. saveOrg() reads them, validates, and hands the request to saveAdminRecord together
 * with m_onSaved.
 */
#include "orgs/org_edit_dialog.h"

#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "orgs/org_api.h"
#include "orgs/org_bodies.h"
#include "orgs/org_readers.h"
#include "orgs/org_widgets.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

QMap<QString, QString> validateOrgFields(const OrgEditFields &fields)
{
    QMap<QString, QString> errors;
    // Both checks work on trimmed text, as saveOrg() sends it, so surrounding spaces neither fill
    // an empty field nor count towards a limit. size() counts UTF-16 units: 50 pass, 51 do not.
    const QString name = fields.name.trimmed();
    if (name.isEmpty())
        errors[QStringLiteral("name")] = QStringLiteral("组织名称不能为空");
    else if (name.size() > 50)
        errors[QStringLiteral("name")] = QStringLiteral("组织名称不能超过50个字");
    // Checks only the characters and the length: 5 to 20 digits, spaces, plus or minus signs.
    // "12345" passes, "1234" is too short and a letter fails. Being static, the pattern is
    // compiled once.
    static const QRegularExpression phonePattern(QStringLiteral("^[+\\-0-9 ]{5,20}$"));
    const QString phone = fields.phone.trimmed();
    if (phone.isEmpty())
        errors[QStringLiteral("phone")] = QStringLiteral("联系电话不能为空");
    else if (!phonePattern.match(phone).hasMatch())
        errors[QStringLiteral("phone")] = QStringLiteral("联系电话格式不正确");
    return errors;
}

OrgEditDialog::OrgEditDialog(AdminEnv env, std::optional<Json> org, std::function<void()> onSaved, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_org(std::move(org)), m_onSaved(std::move(onSaved))
{
    styleDialogCard(this, QStringLiteral("orgEditDialog"), 560);
    const Json none = Json::object();
    const Json &o = m_org ? *m_org : none;
    // The controllers are children of the dialog, not of the form rows, so what was typed is still
    // there after render() has cleared the body.
    m_name = new TextController(textAt(o, "name"), this);
    m_contact = new TextController(textAt(o, "contact"), this);
    m_phone = new TextController(textAt(o, "phone"), this);
    m_remark = new TextController(textAt(o, "remark"), this);
    // Held as members because the segments write their choice here and saveOrg() reads it from
    // here when creating.
    m_billingMode = orgBillingMode(o);
    m_paymentMode = orgPaymentMode(o);
    // The frame supplies the body layout and both buttons that render() uses, so it has to be
    // built before the first render().
    const OrgFormFrame frame = buildOrgFormFrame(this, QStringLiteral("orgEdit"), m_org.has_value(), QColor(pal::purple600),
                                                 [this] { spawnGuarded(saveOrg()); });
    m_body = frame.body;
    m_cancel = frame.cancel;
    m_save = frame.save;
    render();
}

void OrgEditDialog::render()
{
    clearLayout(m_body);
    m_body->addWidget(makeTitle(m_org ? QStringLiteral("编辑组织") : QStringLiteral("新增团单组织"), 18));
    m_body->addWidget(new LabelledFieldRow(QStringLiteral("组织名称"),
                                           makeFormField(m_name, QStringLiteral("orgName"), QStringLiteral("请输入组织名称"),
                                                         KeyboardKind::Text, {}, m_errors.value(QStringLiteral("name")))));
    // The modes can be chosen only while creating; an existing organisation gets neither the
    // segments nor their hints.
    if (!m_org) {
        auto hintLine = [this](const QString &text, const QString &name) {
            auto *hint = new CaptionText(text);
            hint->setObjectName(name);
            m_body->addWidget(new LabelledFieldRow(QString(), hint));
        };
        // Values and labels are paired by position, so both lists must keep the same order.
        m_body->addWidget(new LabelledFieldRow(
            QStringLiteral("计费模式"),
            makeSegments({QStringLiteral("per_card"), QStringLiteral("org_account")}, {QStringLiteral("按卡扣费"), QStringLiteral("组织账户")},
                         m_billingMode, QStringLiteral("billing_"), QColor(pal::purple600),
                         [this](const QString &value) {
                             m_billingMode = value;
                             // Rendering here directly would clear the body holding the very
                             // control whose callback is running. The zero timer waits until the
                             // callback has returned, and with this as its context it is dropped
                             // if the dialog goes first.
                             QTimer::singleShot(0, this, [this] { render(); });
                         }),
            true));
        // This text depends on the chosen mode, which is why a new choice needs a full render; the
        // payment hint below is fixed.
        hintLine(m_billingMode == QLatin1String("org_account") ? QStringLiteral("钱集中在组织账户，卡设最高限额，余额由组织账户统一体现")
                                                                : QStringLiteral("金额冲入每一张卡，各卡独立扣费"),
                 QStringLiteral("billingHint"));
        m_body->addWidget(new LabelledFieldRow(
            QStringLiteral("结算方式"),
            makeSegments({QStringLiteral("prepaid"), QStringLiteral("postpaid")}, {QStringLiteral("预付款"), QStringLiteral("后付款")},
                         m_paymentMode, QStringLiteral("payment_"), QColor(pal::purple600),
                         [this](const QString &value) {
                             m_paymentMode = value;
                             QTimer::singleShot(0, this, [this] { render(); });
                         }),
            true));
        hintLine(QStringLiteral("预付款：先付款后消费；后付款：月结，财务后续结算"), QStringLiteral("paymentHint"));
    }
    m_body->addWidget(new LabelledFieldRow(QStringLiteral("联系人"),
                                           makeFormField(m_contact, QStringLiteral("orgContact"), QStringLiteral("可选"), KeyboardKind::Text)));
    m_body->addWidget(new LabelledFieldRow(QStringLiteral("联系电话"),
                                           makeFormField(m_phone, QStringLiteral("orgPhone"), QStringLiteral("企业对接电话"),
                                                         KeyboardKind::Phone, {}, m_errors.value(QStringLiteral("phone")))));
    m_body->addWidget(new LabelledFieldRow(QStringLiteral("备注"), makeFormField(m_remark, QStringLiteral("orgRemark"), QStringLiteral("可选"),
                                                                                  KeyboardKind::Multiline, {}, {}, 2)));
    m_cancel->setEnabled(!m_saving);
    setButtonBusy(m_save, m_org ? QStringLiteral("保存") : QStringLiteral("创建"), m_saving);
}

QCoro::Task<> OrgEditDialog::saveOrg()
{
    // A second click during a running save ends here, so one form does not send two requests.
    if (m_saving)
        co_return;
    const OrgEditFields fields{m_name->text(), m_contact->text(), m_phone->text(), m_remark->text()};
    // Replaces the old messages as a whole, so a corrected field loses its message at the next
    // render().
    m_errors = validateOrgFields(fields);
    if (!m_errors.isEmpty()) {
        render();
        co_return;
    }
    // Drawn before the shop check, so that old messages disappear even when no request follows.
    render();
    if (!m_env.hasShop())
        co_return;
    // Set before the first suspension; from here on the check at the top turns further calls away.
    m_saving = true;
    render();
    const bool creating = !m_org;
    ScreenBusy busy(this, m_saving, [this] { render(); });
    try {
        OrgBody body{fields.name.trimmed(), fields.contact.trimmed(), fields.phone.trimmed(), fields.remark.trimmed(), {}, {}};
        // The modes are filled in only for a new organisation; an edit leaves both at their empty
        // defaults.
        if (creating) {
            body.billingMode = m_billingMode;
            body.paymentMode = m_paymentMode;
        }
        OrgApi api(m_env.client);
        // The id is read in the edit branch alone, where m_org is known to hold a value.
        auto sent = creating ? api.createOrg(body.toJson()) : api.updateOrg(textAt(*m_org, "id"), body.toJson());
        auto save = saveAdminRecord(this, std::move(sent), creating, m_onSaved);
        // The dialog may be closed while this waits, so the code after it goes through busy and
        // touches no member directly.
        co_await save;
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("操作失败: "), error);
    }
    busy.end();
}
