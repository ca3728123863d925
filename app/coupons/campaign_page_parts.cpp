/*
 * Builds the small widgets from which campaign pages are put together and gives them one look. The
 * builders mostly hand back widgets without text, which the page fills later, through
 * setCampaignError() for an error line and CampaignPager::show() for a pager. The returned structs
 * hold plain pointers into a widget tree owned by the given parent, so they must not be used after
 * that parent is gone.
 */
#include "coupons/campaign_page_parts.h"

#include "core/money.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

// `on` picks the sheet once, at construction. The property of the same name records the choice,
// but changing it later does not recolour the chip.
QLabel *campaignChip(const QString &text, bool on, const CouponSizes &sizes, QWidget *parent)
{
    auto *chip = plainLabel(text, parent);
    chip->setObjectName(QStringLiteral("campaignChip"));
    chip->setProperty("on", on);
    chip->setStyleSheet((on ? "background:@green50;color:@green800;border:1px solid @green100;"_qss
                            : "background:@grey100;color:@grey600;border:1px solid @grey300;"_qss)
                        + QStringLiteral("border-radius:%1px;padding:1px %2px;font-size:%3px;")
                              .arg(rpx(8)).arg(wpx(6)).arg(sizes.caption()));
    // Fixed in both directions, so the chip hugs its text instead of growing with the row.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

// The first chip is always added and is highlighted for a new client; the walk-in chip comes on
// top of it. An old walk-in client thus gets two chips, the first of them grey.
void addClientChips(QBoxLayout *row, bool newClient, bool walkIn, const CouponSizes &sizes, QWidget *parent)
{
    row->addWidget(campaignChip(newClient ? QStringLiteral("新客") : QStringLiteral("老客"), newClient, sizes, parent));
    if (walkIn)
        row->addWidget(campaignChip(QStringLiteral("散客"), true, sizes, parent));
}

// Starts hidden so that it takes no room in the layout before there is an error.
QLabel *campaignErrorLine(const QString &objectName, const CouponSizes &sizes, QWidget *parent)
{
    auto *line = wrappedLabel(QString(), parent, "color:@red700;font-size:%1px;"_qss.arg(sizes.body()));
    line->setObjectName(objectName);
    line->hide();
    return line;
}

// No error and an empty error are treated alike: the line is cleared and hidden, so an old message
// cannot remain.
void setCampaignError(QLabel *line, const std::optional<QString> &error)
{
    line->setText(error.value_or(QString()));
    line->setVisible(error && !error->isEmpty());
}

QPushButton *campaignDateButton(const QString &objectName, const CouponSizes &sizes, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(FlatButtonStyle()
                              .colors(QStringLiteral("white"), pal::grey800, QStringLiteral("1px solid ") + pal::grey300)
                              .font(sizes.body())
                              .sheet());
    return button;
}

// `prefix` names the parts: "report" gives reportSummary, reportUses, reportDiscount and
// reportNote. It also becomes part of a style selector, so it has to be a valid identifier there.
CampaignSummaryBox campaignSummaryBox(const QString &prefix, const CouponSizes &sizes, QWidget *parent)
{
    CampaignSummaryBox out;
    out.box = new QWidget(parent);
    out.box->setObjectName(prefix + QStringLiteral("Summary"));
    out.box->setAttribute(Qt::WA_StyledBackground);
    // The two-string arg() fills %1 and %2 in one pass, which leaves %3 for the radius.
    out.box->setStyleSheet(QStringLiteral("#%1Summary{background:white;border:1px solid %2;border-radius:%3px;}")
                               .arg(prefix, pal::grey300).arg(rpx(8)));
    auto *row = new QHBoxLayout(out.box);
    row->setContentsMargins(wpx(14), hpx(10), wpx(14), hpx(10));
    // Adds a caption above an empty value and returns the value's label, which the page fills.
    // Capturing by reference is fine because the lambda is not kept beyond this function.
    auto figure = [&](const QString &caption, const QString &name) {
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(plainLabel(caption, out.box, "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption())));
        auto *value = namedLabel(prefix + name, QString(), out.box,
                                 QStringLiteral("font-weight:700;font-size:%1px;").arg(sizes.title(18)));
        column->addWidget(value);
        row->addLayout(column);
        row->addSpacing(wpx(28));
        return value;
    };
    out.uses = figure(QStringLiteral("参与次数"), QStringLiteral("Uses"));
    out.discount = figure(QStringLiteral("优惠总额"), QStringLiteral("Discount"));
    row->addStretch(1);
    out.note = namedLabel(prefix + QStringLiteral("Note"), QString(), out.box,
                          "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption()));
    row->addWidget(out.note);
    return out;
}

// Pages count from 1. On page 1 of 3 just the next button works, on page 3 of 3 just the previous
// one; page 1 of 0, an empty result, disables both.
void CampaignPager::show(int page, int pages, int total, const QString &unit) const
{
    text->setText(QStringLiteral("第 %1 / %2 页（共 %3 %4）").arg(page).arg(pages).arg(total).arg(unit));
    previous->setEnabled(page >= 2);
    next->setEnabled(page < pages);
}

// Connects no clicks: the page does that and calls show() after each load. Until the first show()
// the text is empty and both buttons are enabled.
CampaignPager campaignPager(const QString &prefix, const CouponSizes &sizes, QWidget *parent)
{
    CampaignPager out;
    out.bar = new QWidget(parent);
    auto *row = new QHBoxLayout(out.bar);
    row->setContentsMargins(0, 0, 0, 0);
    const QString sheet = FlatButtonStyle()
                              .colors(QStringLiteral("transparent"), pal::teal700)
                              .disabled(QStringLiteral("transparent"), pal::grey400)
                              .font(sizes.button())
                              .sheet();
    out.previous = new QPushButton(QStringLiteral("上一页"), out.bar);
    out.previous->setObjectName(prefix + QStringLiteral("Previous"));
    out.previous->setStyleSheet(sheet);
    out.next = new QPushButton(QStringLiteral("下一页"), out.bar);
    out.next->setObjectName(prefix + QStringLiteral("Next"));
    out.next->setStyleSheet(sheet);
    out.text = namedLabel(prefix + QStringLiteral("Pager"), QString(), out.bar,
                          "color:@grey700;font-size:%1px;"_qss.arg(sizes.body()));
    row->addStretch(1);
    row->addWidget(out.previous);
    row->addWidget(out.text);
    row->addWidget(out.next);
    row->addStretch(1);
    return out;
}

// The scroll area and the empty label get the same stretch in the column, so the page should show
// one of them at a time or they share the height.
CampaignRowsArea addCampaignRows(QBoxLayout *column, const QString &emptyName, const CouponSizes &sizes, QWidget *parent)
{
    CampaignRowsArea out;
    out.scroll = new QScrollArea(parent);
    // Makes the content follow the viewport's width, so that the rows fill it.
    out.scroll->setWidgetResizable(true);
    out.scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(out.scroll);
    out.rows = new QVBoxLayout(content);
    out.rows->setContentsMargins(0, 0, 0, 0);
    out.rows->setSpacing(hpx(8));
    // Called after the layout is installed, as QScrollArea requires for the content to become
    // visible.
    out.scroll->setWidget(content);
    column->addWidget(out.scroll, 1);
    out.empty = namedLabel(emptyName, QString(), parent, "color:@grey600;font-size:%1px;"_qss.arg(sizes.body()));
    out.empty->setAlignment(Qt::AlignCenter);
    column->addWidget(out.empty, 1);
    return out;
}

QString campaignMoney(double yuan) { return QString::number(roundHalfAwayFromZero(yuan, 2), 'f', 2); }
