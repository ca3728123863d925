/*
 * Shows the campaigns of an order in a dropdown and keeps it in step with the shared dialog state.
 * Data flows one way: a change of the state runs refresh(), which rebuilds the entries if their
 * texts differ and then sets the selection, the lock text and the hints. A pick by the user goes
 * to the promotions object and is not stored here. Entries that can not be chosen carry their
 * reason in an extra item role, which the delegate draws as a second line.
 */
#include "payment/campaign_section.h"

#include "payment/order_payment_state.h"
#include "payment/payment_promotions.h"
#include "payment/promotion_widgets.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

QString eligibleCampaignItem(const CampaignEligibility &campaign)
{
    QStringList parts{campaign.name};
    if (!campaign.ruleLabel.isEmpty())
        parts << campaign.ruleLabel;
    // A discount of 0 or less adds no part, so the entry then ends with the name or the rule
    // label.
    if (campaign.discount > 0)
        parts << QStringLiteral("优惠 ¥") + moneyTextFixed2(campaign.discount);
    return parts.join(QStringLiteral(" · "));
}

std::pair<QString, QString> ineligibleCampaignItem(const CampaignEligibility &campaign)
{
    return {campaign.name, campaign.reasonText.isEmpty() ? campaign.reason : campaign.reasonText};
}

// 85 % of the entry's font. A style sheet gives the font in pixels, and its point size then reads
// -1: scale whichever of the two is set.
QFont TwoLineItemDelegate::secondLineFont(const QFont &font)
{
    QFont small = font;
    // An entry of 13 px gets 13 * 0.85 = 11.05, rounded to 11 px. With neither size set the font
    // comes back unchanged.
    if (font.pointSizeF() > 0)
        small.setPointSizeF(font.pointSizeF() * 0.85);
    else if (font.pixelSize() > 0)
        small.setPixelSize(std::max(1, qRound(font.pixelSize() * 0.85)));
    return small;
}

void TwoLineItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString second = index.data(kSecondLineRole).toString();
    // The role decides, not the text: an entry whose reason is empty still gets the two-line
    // layout, matching the test in sizeHint().
    if (!index.data(kSecondLineRole).isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString first = opt.text;
    // The style draws background, selection and focus with an empty text; both lines are then
    // painted by hand on top, so the first is not drawn twice.
    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const QRect area = opt.rect.adjusted(8, 2, -8, -2);
    const QFont small = secondLineFont(opt.font);
    const QFontMetrics big(opt.font), little(small);
    const bool enabled = opt.state & QStyle::State_Enabled;
    painter->save();
    painter->setPen(enabled ? opt.palette.color(QPalette::Text) : QColor(pal::grey500));
    painter->setFont(opt.font);
    painter->drawText(QRect(area.left(), area.top(), area.width(), big.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      big.elidedText(first, Qt::ElideRight, area.width()));
    painter->setFont(small);
    // A higher factor is darker, so the second line of an enabled entry (140) stands out more than
    // that of a disabled one (110).
    painter->setPen(QColor(pal::grey400).darker(enabled ? 140 : 110));
    painter->drawText(QRect(area.left(), area.top() + big.height(), area.width(), little.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, little.elidedText(second, Qt::ElideRight, area.width()));
    painter->restore();
}

QSize TwoLineItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(kSecondLineRole).isValid()) {
        const QFont small = secondLineFont(option.font);
        // The 6 px cover the inset of 2 px above and below that paint() takes, plus 2 px to spare.
        // Change both together, or the second line is cut off.
        size.setHeight(QFontMetrics(option.font).height() + QFontMetrics(small).height() + 6);
    }
    return size;
}

// `state` is read in the initialiser list and must not be null, while `promotions` may be. The
// large print setting is read once, so a later change of it does not reach this widget.
CampaignSection::CampaignSection(OrderPaymentDialogState *state, PaymentPromotions *promotions, QWidget *parent)
    : QWidget(parent), m_state(state), m_promotions(promotions), m_large(state->inputs().largePrint)
{
    setObjectName(QStringLiteral("campaignSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(6));
    auto *heading = namedLabel(QStringLiteral("campaignHeading"), QStringLiteral("活动促销（自动匹配最优）"), this);
    heading->setStyleSheet("font-size:%1px;font-weight:bold;color:@grey900;"_qss.arg(font(15)));
    column->addWidget(heading);

    m_loading = makeLoadingRow("campaignLoading", "campaignLoadingText", QStringLiteral("试算活动中..."),
                               QColor(pal::orange800), font(12), this);
    column->addWidget(m_loading);

    m_dropdown = makeOfferDropdown("campaignDropdown", QStringLiteral("自动匹配最优活动"), font(13), this);
    m_dropdown->setItemDelegate(new TwoLineItemDelegate(m_dropdown));
    m_dropdown->view()->setTextElideMode(Qt::ElideRight);
    // activated comes from a pick by the user and not from setCurrentIndex(), so refresh() can
    // move the selection without reporting a choice.
    connect(m_dropdown, &QComboBox::activated, this, [this](int index) {
        if (m_promotions)
            m_promotions->onCampaignChosen(m_dropdown->itemData(index).toString());
    });
    column->addWidget(m_dropdown);

    m_lock = namedLabel(QStringLiteral("campaignLockText"), QString(), this);
    m_lock->setWordWrap(true);
    m_lock->setStyleSheet("color:@orange900;font-size:%1px;"_qss.arg(font(12)));
    column->addWidget(m_lock);
    m_explanation = namedLabel(QStringLiteral("campaignExplanation"), QString(), this);
    m_explanation->setWordWrap(true);
    m_explanation->setStyleSheet("QLabel{background:@amber50;border:1px solid @amber200;border-radius:6px;"_qss
                                                "padding:6px;color:@brown700;font-size:%1px;}"_qss
                                     .arg(font(12)));
    column->addWidget(m_explanation);
    m_cardPath = namedLabel(QStringLiteral("campaignCardPathHint"), QString(), this);
    m_cardPath->setWordWrap(true);
    m_cardPath->setStyleSheet("color:@red700;font-size:%1px;"_qss.arg(font(12)));
    column->addWidget(m_cardPath);

    connect(state, &OrderPaymentDialogState::changed, this, [this] { refresh(); });
    // Has to stay last: refresh() uses the widgets created above.
    refresh();
}

// Large print enlarges by a quarter before the screen scaling: 12 becomes 15.
int CampaignSection::font(double size) const { return sppx(m_large ? size * 1.25 : size); }

// Fills the dropdown anew, but only when a visible text or an id has changed since the last build,
// as refresh() runs on each change of the state.
void CampaignSection::rebuildEntries()
{
    const std::vector<CampaignEligibility> &list = m_state->campaignOptions;
    QString key;
    // The key joins id and texts with 0x1F and ends an entry with 0x1E, characters not expected in
    // names, so that neighbouring fields do not run together.
    for (const CampaignEligibility &c : list)
        key += c.campaignId + QChar(0x1F) + (c.eligible ? eligibleCampaignItem(c)
                                                          : ineligibleCampaignItem(c).first + QChar(0x1F)
                                                                + ineligibleCampaignItem(c).second)
               + QChar(0x1E);
    if (key == m_entriesKey && m_dropdown->count() > 0)
        return;
    m_entriesKey = key;
    // Swapping the model moves the current index; listeners should not take that for a choice.
    const QSignalBlocker block(m_dropdown);
    auto *model = new QStandardItemModel(m_dropdown);
    auto add = [model](const QString &text, const QString &value) {
        auto *item = new QStandardItem(text);
        item->setData(value, Qt::UserRole);
        item->setToolTip(text);
        model->appendRow(item);
        return item;
    };
    // Stays at index 0, the entry refresh() falls back to. The eligible campaigns follow, then the
    // others, each group in the order of the list.
    add(QStringLiteral("不使用活动"), QString::fromLatin1(kNoChoice));
    for (const CampaignEligibility &c : list)
        if (c.eligible)
            add(eligibleCampaignItem(c), c.campaignId);
    for (const CampaignEligibility &c : list) {
        if (c.eligible)
            continue;
        const auto [name, reason] = ineligibleCampaignItem(c);
        QStandardItem *item = add(name, c.campaignId);
        item->setData(reason, TwoLineItemDelegate::kSecondLineRole);
        item->setToolTip(name + QLatin1Char('\n') + reason);
        // Without these flags the entry can be seen with its reason but not picked.
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
    m_dropdown->setModel(model); // deletes the previous model, which the dropdown owns
}

void CampaignSection::refresh()
{
    if (!m_state)
        return;
    const OrderPaymentDialogState &s = *m_state;
    const bool loading = m_promotions && m_promotions->campaignsLoading();
    const bool empty = s.campaignOptions.empty();
    setVisible(!empty || loading);
    // A hidden section keeps its old contents; they are brought up to date before it shows again.
    if (empty && !loading)
        return;
    m_loading->setVisible(empty && loading);
    m_dropdown->setVisible(!empty);
    const QString code = s.currentPromoCode();
    const bool typed = !code.isEmpty();
    if (!empty) {
        rebuildEntries();
        QString shown = QString::fromLatin1(kNoChoice);
        // A typed code leaves the dropdown on the entry for no campaign. Otherwise a choice made
        // by hand wins, even when it holds no id and so means none; without one, the first
        // campaign both selected and eligible is shown.
        if (!typed) {
            if (s.campaignChosenByHand) {
                shown = s.chosenCampaignId.value_or(shown);
            } else {
                for (const CampaignEligibility &c : s.campaignOptions)
                    if (c.selected && c.eligible) {
                        shown = c.campaignId;
                        break;
                    }
            }
        }
        const QSignalBlocker block(m_dropdown);
        // findData() gives -1 for a campaign that has left the list, which becomes 0, the entry
        // for no campaign.
        m_dropdown->setCurrentIndex(std::max(0, m_dropdown->findData(shown, Qt::UserRole)));
        m_dropdown->setEnabled(!typed);
    }
    m_lock->setVisible(typed && !empty);
    if (typed)
        m_lock->setText(QStringLiteral("已输入优惠码「") + code
                        + QStringLiteral("」：活动与优惠码同单二选一，活动已锁定（要改成用活动请先清空优惠码）"));
    const auto campaign = s.effectiveCampaign();
    const bool explain = campaign && campaign->eligible && !campaign->explanation.isEmpty();
    m_explanation->setVisible(explain);
    if (explain)
        m_explanation->setText(campaign->explanation);
    // This hint does not ask whether the campaign is eligible, unlike the explanation above, and
    // it changes no selection.
    const bool cardPath = campaign && campaign->cardPathBetter;
    m_cardPath->setVisible(cardPath);
    if (cardPath)
        m_cardPath->setText(QStringLiteral("纯卡折扣更划算：卡折扣 ¥") + moneyTextFixed2(campaign->cardPathDiscount)
                            + QStringLiteral(" > 活动 ¥") + moneyTextFixed2(campaign->discount)
                            + QStringLiteral("（仅提示，不改选择）"));
}
