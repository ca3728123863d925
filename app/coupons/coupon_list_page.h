#pragma once
// "优惠码": the coupon administration page of the current shop. It lists the shop's coupons 20 a
// page with filters, voids a coupon, prints its slip, opens the redemption records and the issue
// dialog. It holds the data of one shop (the shown shop): a change of the current shop starts it
// over, and an answer that belongs to another shop, or arrives after the page is gone, is dropped.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"
#include "coupons/coupon_dialogs.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class CouponTable;
class ElderModeNotifier;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;

class CouponListPage : public QWidget {
    Q_OBJECT
public:
    // The page over the administration environment; `printSlip` prints a coupon slip (none: the
    // print action only reports the failure). The page and the dialogs it opens follow `elder`'s
    // large-print mode.
    explicit CouponListPage(AdminEnv env, CouponSlipPrint printSlip = {}, const ElderModeNotifier *elder = nullptr,
                            QWidget *parent = nullptr);

    // The state as the page holds it.
    const Json &items() const { return m_items; }
    const Json &plans() const { return m_plans; }
    int page() const { return m_page; }
    qint64 total() const { return m_total; }
    bool loading() const { return m_loading; }
    bool plansLoading() const { return m_plansLoading; }
    std::optional<QString> errorText() const { return m_error; }
    std::optional<QString> shownShop() const { return m_shownShop; }
    QString statusFilter() const { return m_statusFilter; }
    std::optional<QString> planFilter() const { return m_planFilter; }
    bool includeLegacy() const { return m_includeLegacy; }
    TextController *keyword() const { return m_keyword; }
    TextController *startTime() const { return m_startTime; }
    TextController *endTime() const { return m_endTime; }
    CouponTable *table() const { return m_table; }
    bool largePrint() const;

    // The shop id of the current shop, none without a shop or with an empty id.
    std::optional<QString> currentShopId() const;
    // A change of shop: the page takes the new shop's plans and first page, or empties itself.
    void onCouponShopChanged(std::optional<QString> shopId);

    QCoro::Task<> loadCouponPlans();
    QCoro::Task<> loadCoupons(bool reset);
    QCoro::Task<> refreshCoupons();
    QCoro::Task<> voidCouponOf(Json coupon);
    QCoro::Task<> printCouponOf(Json coupon);
    QCoro::Task<> openCouponUses(std::optional<QString> couponId, std::optional<QString> code);
    QCoro::Task<> createCoupons();

    // Filter changes as the controls make them.
    void setStatusFilter(const QString &status);
    void setPlanFilter(std::optional<QString> planId);
    void setIncludeLegacy(bool on);
    void clearFilters();

signals:
    void couponsLoaded();
    void plansLoaded();
    void actionFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildBody();
    QWidget *buildHeader();
    QWidget *buildNote();
    QWidget *buildFilterBar();
    void fillPlanChoices();
    void render();
    void renderTableArea();
    void fitTableWidth();
    CouponDialogEnv dialogEnv() const;

    AdminEnv m_env;
    CouponSlipPrint m_printSlip;
    QPointer<const ElderModeNotifier> m_elder;

    TextController *m_keyword;
    TextController *m_startTime;
    TextController *m_endTime;
    QString m_statusFilter = QStringLiteral("all");
    std::optional<QString> m_planFilter;
    bool m_includeLegacy = false;
    int m_page = 1;
    qint64 m_total = 0;
    Json m_items = Json::array();
    Json m_plans = Json::array();
    bool m_loading = false;
    bool m_plansLoading = false;
    std::optional<QString> m_error;
    std::optional<QString> m_shownShop;
    std::optional<QString> m_seenShop; // the current shop id at the last change signal

    QLabel *m_noShop = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_shopName = nullptr;
    QPushButton *m_usesButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QComboBox *m_status = nullptr;
    QComboBox *m_plan = nullptr;
    QPushButton *m_legacyChip = nullptr;
    QPushButton *m_queryButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QWidget *m_tableArea = nullptr;
    QVBoxLayout *m_tableLayout = nullptr;
    CouponTable *m_table = nullptr;
    LoadTags m_tags;
};
