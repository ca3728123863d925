#pragma once
// The pieces that the campaign pages share: the green or grey chips, the red error line, the
// date buttons of a report range, the summary box of uses and discount, and the pager.

#include "coupons/coupon_sizes.h"

#include <QString>

#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// A small rounded chip: green while `on`, else grey.
QLabel *campaignChip(const QString &text, bool on, const CouponSizes &sizes, QWidget *parent);
// The chip "新客" (green) or "老客" (grey), and "散客" after it for a walk-in client.
void addClientChips(QBoxLayout *row, bool newClient, bool walkIn, const CouponSizes &sizes, QWidget *parent);
// A red, wrapping, plain-text line, hidden while empty.
QLabel *campaignErrorLine(const QString &objectName, const CouponSizes &sizes, QWidget *parent);
void setCampaignError(QLabel *line, const std::optional<QString> &error);
// A date button of a range, showing its day as yyyy-MM-dd.
QPushButton *campaignDateButton(const QString &objectName, const CouponSizes &sizes, QWidget *parent);

struct CampaignSummaryBox {
    QWidget *box = nullptr;
    QLabel *uses = nullptr;
    QLabel *discount = nullptr;
    QLabel *note = nullptr;
};
// "参与次数" and "优惠总额" over their values, the note at the right.
CampaignSummaryBox campaignSummaryBox(const QString &prefix, const CouponSizes &sizes, QWidget *parent);

struct CampaignPager {
    QWidget *bar = nullptr;
    QPushButton *previous = nullptr;
    QPushButton *next = nullptr;
    QLabel *text = nullptr;
    // "第 p / n 页（共 t <unit>）", the buttons enabled from page 2 and while p < n.
    void show(int page, int pages, int total, const QString &unit) const;
};
CampaignPager campaignPager(const QString &prefix, const CouponSizes &sizes, QWidget *parent);

struct CampaignRowsArea {
    class QScrollArea *scroll = nullptr;
    QBoxLayout *rows = nullptr; // the cards go here
    QLabel *empty = nullptr;    // shown in place of the cards while there are none
};
// The cards in a scroll area filling the rest of the column, and the centred text of no cards.
CampaignRowsArea addCampaignRows(QBoxLayout *column, const QString &emptyName, const CouponSizes &sizes, QWidget *parent);

// Two decimals, rounded half away from zero.
QString campaignMoney(double yuan);
