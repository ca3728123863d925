#pragma once
// "发放结果" of the coupon issue dialog: the issued codes, each with its detail line and, when the
// till prints slips, a print button that shows a ring while its slip prints. Drawn again at
// another size of print, it keeps its codes and the slips in print.

#include "coupons/coupon_dialogs.h"
#include "coupons/coupon_sizes.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class ProgressRing;
class QPushButton;
class QVBoxLayout;

class CouponIssueResult : public QWidget {
    Q_OBJECT
public:
    // `issued`: the maps of the issue answer's "coupons"; an empty printer offers no printing.
    CouponIssueResult(Json issued, CouponSlipPrint printSlip, const CouponSizes &sizes, QWidget *parent = nullptr);

    const Json &issued() const { return m_issued; }
    const QSet<QString> &printingCodes() const { return m_printing; } // trimmed codes
    void setSizes(const CouponSizes &sizes);

    // One slip of an issued code; nothing while that code prints or without a printer.
    QCoro::Task<> printIssuedCoupon(Json coupon);
    // Every code, one a line, to the clipboard.
    void copyAllCodes();

signals:
    void printFinished(const QString &code);

private:
    void build();
    void renderPrinting();
    int printIconSide() const;

    Json m_issued;
    CouponSlipPrint m_printSlip;
    CouponSizes m_sizes;
    QSet<QString> m_printing;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_column;
    struct PrintControl {
        QPushButton *button = nullptr;
        ProgressRing *ring = nullptr;
    };
    std::vector<std::pair<QString, PrintControl>> m_printControls; // by trimmed code
};
