#pragma once
// "发券": one coupon for a client from a plan the server offers, bound to one of his cards or to
// the client alone. The cashier may change some of the plan's values for this one coupon; an
// empty or non-positive field leaves the plan's own value.

#include "card_ops/card_dialog_base.h"
#include "core/json.h"
#include "members/member_card.h"

#include <optional>
#include <vector>

class QButtonGroup;
class QRadioButton;
class ScrollingForm;

class CouponIssueDialog : public CardDialogBase {
    Q_OBJECT
public:
    CouponIssueDialog(CardOpsEnv env, Client client, std::optional<MemberCard> card, QWidget *parent = nullptr);
    static QCoro::Task<bool> open(QWidget *host, CardOpsEnv env, Client client, std::optional<MemberCard> card);

    QCoro::Task<> loadCouponPlans();
    QCoro::Task<> issueCouponToMember();
    // The request body of the chosen plan and the typed overrides; none without a plan.
    std::optional<Json> issueBody() const;

    QList<QRadioButton *> planChoices() const;
    QPushButton *submitButton() const { return m_submit; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const Json *selectedCouponPlan() const;
    void choosePlan(int index);
    void showPlans();
    void refresh();

    Client m_client;
    std::optional<MemberCard> m_card;
    bool m_loading = true;
    std::vector<Json> m_plans;
    std::optional<QString> m_error;
    std::optional<QString> m_selectedPlanId;
    TextController *m_discount;
    TextController *m_threshold;
    TextController *m_reduction;
    TextController *m_freeTimes;
    TextController *m_bonusFunds;

    ScrollingForm *m_scroll = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_planList = nullptr;
    QButtonGroup *m_radios = nullptr;
    QList<QWidget *> m_tiles;
    QWidget *m_overrides = nullptr;
    QPushButton *m_submit = nullptr;
};
