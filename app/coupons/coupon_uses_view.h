#pragma once
// "优惠码核销查询": the coupon redemption records as the server lists them, filtered by time,
// coupon id, code and keyword, a page of 20 at a time. The coupon list opens it without a filter
// or for one coupon; it changes nothing and returns nothing.

#include "coupons/coupon_dialogs.h"

#include "coupons/coupon_table.h"
#include "core/json.h"
#include "coupons/coupon_sizes.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class ElderModeNotifier;
class QPushButton;
class QVBoxLayout;
class TextController;

// Pages of 20 for a total (1 when there is nothing), and the line under a paged table:
// "共 41 条，第 2/3 页".
int couponPageCount(qint64 total);
QString couponPagingText(qint64 total, int page);

// The header and one record's row of the redemption table (eight one-line cells).
CouponTableRow couponUseHeaderRow();
CouponTableRow couponUseRow(const Json &record);

class CouponUsesView : public QWidget {
    Q_OBJECT
public:
    // A coupon id or code of "-" (or none) leaves its field empty. The first load starts once
    // the event loop runs.
    CouponUsesView(CouponDialogEnv env, std::optional<QString> couponId, std::optional<QString> code,
                   QWidget *parent = nullptr);

    // Reset: from page 1; otherwise the current page again. A result that arrives after the view
    // is gone is dropped; the last answer to arrive wins.
    QCoro::Task<> loadCouponUses(bool reset);

    int page() const { return m_page; }
    qint64 total() const { return m_total; }
    const std::vector<Json> &items() const { return m_items; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    bool includeLegacy() const { return m_includeLegacy; }
    bool largePrint() const { return sizes().large; }

    QSize sizeHint() const override;

signals:
    void loadFinished();

private:
    CouponSizes sizes() const;
    void build();
    QWidget *buildFilterBar();
    void clearFilters();
    void goToPage(int page);
    void render();

    CouponDialogEnv m_env;
    QPointer<const ElderModeNotifier> m_elder; // the large-print mode, watched while the view is open
    TextController *m_start;
    TextController *m_end;
    TextController *m_couponId;
    TextController *m_code;
    TextController *m_keyword;
    bool m_includeLegacy = false;
    int m_page = 1;
    qint64 m_total = 0;
    std::vector<Json> m_items;
    bool m_loading = false;
    std::optional<QString> m_error;

    QWidget *m_content = nullptr;
    QPushButton *m_legacyChip = nullptr;
    QPushButton *m_query = nullptr;
    QPushButton *m_clear = nullptr;
    QVBoxLayout *m_area = nullptr;
};
