/*
 * Turns one legacy record into an editable form, has the server check its phone, and sends the
 * import while that check still holds. The texts live in TextControllers owned by the dialog, so
 * render() can discard and rebuild the form without losing input. m_checkedPhone is the gate: a
 * check sets it, a different number clears it, and canImportLegacyMember() compares it with the
 * typed phone. Both coroutines keep weak pointers across their awaits, because the dialog may be
 * closed while a request runs. A successful import runs the caller's afterImport and then closes
 * the dialog.
 */
#include "admin/legacy_import_dialog.h"

#include "admin/legacy_data_api.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Keys of the text controllers. fields(), setFields() and render() look the controllers up by
// these same strings, so a key used there has to be listed here first. The sex is not among them:
// it comes from a combo box and lives in m_sex.
const char *kImportFieldKeys[] = {"phone", "name", "address", "birthdate", "discount", "total_balance",
                                  "total_actual_recharge", "total_bonus_recharge", "points", "import_note"};
}

LegacyMemberImportDialog::LegacyMemberImportDialog(AdminEnv env, Json record, bool allowInternational,
                                                   std::function<QCoro::Task<>()> afterImport, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_record(std::move(record)), m_international(allowInternational),
      m_afterImport(std::move(afterImport))
{
    setObjectName(QStringLiteral("legacyImportDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#legacyImportDialog{background:white;border-radius:12px;}"));
    // The width is the smaller of the parent's width less 40 and the scaled 900. The height is 92
    // percent of the parent's, so a parent 800 high gives 736.
    if (parent)
        setMinimumSize(std::min(parent->width() - 40, wpx(900)), static_cast<int>(parent->height() * 0.92));
    for (const char *key : kImportFieldKeys)
        m_fields[QString::fromLatin1(key)] = new TextController(this);
    // The controllers must exist before this call. The signals are connected after it, so filling
    // in the record's values runs neither onPhoneChanged() nor the name handler.
    setFields(LegacyImportFields::fromRecord(m_record));
    connect(m_fields[QStringLiteral("phone")], &TextController::textChanged, this, &LegacyMemberImportDialog::onPhoneChanged);
    // Import needs a name, so typing updates the button directly. A full render() here would
    // replace the very field being typed in.
    connect(m_fields[QStringLiteral("name")], &TextController::textChanged, this, [this] {
        if (m_confirmButton)
            m_confirmButton->setEnabled(canImportLegacyMember());
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(wpx(20), hpx(14), wpx(20), hpx(14));
    auto *top = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(makeTitle(QStringLiteral("导入老会员"), 18, this));
    titles->addWidget(new CaptionText(cellTextOrDash(m_record, "name") + QStringLiteral("  ") + cellTextOrDash(m_record, "legacy_card_no")));
    top->addLayout(titles, 1);
    auto *close = makeButton(QStringLiteral("✕"), QStringLiteral("legacyImportClose"), std::nullopt, this);
    connect(close, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    top->addWidget(close, 0, Qt::AlignTop);
    outer->addLayout(top);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    auto *columns = new QHBoxLayout(inner);
    // the former card panel
    const bool count = isLegacyCountCard(m_record);
    auto *former = new QWidget(inner);
    former->setObjectName(QStringLiteral("legacyFormerCard"));
    former->setAttribute(Qt::WA_StyledBackground);
    former->setStyleSheet("#legacyFormerCard{background:@grey50;border-radius:8px;}"_qss);
    auto *formerColumn = new QVBoxLayout(former);
    formerColumn->addWidget(makeTitle(QStringLiteral("老会员卡信息"), 14, former));
    auto line = [&](const QString &label, const QString &value) {
        auto *l = new QLabel(label + QStringLiteral("：") + value, former);
        // Plain text keeps markup in a record from being interpreted: a name stored as <b>A</b> is
        // shown with its tags.
        l->setTextFormat(Qt::PlainText);
        formerColumn->addWidget(l);
    };
    line(QStringLiteral("姓名"), cellTextOrDash(m_record, "name"));
    line(QStringLiteral("原手机号"), cellTextOrDash(m_record, "phone"));
    line(QStringLiteral("老卡号"), cellTextOrDash(m_record, "legacy_card_no"));
    line(QStringLiteral("折扣标签"), cellTextOrDash(m_record, "discount_label"));
    // The same keys hold a number of uses on a count card and money on other cards, so the
    // captions change while the keys stay.
    line(count ? QStringLiteral("剩余次数") : QStringLiteral("当前余额"), legacyMoneyText(valueAt(m_record, "total_balance")));
    line(count ? QStringLiteral("总次数") : QStringLiteral("累计实充"), legacyMoneyText(valueAt(m_record, "total_actual_recharge")));
    line(QStringLiteral("累计赠送"), legacyMoneyText(valueAt(m_record, "total_bonus_recharge")));
    line(QStringLiteral("积分"), legacyNumberText(valueAt(m_record, "points")));
    formerColumn->addStretch(1);
    columns->addWidget(former, 24);
    auto *work = new QWidget(inner);
    // render() empties and refills this layout alone; the title row and the former card panel are
    // built once, here in the constructor.
    m_body = new QVBoxLayout(work);
    m_body->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(work, 76);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);
    render();
}

// Takes the texts as they stand, untrimmed. checkLegacyMemberPhone() applies the server's
// suggestions to this copy, and importLegacyMember() passes it to legacyImportBody().
LegacyImportFields LegacyMemberImportDialog::fields() const
{
    LegacyImportFields f;
    auto t = [this](const char *key) { return m_fields.value(QString::fromLatin1(key))->text(); };
    f.phone = t("phone");
    f.name = t("name");
    f.address = t("address");
    f.birthdate = t("birthdate");
    f.discount = t("discount");
    f.totalBalance = t("total_balance");
    f.totalActualRecharge = t("total_actual_recharge");
    f.totalBonusRecharge = t("total_bonus_recharge");
    f.points = t("points");
    f.importNote = t("import_note");
    f.sex = m_sex;
    return f;
}

// The phone is written last because its signal runs onPhoneChanged(), which may re-evaluate the
// confirm button and by then has to see the new name. After a check, m_checkedPhone must be set
// before this call, or the incoming number would be compared with the previous one and the result
// thrown away.
void LegacyMemberImportDialog::setFields(const LegacyImportFields &f)
{
    m_fields[QStringLiteral("name")]->setText(f.name);
    m_fields[QStringLiteral("address")]->setText(f.address);
    m_fields[QStringLiteral("birthdate")]->setText(f.birthdate);
    m_fields[QStringLiteral("discount")]->setText(f.discount);
    m_fields[QStringLiteral("total_balance")]->setText(f.totalBalance);
    m_fields[QStringLiteral("total_actual_recharge")]->setText(f.totalActualRecharge);
    m_fields[QStringLiteral("total_bonus_recharge")]->setText(f.totalBonusRecharge);
    m_fields[QStringLiteral("points")]->setText(f.points);
    m_fields[QStringLiteral("import_note")]->setText(f.importNote);
    m_sex = f.sex;
    m_fields[QStringLiteral("phone")]->setText(f.phone);
}

// Voids a check that found no client as soon as the number differs. After a check of "123456",
// typing "1234567" clears the result, while an added space does not, since the text is trimmed.
// With a matched client the phone field is locked and the result stays.
void LegacyMemberImportDialog::onPhoneChanged(const QString &text)
{
    if (m_matchedClient)
        return;
    if (m_checkedPhone && text.trimmed() != *m_checkedPhone) {
        m_checkedPhone.reset();
        m_matchedClient.reset();
        m_matchedCards = Json::array();
        m_error.reset();
        // render() replaces the phone field whose signal is being handled, so it waits for the
        // next turn of the event loop. The timer is bound to this dialog and does not fire once
        // the dialog is gone.
        if (m_body)
            QTimer::singleShot(0, this, [this] { render(); });
        return;
    }
    if (m_confirmButton)
        m_confirmButton->setEnabled(canImportLegacyMember());
}

// The typed phone must equal the checked one after trimming, so a result cannot be used for
// another number. A blank name, a record without a positive id, or a running check or import also
// refuses. The button state and importLegacyMember() both rely on this one test, so a new
// condition belongs here.
bool LegacyMemberImportDialog::canImportLegacyMember() const
{
    return !m_checking && !m_importing && m_checkedPhone && m_fields.value(QStringLiteral("phone"))->text().trimmed() == *m_checkedPhone
           && !m_fields.value(QStringLiteral("name"))->text().trimmed().isEmpty()
           && positiveId(valueAt(m_record, "id")).has_value();
}

// Works in three stages: local tests that need no server, the request, and taking over the answer.
// A failed local test, a failed request and a success all emit checkFinished, so a listener hears
// the end of the run unless the dialog was destroyed meanwhile.
QCoro::Task<> LegacyMemberImportDialog::checkLegacyMemberPhone()
{
    QPointer<LegacyMemberImportDialog> self(this);
    const QString phone = m_fields.value(QStringLiteral("phone"))->text().trimmed();
    if (!isValidLegacyPhone(phone, m_international)) {
        m_error = m_international ? QStringLiteral("检查前请先填写合法的国际手机号（6-15位数字，可带+号前缀）")
                                  : QStringLiteral("检查前请先填写合法手机号");
        render();
        emit checkFinished();
        co_return;
    }
    const auto id = positiveId(valueAt(m_record, "id"));
    if (!id) {
        // The server finds the former member by its id alone: without one there is nothing to check.
        m_error = QStringLiteral("该记录缺少有效的 ID，无法检查");
        render();
        emit checkFinished();
        co_return;
    }
    // Set and drawn before the wait, so the check button is disabled and canImportLegacyMember()
    // refuses until the answer is in.
    m_checking = true;
    m_error.reset();
    render();
    try {
        LegacyDataApi api(m_env.client);
        auto task = api.checkLegacyMember(*id, phone);
        const Json answer = co_await task;
        // The dialog may have been destroyed during the wait, so no member may be touched before
        // this test. The catch block repeats it for the same reason.
        if (!self)
            co_return;
        const QString checked = textOrEmptyTrimmed(valueAt(answer, "checked_phone"));
        const Json &suggestion = valueAt(answer, "suggested_import");
        const Json &client = valueAt(answer, "matched_client");
        // The result has to be stored before setFields(), whose phone signal compares the number
        // with m_checkedPhone. The client is copied because answer ends with this block. A
        // matched_client that is not an object counts as no match and leaves the card list empty.
        m_checkedPhone = checked;
        m_matchedClient = client.is_object() ? std::optional<Json>(client) : std::nullopt;
        m_matchedCards = m_matchedClient ? mapsOfList(valueAt(client, "cards")) : Json::array();
        m_error.reset();
        // Starts from the form as it is now and not from m_record, so on a repeated check the
        // suggestions are applied over the user's earlier edits.
        LegacyImportFields f = fields();
        f.applySuggestedImport(suggestion.is_object() ? suggestion : Json::object(), checked);
        setFields(f);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // A failed request changes the error text alone. The result of an earlier check stays and
        // still counts while the phone equals it.
        m_error = errorTextForm(error, ExceptionWord::dropped);
    }
    m_checking = false;
    render();
    emit checkFinished();
}

// Once the server has accepted the import, the toast and the list reload should happen even if the
// dialog has been destroyed. That is why the overlay and the callback are held in locals and self
// is tested separately.
QCoro::Task<> LegacyMemberImportDialog::importLegacyMember()
{
    QPointer<LegacyMemberImportDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!canImportLegacyMember()) {
        Overlay::toast(this, QStringLiteral("请先完成检查并确认信息"));
        co_return;
    }
    // The result is either the request body or a message for the user. With a message nothing is
    // sent and the form stays open showing it.
    auto built = legacyImportBody(m_record, m_matchedClient, fields());
    if (auto *failure = std::get_if<QString>(&built)) {
        m_error = *failure;
        render();
        emit importFinished();
        co_return;
    }
    m_importing = true;
    m_error.reset();
    render();
    // m_afterImport goes away with the dialog, but the closure has to outlive the coroutine it
    // starts, so a copy is kept in this coroutine's frame.
    auto afterImport = m_afterImport;
    try {
        LegacyDataApi api(m_env.client);
        auto task = api.importLegacyMember(std::get<Json>(built));
        co_await task;
        if (overlay)
            overlay->showToast(QStringLiteral("导入成功"));
        if (afterImport) {
            auto after = afterImport();
            co_await after;
        }
        // Closing ends the run here: m_importing stays set and importFinished is not emitted. If
        // there is no overlay to close the dialog, control falls through to the reset below and
        // the form becomes usable again.
        if (self && overlay) {
            overlay->dismissContaining(self);
            co_return;
        }
    } catch (const std::exception &error) {
        if (self)
            m_error = errorTextForm(error, ExceptionWord::dropped);
    }
    if (self) {
        m_importing = false;
        render();
        emit importFinished();
    }
}

// Rebuilds the form from the members and controllers, and may be called after a change to either.
// Widgets made here last until the next call, so a new input needs a controller or a member behind
// it to keep its value.
void LegacyMemberImportDialog::render()
{
    clearLayout(m_body);
    const bool matched = m_matchedClient.has_value();
    const bool count = isLegacyCountCard(m_record);
    const QString kind = count ? QStringLiteral("计次卡") : QStringLiteral("老会员导入卡");
    // check section
    m_body->addWidget(makeTitle(QStringLiteral("检查匹配"), 14));
    auto *checkRow = new QHBoxLayout;
    PosTextFieldOptions phoneOptions;
    phoneOptions.placeholder = m_international ? QStringLiteral("国际号码：6-15位数字，可带+号前缀") : QStringLiteral("必须为合法 11 位手机号");
    phoneOptions.keyboardType = KeyboardKind::Phone;
    // A match ties the import to that client, so the number can no longer be edited.
    // onPhoneChanged() counts on this lock when it returns early for a matched client.
    phoneOptions.enabled = !matched;
    auto *phone = new PosTextField(m_fields.value(QStringLiteral("phone")), phoneOptions);
    phone->setObjectName(QStringLiteral("legacyPhone"));
    checkRow->addWidget(new QLabel(QStringLiteral("检查手机号")));
    checkRow->addWidget(phone, 1);
    auto *check = makeButton(m_checking ? QStringLiteral("…") : QStringLiteral("检查"), QStringLiteral("legacyCheck"), QColor(pal::brown600));
    check->setEnabled(!m_checking);
    connect(check, &QPushButton::clicked, this, [this] { spawnGuarded(checkLegacyMemberPhone()); });
    checkRow->addWidget(check);
    m_body->addLayout(checkRow);
    m_body->addWidget(new CaptionText(matched ? QStringLiteral("已匹配现有客户，手机号已锁定") : QStringLiteral("检查前可修改手机号")));
    const QString typed = m_fields.value(QStringLiteral("phone"))->text().trimmed();
    if (m_checkedPhone && typed != *m_checkedPhone) {
        auto *warning = new CaptionText(QStringLiteral("手机号已变更，请重新检查后再导入。"), QColor(pal::orange800));
        warning->setObjectName(QStringLiteral("legacyPhoneChanged"));
        m_body->addWidget(warning);
    } else if (!m_checkedPhone && !m_checking) {
        auto *hint = new CaptionText(QStringLiteral("必须先执行检查，前端会根据是否匹配到现有客户决定后续可编辑字段。"));
        hint->setObjectName(QStringLiteral("legacyCheckHint"));
        m_body->addWidget(hint);
    }
    // result panel
    if (m_checkedPhone) {
        auto *panel = new QWidget;
        panel->setObjectName(QStringLiteral("legacyCheckResult"));
        panel->setAttribute(Qt::WA_StyledBackground);
        panel->setStyleSheet(matched ? "#legacyCheckResult{background:@green50;border-radius:8px;}"_qss
                                     : "#legacyCheckResult{background:@amber50;border-radius:8px;}"_qss);
        auto *col = new QVBoxLayout(panel);
        if (matched) {
            col->addWidget(makeTitle(QStringLiteral("已匹配现有客户"), 13, panel));
            col->addWidget(new QLabel(QStringLiteral("将更新该客户的基础资料，并在当前门店新增一张\"") + kind + QStringLiteral("\"。"), panel));
            col->addWidget(makeTitle(cellTextOrDash(*m_matchedClient, "name") + QStringLiteral("  ") + cellTextOrDash(*m_matchedClient, "phone"), 13, panel));
            if (!m_matchedCards.empty()) {
                col->addWidget(new QLabel(QStringLiteral("现有卡 ") + QString::number(m_matchedCards.size()) + QStringLiteral(" 张"), panel));
                for (const Json &card : m_matchedCards) {
                    // Cards are told apart by the text of their type. If it contains 计次 the
                    // remaining uses are shown, with a missing number as 0; otherwise the money
                    // balance is shown.
                    const bool countCard = textOrEmptyTrimmed(valueAt(card, "type")).contains(QStringLiteral("计次"));
                    const QString right = countCard ? QStringLiteral("剩余次数 ") + legacyNumberText(valueAt(card, "free_times").is_null() ? Json(0) : valueAt(card, "free_times"))
                                                    : QStringLiteral("余额 ") + formatMoney(numFromAny(valueAt(card, "funds")));
                    // The discount has three decimals, so 0.88 reads 0.880, the same form as the
                    // example in the discount field's hint.
                    col->addWidget(new QLabel(cellTextOrDash(card, "name") + QStringLiteral("  ") + cellTextOrDash(card, "number") + QStringLiteral("  状态 ")
                                                  + cellTextOrDash(card, "status") + QStringLiteral("  折扣 ")
                                                  + QString::number(numFromAny(valueAt(card, "discount")), 'f', 3) + QStringLiteral("  ") + right,
                                              panel));
                }
            }
        } else {
            col->addWidget(makeTitle(QStringLiteral("未匹配到现有客户"), 13, panel));
            col->addWidget(new QLabel(QStringLiteral("将按当前填写信息创建新客户，再生成\"") + kind + QStringLiteral("\"。"), panel));
        }
        m_body->addWidget(panel);
    }
    // new card
    m_body->addWidget(makeTitle(QStringLiteral("新建卡信息"), 14));
    // The card fields, the sex and the note are visible but locked until a check has succeeded,
    // because its suggestions may overwrite them.
    const bool editable = m_checkedPhone.has_value();
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    // Cells fill row by row in threes: row is cell / 3 and column is cell % 3. The discount is
    // number 4, so it sits in row 1, column 1. The sex box is built by hand but uses the same
    // counter, so it must stay between the birthday and the discount and advance the counter
    // itself.
    int cell = 0;
    auto add = [&](const QString &label, const char *key, const QString &hint, KeyboardKind kindOfKeys) {
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(new CaptionText(label, QColor(pal::blueGrey700), box));
        PosTextFieldOptions options;
        options.placeholder = hint;
        options.keyboardType = kindOfKeys;
        options.enabled = editable;
        auto *field = new PosTextField(m_fields.value(QString::fromLatin1(key)), options, box);
        field->setObjectName(QStringLiteral("legacy_") + QString::fromLatin1(key));
        col->addWidget(field);
        grid->addWidget(box, cell / 3, cell % 3);
        ++cell;
    };
    add(QStringLiteral("客户姓名"), "name", {}, KeyboardKind::Text);
    add(QStringLiteral("客户地址"), "address", {}, KeyboardKind::Text);
    add(QStringLiteral("生日"), "birthdate", QStringLiteral("YYYY-MM-DD，可留空"), KeyboardKind::Text);
    {
        auto *box = new QWidget;
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(new CaptionText(QStringLiteral("性别"), QColor(pal::blueGrey700), box));
        auto *sex = new QComboBox(box);
        sex->setObjectName(QStringLiteral("legacySex"));
        sex->addItems({QStringLiteral("未知"), QStringLiteral("男"), QStringLiteral("女")});
        // Restored before the signal is connected, so showing the stored value does not write to
        // m_sex.
        sex->setCurrentText(m_sex);
        sex->setEnabled(editable);
        connect(sex, &QComboBox::currentTextChanged, this, [this](const QString &text) { m_sex = text; });
        col->addWidget(sex);
        grid->addWidget(box, cell / 3, cell % 3);
        ++cell;
    }
    add(QStringLiteral("新卡折扣"), "discount", QStringLiteral("0 到 1 之间，例如 0.880"), KeyboardKind::Decimal);
    add(count ? QStringLiteral("剩余次数") : QStringLiteral("当前余额"), "total_balance", {}, KeyboardKind::Decimal);
    add(count ? QStringLiteral("总次数") : QStringLiteral("累计实充"), "total_actual_recharge", {}, KeyboardKind::Decimal);
    add(QStringLiteral("累计赠送"), "total_bonus_recharge", {}, KeyboardKind::Decimal);
    add(QStringLiteral("积分"), "points", {}, KeyboardKind::Number);
    m_body->addLayout(grid);
    PosTextFieldOptions noteOptions;
    noteOptions.keyboardType = KeyboardKind::Multiline;
    noteOptions.maxLines = 2;
    noteOptions.enabled = editable;
    auto *note = new PosTextField(m_fields.value(QStringLiteral("import_note")), noteOptions);
    note->setObjectName(QStringLiteral("legacy_import_note"));
    m_body->addWidget(new CaptionText(QStringLiteral("备注说明"), QColor(pal::blueGrey700)));
    m_body->addWidget(note);
    m_body->addWidget(new CaptionText(count ? QStringLiteral("说明：计次卡将导入为系统计次卡，剩余次数同步写入余额用于平账扣款。")
                                            : QStringLiteral("说明：当前赠送余额在老表中没有独立字段，本次只导入当前余额、累计实充、累计赠送和积分。")));
    if (m_error) {
        auto *error = new QLabel(*m_error);
        error->setObjectName(QStringLiteral("legacyImportError"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setStyleSheet("color:@red700;"_qss);
        m_body->addWidget(error);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = makeButton(QStringLiteral("取消"), QStringLiteral("legacyImportCancel"));
    cancel->setEnabled(!m_importing);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    auto *confirm = makeButton(m_importing ? QStringLiteral("…") : QStringLiteral("确认导入"), QStringLiteral("legacyImportConfirm"),
                               QColor(pal::brown600));
    confirm->setEnabled(canImportLegacyMember());
    // The phone and name handlers reach the button through this pointer between two renders, so it
    // has to be set anew whenever the button is rebuilt.
    m_confirmButton = confirm;
    connect(confirm, &QPushButton::clicked, this, [this] { spawnGuarded(importLegacyMember()); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    m_body->addLayout(buttons);
    m_body->addStretch(1);
}
