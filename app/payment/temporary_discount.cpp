/*
 * Works out a one-off discount from the text of three fields and turns it into an answer or a
 * refusal. The amounts are computed from the fields at each call, so preview and confirmation
 * start from the same figure. Selecting a mode also sets the remark to that mode's word, which the
 * confirmation later recognises and completes. After releaseFields a missing field reads as empty.
 */
#include "payment/temporary_discount.h"

#include "core/lenient_json.h"
#include "core/money.h"
#include "ui/pos_text_field.h"

#include <algorithm>
#include <cmath>

namespace {

double clampTo(double value, double limit) { return std::clamp(value, 0.0, limit); }

std::optional<long long> rateOf(const TextController *field)
{
    return field ? parseWholeText(field->text()) : std::nullopt;
}

// The rate as the cashier reads it: 80 is "8 折", 85 stays "85 折".
long long shownRate(long long n) { return (n > 0 && n % 10 == 0) ? n / 10 : n; }

} // namespace

QString twoDecimals(double amount) { return QString::number(roundHalfAwayFromZero(amount, 2), 'f', 2); }

// A payable of 30 gives a limit of 29.99. The lower bound of 0.01 keeps the limit above zero, as
// std::clamp needs an upper bound not below its lower one.
TemporaryDiscountState::TemporaryDiscountState(double initialAmount, double payable)
    : m_initialAmount(initialAmount), m_payable(payable), m_discountLimit(std::max(payable - 0.01, 0.01)),
      m_amount(std::make_unique<TextController>(initialAmount > 0 ? twoDecimals(initialAmount) : QString())),
      m_percent(std::make_unique<TextController>()), m_remark(std::make_unique<TextController>(QStringLiteral("抹零")))
{
}

TemporaryDiscountState::~TemporaryDiscountState() = default;

void TemporaryDiscountState::releaseFields()
{
    m_amount.reset();
    m_percent.reset();
    m_remark.reset();
}

double TemporaryDiscountState::fixedDiscountAmount() const
{
    const std::optional<double> typed = m_amount ? parseDecimalText(m_amount->text()) : std::nullopt;
    return clampTo(typed.value_or(0.0), m_discountLimit);
}

// The rate is the share still paid: 88 on 50 takes off 6, and 8 counts as 80 and takes off 10. No
// rate, or one outside 1 to 99, takes off nothing.
double TemporaryDiscountState::percentDiscountAmount() const
{
    long long p = rateOf(m_percent.get()).value_or(0);
    if (p >= 1 && p <= 9)
        p *= 10; // a single digit is tens: 8 pays 80 %
    else if (p < 10 || p > 99)
        return 0;
    return clampTo(m_payable * (1 - static_cast<double>(p) / 100), m_discountLimit);
}

std::optional<TemporaryDiscountState::Preview> TemporaryDiscountState::percentPreviewText() const
{
    if (m_discountMode != QLatin1String("percent"))
        return std::nullopt;
    const std::optional<long long> n = rateOf(m_percent.get());
    if (!n)
        return std::nullopt;
    if (*n < 1 || *n > 99)
        return Preview{QStringLiteral("请输入 1-99 之间的整数"), true};
    return Preview{QString::number(shownRate(*n)) + QStringLiteral(" 折 · 减免金额：") + twoDecimals(percentDiscountAmount())
                       + QStringLiteral(" 元"),
                   false};
}

void TemporaryDiscountState::selectFixedMode()
{
    m_discountMode = QStringLiteral("fixed");
    if (m_remark)
        m_remark->setText(QStringLiteral("抹零"));
}

void TemporaryDiscountState::selectPercentMode()
{
    m_discountMode = QStringLiteral("percent");
    if (m_remark)
        m_remark->setText(QStringLiteral("折扣"));
}

std::variant<TemporaryDiscountResult, QString> TemporaryDiscountState::confirmTemporaryDiscount() const
{
    const double raw = m_discountMode == QLatin1String("percent") ? percentDiscountAmount() : fixedDiscountAmount();
    // The server books cents: a rate gives 100 x (1 - 0.9) = 9.999999999999998, sent as 10.00.
    double amount = roundHalfAwayFromZero(raw, 2);
    // Rounding can pass a limit that isn't in whole cents: for 9.998 it gives 10.00, which is cut
    // to 9.99. The 1e-6 keeps a limit stored just under a whole cent from losing that cent.
    if (amount > m_discountLimit + 1e-9)
        amount = std::max(std::floor(m_discountLimit * 100 + 1e-6) / 100, 0.01);
    if (!(amount > 0)) // also what rounds away to nothing
        return QStringLiteral("请输入有效的折扣金额");
    QString remark = m_remark ? m_remark->text().trimmed() : QString();
    // An empty or standard remark is completed, so 5 off gives "抹零5.00" and a rate of 80 gives
    // "折扣8折". Other text is kept, trimmed.
    if (remark.isEmpty() || remark == QStringLiteral("抹零")) {
        remark = QStringLiteral("抹零") + twoDecimals(amount);
    } else if (remark == QStringLiteral("折扣")) {
        remark = QStringLiteral("折扣") + QString::number(shownRate(rateOf(m_percent.get()).value_or(0)))
                 + QStringLiteral("折");
    }
    return TemporaryDiscountResult{false, amount, remark};
}

TemporaryDiscountResult TemporaryDiscountState::clearTemporaryDiscount() { return TemporaryDiscountResult{true, 0, QString()}; }
