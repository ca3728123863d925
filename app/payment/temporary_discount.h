#pragma once
// The one-off discount ("临时折扣"): an amount off ("抹零") or a rate ("折扣") taken from a payable
// amount, never leaving less than a cent to pay. The working state behind the dialog and its
// answer; the dialog itself is in temporary_discount_dialog.h.

#include <QString>

#include <memory>
#include <optional>
#include <variant>

class TextController;

struct TemporaryDiscountResult {
    bool cleared = false; // the discount in force is to be removed
    double amount = 0;    // amount taken off, in yuan, whole cents; 0 when cleared
    QString remark;       // empty when cleared
    bool operator==(const TemporaryDiscountResult &) const = default;
};

class TemporaryDiscountState {
public:
    // `payable` is what the discount is taken from (the amount before the discount in force).
    TemporaryDiscountState(double initialAmount, double payable);
    ~TemporaryDiscountState();
    TemporaryDiscountState(const TemporaryDiscountState &) = delete;
    TemporaryDiscountState &operator=(const TemporaryDiscountState &) = delete;

    double initialAmount() const { return m_initialAmount; }
    double payable() const { return m_payable; }
    double discountLimit() const { return m_discountLimit; }
    QString discountMode() const { return m_discountMode; } // "fixed" or "percent"
    bool offersClear() const { return m_initialAmount > 0; }

    // The three text fields; null once released.
    TextController *amountField() const { return m_amount.get(); }
    TextController *percentField() const { return m_percent.get(); }
    TextController *remarkField() const { return m_remark.get(); }
    void releaseFields();

    double fixedDiscountAmount() const;
    double percentDiscountAmount() const;
    struct Preview {
        QString text;
        bool error = false;
    };
    // The line under the rate field: none outside percent mode or while the rate is no integer.
    std::optional<Preview> percentPreviewText() const;

    void selectFixedMode();
    void selectPercentMode();

    // The answer of "确认", or the toast text that refuses it.
    std::variant<TemporaryDiscountResult, QString> confirmTemporaryDiscount() const;
    static TemporaryDiscountResult clearTemporaryDiscount();

private:
    double m_initialAmount;
    double m_payable;
    double m_discountLimit;
    QString m_discountMode = QStringLiteral("fixed");
    std::unique_ptr<TextController> m_amount;
    std::unique_ptr<TextController> m_percent;
    std::unique_ptr<TextController> m_remark;
};

// An amount written with two decimals, half away from zero ("12.50").
QString twoDecimals(double amount);
