/*
 * Gathers a member list, a card type and an amount, opens one card per member with a single
 * request, and shows the resulting numbers. Members come from single entries or pasted lines and
 * collect in m_members. render() rebuilds the form from the stored state, while the text
 * controllers belong to the dialog and outlive each rebuild. m_orgAccount decides throughout
 * whether the form asks for a yearly cap or for a first recharge with a payment method.
 * submitGroupCardOpen() checks the input, sends it, and on success waits for the result dialog to
 * close before closing this one.
 */
#include "orgs/group_card_open_dialog.h"

#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "orgs/org_api.h"
#include "orgs/org_readers.h"
#include "orgs/org_widgets.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QColor kAccent(pal::purple600);

// Fixed two decimals without grouping: 1234.5 becomes 1234.50.
QString plainMoney(double amount) { return QString::number(amount, 'f', 2); }

} // namespace

// Anything but an array gives an empty array, so callers can iterate and count without a check.
// Entries that are not objects are dropped and the order is kept.
Json activeOrgCardTypes(const Json &cardTypes)
{
    Json out = Json::array();
    if (!cardTypes.is_array())
        return out;
    for (const Json &type : cardTypes)
        if (type.is_object() && textAt(type, "status") == QStringLiteral("正常"))
            out.push_back(type);
    return out;
}

// For display only. render() stores the id beside this text, so two types with the same name and
// discount remain distinct.
QString orgCardTypeOptionText(const Json &cardType)
{
    return textAt(cardType, "name") + QStringLiteral("（") + discountTenthsText(numberAt(cardType, "discount")) + QStringLiteral("折）");
}

// Accepts 6 to 20 ASCII digits and nothing else, so a plus sign, spaces or dashes are refused. An
// empty phone fails as well; callers that treat the phone as optional test for that first.
bool isMemberPhone(const QString &phone)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{6,20}$"));
    return digits.match(phone).hasMatch();
}

// Takes the first piece of each line as the name and the second as the phone; further pieces are
// ignored. "Li,123456" gives both, "Li" gives a name without a phone, and "Li,12345" is dropped
// whole because its phone is too short. Dropped lines are not reported, so the caller sees only
// the accepted members.
std::vector<GroupMember> parseMemberLines(const QString &text)
{
    // Unicode white space too: lines pasted from spreadsheets carry full-width and no-break spaces.
    static const QRegularExpression separators(QStringLiteral("[,，\\t\\s]+"), QRegularExpression::UseUnicodePropertiesOption);
    std::vector<GroupMember> out;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList pieces = line.split(separators, Qt::SkipEmptyParts);
        // A line made of separators alone, such as ",,", is not blank but leaves no pieces, and
        // first() needs at least one.
        if (pieces.isEmpty())
            continue;
        // value(1) gives an empty string when the line has no second piece.
        const QString phone = pieces.value(1);
        if (!phone.isEmpty() && !isMemberPhone(phone))
            continue;
        out.push_back({pieces.first(), phone});
    }
    return out;
}

// Three numbers from A0001 to A0003 give a count line and then "A0001 ~ A0003". The range is
// simply the first and last entry in the order of the reply. Totals of zero or less get no line,
// and with no numbers the second line can be a total, which the result dialog has to allow for.
QStringList groupCardOpenResultLines(const Json &reply)
{
    QStringList numbers;
    for (const Json &n : listAt(reply, "numbers"))
        numbers << jsonTextForm(n);
    QStringList lines;
    lines << QStringLiteral("共 %1 张").arg(numbers.size());
    if (numbers.size() == 1)
        lines << numbers.first();
    else if (numbers.size() > 1)
        lines << numbers.first() + QStringLiteral(" ~ ") + numbers.last();
    const double amount = numberAt(reply, "total_amount");
    if (amount > 0)
        lines << QStringLiteral("初始充值合计 ") + orgYuan(amount);
    const double quota = numberAt(reply, "total_quota");
    if (quota > 0)
        lines << QStringLiteral("年上限合计 ") + orgYuan(quota);
    return lines;
}

// The organisation is read here once and not stored whole: its id, name, number prefix and billing
// mode are fixed for the dialog's lifetime.
GroupCardOpenDialog::GroupCardOpenDialog(AdminEnv env, Json org, Json cardTypes, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_orgId(textAt(org, "id")), m_orgName(textAt(org, "name")),
      m_prefix(textAt(org, "number_prefix")), m_orgAccount(isOrgAccountBilling(org)), m_cardTypes(activeOrgCardTypes(cardTypes)),
      m_onDone(std::move(onDone))
{
    styleDialogCard(this, QStringLiteral("groupCardOpenDialog"), 640);
    // With a single active type there is nothing to choose, so render() finds it already selected.
    if (m_cardTypes.size() == 1)
        m_cardTypeId = textAt(m_cardTypes[0], "id");
    m_name = new TextController(this);
    m_phone = new TextController(this);
    m_amount = new TextController(this);
    m_quota = new TextController(this);
    m_batch = new TextController(this);
    // Connected once here rather than in render(), because the controllers outlive the rebuilt
    // fields and a repeated connection would pile up.
    connect(m_amount, &TextController::textChanged, this, [this] { updateTotal(); });
    connect(m_quota, &TextController::textChanged, this, [this] { updateTotal(); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    auto *title = makeTitle(QStringLiteral("团单开卡 - ") + m_orgName, 18, this);
    title->setObjectName(QStringLiteral("openTitle"));
    outer->addWidget(title);
    auto *rule = new CaptionText(QStringLiteral("卡号规则：组织卡号 ") + (m_prefix.isEmpty() ? QStringLiteral("自动生成") : m_prefix)
                                     + QStringLiteral(" + 4 位顺序号（0001~9999，服务端自动分配）"),
                                 std::nullopt, this);
    rule->setObjectName(QStringLiteral("openNumberRule"));
    outer->addWidget(rule);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // One height for every state of the form, so the dialog does not jump; longer forms scroll.
    m_scroll->setFixedHeight(hpx(440));
    auto *host = new QWidget;
    m_body = new QVBoxLayout(host);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidget(host);
    // The dialog's white card shows through the form.
    m_scroll->viewport()->setAutoFillBackground(false);
    host->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = makeButton(QStringLiteral("取消"), QStringLiteral("openCancel"), std::nullopt, this);
    m_confirm = makeButton(QStringLiteral("确认开卡"), QStringLiteral("openConfirm"), kAccent, this);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] { spawnGuarded(submitGroupCardOpen()); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    outer->addLayout(buttons);
    render();
}

// Three members at 50 give "3 张 × ¥50.00 = ¥150.00"; with organisation billing the yearly cap
// takes the amount's place. Text that can't be read counts as 0 here, so the line stays usable
// while the user types; the submission judges the same text more strictly.
QString GroupCardOpenDialog::totalText() const
{
    const qint64 count = static_cast<qint64>(m_members.size());
    if (m_orgAccount) {
        const double cap = readAmountText(m_quota->text()).value_or(0);
        return QStringLiteral("合计：%1 张 × 年限额 ¥").arg(count) + plainMoney(cap) + QStringLiteral(" = ¥") + plainMoney(cap * count)
            + QStringLiteral("（资金在组织账户）");
    }
    const double amount = readAmountText(m_amount->text()).value_or(0);
    return QStringLiteral("合计：%1 张 × ¥").arg(count) + plainMoney(amount) + QStringLiteral(" = ¥") + plainMoney(amount * count);
}

// Changes the label alone, so typing an amount does not rebuild the form and take the focus from
// the field.
void GroupCardOpenDialog::updateTotal()
{
    if (m_total)
        m_total->setText(totalText());
}

// Discards the form's widgets and builds them again, so whatever must survive has to live in a
// member: the chosen type, the payment method, the members and the controllers. m_total is reset
// right after the clearing, so that updateTotal() can't reach the old label before the new one
// exists.
void GroupCardOpenDialog::render()
{
    clearLayout(m_body);
    m_total = nullptr;
    auto *types = new QComboBox;
    types->setObjectName(QStringLiteral("openCardType"));
    types->setPlaceholderText(QStringLiteral("请选择卡种"));
    for (const Json &type : m_cardTypes)
        types->addItem(orgCardTypeOptionText(type), textAt(type, "id"));
    // The selection is restored before the signal is connected, so rebuilding does not write back
    // to m_cardTypeId.
    types->setCurrentIndex(types->findData(m_cardTypeId));
    if (m_cardTypeId.isEmpty())
        types->setCurrentIndex(-1);
    connect(types, &QComboBox::currentIndexChanged, this, [this, types](int index) {
        m_cardTypeId = index < 0 ? QString() : types->itemData(index).toString();
    });
    m_body->addWidget(new LabelledFieldRow(QStringLiteral("卡种"), types));

    auto *heading = new QHBoxLayout;
    auto *count = new QLabel(QStringLiteral("成员名单（%1 人）").arg(m_members.size()));
    count->setObjectName(QStringLiteral("openMemberCount"));
    count->setStyleSheet(QStringLiteral("font-weight:600;"));
    heading->addWidget(count);
    heading->addStretch(1);
    auto *batchToggle = new QPushButton(m_batchOpen ? QStringLiteral("收起批量导入") : QStringLiteral("批量导入"));
    batchToggle->setObjectName(QStringLiteral("openBatchToggle"));
    batchToggle->setFlat(true);
    batchToggle->setStyleSheet("QPushButton{color:@purple600;border:none;padding:4px 8px;}"_qss);
    connect(batchToggle, &QPushButton::clicked, this, [this] {
        m_batchOpen = !m_batchOpen;
        // render() clears the layout that holds this very button, so it waits until the click has
        // been handled.
        QTimer::singleShot(0, this, [this] { render(); });
    });
    heading->addWidget(batchToggle);
    m_body->addLayout(heading);

    auto *entry = new QHBoxLayout;
    entry->addWidget(makeFormField(m_name, QStringLiteral("openMemberName"), QStringLiteral("姓名"), KeyboardKind::Text), 1);
    entry->addWidget(makeFormField(m_phone, QStringLiteral("openMemberPhone"), QStringLiteral("手机号（可选）"), KeyboardKind::Phone), 1);
    auto *add = makeButton(QStringLiteral("添加"), QStringLiteral("openAddMember"), kAccent);
    connect(add, &QPushButton::clicked, this, [this] { addMember(); });
    entry->addWidget(add);
    m_body->addLayout(entry);

    if (m_batchOpen) {
        m_body->addWidget(makeFormField(m_batch, QStringLiteral("openBatchText"), QStringLiteral("每行一人，格式：姓名,手机号（可从 Excel 直接粘贴）"),
                                        KeyboardKind::Multiline, {}, {}, 4));
        auto *parseLine = new QHBoxLayout;
        parseLine->addStretch(1);
        auto *parse = makeButton(QStringLiteral("解析导入"), QStringLiteral("openParseLines"));
        connect(parse, &QPushButton::clicked, this, [this] { importMemberLines(); });
        parseLine->addWidget(parse);
        m_body->addLayout(parseLine);
    }

    if (!m_members.empty()) {
        auto *list = new QScrollArea;
        list->setObjectName(QStringLiteral("openMemberList"));
        list->setWidgetResizable(true);
        list->setStyleSheet("#openMemberList{border:1px solid @grey300;border-radius:8px;background:white;}"_qss);
        auto *rows = new QWidget;
        auto *rowsColumn = new QVBoxLayout(rows);
        rowsColumn->setContentsMargins(wpx(8), hpx(4), wpx(8), hpx(4));
        rowsColumn->setSpacing(0);
        for (size_t i = 0; i < m_members.size(); ++i) {
            const GroupMember &m = m_members[i];
            auto *line = new QHBoxLayout;
            QString text = m.name.isEmpty() ? QStringLiteral("（未命名）") : m.name;
            if (!m.phone.isEmpty())
                text += QStringLiteral(" · ") + m.phone;
            auto *label = new QLabel(text);
            label->setObjectName(QStringLiteral("openMemberRow"));
            label->setTextFormat(Qt::PlainText);
            line->addWidget(label, 1);
            auto *remove = new QPushButton(QStringLiteral("✕"));
            remove->setObjectName(QStringLiteral("openRemoveMember"));
            remove->setFlat(true);
            remove->setFixedWidth(wpx(28));
            // The captured index is valid only for the list as drawn now, so each change of
            // m_members must be followed by render().
            connect(remove, &QPushButton::clicked, this, [this, i] { removeMember(static_cast<int>(i)); });
            line->addWidget(remove);
            rowsColumn->addLayout(line);
        }
        list->setWidget(rows);
        // Grows by 30 per member plus 12 and stops at 280, before scaling: eight members take 252,
        // while nine would need 282 and so scroll.
        list->setFixedHeight(std::min(hpx(280), hpx(30) * static_cast<int>(m_members.size()) + hpx(12)));
        m_body->addWidget(list);
    }

    if (m_orgAccount)
        m_body->addWidget(new LabelledFieldRow(QStringLiteral("年消费上限"),
                                               makeFormField(m_quota, QStringLiteral("openQuota"), QStringLiteral("每张子卡每自然年可消费上限"),
                                                             KeyboardKind::Decimal, QStringLiteral("元/卡"))));
    else
        m_body->addWidget(new LabelledFieldRow(QStringLiteral("初始充值"),
                                               makeFormField(m_amount, QStringLiteral("openAmount"), QStringLiteral("每张卡初始充值金额（0 = 不充值）"),
                                                             KeyboardKind::Decimal, QStringLiteral("元/卡"))));
    // No payment method is offered with organisation billing, where no money is taken for the
    // single card.
    if (!m_orgAccount) {
        auto *payment = new QComboBox;
        payment->setObjectName(QStringLiteral("openPayment"));
        payment->addItems(orgPaymentMethods());
        payment->setCurrentText(m_payment);
        connect(payment, &QComboBox::currentTextChanged, this, [this](const QString &text) { m_payment = text; });
        m_body->addWidget(new LabelledFieldRow(QStringLiteral("支付方式"), payment));
    }
    // Created with its text already computed, since a rebuild does not fire the controllers'
    // change signals.
    m_total = new QLabel(totalText());
    m_total->setObjectName(QStringLiteral("openTotal"));
    m_total->setStyleSheet("background:@purple50;color:@purple900;border-radius:8px;padding:8px 12px;"_qss);
    m_body->addWidget(m_total);
    m_cancel->setEnabled(!m_submitting);
    setButtonBusy(m_confirm, QStringLiteral("确认开卡"), m_submitting);
}

// Either a name or a phone is enough, but a phone that is given must be well formed. A refused
// entry keeps the typed text for correction. Duplicates are not looked for, so adding the same
// person twice makes two entries.
void GroupCardOpenDialog::addMember()
{
    Overlay *overlay = Overlay::of(this);
    const QString name = m_name->text().trimmed();
    const QString phone = m_phone->text().trimmed();
    if (name.isEmpty() && phone.isEmpty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("请填写姓名或手机号"));
        return;
    }
    if (!phone.isEmpty() && !isMemberPhone(phone)) {
        if (overlay)
            overlay->showToast(QStringLiteral("手机号格式不正确"));
        return;
    }
    m_members.push_back({name, phone});
    m_name->clear();
    m_phone->clear();
    render();
}

// Appends to the members already entered instead of replacing them. If no line is usable, the text
// and the open import area stay as they are; otherwise both are put away, and the toast tells how
// many lines were accepted.
void GroupCardOpenDialog::importMemberLines()
{
    Overlay *overlay = Overlay::of(this);
    const std::vector<GroupMember> accepted = parseMemberLines(m_batch->text());
    if (accepted.empty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("未解析到有效成员，请按「姓名,手机号」每行一人"));
        return;
    }
    m_members.insert(m_members.end(), accepted.begin(), accepted.end());
    m_batch->clear();
    m_batchOpen = false;
    render();
    if (overlay)
        overlay->showToast(QStringLiteral("已导入 %1 名成员").arg(accepted.size()));
}

// The row buttons keep their old indexes until the delayed render() has run, so an index past the
// shortened list is ignored. The delay lets the click finish before its button is cleared away.
void GroupCardOpenDialog::removeMember(int index)
{
    if (index < 0 || index >= static_cast<int>(m_members.size()))
        return;
    m_members.erase(m_members.begin() + index);
    QTimer::singleShot(0, this, [this] { render(); });
}

// Returns silently while a submission runs or when there is no overlay, since messages, progress
// and the result are all shown there. The checks come before m_submitting is set, so a refusal
// leaves the form ready to use.
QCoro::Task<> GroupCardOpenDialog::submitGroupCardOpen()
{
    QPointer<GroupCardOpenDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_submitting || !overlay)
        co_return;
    auto refuse = [&overlay](const QString &text) {
        if (overlay)
            overlay->showToast(text);
    };
    if (m_cardTypeId.isEmpty()) {
        refuse(QStringLiteral("请选择卡种"));
        co_return;
    }
    if (m_members.empty()) {
        refuse(QStringLiteral("请至少录入一名成员"));
        co_return;
    }
    GroupCardOpenBody body;
    body.sysCardId = m_cardTypeId;
    body.members = m_members;
    body.orgAccount = m_orgAccount;
    body.paymentType = m_payment;
    if (m_orgAccount) {
        const std::optional<double> cap = readAmountText(m_quota->text());
        // A cap of 0 is refused, whereas the first recharge below may be 0, which means opening
        // without a recharge.
        if (!cap || *cap <= 0) {
            refuse(QStringLiteral("组织账户模式必须设置子卡年消费上限"));
            co_return;
        }
        body.quotaAmount = *cap;
    } else {
        // An unreadable amount is a typing slip, not "open without a recharge".
        const std::optional<double> amount = readAmountText(m_amount->text());
        if (!amount) {
            refuse(QStringLiteral("初始充值金额格式不正确"));
            co_return;
        }
        if (*amount < 0) {
            refuse(QStringLiteral("初始充值金额不能为负"));
            co_return;
        }
        body.amount = *amount;
    }
    // Set before the first suspension, so a second click finds it and returns.
    m_submitting = true;
    render();
    overlay->showLoading(QStringLiteral("正在开卡..."));
    // Copied because the dialog may be destroyed while the request is out, and the callback is
    // still owed after a success.
    const std::function<void()> onDone = m_onDone;
    const QString orgId = m_orgId;
    bool opened = false;
    Json reply;
    try {
        OrgApi api(m_env.client);
        auto task = api.batchOpenOrgCards(orgId, body.toJson());
        reply = co_await task;
        opened = true;
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("开卡失败: "), error, LoadingLayer::hidden);
    }
    // m_submitting stays set on this path, so the same members can't be sent again while the
    // result is on screen.
    if (opened) {
        if (overlay)
            overlay->hideLoading();
        if (self && overlay) {
            auto *result = new QWidget;
            styleDialogCard(result, QStringLiteral("openResultDialog"), 360);
            auto *column = new QVBoxLayout(result);
            column->setContentsMargins(wpx(24), hpx(18), wpx(24), hpx(14));
            column->addWidget(makeTitle(QStringLiteral("开卡成功"), 17, result));
            const QStringList lines = groupCardOpenResultLines(reply);
            // Without numbers the second line would be a total, which is not to be bold.
            const bool hasNumbers = !listAt(reply, "numbers").empty();
            for (int i = 0; i < lines.size(); ++i) {
                auto *line = new QLabel(lines[i], result);
                line->setObjectName(QStringLiteral("openResultLine"));
                line->setTextFormat(Qt::PlainText);
                // The card numbers stand in bold right under the count.
                if (i == 1 && hasNumbers)
                    line->setStyleSheet(QStringLiteral("font-weight:700;"));
                column->addWidget(line);
            }
            auto *okLine = new QHBoxLayout;
            okLine->addStretch(1);
            auto *ok = makeButton(QStringLiteral("知道了"), QStringLiteral("openResultOk"), kAccent, result);
            connect(ok, &QPushButton::clicked, result, [result] {
                if (Overlay *o = Overlay::of(result))
                    o->dismissContaining(result);
            });
            okLine->addWidget(ok);
            column->addLayout(okLine);
            DialogOptions options;
            options.tag = QStringLiteral("groupCardOpenResult");
            auto shown = overlay->showDialog(result, options);
            // Emitted once the result is up but before waiting for it to close, so a listener can
            // act on the open result.
            emit resultShown();
            co_await shown;
        }
        // The wait may have outlasted the dialog or the overlay, so both are checked again. The
        // callback runs in either case, because the cards have been opened.
        if (self && overlay)
            overlay->dismissContaining(self);
        if (onDone)
            onDone();
        co_return;
    }
    // After a failure the form becomes usable again with the members and amounts still in place
    // for another try.
    if (self) {
        m_submitting = false;
        render();
    }
}

// Creates the dialog without a parent and passes it to spawnAdminDialog together with the widget
// it is to appear over.
void openGroupCardOpenDialog(QWidget *over, const AdminEnv &env, const Json &org, const Json &cardTypes, std::function<void()> onDone)
{
    spawnAdminDialog(over, new GroupCardOpenDialog(env, org, cardTypes, std::move(onDone)), QStringLiteral("groupCardOpen"));
}
