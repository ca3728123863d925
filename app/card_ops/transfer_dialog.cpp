/*
 * Runs a card transfer from the cashier's form to the server call. The state of the type load
 * decides what is visible: refresh() shows the progress bar, the failure, the empty note or the
 * form, and redraws the form's hints after a change of type, principal or shop. submitTransfer()
 * hands the typed texts to checkTransfer(), has an on-the-spot collection confirmed, and then
 * sends the request. Hints and submission read the same helpers for the target type, the top-up
 * and the shop's flags. Both coroutines can outlast the window, so they test guarded pointers
 * after an await.
 */
#include "card_ops/transfer_dialog.h"

#include "card_ops/owner_code_button.h"
#include "card_ops/payment_choices.h"
#include "card_ops/scrolling_form.h"
#include "card_ops/transfer_rules.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/money.h"
#include "members/card_service.h"
#include "members/discount_format.h"
#include "members/member_desk_rules.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>


namespace {

// Amounts entered within this of a limit count as reaching it.
constexpr double kTolerance = 0.0001;

// Text that does not parse counts as 0, which suits hints redrawn while the cashier types;
// checkTransfer() parses the text again on submit and refuses it. With such text and a minimum of
// 200, shortfall() gives 200.
double amountOfField(const TextController *field) { return parseDecimalText(field->text().trimmed()).value_or(0.0); }

} // namespace

// The opening principal and bonus are computed from m_card, not from the parameter, which has been
// moved from by then; the header declares m_card ahead of the controllers, and that order must
// stay. The submit button is added after buildForm() and so stays outside the scrolling part.
CardTransferDialog::CardTransferDialog(CardOpsEnv env, MemberCard card, QWidget *parent)
    : CardDialogBase(std::move(env), QStringLiteral("cardTransferDialog"), QStringLiteral("转卡"), pal::blueGrey900, 460,
                     parent),
      m_card(std::move(card)), m_principal(new TextController(transferOpening(m_card).principal, this)),
      m_bonus(new TextController(transferOpening(m_card).bonus, this)), m_password(secret()), m_code(secret()),
      m_paymentType(cardPaymentChoices().first())
{
    setMaximumWidth(minimumWidth());
    auto *progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(hpx(6));
    m_progress = progress;
    body()->addWidget(m_progress);
    m_failure = addNote(QString(), pal::red600, QStringLiteral("transferLoadError"));
    m_empty = addNote(QStringLiteral("当前门店没有可转入的储值卡种"), pal::blueGrey500, QStringLiteral("transferNoTypes"));
    buildForm();
    m_submit = addSubmit(QStringLiteral("确认转卡"), pal::blue700, QStringLiteral("transferSubmit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(submitTransfer()); });
    connect(m_principal, &TextController::textChanged, this, [this] { refresh(); });
    if (m_env.shop)
        connect(m_env.shop, &CurrentShopProvider::changed, this, [this] { spawnGuarded(loadTransferTypes()); });
    refresh();
    spawnGuarded(loadTransferTypes());
}

QCoro::Task<bool> CardTransferDialog::open(QWidget *host, CardOpsEnv env, MemberCard card)
{
    auto *dialog = new CardTransferDialog(std::move(env), std::move(card));
    if (host) {
        // The dialog may take 85% of the host window: a height of 800 gives 680, and the scaled
        // 170 comes off that for the form. Without a host, ScrollingForm keeps its own limit of
        // 480.
        const int limit = int(host->window()->height() * 0.85);
        dialog->setMaximumHeight(limit);
        // What the title, the button and the margins leave to the form.
        dialog->m_scroll->setHeightLimit(limit - hpx(170));
    }
    return run(host, dialog, QStringLiteral("card_transfer"));
}

// addField() and addNote() put their rows into the column last named by setColumn(), so the order
// of calls is the order on screen, and each detour has to set the column back. Rows that come and
// go are kept as members; refresh() decides on their visibility, nothing is hidden here.
void CardTransferDialog::buildForm()
{
    m_scroll = new ScrollingForm(QStringLiteral("transferForm"), this);
    QWidget *content = m_scroll->content();
    QVBoxLayout *form = m_scroll->column();
    setColumn(form);

    auto *summary = new QWidget(content);
    summary->setObjectName(QStringLiteral("transferSummary"));
    summary->setAttribute(Qt::WA_StyledBackground);
    summary->setStyleSheet("#transferSummary{background:@orange50;border:1px solid @orange300;border-radius:8px;}"_qss);
    auto *summaryLayout = new QVBoxLayout(summary);
    auto *first = plainLabel(QStringLiteral("原卡 ") + m_card.number + QStringLiteral(" · ") + m_card.type, summary,
                             "font-weight:bold;color:@orange900;"_qss);
    first->setObjectName(QStringLiteral("transferSummaryCard"));
    QString balances = QStringLiteral("本金 ") + moneyText2(m_card.funds) + QStringLiteral(" 元 · 赠送金 ")
                       + moneyText2(m_card.bonusFunds) + QStringLiteral(" 元 · 折扣 ") + formatDiscount(m_card.discount);
    if (m_card.type == QStringLiteral("计次卡"))
        balances += QStringLiteral(" · 剩余次数 ") + QString::number(m_card.freeTimes.value_or(0));
    auto *second = wrappedLabel(balances, summary, "color:@orange900;"_qss);
    second->setObjectName(QStringLiteral("transferSummaryBalances"));
    summaryLayout->addWidget(first);
    summaryLayout->addWidget(second);
    form->addWidget(summary);

    form->addWidget(plainLabel(QStringLiteral("转入卡种"), content));
    m_typeChoice = new QComboBox(content);
    m_typeChoice->setObjectName(QStringLiteral("transferType"));
    m_typeChoice->setPlaceholderText(QStringLiteral("请选择储值卡种"));
    m_typeChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_typeChoice->setMinimumContentsLength(12);
    m_typeChoice->setMinimumHeight(hpx(38));
    m_typeChoice->setStyleSheet(QStringLiteral("QComboBox{font-size:%1px;}").arg(fontPx()));
    // activated comes only from the user's choice, not from clear() or setCurrentIndex().
    // Refilling the list in loadTransferTypes() therefore leaves m_selectedTypeId alone, and the
    // choice can be restored from it.
    connect(m_typeChoice, &QComboBox::activated, this, [this](int index) {
        m_selectedTypeId = m_typeChoice->itemData(index).toString();
        refresh();
    });
    form->addWidget(m_typeChoice);

    m_warning = new QWidget(content);
    m_warning->setObjectName(QStringLiteral("transferDiscountWarning"));
    m_warning->setAttribute(Qt::WA_StyledBackground);
    m_warning->setStyleSheet("#transferDiscountWarning{background:@red50;border:1px solid @red200;border-radius:8px;}"_qss);
    auto *warningLayout = new QVBoxLayout(m_warning);
    warningLayout->addWidget(plainLabel(QStringLiteral("⚠ 折扣降低，门店会亏钱"), m_warning, "font-weight:bold;color:@red700;"_qss));
    m_warningText = wrappedLabel(QString(), m_warning, "color:@red700;"_qss);
    m_warningText->setObjectName(QStringLiteral("transferDiscountWarningText"));
    warningLayout->addWidget(m_warningText);
    form->addWidget(m_warning);

    addField(QStringLiteral("新卡本金（元）"), m_principal, QStringLiteral("默认承接原卡本金"), QStringLiteral("transferPrincipal"),
             false, true);
    m_shortfallNote = addNote(QString(), pal::red600, QStringLiteral("transferShortfall"));
    m_topUpNote = addNote(QString(), pal::orange700, QStringLiteral("transferTopUp"));
    addField(QStringLiteral("新卡赠送金（元）"), m_bonus, QStringLiteral("默认承接原卡赠送金"), QStringLiteral("transferBonus"), false,
             true);

    m_paymentRow = new QWidget(content);
    auto *paymentLayout = new QVBoxLayout(m_paymentRow);
    paymentLayout->setContentsMargins(0, 0, 0, 0);
    paymentLayout->addWidget(plainLabel(QStringLiteral("收款方式"), m_paymentRow));
    m_paymentChoice = new QComboBox(m_paymentRow);
    m_paymentChoice->setObjectName(QStringLiteral("transferPayment"));
    m_paymentChoice->addItems(cardPaymentChoices());
    m_paymentChoice->setMinimumHeight(hpx(38));
    m_paymentChoice->setStyleSheet(QStringLiteral("QComboBox{font-size:%1px;}").arg(fontPx()));
    connect(m_paymentChoice, &QComboBox::activated, this, [this](int index) {
        const QString choice = m_paymentChoice->itemText(index);
        m_paymentType = choice.isEmpty() ? cardPaymentChoices().first() : choice;
    });
    paymentLayout->addWidget(m_paymentChoice);
    form->addWidget(m_paymentRow);

    PosTextField *password = addField(QStringLiteral("新卡密码（可选）"), m_password, QStringLiteral("不设置请留空"),
                                      QStringLiteral("transferPassword"), true, false);
    password->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    m_codeWaived = addNote(QStringLiteral("本门店已开启「转卡免补起充线」，本次转卡免卡主短信验证码"), pal::orange700,
                           QStringLiteral("transferCodeWaived"));
    m_codeRow = new QWidget(content);
    auto *codeRow = new QHBoxLayout(m_codeRow);
    codeRow->setContentsMargins(0, 0, 0, 0);
    auto *codeColumn = new QVBoxLayout;
    codeRow->addLayout(codeColumn, 1);
    setColumn(codeColumn);
    PosTextField *code = addField(QStringLiteral("卡主短信验证码"), m_code, QStringLiteral("请输入6位验证码"),
                                  QStringLiteral("transferCode"), false, false);
    // Read aloud by the card owner: shown as typed.
    code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    setColumn(form);
    m_codeButton = new OwnerCodeButton(m_env, CodeRecipient::client(m_card.clientId), QStringLiteral("验证码已发送至卡主手机"),
                                       [this] { return !isClosed(); }, m_codeRow);
    codeRow->addWidget(m_codeButton, 0, Qt::AlignBottom);
    form->addWidget(m_codeRow);

    addNote(QStringLiteral("转卡将新开一张储值卡并把原卡资金转入，原卡 ") + m_card.number
                + QStringLiteral(" 会被清空并禁用（不可继续消费；如需退款请先解禁）。"),
            pal::blueGrey500, QStringLiteral("transferNote"));
    form->addStretch(1);
    setColumn(body());
    body()->addWidget(m_scroll, 1);
}

QCoro::Task<> CardTransferDialog::loadTransferTypes()
{
    QPointer<CardTransferDialog> self(this);
    // The load is started before refresh() and awaited after it, so that refresh() can show the
    // loading state while the answer is pending.
    auto loading = m_typeLoad.run(m_env, [](const CardService &service) { return service.listTransferCardTypes(); });
    refresh();
    const bool kept = co_await loading;
    // The dialog may have been deleted or closed during the wait, so self is tested before a
    // member is touched. A load that run() reports as not kept leaves the list as it is.
    if (!kept || !self || self->isClosed())
        co_return;
    m_typeChoice->clear();
    for (const CardType &type : m_typeLoad.types())
        m_typeChoice->addItem(type.name + QStringLiteral("（") + formatDiscount(type.discount) + QStringLiteral("）"), type.id);
    // findData() gives -1 when the earlier choice is not in the new list; the box then shows its
    // placeholder.
    m_typeChoice->setCurrentIndex(m_typeChoice->findData(m_selectedTypeId));
    refresh();
}

// Null until a type is chosen. The pointer leads into m_typeLoad, so it must not be held across an
// await during which the list may reload; submitTransfer() works on a copy.
const CardType *CardTransferDialog::targetType() const
{
    return m_selectedTypeId.isEmpty() ? nullptr : m_typeLoad.find(m_selectedTypeId);
}

// What the cashier collects: with 100 on the old card, a principal of 150 gives 50, and 80 gives 0
// rather than a negative amount. Refusing the 80 is left to checkTransfer().
double CardTransferDialog::topUp() const
{
    const double difference = amountOfField(m_principal) - m_card.funds;
    return difference > 0 ? difference : 0;
}

// A minimum of 200 and a typed principal of 150 give 50. The shop's waiver is not applied here:
// refresh() uses it to word the note, checkTransfer() to accept the amount.
double CardTransferDialog::shortfall() const
{
    const CardType *target = targetType();
    if (!target)
        return 0;
    const double missing = target->minimumFunds - amountOfField(m_principal);
    return missing > 0 ? missing : 0;
}

bool CardTransferDialog::belowMinAllowed() const
{
    return m_env.shop && m_env.shop->value() && m_env.shop->value()->allowTransferBelowMin;
}

bool CardTransferDialog::foreignShop() const { return m_env.shop && m_env.shop->value() && m_env.shop->value()->isForeign; }

void CardTransferDialog::refresh()
{
    const CardTypeLoad::State load = m_typeLoad.state();
    const bool loaded = load == CardTypeLoad::State::Loaded;
    const bool form = loaded && !m_typeLoad.types().isEmpty();
    m_progress->setVisible(load == CardTypeLoad::State::Loading);
    m_failure->setVisible(load == CardTypeLoad::State::Failed);
    m_failure->setText(QStringLiteral("可转入卡种加载失败：") + m_typeLoad.error());
    m_empty->setVisible(loaded && m_typeLoad.types().isEmpty());
    m_scroll->setVisible(form);
    m_submit->setVisible(form);
    if (!form)
        return;
    const CardType *target = targetType();
    // A lower discount makes the same balance buy more: going from 0.9 to 0.6 warns with a factor
    // of 1.5, while 0.9 to 0.95 does not warn. The test for above 0 also keeps a zero divisor out
    // of discountDropFactor().
    const bool warn = target && target->discount > 0 && target->discount < m_card.discount;
    m_warning->setVisible(warn);
    if (warn)
        m_warningText->setText(QStringLiteral("转入卡折扣 ") + formatDiscount(target->discount) + QStringLiteral(" 低于原卡 ")
                               + formatDiscount(m_card.discount)
                               + QStringLiteral("：余额按 1:1 迁移，但同额余额在新卡可购买的商品约为原来的 ")
                               + discountDropFactor(m_card.discount, target->discount)
                               + QStringLiteral(" 倍，门店实际是亏的，请确认无误后再转。"));
    const double missing = shortfall();
    m_shortfallNote->setVisible(target && missing > 0);
    if (target && missing > 0) {
        const bool waived = belowMinAllowed();
        m_shortfallNote->setText(waived ? QStringLiteral("本门店已开启「转卡免补起充线」，该卡种起充 ") + moneyText2(target->minimumFunds)
                                              + QStringLiteral(" 元，本次可不补足")
                                        : QStringLiteral("该卡种最小开卡金额 ") + moneyText2(target->minimumFunds)
                                              + QStringLiteral(" 元，还需补 ") + moneyText2(missing) + QStringLiteral(" 元"));
        m_shortfallNote->setStyleSheet(QStringLiteral("color:%1;").arg(waived ? pal::orange700 : pal::red600));
    }
    const double collect = topUp();
    m_topUpNote->setVisible(collect > 0);
    m_topUpNote->setText(QStringLiteral("本金高于原卡，需现场收取 ") + moneyText2(collect) + QStringLiteral(" 元"));
    m_paymentRow->setVisible(collect > 0);
    m_paymentChoice->setCurrentText(m_paymentType);
    // At most one of the two is visible: a foreign shop hides both, as no owner code is asked
    // there, the waiver shows its note, and otherwise the code row appears.
    m_codeWaived->setVisible(!foreignShop() && belowMinAllowed());
    m_codeRow->setVisible(!foreignShop() && !belowMinAllowed());
    // Comes last because hidden rows do not count in the column's size hint, and the height must
    // be taken from the final set of rows.
    m_scroll->fit();
}

// Checks, asks and sends, in that order. The early returns all lie before beginRequest(), so that
// from there on the code runs down to endRequest(); a new return has to keep to this.
QCoro::Task<> CardTransferDialog::submitTransfer()
{
    if (m_busy)
        co_return;
    TransferDraft draft;
    // Copied by value, since the confirmation below may stay open while a change of shop reloads
    // the types. Without a choice draft.target stays empty, and checkTransfer() refuses on that
    // first.
    if (const CardType *found = targetType())
        draft.target = *found;
    draft.cardFunds = m_card.funds;
    draft.cardBonusFunds = m_card.bonusFunds;
    draft.principalText = m_principal->text();
    draft.bonusText = m_bonus->text();
    draft.code = m_code->text();
    draft.belowMinAllowed = belowMinAllowed();
    draft.foreignShop = foreignShop();
    const std::variant<TransferAmounts, QString> checked = checkTransfer(draft);
    if (const QString *refusal = std::get_if<QString>(&checked)) {
        Overlay::toast(this, *refusal);
        co_return;
    }
    const TransferAmounts amounts = std::get<TransferAmounts>(checked);
    const CardType target = *draft.target;
    QPointer<CardTransferDialog> self(this);
    QPointer<Overlay> overlay = this->overlay();
    const QString paymentType = m_paymentType;
    const double collect = topUp();
    // Tiny differences do not raise the question: 100.00005 over 100 goes through without it,
    // 100.01 asks for 0.01. With no overlay the question cannot be shown, and the transfer is not
    // sent unconfirmed.
    if (collect > kTolerance) {
        if (!overlay)
            co_return;
        ConfirmOptions options;
        options.title = QStringLiteral("需现场收款");
        options.text = QStringLiteral("新卡本金高于原卡本金，请现场收取 ") + moneyText2(collect) + QStringLiteral(" 元（") + paymentType
                       + QStringLiteral("）后再确认。该操作会清空并禁用原卡 ") + m_card.number + QStringLiteral("，无法恢复。");
        options.confirmText = QStringLiteral("确认收取并转卡");
        options.destructive = true;
        options.dialog.tag = QStringLiteral("transfer_collect");
        auto asking = overlay->showConfirmDialog(options);
        const bool confirmed = co_await asking;
        if (!confirmed || !self || self->isClosed())
            co_return;
    }
    beginRequest(m_submit, QStringLiteral("正在转卡..."));
    try {
        CardService service(m_env.client);
        // The password goes out as typed and is not covered by checkTransfer(). The payment type
        // is sent even when nothing is collected. These arguments are read before the wait, after
        // which the dialog may be gone.
        auto transferring = service.transferCard(m_card.id, target.id, amounts.principal, amounts.bonus, m_password->text(),
                                                paymentType, amounts.code);
        const Json answer = co_await transferring;
        if (overlay)
            overlay->hideLoading();
        const QString number = textAt(objectAt(answer, "new_card"), "number");
        if (overlay)
            overlay->showToast(QStringLiteral("转卡成功") + (number.isEmpty() ? QString() : QStringLiteral("，新卡号 ") + number));
        // A failure skips this, so the dialog stays open and the cashier can submit again.
        if (self)
            self->finish(true);
    } catch (...) {
        showFailure(overlay, QStringLiteral("转卡失败: "), std::current_exception(), LoadingLayer::hidden);
    }
    if (self)
        self->endRequest(self->m_submit);
}
