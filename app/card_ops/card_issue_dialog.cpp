/*
 * Lets a cashier issue a member card to a known client or to a new phone number: pick a card type,
 * enter amounts and password, optionally reserve a promo code, then post the card. The text
 * controllers hold the input, m_typeLoad the list of types and m_promo the state of the code; a
 * change in them leads to refresh, which sets labels and visibility from that state.
 * submitCardIssue takes a draft, checks it, reserves the code, builds the request and posts it.
 * Since the dialog can be closed during a wait, each coroutine guards its later use of it.
 */
#include "card_ops/card_issue_dialog.h"

#include "card_ops/card_issue_rules.h"
#include "card_ops/card_log.h"
#include "card_ops/owner_code_button.h"
#include "card_ops/payment_choices.h"
#include "card_ops/promo_reservation.h"
#include "card_ops/recharge_rules.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "customer_display/display_messages.h"
#include "members/card_service.h"
#include "members/member_desk_rules.h"
#include "printing/print_report.h"
#include "receipts/voucher_printing.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A type named Gold of type VIP with the remark "10% off" reads "Gold (VIP) - 10% off"; a missing
// or empty remark leaves out the dash as well.
QString typeEntry(const CardType &type)
{
    QString entry = type.name + QStringLiteral(" (") + type.type + QLatin1Char(')');
    if (type.remark && !type.remark->isEmpty())
        entry += QStringLiteral(" - ") + *type.remark;
    return entry;
}

QString smallButtonStyle(int font, QLatin1String color)
{
    // The second arg fills both places of %2, so the border and the text share one colour.
    return QStringLiteral("QPushButton{font-size:%1px;padding:6px 12px;border-radius:6px;border:1px solid %2;color:%2;"
                          "background:white;}")
               .arg(font)
               .arg(color)
           + "QPushButton:disabled{color:@blueGrey300;border-color:@blueGrey200;}"_qss;
}

// The dialog's text fields: the placeholder, the keyboard and the style they share.
PosTextFieldOptions fieldOptions(const QString &placeholder, KeyboardKind keyboard, int font)
{
    PosTextFieldOptions options;
    options.placeholder = placeholder;
    options.keyboardType = keyboard;
    options.styleSheet =
        "QLineEdit{font-size:%1px;padding:6px;border:1px solid @tealGreyL804;border-radius:8px;}"_qss.arg(font)
        + "QLineEdit:disabled{background:@blueGrey50;color:@blueGrey300;}"_qss;
    return options;
}

} // namespace

// The base is initialised first, so the title can still look at client before m_client takes it by
// move. For the same reason m_promo gets m_env: env itself has been moved from by then.
CardIssueDialog::CardIssueDialog(CardOpsEnv env, std::optional<Client> client, std::optional<QString> phone,
                                 std::function<void()> onSuccess, QWidget *parent)
    : CardDialogBase(std::move(env), QStringLiteral("cardIssueDialog"),
                     client ? QStringLiteral("办理新会员卡") : QStringLiteral("新会员注册并开卡"), pal::blueGrey900, 900,
                     parent),
      m_client(std::move(client)), m_phone(std::move(phone)), m_onSuccess(std::move(onSuccess)),
      m_name(new TextController(this)), m_smsCode(secret()), m_amount(new TextController(this)),
      m_bonus(new TextController(this)), m_discount(new TextController(this)), m_password(secret()),
      m_confirm(secret()), m_promoText(new TextController(this)),
      m_promo(new PromoReservation(m_env, [this] { return !isClosed(); }, this))
{
    // Only a suggestion: the field stays editable, and the draft reads the name from it, not from
    // m_client.
    if (m_client)
        m_name->setText(m_client->name);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(wpx(20));
    auto *left = new QVBoxLayout;
    // The scroll area needs a widget of its own to scroll. Its style names the object id so that
    // the white background does not spread to the inputs inside.
    auto *rightHost = new QWidget(this);
    rightHost->setObjectName(QStringLiteral("cardIssueRight"));
    rightHost->setAttribute(Qt::WA_StyledBackground);
    rightHost->setStyleSheet(QStringLiteral("#cardIssueRight{background:white;}"));
    auto *right = new QVBoxLayout(rightHost);
    right->setContentsMargins(0, 0, wpx(6), 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cardIssueRightScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:white;}"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(rightHost);
    scroll->setMinimumHeight(hpx(520));
    columns->addLayout(left, 4);
    columns->addWidget(scroll, 5);
    body()->addLayout(columns);
    // Both columns must be built before the connections and the first refresh below, which use
    // their widgets without null checks.
    buildLeft(left);
    buildRight(right);

    m_submit = addSubmit(QStringLiteral("确认办理"), pal::blue700, QStringLiteral("cardIssueSubmit"));
    // refresh disables this button while m_issuing is set, and submitCardIssue tests the flag
    // again itself.
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(submitCardIssue()); });

    // The count card's price per use follows the typing.
    connect(m_amount, &TextController::textChanged, this, [this] { refresh(); });
    connect(m_bonus, &TextController::textChanged, this, [this] { refresh(); });
    connect(m_discount, &TextController::textChanged, this, [this] { refresh(); });
    // Promo text does not go straight to refresh: it is cleaned first, and m_promo then reports
    // its own change.
    connect(m_promoText, &TextController::textChanged, this, &CardIssueDialog::onPromoEdited);
    connect(m_promo, &PromoReservation::changed, this, &CardIssueDialog::refresh);
    // Another shop can change whether amounts may be typed, so the display is brought up to date
    // at once and the types are loaded again.
    if (m_env.shop)
        connect(m_env.shop, &CurrentShopProvider::changed, this, [this] {
            refresh();
            spawnGuarded(loadCardTypes());
        });
    // A QCoro task runs up to its first wait right away, and that stretch calls refresh, so
    // m_submit and the columns must exist by now.
    spawnGuarded(loadCardTypes());
    // The prompt goes out once the dialog is on screen.
    QTimer::singleShot(0, this, [this] { sendPasswordPrompt(); });
    refresh();
}

// Covers a dialog destroyed before open could tear it down; after a normal close the flag in
// teardown makes this a no-op.
CardIssueDialog::~CardIssueDialog() { teardown(); }

QCoro::Task<bool> CardIssueDialog::open(QWidget *host, CardOpsEnv env, std::optional<Client> client,
                                        std::optional<QString> phone, std::function<void()> onSuccess)
{
    auto *dialog = new CardIssueDialog(std::move(env), std::move(client), std::move(phone), std::move(onSuccess));
    // run deletes the dialog when host has no overlay, and the dialog may also be gone after the
    // wait, so teardown goes through the guard.
    QPointer<CardIssueDialog> guard(dialog);
    auto shown = run(host, dialog, QStringLiteral("card_issue"));
    const bool issued = co_await shown;
    if (guard)
        guard->teardown();
    co_return issued;
}

void CardIssueDialog::teardown()
{
    if (m_tornDown)
        return;
    // Set first so that the steps below happen once, although both open and the destructor call
    // this. A second welcome message could otherwise wipe what the customer display shows by then.
    m_tornDown = true;
    m_promo->stop();
    // The button exists only when the dialog asked for a text message code.
    if (m_sendCode)
        m_sendCode->stopCountdown();
    for (TextController *secretText : {m_smsCode, m_password, m_confirm})
        secretText->clear();
    if (m_env.display)
        sendDisplayMessage(*m_env.display, Json{{"type", "welcome"}});
}

// --- derived values ---------------------------------------------------------------------------

bool CardIssueDialog::mayTypeAmounts() const
{
    // Decides between typed and fixed amounts. It is read afresh on each call, so the form, the
    // promo base and the draft follow the shop of that moment; without a shop the rule gets an
    // empty value.
    return selfModCard(m_env.shop ? m_env.shop->value() : std::nullopt);
}

bool CardIssueDialog::needsSmsCode() const
{
    // An unknown shop counts as one that verifies. So a new customer without a shop needs the
    // code, a new customer in a shop with smsVerified off does not, and a known client never does.
    const bool verified = !m_env.shop || !m_env.shop->value() || m_env.shop->value()->smsVerified;
    return verified && !m_client;
}

QString CardIssueDialog::smsSkipHint() const
{
    const bool verified = !m_env.shop || !m_env.shop->value() || m_env.shop->value()->smsVerified;
    // Meant for the case where needsSmsCode is false. The client is named as the reason only if
    // the shop would otherwise have asked for a code.
    return m_client && verified ? QStringLiteral("已识别到客户资料，本次开卡无需短信验证")
                                : QStringLiteral("当前门店开卡无需短信验证");
}

// Checking, reserving and comparing all use this form of the text, so " ab12 " and "AB12" count as
// the same code.
QString CardIssueDialog::currentPromoCode() const { return m_promoText->text().trimmed().toUpper(); }

// A reservation counts only for the code now in the field; once another code is typed, this turns
// false.
bool CardIssueDialog::hasPromoReservation() const { return m_promo->reservedFor(currentPromoCode()); }

int CardIssueDialog::smsCountdown() const { return m_sendCode ? m_sendCode->secondsLeft() : 0; }

double CardIssueDialog::promoAmountBase() const
{
    // The amount a promo code is checked against. With typed amounts it is the field; otherwise it
    // is the minimum of the chosen type, say 200, whatever the field shows. No type gives 0, and a
    // negative entry such as -50 is raised to 0.
    double base = 0;
    if (mayTypeAmounts())
        base = typedAmount(m_amount->text());
    else if (m_selectedType)
        base = m_selectedType->minimumFunds;
    return base < 0 ? 0 : base;
}

std::optional<CardType> CardIssueDialog::shownType() const
{
    // Looks the choice up by id in the loaded list, so the form shows the list's present figures,
    // and a choice missing from the list counts as no type.
    const CardType *listed = m_selectedType ? m_typeLoad.find(m_selectedType->id) : nullptr;
    return listed ? std::optional<CardType>(*listed) : std::nullopt;
}

// --- layout -----------------------------------------------------------------------------------

void CardIssueDialog::buildLeft(QVBoxLayout *column)
{
    // addRow and addNote write to the column set here; widgets made by hand have to be added to
    // column directly.
    setColumn(column);
    const QString phone = m_client ? m_client->phone : m_phone.value_or(QString());
    addRow(QStringLiteral("手机号"), phone, QStringLiteral("cardIssuePhone"));
    column->addWidget(plainLabel(QStringLiteral("客户姓名"), this));
    auto *name = new PosTextField(m_name, fieldOptions(QStringLiteral("请输入客户姓名"), KeyboardKind::Text, fontPx()), this);
    name->setObjectName(QStringLiteral("cardIssueName"));
    column->addWidget(name);

    // Decided once, when the dialog is built. In the other branch m_sendCode stays null, which
    // teardown and smsCountdown allow for.
    if (needsSmsCode()) {
        column->addWidget(plainLabel(QStringLiteral("验证码"), this));
        auto *row = new QHBoxLayout;
        // Read aloud by the customer: the cashier must see what was typed.
        auto *code =
            new PosTextField(m_smsCode, fieldOptions(QStringLiteral("短信验证码"), KeyboardKind::Number, fontPx()), this);
        code->setObjectName(QStringLiteral("cardIssueSmsCode"));
        // This branch has no client, so the code goes to the phone the dialog was opened with. The
        // callback lets the button ask whether the dialog is still open.
        m_sendCode = new OwnerCodeButton(m_env, CodeRecipient::newMember(m_phone.value_or(QString())),
                                         QStringLiteral("验证码已发送"), [this] { return !isClosed(); }, this);
        m_sendCode->setObjectName(QStringLiteral("cardIssueSendCode"));
        m_sendCode->setIdleText(QStringLiteral("发送验证码"));
        m_sendCode->setMinimumSize(0, 0);
        m_sendCode->setStyleSheet(smallButtonStyle(fontPx(), pal::blue700));
        row->addWidget(code, 1);
        row->addWidget(m_sendCode);
        column->addLayout(row);
    } else {
        QLabel *note = addNote(smsSkipHint(), pal::green700, QStringLiteral("cardIssueSmsNote"));
        // Appended rather than set, because addNote has already put the text colour into the style
        // sheet.
        note->setStyleSheet(note->styleSheet() + "background:@green50;border-radius:6px;padding:8px;"_qss);
    }

    column->addWidget(plainLabel(QStringLiteral("支付方式"), this, "font-weight:bold;"_qss));
    // The tiles keep the choice themselves; draft asks them for it.
    m_tiles = new PaymentChoiceTiles(fontPx(), this);
    column->addWidget(m_tiles);
    column->addStretch(1);
}

void CardIssueDialog::buildRight(QVBoxLayout *column)
{
    // Widgets in this column belong to the scrolled host, not to the dialog, so that they move
    // with it.
    QWidget *host = column->parentWidget();
    auto *head = new QHBoxLayout;
    head->addWidget(plainLabel(QStringLiteral("选择卡类型"), host, "font-weight:bold;"_qss));
    head->addStretch(1);
    auto *refreshButton = new QPushButton(QStringLiteral("刷新列表"), host);
    refreshButton->setObjectName(QStringLiteral("cardIssueRefresh"));
    refreshButton->setStyleSheet(smallButtonStyle(fontPx(), pal::blue700));
    // A reload keeps the chosen type if the new list still has it; showTypes decides that.
    connect(refreshButton, &QPushButton::clicked, this, [this] {
        Overlay::toast(this, QStringLiteral("正在刷新卡列表..."));
        spawnGuarded(loadCardTypes());
    });
    head->addWidget(refreshButton);
    column->addLayout(head);

    // The loading text, the error text and m_typesArea share this place; refresh shows the one
    // that fits the state of m_typeLoad.
    m_typesLoading = plainLabel(QStringLiteral("加载中..."), host, "color:@blueGrey500;"_qss);
    m_typesLoading->setObjectName(QStringLiteral("cardIssueTypesLoading"));
    column->addWidget(m_typesLoading);
    m_typesFailed = wrappedLabel(QString(), host, "color:@red600;"_qss);
    m_typesFailed->setObjectName(QStringLiteral("cardIssueTypesError"));
    column->addWidget(m_typesFailed);

    m_typesArea = new QWidget(host);
    auto *area = new QVBoxLayout(m_typesArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(hpx(8));
    m_selector = new QComboBox(m_typesArea);
    m_selector->setObjectName(QStringLiteral("cardIssueTypes"));
    m_selector->setPlaceholderText(QStringLiteral("请选择会员卡类型"));
    m_selector->setStyleSheet("QComboBox{font-size:%1px;padding:6px;border:1px solid @tealGreyL804;border-radius:8px;}"_qss
                                  .arg(fontPx()));
    // activated fires for a choice by the user and not for setCurrentIndex, so when showTypes
    // restores the selection, chooseType does not overwrite amounts already typed.
    connect(m_selector, &QComboBox::activated, this, &CardIssueDialog::chooseType);
    area->addWidget(m_selector);

    // The promo code panel.
    m_promoBox = new QFrame(m_typesArea);
    m_promoBox->setObjectName(QStringLiteral("cardIssuePromoBox"));
    auto *promo = new QVBoxLayout(m_promoBox);
    promo->setContentsMargins(wpx(10), hpx(8), wpx(10), hpx(8));
    promo->setSpacing(hpx(6));
    promo->addWidget(plainLabel(QStringLiteral("优惠码"), m_promoBox, "font-weight:bold;"_qss));
    auto *entry = new QHBoxLayout;
    auto *promoField =
        new PosTextField(m_promoText, fieldOptions(QStringLiteral("输入优惠码"), KeyboardKind::Text, fontPx()), m_promoBox);
    promoField->setObjectName(QStringLiteral("cardIssuePromo"));
    m_promoCheck = new QPushButton(QStringLiteral("校验"), m_promoBox);
    m_promoCheck->setObjectName(QStringLiteral("cardIssuePromoCheck"));
    m_promoCheck->setStyleSheet(smallButtonStyle(fontPx(), pal::blue700));
    connect(m_promoCheck, &QPushButton::clicked, this, [this] { spawnGuarded(checkPromoForCard()); });
    entry->addWidget(promoField, 1);
    entry->addWidget(m_promoCheck);
    promo->addLayout(entry);
    m_promoBadge = plainLabel(QString(), m_promoBox,
                              "color:white;background:@green600;border-radius:6px;padding:2px 8px;font-weight:bold;"_qss);
    m_promoBadge->setObjectName(QStringLiteral("cardIssuePromoBadge"));
    promo->addWidget(m_promoBadge, 0, Qt::AlignLeft);
    m_promoMessageLabel = wrappedLabel(QString(), m_promoBox, "color:@red600;"_qss);
    m_promoMessageLabel->setObjectName(QStringLiteral("cardIssuePromoMessage"));
    promo->addWidget(m_promoMessageLabel);
    // Holds what a checked code brings. refreshPromo hides it as a whole until a code is applied.
    m_promoDetails = new QWidget(m_promoBox);
    auto *details = new QVBoxLayout(m_promoDetails);
    details->setContentsMargins(0, 0, 0, 0);
    m_promoDiscountLabel = plainLabel(QString(), m_promoDetails);
    m_promoDiscountLabel->setObjectName(QStringLiteral("cardIssuePromoDiscount"));
    m_promoBonusLabel = plainLabel(QString(), m_promoDetails);
    m_promoBonusLabel->setObjectName(QStringLiteral("cardIssuePromoBonus"));
    m_promoLeftLabel = plainLabel(QString(), m_promoDetails, "color:@orange700;"_qss);
    m_promoLeftLabel->setObjectName(QStringLiteral("cardIssuePromoLeft"));
    m_promoReserve = new QPushButton(QStringLiteral("确认预占优惠码"), m_promoDetails);
    m_promoReserve->setObjectName(QStringLiteral("cardIssuePromoReserve"));
    m_promoReserve->setStyleSheet(smallButtonStyle(fontPx(), pal::green700));
    connect(m_promoReserve, &QPushButton::clicked, this, [this] {
        // The dialog is passed as a parameter because a coroutine copies its parameters into its
        // frame, while captures would die with the temporary lambda. The wrapper also drops the
        // bool, which only submitCardIssue needs.
        spawnGuarded([](CardIssueDialog *self) -> QCoro::Task<> { co_await self->applyCardPromoCode(false); }(this));
    });
    details->addWidget(m_promoDiscountLabel);
    details->addWidget(m_promoBonusLabel);
    details->addWidget(m_promoLeftLabel);
    details->addWidget(m_promoReserve, 0, Qt::AlignLeft);
    promo->addWidget(m_promoDetails);
    area->addWidget(m_promoBox);

    m_form = new QWidget(m_typesArea);
    m_form->setObjectName(QStringLiteral("cardIssueForm"));
    // Starts empty; buildForm fills it for a type and clears it for the next.
    m_formLayout = new QVBoxLayout(m_form);
    m_formLayout->setContentsMargins(0, 0, 0, 0);
    m_formLayout->setSpacing(hpx(8));
    area->addWidget(m_form);
    column->addWidget(m_typesArea);
    column->addStretch(1);
}

// A label at the left, at the right an input of fixed width with its text at the right.
static PosTextField *labelledInput(QWidget *parent, QVBoxLayout *into, const QString &label, TextController *text,
                                   const QString &placeholder, const QString &objectName, bool hidden, KeyboardKind kind,
                                   int font)
{
    auto *row = new QHBoxLayout;
    row->addWidget(plainLabel(label, parent));
    row->addStretch(1);
    PosTextFieldOptions options = fieldOptions(placeholder, kind, font);
    options.obscureText = hidden;
    options.textAlign = Qt::AlignRight;
    auto *field = new PosTextField(text, options, parent);
    field->setObjectName(objectName);
    field->setFixedWidth(wpx(220));
    row->addWidget(field);
    into->addLayout(row);
    return field;
}

void CardIssueDialog::buildForm()
{
    // Builds the inputs for the type shown. It returns early if the form already stands for that
    // type, so a reload of the list does not disturb a field being typed in. The count test covers
    // the empty cases: no type and an empty layout need no work, while no type and a filled layout
    // must be cleared.
    const std::optional<CardType> type = shownType();
    const std::optional<QString> id = type ? std::optional<QString>(type->id) : std::nullopt;
    if (id == m_formFor && (m_formLayout->count() > 0) == type.has_value())
        return;
    m_formFor = id;
    clearLayout(m_formLayout);
    // Both labels belong to the form just cleared. Null tells refresh that the present form has no
    // such label.
    m_discountLabel = nullptr;
    m_perUse = nullptr;
    if (!type)
        return;
    // Sends the addRow and addNote calls below into the form instead of the left column.
    setColumn(m_formLayout);
    const bool manual = mayTypeAmounts();
    const bool count = isCountCardType(*type);
    if (type->remark && !type->remark->isEmpty())
        addRow(QStringLiteral("卡片备注"), *type->remark, QStringLiteral("cardIssueRemark"));
    // A count card shows its styles and number of uses instead of a discount. For other cards the
    // discount is an input if amounts may be typed, and otherwise a fixed row.
    if (count) {
        addRow(QStringLiteral("计次范围"), type->allowedStyles.value_or(QStringList()).join(QStringLiteral("、")),
               QStringLiteral("cardIssueStyles"));
        addRow(QStringLiteral("卡片总次数"), QString::number(type->freeTimes.value_or(0)) + QStringLiteral(" 次"),
               QStringLiteral("cardIssueTimes"));
    } else if (manual) {
        labelledInput(m_form, m_formLayout, QStringLiteral("享受折扣"), m_discount,
                      QStringLiteral("0~1，保留3位小数（第4位四舍五入）"), QStringLiteral("cardIssueDiscount"), false,
                      KeyboardKind::Decimal, fontPx());
        // Left empty here: refresh writes the text, so a refresh has to follow each rebuild.
        m_discountLabel = plainLabel(QString(), m_form, "color:@blueGrey500;"_qss);
        m_discountLabel->setObjectName(QStringLiteral("cardIssueDiscountLabel"));
        m_formLayout->addWidget(m_discountLabel, 0, Qt::AlignRight);
    } else {
        addRow(QStringLiteral("享受折扣"), discountLabel(type->discount), QStringLiteral("cardIssueDiscountRow"));
    }
    if (!manual)
        addNote(QStringLiteral("当前门店禁止手改充值金额，按起充金额固定办理"), pal::red600, QStringLiteral("cardIssueFixedNote"));
    PosTextField *amount = labelledInput(
        m_form, m_formLayout, QStringLiteral("充值金额"), m_amount,
        (manual ? QStringLiteral("起充 ") : QStringLiteral("固定 ")) + formatMoney(type->minimumFunds),
        QStringLiteral("cardIssueAmount"), false, KeyboardKind::Decimal, fontPx());
    // In a shop with fixed amounts the field still shows the figure chooseType put in, but cannot
    // be edited.
    amount->setEnabledField(manual);
    labelledInput(m_form, m_formLayout, QStringLiteral("赠送金额"), m_bonus,
                  QStringLiteral("最高赠送 ") + formatMoney(type->maximumBonusFunds), QStringLiteral("cardIssueBonus"), false,
                  KeyboardKind::Decimal, fontPx());
    // Only count cards have a price per use; refresh works it out.
    if (count) {
        m_perUse = plainLabel(QString(), m_form, "color:@orange700;"_qss);
        m_perUse->setObjectName(QStringLiteral("cardIssuePerUse"));
        m_formLayout->addWidget(m_perUse);
    }
    PosTextField *password = labelledInput(m_form, m_formLayout, QStringLiteral("设置密码"), m_password,
                                           QStringLiteral("请输入卡片密码"), QStringLiteral("cardIssuePassword"), true,
                                           KeyboardKind::Text, fontPx());
    labelledInput(m_form, m_formLayout, QStringLiteral("确认密码"), m_confirm, QStringLiteral("请再次输入密码"),
                  QStringLiteral("cardIssueConfirm"), true, KeyboardKind::Text, fontPx());
    auto *clear = new QPushButton(QStringLiteral("清空密码"), m_form);
    clear->setObjectName(QStringLiteral("cardIssueClearPassword"));
    clear->setStyleSheet(smallButtonStyle(fontPx() - 2, pal::blueGrey500));
    // Both fields are emptied together, since one left filled could not match a newly typed other.
    // The focus goes to the first of them.
    connect(clear, &QPushButton::clicked, this, [this, password] {
        m_password->clear();
        m_confirm->clear();
        password->editor()->setFocus();
    });
    m_formLayout->addWidget(clear, 0, Qt::AlignRight);
}

void CardIssueDialog::showTypes()
{
    // Fills the selector from the loaded list, then restores the choice, the form and the labels
    // in that order: the form depends on the choice, and refresh writes into labels the form
    // creates.
    m_selector->clear();
    const QList<CardType> &types = m_typeLoad.types();
    for (const CardType &type : types)
        m_selector->addItem(typeEntry(type), type.id);
    // A chosen type the reloaded list no longer offers must not be issued unseen.
    if (m_selectedType && !shownType())
        m_selectedType.reset();
    // -1 selects nothing and brings up the placeholder. With types A, B and C and B chosen, the
    // loop ends with 1.
    int shown = -1;
    for (int i = 0; m_selectedType && i < types.size(); ++i)
        if (types[i].id == m_selectedType->id)
            shown = i;
    m_selector->setCurrentIndex(shown);
    buildForm();
    refresh();
}

void CardIssueDialog::chooseType(int index)
{
    if (index < 0 || index >= m_typeLoad.types().size()) {
        m_discount->clear();
        return;
    }
    // showTypes adds the entries in list order, so the selector's index is also the index in the
    // list. The copy keeps the choice independent of a later reload.
    const CardType type = m_typeLoad.types()[index];
    m_selectedType = type;
    // These calls can run refresh through textChanged while the old form still stands; the refresh
    // after buildForm then fills the new labels.
    m_amount->setText(realText(type.minimumFunds));
    m_bonus->setText(QStringLiteral("0"));
    m_discount->setText(discountInputText(type.discount));
    // Makes buildForm start over even when the same type is picked again.
    m_formFor.reset();
    buildForm();
    refresh();
    // Repeats the prompt so that the customer display names the card now chosen.
    sendPasswordPrompt();
}

void CardIssueDialog::refresh()
{
    // Writes labels, visibility and enabled states but no input text, so it cannot set off the
    // textChanged handlers that call it.
    const CardTypeLoad::State types = m_typeLoad.state();
    m_typesLoading->setVisible(types == CardTypeLoad::State::Loading);
    m_typesFailed->setVisible(types == CardTypeLoad::State::Failed);
    m_typesFailed->setText(QStringLiteral("加载卡类型失败: ") + m_typeLoad.error());
    m_typesArea->setVisible(types == CardTypeLoad::State::Loaded);
    refreshPromo();
    // A checked code brings its own bonus and discount: the type's would mislead.
    m_form->setVisible(!m_promo->applied() && shownType().has_value());
    if (const std::optional<CardType> type = shownType()) {
        if (m_discountLabel) {
            // While the entry does not parse as a discount, the label shows the type's own.
            const std::optional<double> typed = parseDiscount(m_discount->text());
            m_discountLabel->setText(QStringLiteral("折扣：") + discountLabel(typed ? *typed : type->discount));
        }
        if (m_perUse) {
            const int times = type->freeTimes.value_or(0);
            m_perUse->setVisible(times >= 1);
            // Keeps the division away from zero: a card without uses hides the label. An amount of
            // 300 with a bonus of 60 over 12 uses gives 30 per use.
            if (times >= 1) {
                const double perUse = (typedAmount(m_amount->text()) + typedAmount(m_bonus->text())) / times;
                m_perUse->setText(QStringLiteral("共 ") + QString::number(times) + QStringLiteral(" 次，折合每件 ")
                                  + formatMoney(perUse));
            }
        }
    }
    // One flag covers the whole issue, including the wait for a promo reservation.
    m_submit->setEnabled(!m_issuing);
}

void CardIssueDialog::refreshPromo()
{
    const PromoReservation &promo = *m_promo;
    // Three conditions are shown apart: valid colours the box and shows the badge, applied opens
    // the details, and reserved means the code in the field is held and shows the seconds left.
    const bool reserved = hasPromoReservation();
    m_promoBox->setStyleSheet(QStringLiteral("#cardIssuePromoBox{background:%1;border-radius:8px;}")
                                  .arg(promo.valid() ? QString(pal::green50) : QString(pal::blueGrey50)));
    m_promoCheck->setText(promo.checking() ? QStringLiteral("校验中") : QStringLiteral("校验"));
    m_promoCheck->setEnabled(!promo.checking() && !m_issuing);
    m_promoBadge->setVisible(promo.valid());
    m_promoBadge->setText(reserved ? QStringLiteral("已预占 %1s").arg(promo.secondsLeft()) : QStringLiteral("优惠码校验通过"));
    m_promoMessageLabel->setVisible(promo.message().has_value());
    m_promoMessageLabel->setText(promo.message().value_or(QString()));
    m_promoDetails->setVisible(promo.applied());
    // The result is dereferenced below, so this return has to stay ahead of it.
    if (!promo.applied())
        return;
    const Json &result = *promo.result();
    // The field may be absent or not a number; either way the label says there is no discount.
    const Json *discount = fieldAt(result, "card_discount");
    m_promoDiscountLabel->setText(discount && discount->is_number()
                                      ? QStringLiteral("优惠折扣：") + discountLabel(roundDiscount3(discount->get<double>()))
                                      : QStringLiteral("优惠折扣：无"));
    const double bonus = jsonNumberAt(result, "bonus_funds");
    m_promoBonusLabel->setText(bonus > 0 ? QStringLiteral("赠送金额：") + formatMoney(bonus) : QStringLiteral("赠送金额：无"));
    m_promoLeftLabel->setVisible(reserved);
    m_promoLeftLabel->setText(QStringLiteral("预占保留：%1s").arg(promo.secondsLeft()));
    // A running reservation is tested first, so its text wins even if the code is already held.
    m_promoReserve->setText(promo.reserving() ? QStringLiteral("预占中...")
                            : reserved        ? QStringLiteral("已预占成功")
                                              : QStringLiteral("确认预占优惠码"));
    m_promoReserve->setEnabled(!promo.reserving() && !m_issuing);
}

void CardIssueDialog::sendPasswordPrompt()
{
    // The delayed call from the constructor can come after the dialog was closed; the prompt would
    // then replace the welcome message.
    if (!m_env.display || isClosed())
        return;
    const std::optional<CardType> &type = m_selectedType;
    // Before a type is chosen, the name and the remark go out as JSON null, so the message has the
    // same fields either way.
    const Json name = type ? Json(type->name.toStdString()) : Json();
    const Json remark = type && type->remark ? Json(type->remark->toStdString()) : Json();
    sendDisplayMessage(*m_env.display, Json{{"type", "password"}, {"card", name}, {"card_name", name}, {"remark", remark}});
}

// --- card types -------------------------------------------------------------------------------

QCoro::Task<> CardIssueDialog::loadCardTypes()
{
    QPointer<CardIssueDialog> self(this);
    auto loading = m_typeLoad.run(m_env, [](const CardService &service) { return service.listCardTypes(); });
    // run has started by now, so this refresh can show the loading state before the wait.
    refresh();
    const bool kept = co_await loading;
    // self is tested before isClosed because the dialog may have been destroyed meanwhile. In
    // these cases no widget is touched.
    if (!kept || !self || self->isClosed())
        co_return;
    showTypes();
}

// --- promo code -------------------------------------------------------------------------------

void CardIssueDialog::onPromoEdited(const QString &text)
{
    // Only cleaned text reaches m_promo. This relies on cleanPromoCode leaving its own output
    // unchanged; otherwise setText would call this method without end.
    const QString cleaned = cleanPromoCode(text);
    if (text != cleaned) {
        // Runs this again with the clean text; the field shows it with the caret kept in place.
        m_promoText->setText(cleaned);
        return;
    }
    m_promo->edited(cleaned);
}

QCoro::Task<> CardIssueDialog::checkPromoForCard()
{
    // The code and the amount are read at the moment of the press.
    auto checking = m_promo->check(currentPromoCode(), promoAmountBase());
    co_await checking;
}

QCoro::Task<bool> CardIssueDialog::applyCardPromoCode(bool silent)
{
    // The button passes silent as false, submitCardIssue passes true. The result tells the latter
    // whether issuing may go on.
    auto reserving = m_promo->reserve(currentPromoCode(), promoAmountBase(), silent);
    co_return co_await reserving;
}

// --- issue ------------------------------------------------------------------------------------

void CardIssueDialog::block(const QString &reason, const QString &toastText)
{
    // Logs the reason and shows the cashier a toast. It does not end the issue: the caller still
    // has to run endIssuing.
    debugConsole(QStringLiteral("0xCARD_ISSUE_BLOCKED: ") + reason);
    Overlay::toast(this, toastText);
}

CardIssueDraft CardIssueDialog::draft() const
{
    // A snapshot of the inputs that later typing does not change. shopChosen and promoApplied are
    // not set here; submitCardIssue sets them just before it builds the request.
    CardIssueDraft d;
    d.type = m_selectedType;
    if (m_client)
        d.clientId = m_client->id;
    // A known client's own phone takes precedence over the one the dialog was opened with.
    d.phone = m_client ? std::optional<QString>(m_client->phone) : m_phone;
    d.name = m_name->text();
    d.smsRequired = needsSmsCode();
    d.smsCode = m_smsCode->text();
    d.manualAmounts = mayTypeAmounts();
    d.discountText = m_discount->text();
    d.amountText = m_amount->text();
    d.bonusText = m_bonus->text();
    d.password = m_password->text();
    d.confirm = m_confirm->text();
    d.promoCode = currentPromoCode();
    d.promoValid = m_promo->valid();
    d.checkedPromo = m_promo->checkedCode();
    d.promoReserved = hasPromoReservation();
    d.paymentType = m_tiles->chosen();
    return d;
}

QCoro::Task<> CardIssueDialog::submitCardIssue()
{
    // Issuing holds from the first press on: the silent reservation below waits on the server,
    // and a second press meanwhile must not post a second card.
    if (m_issuing)
        co_return;
    m_issuing = true;
    refresh();
    QPointer<CardIssueDialog> self(this);
    // Every way out that leaves the dialog open must go through this, or the submit button stays
    // disabled. It does nothing once the dialog is closed or destroyed.
    auto endIssuing = [self] {
        if (self && !self->isClosed()) {
            self->m_issuing = false;
            self->refresh();
        }
    };

    CardIssueDraft issue = draft();
    debugConsole(cardIssueStartLine(issue));
    const CardIssueCheck check = checkCardIssue(issue);
    // The check can hand back corrected texts. They are written into the fields before a refusal
    // is reported, so the cashier sees the figures it refers to.
    if (check.discountField)
        m_discount->setText(*check.discountField);
    if (check.amountField)
        m_amount->setText(*check.amountField);
    if (check.refusal) {
        block(check.refusal->reason, check.refusal->toast);
        co_return endIssuing();
    }
    // The code is reserved only after the inputs have passed the check, so a draft refused there
    // does not hold a code.
    if (!issue.promoCode.isEmpty()) {
        auto applying = applyCardPromoCode(true);
        const bool applied = co_await applying;
        debugConsole(QStringLiteral("0xCARD_ISSUE_PROMO_APPLY_RESULT: applied=")
                     + (applied ? QStringLiteral("true") : QStringLiteral("false")));
        // Must precede any use of members, since the dialog may have closed or gone during the
        // wait. The log line above uses only locals.
        if (!self || self->isClosed())
            co_return;
        if (!applied) {
            block(QStringLiteral("优惠码预占失败"), QStringLiteral("优惠码预占失败，请重试"));
            co_return endIssuing();
        }
    }
    // What may have been typed while the code was being reserved goes as it reads now.
    const CardIssueDraft now = draft();
    // Only these values are taken anew. Type, name, amount and discount stay as checked: if 200
    // was checked and the field is changed to 500 during the wait, the request still rests on 200.
    issue.smsCode = now.smsCode;
    issue.bonusText = now.bonusText;
    issue.password = now.password;
    issue.paymentType = now.paymentType;
    issue.shopChosen = m_env.shop && m_env.shop->value();
    issue.promoApplied = m_promo->applied();
    std::variant<Json, CardIssueRefusal> built = cardIssueBody(issue, check);
    // Building the request can refuse as well, for instance over values that were read only now.
    // Nothing has been posted yet.
    if (const auto *refusal = std::get_if<CardIssueRefusal>(&built)) {
        block(refusal->reason, refusal->toast);
        co_return endIssuing();
    }
    Json body = std::get<Json>(std::move(built));
    // From here on the values are held in locals, because the receipt and the success call must
    // work even if the dialog closes during the request. The dereference needs a chosen type, so a
    // draft without one has to be refused before this point.
    const CardType type = *issue.type;
    const double amount = check.amount;
    // Read from the finished request rather than from the text field, so the receipt names the
    // bonus that was posted. It must happen before body is moved into createCard.
    const double bonus = body["bonus_funds"].get<double>();
    const QString name = issue.name.trimmed();
    const QString phone = issue.phone.value_or(QString());
    const QString paymentType = issue.paymentType;
    QPointer<Overlay> overlay = this->overlay();
    const CardOpsEnv env = m_env;
    const std::optional<Client> client = m_client;
    const std::function<void()> onSuccess = m_onSuccess;

    // Lets finish take the loading layer down if the dialog is closed during the request.
    m_busy = true;
    if (overlay)
        overlay->showLoading(QStringLiteral("正在办理中..."));
    debugConsole(QStringLiteral("0xCARD_ISSUE_REQUEST: ") + logSafeText(body));
    debugConsole(QStringLiteral("0xCARD_ISSUE_POSTING: 即将调用 /cards/create"));
    Json reply;
    try {
        // Uses the copied env, not m_env, which may no longer exist when the reply comes.
        CardService service(env.client);
        auto creating = service.createCard(std::move(body));
        reply = co_await creating;
    } catch (...) {
        debugConsole(QStringLiteral("0xCARD_ISSUE_EXCEPTION: 请求失败: ") + errorText(std::current_exception()));
        showFailure(overlay, QStringLiteral("请求失败: "), std::current_exception(), LoadingLayer::hidden);
        if (self)
            self->m_busy = false;
        // The dialog stays open with its input and the button is enabled again.
        co_return endIssuing();
    }
    if (overlay)
        overlay->hideLoading();
    if (self)
        self->m_busy = false;
    debugConsole(QStringLiteral("0xCARD_ISSUE_RESPONSE: ") + logSafeText(reply));
    // A card in the reply is the sign of success. Without one the toast takes its reason from
    // "error", then from "message", then from a fixed text.
    const Json *card = fieldAt(reply, "card");
    if (!card) {
        QString reason = textAt(reply, "error");
        if (reason.isEmpty())
            reason = textAt(reply, "message");
        if (overlay)
            overlay->showToast(QStringLiteral("开卡失败: ") + (reason.isEmpty() ? QStringLiteral("获取数据失败") : reason));
        co_return endIssuing();
    }

    // Booked: from here on a failure is logged, never offered as a reason to issue again.
    if (overlay)
        overlay->showToast(QStringLiteral("开卡成功"));
    if (env.print) {
        // The card exists by now, so an error while preparing the receipt is only logged. The
        // print task is started and not waited for, which lets the dialog close meanwhile.
        try {
            CardIssueVoucherArgs args;
            args.cardType = type.toJson();
            args.paymentType = paymentType;
            // A new customer has no Client record here, so the receipt gets the trimmed name and
            // the phone from the draft.
            args.client = client ? client->toJson() : Json{{"name", name.toStdString()}, {"phone", phone.toStdString()}};
            // A card that is not an object is replaced by an empty one, so the lookups below still
            // have an object to read.
            args.card = card->is_object() ? *card : Json::object();
            args.bonusAmount = bonus;
            // The balance comes from the server's card, for example 300 in funds and 50 in bonus
            // make 350, while amount and bonus are those of the request.
            args.balance = lenientDoubleAt(args.card, "funds") + lenientDoubleAt(args.card, "bonus_funds");
            args.amount = amount;
            spawnGuarded(printCardIssueVoucher(*env.print, printReportsOn(overlay), std::move(args)));
        } catch (...) {
            debugConsole(QStringLiteral("打印开卡凭证失败: ") + exceptionText(std::current_exception()));
        }
    }
    // Runs even if the dialog was closed during the request. In that case open has answered false,
    // and this call is how the opener learns of the new card.
    if (onSuccess) {
        try {
            onSuccess();
        } catch (...) {
            debugConsole(QStringLiteral("0xCARD_ISSUE_SUCCESS_HOOK: ") + exceptionText(std::current_exception()));
        }
    }
    // Comes last because it ends the wait in open with true. A dialog already closed has given its
    // answer and is left alone.
    if (self && !self->isClosed())
        self->finish(true);
}
