/*
 * Declares a list page that plugs into ShopPagedListPage through protected overrides and adds its
 * own filters. The filter fields shape the next request, while the sum fields hold what the latest
 * answer reported. Callers can read the filters through getters, and the setter and the range
 * picker start a reload themselves.
 */
#pragma once
// The shop's stored-value cards ("会员卡列表"): one row per card with the server's sums above
// (balances, bonuses, member and disabled cards, cards per discount rate), narrowed by a phone
// tail or card number, a discount rate, an opening-date range and member cards only.

#include "backoffice/paged_list.h"
#include "reports/report_api.h"

#include <QDate>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QHBoxLayout;
class TextController;

class MemberCardListPage : public ShopPagedListPage {
    Q_OBJECT
public:
    explicit MemberCardListPage(AdminEnv env, const ElderModeNotifier *elder = nullptr, QWidget *parent = nullptr);

    // Both wrappers go through the base's load: true starts over, false goes on to further rows.
    QCoro::Task<> reloadMemberCards() { return load(true); }
    QCoro::Task<> loadMoreMemberCards() { return load(false); }
    QCoro::Task<> pickMemberCardRange();

    TextController *search() const { return m_search; }
    std::optional<QDate> rangeStart() const { return m_rangeStart; }
    std::optional<QDate> rangeEnd() const { return m_rangeEnd; }
    bool memberCardsOnly() const { return m_memberOnly; }
    std::optional<double> discountFilter() const { return m_discount; }
    const Json &discountTotals() const { return m_discountTotals; }
    // An empty optional lifts the filter. The call starts a reload even when the rate is
    // unchanged.
    void setDiscountFilter(std::optional<double> rate);

protected:
    QCoro::Task<Json> fetch(int page) override;
    Json rowsOf(const Json &answer) override;
    void takeAnswer(const Json &answer, bool reset) override;
    void resetExtras() override;
    QWidget *buildHeaderRow() override;
    QWidget *buildRow(const Json &row, int index) override;
    void renderControls() override;

private:
    void rebuildDiscountChoices();

    TextController *m_search = nullptr;
    // Set and reset as a pair; whole days, with the end day included.
    std::optional<QDate> m_rangeStart;
    std::optional<QDate> m_rangeEnd;
    // True from the start, so the first load is already limited to member cards.
    bool m_memberOnly = true;
    std::optional<double> m_discount;
    // Survives resetExtras, unlike the sums below.
    Json m_discountTotals = Json::array();
    qint64 m_memberCards = 0;
    qint64 m_disabledCards = 0;
    double m_balanceSum = 0;
    double m_bonusSum = 0;

    QComboBox *m_discountBox = nullptr;
    QPushButton *m_clearDiscount = nullptr;
    QPushButton *m_clearSearch = nullptr;
    QPushButton *m_query = nullptr;
    QPushButton *m_memberToggle = nullptr;
    QPushButton *m_range = nullptr;
    QPushButton *m_clearRange = nullptr;
    QLabel *m_totals = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    // True while code changes m_discountBox, so that its change handler ignores the signal.
    bool m_fillingChoices = false;
};
