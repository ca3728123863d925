/*
 * Shows the campaign, coupon, promo code and remark inputs of the payment page and hands coupon
 * and code actions to PaymentPromotions. It decides nothing about discounts: whatever changes in
 * OrderPaymentDialogState comes back through the changed signal, and refresh redraws the whole
 * panel from it. An effective campaign locks both the coupon list and the code field, since one
 * order takes either a campaign or a code. The code and remark inputs are built on fields that
 * belong to the state, so their text is not kept here.
 */
#include "payment/promotion_panel.h"

#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "payment/campaign_section.h"
#include "payment/order_payment_page.h"
#include "payment/order_payment_state.h"
#include "payment/payment_promotions.h"
#include "payment/promotion_widgets.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QVBoxLayout>

// Joins whatever parts the option has: the name "A", the summary "B" and a discount of 5 give "A ·
// B · 优惠 ¥5.00". refreshCoupons also uses this text to notice that the list has changed.
QString couponOptionItem(const Json &option)
{
    QStringList parts;
    const QString name = textAt(option, "name");
    // The code stands in for a missing name, so that the row can still be told apart.
    parts << (name.isEmpty() ? textAt(option, "code") : name);
    const QString summary = textAt(option, "summary");
    if (!summary.isEmpty())
        parts << summary;
    // An option that is not a JSON object counts as having no discount, and a discount of 0 or
    // less is left out of the text.
    const double discount = option.is_object() ? lenientDoubleAt(option, "discount_amount") : 0;
    if (discount > 0)
        parts << QStringLiteral("优惠 ¥") + moneyTextFixed2(discount);
    return parts.join(QStringLiteral(" · "));
}

PromotionPanel::PromotionPanel(OrderPaymentDialogState *state, PaymentPromotions *promotions, QWidget *parent)
    : QWidget(parent), m_state(state), m_promotions(promotions), m_large(state->inputs().largePrint)
{
    setObjectName(QStringLiteral("promotionPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#promotionPanel{background:white;border-radius:8px;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(10));
    column->setSpacing(hpx(8));
    const QString headingStyle = "font-size:%1px;font-weight:bold;color:@grey900;"_qss.arg(font(15));

    // The campaign section gets the same state and promotions object, so a choice made there
    // reaches this panel through changed.
    column->addWidget(new CampaignSection(state, promotions, this));
    auto *heading = namedLabel(QStringLiteral("promoHeading"), QStringLiteral("优惠码"), this);
    heading->setStyleSheet(headingStyle);
    column->addWidget(heading);

    m_couponSection = new QWidget(this);
    m_couponSection->setObjectName(QStringLiteral("couponSection"));
    auto *coupons = new QVBoxLayout(m_couponSection);
    coupons->setContentsMargins(0, 0, 0, 0);
    coupons->setSpacing(hpx(4));
    auto *couponHeading = namedLabel(QStringLiteral("couponHeading"), QStringLiteral("可用优惠券（自动匹配最优）"), m_couponSection);
    couponHeading->setStyleSheet("font-size:%1px;color:@grey700;"_qss.arg(font(13)));
    coupons->addWidget(couponHeading);
    m_coupons = makeOfferDropdown("couponDropdown", QStringLiteral("自动匹配最优券"), font(13), m_couponSection);
    // QComboBox emits activated only for a choice by the user, so setCurrentIndex in
    // refreshCoupons does not come back as a new choice. The item data carries the coupon code, or
    // kNoChoice for the first row.
    connect(m_coupons, &QComboBox::activated, this, [this](int index) {
        if (m_promotions)
            m_promotions->onCouponChosen(m_coupons->itemData(index).toString());
    });
    coupons->addWidget(m_coupons);
    column->addWidget(m_couponSection);

    // The loading row is outside the coupon section because that section is hidden while there are
    // no options, which is when the loading text is needed.
    m_couponLoading = makeLoadingRow("couponLoading", "couponLoadingText", QStringLiteral("加载卡券中..."),
                                     QColor(pal::blue500), font(12), this);
    column->addWidget(m_couponLoading);

    m_promoBox = new QFrame(this);
    m_promoBox->setObjectName(QStringLiteral("promoBox"));
    auto *box = new QVBoxLayout(m_promoBox);
    box->setContentsMargins(wpx(10), hpx(8), wpx(10), hpx(8));
    box->setSpacing(hpx(6));
    m_lock = namedLabel(QStringLiteral("promoLockText"), QString(), m_promoBox);
    m_lock->setWordWrap(true);
    m_lock->setStyleSheet("color:@orange900;font-size:%1px;"_qss.arg(font(12)));
    box->addWidget(m_lock);
    auto *row = new QHBoxLayout;
    row->setSpacing(wpx(8));
    PosTextFieldOptions codeOptions;
    codeOptions.placeholder = QStringLiteral("输入优惠码（大写字母+数字）");
    codeOptions.keyboardType = KeyboardKind::Text;
    m_code = new PosTextField(state->promoCodeField(), codeOptions, m_promoBox);
    m_code->setObjectName(QStringLiteral("promoCodeField"));
    row->addWidget(m_code, 1);
    m_check = new QPushButton(m_promoBox);
    m_check->setObjectName(QStringLiteral("promoCheckButton"));
    m_check->setMinimumWidth(wpx(m_large ? 96 : 80));
    connect(m_check, &QPushButton::clicked, this, [this] {
        if (m_promotions)
            spawnGuarded(m_promotions->checkPromoCode());
    });
    row->addWidget(m_check);
    box->addLayout(row);
    m_status = namedLabel(QStringLiteral("promoStatus"), QString(), m_promoBox);
    m_status->setWordWrap(true);
    box->addWidget(m_status);

    // The result labels and the confirm button share this container, so refresh hides them
    // together when there is no valid result.
    m_details = new QWidget(m_promoBox);
    m_details->setObjectName(QStringLiteral("promoDetails"));
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(hpx(3));
    const QString detailStyle = "color:@grey800;font-size:%1px;"_qss.arg(font(13));
    // Each pair holds the address of a label member and its object name. The loop creates the
    // label and stores it through that address, and the order of the pairs is the order on screen.
    for (auto [label, name] : {std::pair{&m_discount, "promoDiscount"}, std::pair{&m_payable, "promoPayable"},
                               std::pair{&m_units, "promoUnits"}, std::pair{&m_countdown, "promoCountdown"},
                               std::pair{&m_categories, "promoCategories"}}) {
        *label = namedLabel(QString::fromLatin1(name), QString(), m_details);
        (*label)->setWordWrap(true);
        (*label)->setStyleSheet(detailStyle);
        details->addWidget(*label);
    }
    // Must follow the loop, which gives every label the plain detail style.
    m_countdown->setStyleSheet("color:@orange800;font-weight:bold;font-size:%1px;"_qss.arg(font(13)));
    m_confirm = new QPushButton(m_details);
    m_confirm->setObjectName(QStringLiteral("promoConfirmButton"));
    m_confirm->setMinimumHeight(hpx(m_large ? 40 : 34));
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (!m_promotions)
            return;
        // The lambda captures nothing and takes the pointer as a parameter. Parameters are copied
        // into the coroutine frame, whereas captures would die with the temporary lambda while the
        // reservation is still waiting. It also drops the result of reservePromoCode.
        spawnGuarded([](QPointer<PaymentPromotions> promotions) -> QCoro::Task<> {
            auto reserving = promotions->reservePromoCode(false);
            co_await reserving;
        }(m_promotions));
    });
    details->addWidget(m_confirm);
    box->addWidget(m_details);
    column->addWidget(m_promoBox);

    auto *remarkHeading = namedLabel(QStringLiteral("remarkHeading"), QStringLiteral("订单备注"), this);
    remarkHeading->setStyleSheet(headingStyle);
    column->addWidget(remarkHeading);
    PosTextFieldOptions remarkOptions;
    remarkOptions.placeholder = QStringLiteral("填写订单备注（将打印在小票上）");
    remarkOptions.keyboardType = KeyboardKind::Multiline;
    remarkOptions.maxLines = 2;
    auto *remark = new PosTextField(state->remarkField(), remarkOptions, this);
    remark->setObjectName(QStringLiteral("remarkField"));
    column->addWidget(remark);

    connect(state, &OrderPaymentDialogState::changed, this, [this] { refresh(); });
    refresh();
}

int PromotionPanel::font(double size) const { return sppx(m_large ? size * 1.25 : size); }

// Does not check m_state itself; refresh does so before calling it.
void PromotionPanel::refreshCoupons()
{
    const OrderPaymentDialogState &s = *m_state;
    // The key is built from all codes and shown texts. The separators keep different lists apart:
    // without them the code "AB" with the text "C" would give the same key as "A" with "BC".
    QString key;
    for (const Json &option : s.couponOptions)
        key += textAt(option, "code") + QChar(0x1F) + couponOptionItem(option) + QChar(0x1E);
    // Stays in force to the end of the function, so neither refilling the list nor setting the
    // index sends signals.
    const QSignalBlocker block(m_coupons);
    // refresh runs on every change of the state. Refilling an unchanged list each time would
    // disturb a dropdown the user has open.
    if (key != m_couponKey) {
        m_couponKey = key;
        m_coupons->clear();
        m_coupons->addItem(QStringLiteral("不使用优惠券"), QString::fromLatin1(kNoChoice));
        for (const Json &option : s.couponOptions)
            m_coupons->addItem(couponOptionItem(option), textAt(option, "code"));
    }
    const QString code = s.currentPromoCode();
    // With the coupons "AAA" and "BBB", the code "BBB" gives row 2, while "ZZZ" matches nothing
    // and leaves -1, which selects no row. The search starts at 1 because row 0 is "不使用优惠券"; a
    // blank code field selects that row.
    int shown = -1;
    if (!code.isEmpty())
        for (int i = 1; i < m_coupons->count() && shown < 0; ++i)
            if (m_coupons->itemData(i).toString() == code)
                shown = i;
    if (shown < 0 && s.promoCodeField()->text().trimmed().isEmpty())
        shown = 0;
    m_coupons->setCurrentIndex(shown);
    m_coupons->setEnabled(!s.effectiveCampaign());
}

void PromotionPanel::refresh()
{
    if (!m_state)
        return;
    const OrderPaymentDialogState &s = *m_state;
    const auto campaign = s.effectiveCampaign();
    const bool locked = campaign.has_value();

    m_couponSection->setVisible(!s.couponOptions.empty());
    refreshCoupons();
    m_couponLoading->setVisible(s.loadingCoupons);

    m_promoBox->setStyleSheet(s.promoValid
                                  ? "#promoBox{background:@green50;border:1px solid @green400;border-radius:8px;}"_qss
                                  : "#promoBox{background:@grey50;border:1px solid @grey300;border-radius:8px;}"_qss);
    m_lock->setVisible(locked);
    // The campaign may be read only while locked, since the optional is empty otherwise.
    if (locked)
        m_lock->setText(QStringLiteral("本单已使用活动「") + campaign->name
                        + QStringLiteral("」：活动与优惠码同单二选一，优惠码已锁定。要改用券，请先在上面的活动里选「不使用活动」。"));
    m_code->setEnabledField(!locked && !s.busy);
    m_check->setText(s.checkingPromo ? QStringLiteral("校验中...") : QStringLiteral("校验"));
    m_check->setEnabled(!s.checkingPromo && !s.busy && !locked);

    // The status needs a code in the field, so a result or message left from an earlier code is
    // not shown once the field is empty. A valid code takes precedence over a message.
    const bool typed = !s.currentPromoCode().isEmpty();
    const bool reserved = s.hasPromoReservation();
    const QString seconds = QString::number(s.reserveSecondsLeft);
    if (typed && s.promoValid) {
        m_status->setText(reserved ? QStringLiteral("预约成功 (") + seconds + QStringLiteral("s)") : QStringLiteral("已校验通过"));
        m_status->setStyleSheet("color:@green800;font-weight:bold;font-size:%1px;"_qss.arg(font(13)));
        m_status->show();
    } else if (typed && s.promoMessage) {
        m_status->setText(*s.promoMessage);
        m_status->setStyleSheet("color:@red700;font-size:%1px;"_qss.arg(font(13)));
        m_status->show();
    } else {
        m_status->hide();
    }

    // The validity flag alone is not enough, because the stored answer is read below.
    const bool details = s.promoValid && s.promoResult.has_value();
    m_details->setVisible(details);
    if (details) {
        const Json &answer = *s.promoResult;
        m_discount->setText(QStringLiteral("预计优惠: ") + formatMoney(s.promoDiscountAmount()));
        m_payable->setText(QStringLiteral("优惠后应付: ") + formatMoney(s.payableAmount()));
        // A count missing from the answer shows as "-", for example "额度占用: 1 / 剩余 - / 总量 10".
        m_units->setText(QStringLiteral("额度占用: ") + textAt(answer, "required_units", QStringLiteral("-")) + QStringLiteral(" / 剩余 ")
                         + textAt(answer, "remaining_units", QStringLiteral("-")) + QStringLiteral(" / 总量 ")
                         + textAt(answer, "total_units", QStringLiteral("-")));
        m_countdown->setVisible(reserved);
        m_countdown->setText(QStringLiteral("占用释放倒计时: ") + seconds + QStringLiteral("s"));
        QStringList categories;
        // A missing field, or one that is not an array, leaves the list empty and the label
        // hidden.
        const auto names = answer.find("eligible_category_names");
        if (names != answer.end() && names->is_array())
            for (const Json &name : *names)
                categories << jsonTextForm(name);
        m_categories->setVisible(!categories.isEmpty());
        m_categories->setText(QStringLiteral("适用分类: ") + categories.join(QStringLiteral("，")));
        // A running reservation is tested first, so its text also wins while an earlier
        // reservation still counts down.
        if (s.reservingPromo)
            m_confirm->setText(QStringLiteral("预占中..."));
        else if (reserved)
            m_confirm->setText(QStringLiteral("预约成功 (") + seconds + QStringLiteral("s)"));
        else
            m_confirm->setText(QStringLiteral("确认使用优惠码"));
        // A reservation already held does not disable the button; pressing it calls
        // reservePromoCode again.
        m_confirm->setEnabled(!s.reservingPromo && !s.busy);
    }
}

// Each call makes its own PaymentPromotions, which the panel and its campaign section share. The
// panel is returned without a parent, so the caller has to place it.
QWidget *buildPromotionPanel(OrderPaymentDialog &page)
{
    auto *promotions = new PaymentPromotions(&page);
    return new PromotionPanel(&page.state(), promotions);
}
