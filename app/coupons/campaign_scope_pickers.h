#pragma once
// The two pickers of a campaign's scope: categories from a two-level tree as chips, and products
// from the shop's list with a search and a filter by the campaign's categories. Each works on a
// copy of the selection and hands it back only on "确定".

#include "campaigns/campaign_records.h"
#include "coupons/coupon_sizes.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class Overlay;
class QLabel;
class QListWidget;
class QPushButton;

class CampaignCategoryPicker : public QWidget {
    Q_OBJECT
public:
    CampaignCategoryPicker(const std::vector<CampaignCategoryOption> &options, QStringList selection,
                           const CouponSizes &sizes, QWidget *parent = nullptr);
    const QStringList &selection() const { return m_selection; }
    void toggle(const QString &value);

private:
    void refresh();
    QStringList m_selection;
    std::vector<QPushButton *> m_chips;
    QPushButton *m_clear = nullptr;
    QLabel *m_count = nullptr;
};

class CampaignProductPicker : public QWidget {
    Q_OBJECT
public:
    CampaignProductPicker(const std::vector<CampaignProductOption> &options, QStringList selection,
                          QStringList campaignCategories, const CouponSizes &sizes, QWidget *parent = nullptr);
    const QStringList &selection() const { return m_selection; }
    void setSearch(const QString &text);
    void setOnlySelectedCategories(bool on);
    // The values of the rows that pass the filter, in order.
    QStringList shownValues() const;

private:
    void refilter();
    void refreshCount();
    std::vector<CampaignProductOption> m_options;
    QStringList m_selection;
    QStringList m_categories;
    bool m_onlySelected = false;
    QString m_search;
    QListWidget *m_list = nullptr;
    QLabel *m_none = nullptr;
    QPushButton *m_clear = nullptr;
    QLabel *m_count = nullptr;
};

// Open a picker in the overlay; the confirmed selection, or none.
QCoro::Task<std::optional<QStringList>> showCampaignCategoryPicker(Overlay *overlay,
                                                                   const std::vector<CampaignCategoryOption> &options,
                                                                   QStringList selection, CouponSizes sizes);
QCoro::Task<std::optional<QStringList>> showCampaignProductPicker(Overlay *overlay,
                                                                  const std::vector<CampaignProductOption> &options,
                                                                  QStringList selection, QStringList campaignCategories,
                                                                  CouponSizes sizes);
