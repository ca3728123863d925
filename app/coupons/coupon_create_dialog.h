#pragma once
// "创建优惠码": issues coupons of one plan, shop-wide or to one client, as random codes or a serial
// range, with optional overrides of the plan's benefits; after a successful issue its result
// (coupons/coupon_issue_result.h) takes the form's place. Answers true on "完成", false on "取消".

#include "coupons/coupon_dialogs.h"
#include "coupons/coupon_issue_form.h"
#include "coupons/coupon_sizes.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class CouponIssueResult;
class DialogFrame;
class ElderModeNotifier;
class PosTextField;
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
    // The issued codes once an issue has given some; null before.
    CouponIssueResult *result() const { return m_result; }
    std::optional<double> effectiveBonusFunds() const;
    CouponIssueForm form() const;
    bool largePrint() const { return sizes().large; }

    QCoro::Task<> submitCouponIssue();
    QCoro::Task<> searchCouponClients();

signals:
    void issueFinished();
    void searchFinished();

private:
    CouponSizes sizes() const;
    void build();
    QWidget *buildForm();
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
    CouponIssueResult *m_result = nullptr; // kept over rebuilds; replaces the form once shown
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
};
