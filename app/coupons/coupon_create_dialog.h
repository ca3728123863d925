#pragma once
// "创建优惠码": issues coupons of one plan, shop-wide or to one client, as random codes or a serial
// range, with optional overrides of the plan's benefits; after a successful issue it shows the
// codes ("发放结果") to copy or print as slips. Answers true on "完成", false on "取消".

#include "coupons/coupon_dialogs.h"
#include "coupons/coupon_issue_form.h"
#include "coupons/coupon_sizes.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class DialogFrame;
class ElderModeNotifier;
class PosTextField;
class ProgressRing;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;

// A label over a one-line text field with a hint and a numeric keyboard (without a decimal point
// for whole numbers). It takes any text: values are checked only when they are used.
class LabeledNumberField : public QWidget {
    Q_OBJECT
public:
    LabeledNumberField(TextController *controller, const QString &label, const QString &hint, bool wholeNumber,
                       QWidget *parent = nullptr, const CouponSizes &sizes = {});
    PosTextField *field() const { return m_field; }

private:
    PosTextField *m_field;
};

class CouponCreateDialog : public QWidget {
    Q_OBJECT
public:
    CouponCreateDialog(CouponDialogEnv env, std::vector<Json> plans, QWidget *parent = nullptr);

    // The plan whose id text equals the selected id; null when there is none.
    const Json *selectedPlan() const;
    std::optional<QString> selectedPlanId() const { return m_selectedPlanId; }
    bool forClient() const { return m_forClient; }
    const std::optional<Json> &selectedClient() const { return m_selectedClient; }
    const Json &clientResults() const { return m_clientResults; }
    bool serialMode() const { return m_serial; }
    std::optional<QString> selectedPaymentType() const { return m_paymentType; }
    bool submitting() const { return m_submitting; }
    bool searching() const { return m_searching; }
    const Json &issued() const { return m_issued; }
    const QSet<QString> &printingCodes() const { return m_printing; }
    std::optional<double> effectiveBonusFunds() const;
    CouponIssueForm form() const;
    bool largePrint() const { return sizes().large; }

    QCoro::Task<> submitCouponIssue();
    QCoro::Task<> searchCouponClients();
    QCoro::Task<> printIssuedCoupon(Json coupon);
    void copyAllCodes();

signals:
    void issueFinished();
    void searchFinished();
    void printFinished(const QString &code);

private:
    CouponSizes sizes() const;
    void build();
    int printIconSide() const;
    QWidget *buildForm();
    QWidget *buildResult();
    QPushButton *makeChip(const QString &text, const QString &objectName, QWidget *parent);
    void setChipSelected(QPushButton *chip, bool selected);
    void selectPlanAt(int index);
    void setTarget(bool forClient);
    void setMode(bool serial);
    void renderPlan();
    void renderTarget();
    void renderClients();
    void renderMode();
    void renderPayment();
    void renderButtons();
    void renderPrinting();
    void showResult();
    void finish(std::optional<bool> answer);
    void relayout();

    CouponDialogEnv m_env;
    QPointer<const ElderModeNotifier> m_elder; // the large-print mode, watched while the dialog is open
    std::vector<Json> m_plans;
    std::optional<QString> m_selectedPlanId;
    bool m_forClient = false;
    Json m_clientResults = Json::array();
    std::optional<Json> m_selectedClient;
    bool m_searching = false;
    bool m_serial = false;
    std::optional<QString> m_paymentType;
    bool m_submitting = false;
    Json m_issued = Json::array();
    bool m_resultShown = false; // the issued codes replace the form
    QSet<QString> m_printing;

    TextController *m_name;
    TextController *m_keyword;
    TextController *m_count;
    TextController *m_serialStart;
    TextController *m_serialEnd;
    TextController *m_discount;
    TextController *m_threshold;
    TextController *m_reduction;
    TextController *m_freeTimes;
    TextController *m_bonusFunds;

    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    QVBoxLayout *m_bodyColumn = nullptr;
    DialogFrame *m_frame = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_result = nullptr;
    QComboBox *m_planCombo = nullptr;
    QWidget *m_planInfo = nullptr;
    QLabel *m_planSummary = nullptr;
    QLabel *m_planConditions = nullptr;
    QPushButton *m_targetShop = nullptr;
    QPushButton *m_targetClient = nullptr;
    QWidget *m_clientSection = nullptr;
    QPushButton *m_search = nullptr;
    QWidget *m_clientChips = nullptr;
    QPushButton *m_modeRandom = nullptr;
    QPushButton *m_modeSerial = nullptr;
    QWidget *m_randomSection = nullptr;
    QWidget *m_serialSection = nullptr;
    QWidget *m_paymentBlock = nullptr;
    std::vector<QPushButton *> m_paymentChips;
    QLabel *m_paymentMissing = nullptr;
    QWidget *m_formButtons = nullptr;
    QWidget *m_resultButtons = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    struct PrintControl {
        QPushButton *button = nullptr;
        ProgressRing *ring = nullptr;
    };
    std::vector<std::pair<QString, PrintControl>> m_printControls; // by trimmed code
};
