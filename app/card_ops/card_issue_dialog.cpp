#include "card_ops/card_issue_dialog.h"

#include "card_ops/card_issue_rules.h"
#include "card_ops/card_log.h"
#include "card_ops/owner_code_button.h"
#include "card_ops/payment_choices.h"
#include "card_ops/recharge_dialog.h"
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

QString quoted(const std::optional<QString> &text)
{
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("null");
}

QString flagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

bool issueIsCountCard(const CardType &type) { return type.type == QStringLiteral("计次卡"); }

QString typeEntry(const CardType &type)
{
    QString entry = type.name + QStringLiteral(" (") + type.type + QLatin1Char(')');
    if (type.remark && !type.remark->isEmpty())
        entry += QStringLiteral(" - ") + *type.remark;
    return entry;
}

QString smallButtonStyle(int font, QLatin1String color)
{
    return QStringLiteral("QPushButton{font-size:%1px;padding:6px 12px;border-radius:6px;border:1px solid %2;color:%2;"
                          "background:white;}")
               .arg(font)
               .arg(color)
           + "QPushButton:disabled{color:@blueGrey300;border-color:@blueGrey200;}"_qss;
}

QString fieldStyle(int font)
{
    return "QLineEdit{font-size:%1px;padding:6px;border:1px solid @tealGreyL804;border-radius:8px;}"_qss.arg(font)
           + "QLineEdit:disabled{background:@blueGrey50;color:@blueGrey300;}"_qss;
}

} // namespace

CardIssueDialog::CardIssueDialog(CardOpsEnv env, std::optional<Client> client, std::optional<QString> phone,
                                 std::function<void()> onSuccess, QWidget *parent)
    : CardDialogBase(std::move(env), QStringLiteral("cardIssueDialog"),
                     client ? QStringLiteral("办理新会员卡") : QStringLiteral("新会员注册并开卡"), pal::blueGrey900, 900,
                     parent),
      m_client(std::move(client)), m_phone(std::move(phone)), m_onSuccess(std::move(onSuccess)),
      m_name(new TextController(this)), m_smsCode(secret()), m_amount(new TextController(this)),
      m_bonus(new TextController(this)), m_discount(new TextController(this)), m_password(secret()),
      m_confirm(secret()), m_promo(new TextController(this))
{
    if (m_client)
        m_name->setText(m_client->name);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(wpx(20));
    auto *left = new QVBoxLayout;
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
    buildLeft(left);
    buildRight(right);

    m_submit = addSubmit(QStringLiteral("确认办理"), pal::blue700, QStringLiteral("cardIssueSubmit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(submitCardIssue()); });

    // The count card's price per use follows the typing.
    connect(m_amount, &TextController::textChanged, this, [this] { refresh(); });
    connect(m_bonus, &TextController::textChanged, this, [this] { refresh(); });
    connect(m_discount, &TextController::textChanged, this, [this] { refresh(); });
    connect(m_promo, &TextController::textChanged, this, &CardIssueDialog::onPromoEdited);
    if (m_env.shop)
        connect(m_env.shop, &CurrentShopProvider::changed, this, [this] {
            refresh();
            spawnGuarded(loadCardTypes());
        });
    spawnGuarded(loadCardTypes());
    // The prompt goes out once the dialog is on screen.
    QTimer::singleShot(0, this, [this] { sendPasswordPrompt(); });
    refresh();
}

CardIssueDialog::~CardIssueDialog() { teardown(); }

QCoro::Task<bool> CardIssueDialog::open(QWidget *host, CardOpsEnv env, std::optional<Client> client,
                                        std::optional<QString> phone, std::function<void()> onSuccess)
{
    auto *dialog = new CardIssueDialog(std::move(env), std::move(client), std::move(phone), std::move(onSuccess));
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
    m_tornDown = true;
    m_reserveTimer.reset();
    m_smsTimer.reset();
    for (TextController *secretText : {m_smsCode, m_password, m_confirm})
        secretText->clear();
    if (m_env.display)
        sendDisplayMessage(*m_env.display, Json{{"type", "welcome"}});
}

// --- derived values ---------------------------------------------------------------------------

bool CardIssueDialog::mayTypeAmounts() const
{
    return selfModCard(m_env.shop ? m_env.shop->value() : std::nullopt);
}

bool CardIssueDialog::needsSmsCode() const
{
    const bool verified = !m_env.shop || !m_env.shop->value() || m_env.shop->value()->smsVerified;
    return verified && !m_client;
}

QString CardIssueDialog::smsSkipHint() const
{
    const bool verified = !m_env.shop || !m_env.shop->value() || m_env.shop->value()->smsVerified;
    return m_client && verified ? QStringLiteral("已识别到客户资料，本次开卡无需短信验证")
                                : QStringLiteral("当前门店开卡无需短信验证");
}

QString CardIssueDialog::currentPromoCode() const { return m_promo->text().trimmed().toUpper(); }

bool CardIssueDialog::hasPromoReservation() const
{
    return m_reservedPromo && *m_reservedPromo == currentPromoCode() && m_reserveSecondsLeft > 0;
}

double CardIssueDialog::promoAmountBase() const
{
    double base = 0;
    if (mayTypeAmounts())
        base = typedAmount(m_amount->text());
    else if (m_selectedType)
        base = m_selectedType->minimumFunds;
    return base < 0 ? 0 : base;
}

std::optional<CardType> CardIssueDialog::shownType() const
{
    if (!m_selectedType || m_typesState != TypesState::Loaded)
        return std::nullopt;
    for (const CardType &type : m_types)
        if (type.id == m_selectedType->id)
            return type;
    return std::nullopt;
}

// --- layout -----------------------------------------------------------------------------------

void CardIssueDialog::buildLeft(QVBoxLayout *column)
{
    setColumn(column);
    const QString phone = m_client ? m_client->phone : m_phone.value_or(QString());
    addRow(QStringLiteral("手机号"), phone, QStringLiteral("cardIssuePhone"));
    column->addWidget(plainLabel(QStringLiteral("客户姓名"), this));
    PosTextFieldOptions nameOptions;
    nameOptions.placeholder = QStringLiteral("请输入客户姓名");
    nameOptions.keyboardType = KeyboardKind::Text;
    nameOptions.styleSheet = fieldStyle(fontPx());
    auto *name = new PosTextField(m_name, nameOptions, this);
    name->setObjectName(QStringLiteral("cardIssueName"));
    column->addWidget(name);

    if (needsSmsCode()) {
        column->addWidget(plainLabel(QStringLiteral("验证码"), this));
        auto *row = new QHBoxLayout;
        PosTextFieldOptions codeOptions;
        codeOptions.placeholder = QStringLiteral("短信验证码");
        // Read aloud by the customer: the cashier must see what was typed.
        codeOptions.keyboardType = KeyboardKind::Number;
        codeOptions.styleSheet = fieldStyle(fontPx());
        auto *code = new PosTextField(m_smsCode, codeOptions, this);
        code->setObjectName(QStringLiteral("cardIssueSmsCode"));
        m_sendCode = new QPushButton(QStringLiteral("发送验证码"), this);
        m_sendCode->setObjectName(QStringLiteral("cardIssueSendCode"));
        m_sendCode->setStyleSheet(smallButtonStyle(fontPx(), pal::blue700));
        connect(m_sendCode, &QPushButton::clicked, this, [this] { spawnGuarded(sendIssueCode()); });
        row->addWidget(code, 1);
        row->addWidget(m_sendCode);
        column->addLayout(row);
    } else {
        QLabel *note = addNote(smsSkipHint(), pal::green700, QStringLiteral("cardIssueSmsNote"));
        note->setStyleSheet(note->styleSheet() + "background:@green50;border-radius:6px;padding:8px;"_qss);
    }

    column->addWidget(plainLabel(QStringLiteral("支付方式"), this, "font-weight:bold;"_qss));
    m_tiles = new PaymentChoiceTiles(fontPx(), this);
    column->addWidget(m_tiles);
    column->addStretch(1);
}

void CardIssueDialog::buildRight(QVBoxLayout *column)
{
    QWidget *host = column->parentWidget();
    auto *head = new QHBoxLayout;
    head->addWidget(plainLabel(QStringLiteral("选择卡类型"), host, "font-weight:bold;"_qss));
    head->addStretch(1);
    auto *refreshButton = new QPushButton(QStringLiteral("刷新列表"), host);
    refreshButton->setObjectName(QStringLiteral("cardIssueRefresh"));
    refreshButton->setStyleSheet(smallButtonStyle(fontPx(), pal::blue700));
    connect(refreshButton, &QPushButton::clicked, this, [this] {
        toast(QStringLiteral("正在刷新卡列表..."));
        spawnGuarded(loadCardTypes());
    });
    head->addWidget(refreshButton);
    column->addLayout(head);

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
    PosTextFieldOptions promoOptions;
    promoOptions.placeholder = QStringLiteral("输入优惠码");
    promoOptions.keyboardType = KeyboardKind::Text;
    promoOptions.styleSheet = fieldStyle(fontPx());
    auto *promoField = new PosTextField(m_promo, promoOptions, m_promoBox);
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
    PosTextFieldOptions options;
    options.placeholder = placeholder;
    options.keyboardType = kind;
    options.obscureText = hidden;
    options.textAlign = Qt::AlignRight;
    options.styleSheet = fieldStyle(font);
    auto *field = new PosTextField(text, options, parent);
    field->setObjectName(objectName);
    field->setFixedWidth(wpx(220));
    row->addWidget(field);
    into->addLayout(row);
    return field;
}

void CardIssueDialog::buildForm()
{
    const std::optional<CardType> type = shownType();
    const std::optional<QString> id = type ? std::optional<QString>(type->id) : std::nullopt;
    if (id == m_formFor && (m_formLayout->count() > 0) == type.has_value())
        return;
    m_formFor = id;
    clearLayout(m_formLayout);
    m_discountLabel = nullptr;
    m_perUse = nullptr;
    if (!type)
        return;
    setColumn(m_formLayout);
    const bool manual = mayTypeAmounts();
    const bool count = issueIsCountCard(*type);
    if (type->remark && !type->remark->isEmpty())
        addRow(QStringLiteral("卡片备注"), *type->remark, QStringLiteral("cardIssueRemark"));
    if (count) {
        addRow(QStringLiteral("计次范围"), type->allowedStyles.value_or(QStringList()).join(QStringLiteral("、")),
               QStringLiteral("cardIssueStyles"));
        addRow(QStringLiteral("卡片总次数"), QString::number(type->freeTimes.value_or(0)) + QStringLiteral(" 次"),
               QStringLiteral("cardIssueTimes"));
    } else if (manual) {
        labelledInput(m_form, m_formLayout, QStringLiteral("享受折扣"), m_discount,
                      QStringLiteral("0~1，保留3位小数（第4位四舍五入）"), QStringLiteral("cardIssueDiscount"), false,
                      KeyboardKind::Decimal, fontPx());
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
    amount->setEnabledField(manual);
    labelledInput(m_form, m_formLayout, QStringLiteral("赠送金额"), m_bonus,
                  QStringLiteral("最高赠送 ") + formatMoney(type->maximumBonusFunds), QStringLiteral("cardIssueBonus"), false,
                  KeyboardKind::Decimal, fontPx());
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
    connect(clear, &QPushButton::clicked, this, [this, password] {
        m_password->clear();
        m_confirm->clear();
        password->editor()->setFocus();
    });
    m_formLayout->addWidget(clear, 0, Qt::AlignRight);
}

void CardIssueDialog::showTypes()
{
    m_selector->clear();
    for (const CardType &type : m_types)
        m_selector->addItem(typeEntry(type), type.id);
    // A chosen type the reloaded list no longer offers must not be issued unseen.
    if (m_selectedType && !shownType())
        m_selectedType.reset();
    int shown = -1;
    for (int i = 0; m_selectedType && i < m_types.size(); ++i)
        if (m_types[i].id == m_selectedType->id)
            shown = i;
    m_selector->setCurrentIndex(shown);
    buildForm();
    refresh();
}

void CardIssueDialog::chooseType(int index)
{
    if (index < 0 || index >= m_types.size()) {
        m_discount->clear();
        return;
    }
    const CardType type = m_types[index];
    m_selectedType = type;
    m_amount->setText(realText(type.minimumFunds));
    m_bonus->setText(QStringLiteral("0"));
    m_discount->setText(discountInputText(type.discount));
    m_formFor.reset();
    buildForm();
    refresh();
    sendPasswordPrompt();
}

void CardIssueDialog::refresh()
{
    if (m_sendCode) {
        m_sendCode->setText(m_smsCountdown < 1 ? QStringLiteral("发送验证码") : QString::number(m_smsCountdown) + QStringLiteral("s"));
        m_sendCode->setEnabled(m_smsCountdown <= 0 && !m_sendingCode);
    }
    m_typesLoading->setVisible(m_typesState == TypesState::Loading);
    m_typesFailed->setVisible(m_typesState == TypesState::Failed);
    m_typesFailed->setText(QStringLiteral("加载卡类型失败: ") + m_typesError);
    m_typesArea->setVisible(m_typesState == TypesState::Loaded);

    m_promoBox->setStyleSheet(QStringLiteral("#cardIssuePromoBox{background:%1;border-radius:8px;}")
                                  .arg(m_promoValid ? QString(pal::green50) : QString(pal::blueGrey50)));
    m_promoCheck->setText(m_checkingPromo ? QStringLiteral("校验中") : QStringLiteral("校验"));
    m_promoCheck->setEnabled(!m_checkingPromo && !m_issuing);
    m_promoBadge->setVisible(m_promoValid);
    m_promoBadge->setText(hasPromoReservation() ? QStringLiteral("已预占 %1s").arg(m_reserveSecondsLeft)
                                                : QStringLiteral("优惠码校验通过"));
    m_promoMessageLabel->setVisible(m_promoMessage.has_value());
    m_promoMessageLabel->setText(m_promoMessage.value_or(QString()));
    const bool applied = promoApplied();
    m_promoDetails->setVisible(applied);
    if (applied) {
        const Json &result = *m_promoResult;
        const Json *discount = fieldAt(result, "card_discount");
        m_promoDiscountLabel->setText(discount && discount->is_number()
                                          ? QStringLiteral("优惠折扣：") + discountLabel(roundDiscount3(discount->get<double>()))
                                          : QStringLiteral("优惠折扣：无"));
        const double bonus = jsonNumberAt(result, "bonus_funds");
        m_promoBonusLabel->setText(bonus > 0 ? QStringLiteral("赠送金额：") + formatMoney(bonus) : QStringLiteral("赠送金额：无"));
        m_promoLeftLabel->setVisible(hasPromoReservation());
        m_promoLeftLabel->setText(QStringLiteral("预占保留：%1s").arg(m_reserveSecondsLeft));
        m_promoReserve->setText(m_reservingPromo       ? QStringLiteral("预占中...")
                                : hasPromoReservation() ? QStringLiteral("已预占成功")
                                                        : QStringLiteral("确认预占优惠码"));
        m_promoReserve->setEnabled(!m_reservingPromo && !m_issuing);
    }

    // A checked code brings its own bonus and discount: the type's would mislead.
    m_form->setVisible(!applied && shownType().has_value());
    if (const std::optional<CardType> type = shownType()) {
        if (m_discountLabel) {
            const std::optional<double> typed = parseDiscount(m_discount->text());
            m_discountLabel->setText(QStringLiteral("折扣：") + discountLabel(typed ? *typed : type->discount));
        }
        if (m_perUse) {
            const int times = type->freeTimes.value_or(0);
            m_perUse->setVisible(times >= 1);
            if (times >= 1) {
                const double perUse = (typedAmount(m_amount->text()) + typedAmount(m_bonus->text())) / times;
                m_perUse->setText(QStringLiteral("共 ") + QString::number(times) + QStringLiteral(" 次，折合每件 ")
                                  + formatMoney(perUse));
            }
        }
    }
    m_submit->setEnabled(!m_issuing);
}

void CardIssueDialog::sendPasswordPrompt()
{
    if (!m_env.display || isClosed())
        return;
    const std::optional<CardType> &type = m_selectedType;
    const Json name = type ? Json(type->name.toStdString()) : Json();
    const Json remark = type && type->remark ? Json(type->remark->toStdString()) : Json();
    sendDisplayMessage(*m_env.display, Json{{"type", "password"}, {"card", name}, {"card_name", name}, {"remark", remark}});
}

// --- card types -------------------------------------------------------------------------------

QCoro::Task<> CardIssueDialog::loadCardTypes()
{
    QPointer<CardIssueDialog> self(this);
    const int load = ++m_typesLoad;
    m_typesState = TypesState::Loading;
    refresh();
    QList<CardType> types;
    QString failure;
    bool failed = false;
    if (m_env.shop && m_env.shop->value()) {
        try {
            CardService service(m_env.client);
            auto listing = service.listCardTypes();
            types = co_await listing;
            debugConsole(QStringLiteral("[SysCards] API returned ") + QString::number(types.size()) + QStringLiteral(" cards"));
        } catch (...) {
            failed = true;
            failure = errorText(std::current_exception());
            debugConsole(QStringLiteral("[SysCards] loading error: ") + exceptionText(std::current_exception()));
        }
    }
    if (!self || self->isClosed() || load != self->m_typesLoad)
        co_return;
    if (failed) {
        m_typesState = TypesState::Failed;
        m_typesError = failure;
        m_types.clear();
    } else {
        m_typesState = TypesState::Loaded;
        m_types = types;
    }
    showTypes();
}

// --- promo code -------------------------------------------------------------------------------

void CardIssueDialog::onPromoEdited(const QString &text)
{
    const QString cleaned = cleanPromoCode(text);
    if (text != cleaned) {
        // Runs this again with the clean text; the field shows it with the caret kept in place.
        m_promo->setText(cleaned);
        return;
    }
    // Any edit away from the checked code drops the check, its details and the reservation.
    const bool differs = !m_checkedPromo || cleaned != *m_checkedPromo;
    if (differs && !(cleaned.isEmpty() && !m_checkedPromo))
        invalidatePromo();
}

void CardIssueDialog::invalidatePromo()
{
    m_reserveTimer.reset();
    m_promoValid = false;
    m_promoMessage.reset();
    m_checkedPromo.reset();
    m_reservedPromo.reset();
    m_reservationId.reset();
    m_promoResult.reset();
    m_reserveSecondsLeft = 0;
    refresh();
}

QCoro::Task<> CardIssueDialog::checkPromoForCard()
{
    const QString code = currentPromoCode();
    auto refuse = [this](const QString &message) {
        m_promoValid = false;
        m_promoResult.reset();
        m_promoMessage = message;
        refresh();
    };
    if (code.isEmpty()) {
        refuse(QStringLiteral("请输入优惠码"));
        co_return;
    }
    if (!isPromoCode(code)) {
        refuse(QStringLiteral("优惠码仅支持大写字母和数字"));
        co_return;
    }
    if (!m_env.shop || !m_env.shop->value()) {
        refuse(QStringLiteral("未选择门店"));
        co_return;
    }
    QPointer<CardIssueDialog> self(this);
    m_checkingPromo = true;
    refresh();
    try {
        CardService service(m_env.client);
        auto checking = service.checkCardPromoCode(promoAmountBase(), code);
        const Json reply = co_await checking;
        if (self && !self->isClosed()) {
            const bool valid = valueAt(reply, "valid").is_boolean() && reply["valid"].get<bool>();
            m_reserveTimer.reset();
            m_checkedPromo = code;
            m_reservedPromo.reset();
            m_reservationId.reset();
            m_reserveSecondsLeft = 0;
            m_promoValid = valid;
            m_promoResult = valid ? std::optional<Json>(reply) : std::nullopt;
            m_promoMessage = valid ? std::nullopt : std::optional<QString>(promoFailureReason(reply, QStringLiteral("优惠码不可用")));
        }
    } catch (...) {
        if (self && !self->isClosed()) {
            m_promoValid = false;
            m_promoResult.reset();
            m_promoMessage = errorText(std::current_exception());
        }
    }
    if (self && !self->isClosed()) {
        m_checkingPromo = false;
        refresh();
    }
}

QCoro::Task<bool> CardIssueDialog::applyCardPromoCode(bool silent)
{
    const QString code = currentPromoCode();
    if (code.isEmpty() || hasPromoReservation())
        co_return true;
    auto say = [this, silent](const QString &message) {
        if (!silent) {
            m_promoMessage = message;
            refresh();
        }
    };
    if (!m_promoValid || m_checkedPromo != code) {
        say(QStringLiteral("请先校验优惠码并确认无误"));
        co_return false;
    }
    if (!m_env.shop || !m_env.shop->value()) {
        say(QStringLiteral("未选择门店"));
        co_return false;
    }
    QPointer<CardIssueDialog> self(this);
    m_reservingPromo = true;
    refresh();
    bool reserved = false;
    try {
        CardService service(m_env.client);
        auto reserving = service.reserveCardPromoCode(promoAmountBase(), code);
        const Json reply = co_await reserving;
        if (valueAt(reply, "valid").is_boolean() && reply["valid"].get<bool>()) {
            reserved = true;
            if (self && !self->isClosed()) {
                m_reservedPromo = code;
                m_reservationId = optionalTextAt(reply, "reservation_id");
                m_promoMessage.reset();
                startPromoCountdown(promoSecondsLeft(valueAt(reply, "reserved_until"), QDateTime::currentDateTime()));
            }
        } else if (self && !self->isClosed()) {
            say(promoFailureReason(reply, QStringLiteral("优惠码预占失败")));
        }
    } catch (...) {
        if (self && !self->isClosed())
            say(errorText(std::current_exception()));
    }
    if (self && !self->isClosed()) {
        m_reservingPromo = false;
        refresh();
    }
    co_return reserved;
}

void CardIssueDialog::startPromoCountdown(int seconds)
{
    m_reserveTimer.reset();
    if (seconds > 0) {
        m_reserveSecondsLeft = seconds;
        QPointer<CardIssueDialog> self(this);
        m_reserveTimer = startTicker(m_env.ticker, std::chrono::seconds(1), [self] {
            if (self)
                self->onReserveTick();
        });
    } else {
        m_reserveSecondsLeft = 0;
        m_reservedPromo.reset();
        m_reservationId.reset();
    }
    refresh();
}

void CardIssueDialog::onReserveTick()
{
    if (isClosed()) {
        m_reserveTimer.reset();
        return;
    }
    if (m_reserveSecondsLeft > 1) {
        --m_reserveSecondsLeft;
    } else {
        m_reserveTimer.reset();
        m_reserveSecondsLeft = 0;
        m_reservedPromo.reset();
        m_reservationId.reset();
        m_promoMessage = QStringLiteral("优惠码预占已超时，请重新占用");
    }
    refresh();
}

// --- SMS code ---------------------------------------------------------------------------------

QCoro::Task<> CardIssueDialog::sendIssueCode()
{
    if (!needsSmsCode()) {
        toast(smsSkipHint());
        co_return;
    }
    const QString phone = m_client ? m_client->phone : m_phone.value_or(QString());
    if (phone.isEmpty()) {
        toast(QStringLiteral("手机号不能为空"));
        co_return;
    }
    if (!m_env.shop || !m_env.shop->value()) {
        toast(QStringLiteral("未选择门店"));
        co_return;
    }
    QPointer<CardIssueDialog> self(this);
    QPointer<Overlay> overlay = this->overlay();
    m_sendingCode = true;
    refresh();
    if (overlay)
        overlay->showLoading(QStringLiteral("正在发送验证码..."));
    try {
        CardService service(m_env.client);
        auto sending = service.sendCodeToPhone(phone);
        const Json reply = co_await sending;
        if (overlay)
            overlay->hideLoading();
        if (codeWasSent(reply)) {
            if (overlay)
                overlay->showToast(QStringLiteral("验证码已发送"));
            if (self && !self->isClosed()) {
                m_smsCountdown = 60;
                m_smsTimer = startTicker(m_env.ticker, std::chrono::seconds(1), [self] {
                    if (self)
                        self->onSmsTick();
                });
            }
        } else if (overlay) {
            QString text = textAt(reply, "message");
            if (text.isEmpty())
                text = textAt(reply, "error");
            overlay->showToast(text.isEmpty() ? QStringLiteral("发送失败") : text);
        }
    } catch (...) {
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(QStringLiteral("发送异常: ") + errorText(std::current_exception()));
        }
    }
    if (self && !self->isClosed()) {
        m_sendingCode = false;
        refresh();
    }
}

void CardIssueDialog::onSmsTick()
{
    if (isClosed()) {
        m_smsTimer.reset();
        return;
    }
    --m_smsCountdown;
    if (m_smsCountdown <= 0) {
        m_smsCountdown = 0;
        m_smsTimer.reset();
    }
    refresh();
}

// --- issue ------------------------------------------------------------------------------------

void CardIssueDialog::block(const QString &reason, const QString &toastText)
{
    debugConsole(QStringLiteral("0xCARD_ISSUE_BLOCKED: ") + reason);
    toast(toastText);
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
    auto endIssuing = [self] {
        if (self && !self->isClosed()) {
            self->m_issuing = false;
            self->refresh();
        }
    };

    const QString name = m_name->text().trimmed();
    const QString promoCode = currentPromoCode();
    debugConsole(QStringLiteral("0xCARD_ISSUE_START: hasCard=") + flagText(m_selectedType.has_value()) + QStringLiteral(", name=")
                 + quoted(name) + QStringLiteral(", promo=") + quoted(promoCode) + QStringLiteral(", promoValid=")
                 + flagText(m_promoValid) + QStringLiteral(", checkedPromo=") + quoted(m_checkedPromo)
                 + QStringLiteral(", hasPromoReservation=") + flagText(hasPromoReservation()));
    if (!m_selectedType) {
        block(QStringLiteral("未选择会员卡类型"), QStringLiteral("请选择会员卡类型"));
        co_return endIssuing();
    }
    const CardType type = *m_selectedType;
    const bool smsRequired = needsSmsCode();
    const bool manual = mayTypeAmounts();
    if (name.isEmpty()) {
        block(QStringLiteral("客户姓名为空"), QStringLiteral("请输入客户姓名"));
        co_return endIssuing();
    }
    if (smsRequired && m_smsCode->text().trimmed().isEmpty()) {
        block(QStringLiteral("需要短信验证码但未输入"), QStringLiteral("请输入短信验证码"));
        co_return endIssuing();
    }
    const double minimum = type.minimumFunds;
    if (!manual && minimum < 0) {
        block(QStringLiteral("固定起充金额无效 minimumFunds=") + realText(minimum), QStringLiteral("当前卡未配置起充金额，无法开卡"));
        co_return endIssuing();
    }
    double discount = roundDiscount3(type.discount);
    if (!issueIsCountCard(type) && manual) {
        const QString typed = m_discount->text().trimmed();
        if (typed.isEmpty()) {
            block(QStringLiteral("折扣为空"), QStringLiteral("请输入折扣，范围 0~1（保留3位小数，第4位四舍五入）"));
            co_return endIssuing();
        }
        const std::optional<double> parsed = parseDiscount(typed);
        if (!parsed) {
            block(QStringLiteral("折扣格式非法 discountText=") + typed, QStringLiteral("折扣格式错误，请输入 0~1 之间的数字"));
            co_return endIssuing();
        }
        discount = *parsed;
        m_discount->setText(discountInputText(discount));
    }
    const double parsedAmount = typedAmount(m_amount->text());
    const double amount = manual ? parsedAmount : minimum;
    if (amount < 0) {
        block(QStringLiteral("充值金额无效 parsedAmount=") + realText(parsedAmount) + QStringLiteral(", amount=") + realText(amount)
                  + QStringLiteral(", allowManual=") + flagText(manual),
              QStringLiteral("充值金额不能小于0"));
        co_return endIssuing();
    }
    if (!manual)
        m_amount->setText(realText(amount));
    if (m_password->text() != m_confirm->text()) {
        block(QStringLiteral("两次密码不一致"), QStringLiteral("两次输入的密码不一致"));
        co_return endIssuing();
    }
    if (!promoCode.isEmpty()) {
        if (!isPromoCode(promoCode)) {
            block(QStringLiteral("优惠码格式非法 promoCode=") + promoCode, QStringLiteral("优惠码仅支持大写字母和数字"));
            co_return endIssuing();
        }
        if (!m_promoValid || m_checkedPromo != promoCode) {
            block(QStringLiteral("优惠码未校验通过 promoValid=") + flagText(m_promoValid) + QStringLiteral(", checked=")
                      + m_checkedPromo.value_or(QStringLiteral("null")) + QStringLiteral(", current=") + promoCode,
                  QStringLiteral("请先校验优惠码并确认无误"));
            co_return endIssuing();
        }
        auto applying = applyCardPromoCode(true);
        const bool applied = co_await applying;
        debugConsole(QStringLiteral("0xCARD_ISSUE_PROMO_APPLY_RESULT: applied=") + flagText(applied));
        if (!self || self->isClosed())
            co_return;
        if (!applied) {
            block(QStringLiteral("优惠码预占失败"), QStringLiteral("优惠码预占失败，请重试"));
            co_return endIssuing();
        }
    }
    if (!m_env.shop || !m_env.shop->value()) {
        block(QStringLiteral("currentShop 为空"), QStringLiteral("未选择门店"));
        co_return endIssuing();
    }
    const bool promoOn = promoApplied();
    double bonus = typedAmount(m_bonus->text());
    if (bonus < 0) {
        block(QStringLiteral("赠送金额不能小于0 rawBonus=") + realText(bonus), QStringLiteral("赠送金额不能小于0"));
        co_return endIssuing();
    }
    if (!promoOn && bonus > type.maximumBonusFunds) {
        block(QStringLiteral("赠送金额超过上限 rawBonus=") + realText(bonus) + QStringLiteral(", max=") + realText(type.maximumBonusFunds),
              QStringLiteral("赠送金额不能超过 ") + QString::number(type.maximumBonusFunds, 'f', 0) + QStringLiteral(" 元"));
        co_return endIssuing();
    }
    if (promoOn)
        bonus = 0;

    QPointer<Overlay> overlay = this->overlay();
    const CardOpsEnv env = m_env;
    const std::optional<Client> client = m_client;
    const std::function<void()> onSuccess = m_onSuccess;
    const QString phone = m_client ? m_client->phone : m_phone.value_or(QString());
    const QString paymentType = m_tiles->chosen();
    Json body = Json::object();
    body["client_id"] = m_client ? Json(m_client->id.toStdString()) : Json();
    body["phone"] = m_client || m_phone ? Json(phone.toStdString()) : Json();
    body["name"] = name.toStdString();
    body["sys_card_id"] = type.id.toStdString();
    body["funds"] = amount;
    body["bonus_funds"] = bonus;
    body["password"] = m_password->text().toStdString();
    body["payment_type"] = paymentType.toStdString();
    if (!promoCode.isEmpty())
        body["promo_code"] = promoCode.toStdString();
    if (!issueIsCountCard(type))
        body["discount"] = roundDiscount3(discount);
    if (smsRequired)
        body["vcode"] = m_smsCode->text().trimmed().toStdString();

    m_busy = true;
    if (overlay)
        overlay->showLoading(QStringLiteral("正在办理中..."));
    debugConsole(QStringLiteral("0xCARD_ISSUE_REQUEST: ") + logSafeText(body));
    debugConsole(QStringLiteral("0xCARD_ISSUE_POSTING: 即将调用 /cards/create"));
    Json reply;
    try {
        CardService service(env.client);
        auto creating = service.createCard(std::move(body));
        reply = co_await creating;
    } catch (...) {
        const QString text = QStringLiteral("请求失败: ") + errorText(std::current_exception());
        debugConsole(QStringLiteral("0xCARD_ISSUE_EXCEPTION: ") + text);
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(text);
        }
        if (self)
            self->m_busy = false;
        co_return endIssuing();
    }
    if (overlay)
        overlay->hideLoading();
    if (self)
        self->m_busy = false;
    debugConsole(QStringLiteral("0xCARD_ISSUE_RESPONSE: ") + logSafeText(reply));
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
        try {
            CardIssueVoucherArgs args;
            args.cardType = type.toJson();
            args.paymentType = paymentType;
            args.client = client ? client->toJson() : Json{{"name", name.toStdString()}, {"phone", phone.toStdString()}};
            args.card = card->is_object() ? *card : Json::object();
            args.bonusAmount = bonus;
            args.balance = lenientDoubleAt(args.card, "funds") + lenientDoubleAt(args.card, "bonus_funds");
            args.amount = amount;
            spawnGuarded(printCardIssueVoucher(*env.print, printReportsOn(overlay), std::move(args)));
        } catch (...) {
            debugConsole(QStringLiteral("打印开卡凭证失败: ") + exceptionText(std::current_exception()));
        }
    }
    if (onSuccess) {
        try {
            onSuccess();
        } catch (...) {
            debugConsole(QStringLiteral("0xCARD_ISSUE_SUCCESS_HOOK: ") + exceptionText(std::current_exception()));
        }
    }
    if (self && !self->isClosed())
        self->finish(true);
}
