/*
 * Builds one order's card: a clickable header, an optional remark box, a pick-up strip, and a
 * detail part that exists only while the card is open. A header click goes to the tab, which keeps
 * the open state by order id, and setExpanded builds or discards the detail part. Buttons hand the
 * order, or data of one line, back to the tab, so the card changes no order data itself. The
 * header must be built before the card is opened, since setExpanded uses the arrow and the
 * header's place in the column. A mirror order loses the tag, remark and action controls.
 */
#include "orders_tab/order_card.h"

#include "orders_tab/order_rules.h"
#include "orders_tab/orders_tab.h"

#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "printing/print_service.h"
#include "receipts/garment_codes.h"
#include "ui/flow_layout.h"
#include "ui/garment_code_label.h"
#include "ui/image_gallery.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Writes a colour for a style sheet with the alpha as a fraction: pure red at 0.08 becomes
// "rgba(255,0,0,0.08)". The colour's own alpha is ignored.
QString rgba(const QColor &color, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

// Derives the whole chip from one colour at three strengths: 0.9 for the text, 0.08 for the fill
// and 0.2 for the border. Large mode has square corners, otherwise the radius is 8 px.
QLabel *lineChip(const QString &name, const LineChip &chip, bool large, int fontPx, QWidget *parent)
{
    auto *label = namedLabel(name, chip.text, parent,
                             QStringLiteral("color:%1;background:%2;border:1px solid %3;border-radius:%4px;"
                                            "padding:1px 6px;font-weight:600;font-size:%5px;")
                                 .arg(rgba(chip.color, 0.9), rgba(chip.color, 0.08), rgba(chip.color, 0.2))
                                 .arg(large ? 0 : 8)
                                 .arg(fontPx));
    return label;
}

// Unlike lineChip, takes fill, border and text colour separately and as ready style sheet text.
// The three go into one arg call, so a percent sign inside one of them is not taken for a later
// placeholder.
QLabel *boxChip(const QString &name, const QString &text, const QString &fill, const QString &border, const QString &ink,
                bool bold, int fontPx, QWidget *parent)
{
    return namedLabel(name, text, parent,
                      QStringLiteral("color:%1;background:%2;border:1px solid %3;border-radius:8px;padding:1px 6px;"
                                     "font-size:%4px;%5")
                          .arg(ink, fill, border)
                          .arg(fontPx)
                          .arg(bold ? QStringLiteral("font-weight:bold;") : QString()));
}

// The copy mark of the number, phone and card rows. A plain glyph, not the clipboard emoji: a
// colour emoji is scaled from its bitmap on every paint, and a screen of cards has three each.
const QString kCopyMark = QStringLiteral("❐");

// A button that looks like plain text. It has no click action of its own; the caller connects one,
// and may append further rules to the style sheet set here, as the order number does to become
// bold.
QPushButton *linkButton(const QString &name, const QString &text, int fontPx, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton{border:none;background:transparent;color:@grey800;text-align:left;"
                          "padding:0;font-size:%1px;}"_qss.arg(fontPx));
    return button;
}

} // namespace

// The animation drives m_turn, a fraction of a full turn, and each new value asks for a repaint.
// The animation is a child of the arrow, so it cannot outlive the widget its handler writes to.
ExpandArrow::ExpandArrow(int glyphPixels, QWidget *parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)), m_glyphPixels(glyphPixels)
{
    m_animation->setDuration(200);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_turn = value.toDouble();
        update();
    });
}

// Open is half a turn (0.5, the arrow upside down) and closed is 0. Without animation the target
// is set at once.
void ExpandArrow::setExpanded(bool expanded, bool animate)
{
    const double target = expanded ? 0.5 : 0.0;
    // A running turn has to stop before either path; otherwise its next tick would overwrite the
    // m_turn set directly below.
    m_animation->stop();
    if (!animate) {
        m_turn = target;
        update();
        return;
    }
    // Starts from where the arrow is now, not from the opposite end, so a quick second click turns
    // it back without a jump: caught at 0.3 while opening, it runs from 0.3 to 0.
    m_animation->setStartValue(m_turn);
    m_animation->setEndValue(target);
    m_animation->start();
}

// Leaves 4 px around the glyph on each side, so an 18 px glyph asks for a 26 px square. The square
// shape gives the turning glyph the same room in both directions.
QSize ExpandArrow::sizeHint() const
{
    const int side = m_glyphPixels + 8;
    return {side, side};
}

void ExpandArrow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = rect();
    // Moves the origin to the middle first, because rotate turns around the origin. The text
    // rectangle below is therefore centred on (0, 0): in a 26 px square it starts at (-13, -13).
    // Drawing into area itself would swing the glyph out of view.
    painter.translate(area.center());
    painter.rotate(360.0 * m_turn);
    QFont glyph = font();
    glyph.setPixelSize(m_glyphPixels);
    painter.setFont(glyph);
    painter.setPen(QColor(pal::grey600));
    painter.drawText(QRectF(-area.width() / 2, -area.height() / 2, area.width(), area.height()), Qt::AlignCenter,
                     QStringLiteral("⌄"));
}

// The tab must not be null here, since its size mode, shop and open state are read directly; the
// later click handlers test m_tab instead. The order parameter is moved from, so the mirror test
// and everything after it read m_order.
OrderCard::OrderCard(OrdersTab *tab, OrderPtr order, QWidget *parent)
    : QWidget(parent), m_tab(tab), m_order(std::move(order)), m_large(tab->large()),
      m_mirror(isIssuerMirror(*m_order, tab->currentShopId()))
{
    setObjectName(QStringLiteral("orderCard_") + m_order->id);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(wpx(12), hpx(8), wpx(12), 0);
    m_column->setSpacing(hpx(6));
    m_header = buildHeader();
    m_column->addWidget(m_header);
    // A null result means the order has no remark to show. In that case the open card offers the
    // remark panel instead, see buildExpandable.
    if (QWidget *remark = buildRemarkBox())
        m_column->addWidget(remark);
    // Both an absent and an empty time mean there is no pick-up to show, so the strip is left out.
    if (m_order->finishedAt && !m_order->finishedAt->isEmpty()) {
        auto *strip = namedLabel(QStringLiteral("finishedStrip"),
                                 QStringLiteral("✔ 取衣时间: ") + formatOrderTime(m_order->finishedAt), this,
                                 "background:@greenL96;color:%1;padding:4px 8px;font-size:%2px;"_qss
                                     .arg(QString(pal::green700))
                                     .arg(font(13)));
        m_column->addWidget(strip);
    }
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background:@grey300;"_qss);
    m_column->addWidget(divider);
    // Comes last because setExpanded needs m_arrow and the header already placed in m_column. The
    // state is asked from the tab by order id, so a card built anew for an open order appears
    // open, and without animation.
    if (tab->isExpanded(m_order->id))
        setExpanded(true, false);
}

// Large mode scales by 1.3 and cuts the fraction: 13 becomes 16 (from 16.9) and 14 becomes 18
// (from 18.2). Otherwise sppx does the scaling. Sizes handed to the style sheets go through here
// to follow the mode.
int OrderCard::font(double size) const { return m_large ? int(size * 1.3) : sppx(size); }

// Turns a left button release on the header into a toggle request. The card does not open itself
// here; it asks the tab, which holds the state. Labels let the mouse event through to the header,
// while the buttons inside it accept their own clicks, so copying a number does not also toggle
// the card. Returning true ends the handling of the event.
bool OrderCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_tab) {
        m_tab->toggleOrderExpanded(m_order->id);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Lays out status and tags, identity, amounts and the arrow from left to right. The identity
// column alone has a stretch factor, so it takes the spare width. As a side effect it sets
// m_arrow, which setExpanded relies on.
QWidget *OrderCard::buildHeader()
{
    const Order &o = *m_order;
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("orderHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#orderHeader{border-radius:8px;}"));
    header->setCursor(Qt::PointingHandCursor);
    header->installEventFilter(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(wpx(4), hpx(4), wpx(4), hpx(4));
    row->setSpacing(wpx(12));

    // Status column.
    auto *statusColumn = new QVBoxLayout;
    const QString chipText = statusChipText(o);
    const StatusColors colors = orderStatusColors(chipText);
    auto *status = namedLabel(QStringLiteral("statusChip"), chipText, header,
                              QStringLiteral("background:%1;border:%4px solid %2;color:%3;border-radius:6px;"
                                             "font-weight:bold;padding:3px 4px;font-size:%5px;")
                                  .arg(colors.background.name(), colors.border.name(), colors.text.name())
                                  .arg(m_large ? 2 : 1)
                                  .arg(font(14)));
    status->setAlignment(Qt::AlignCenter);
    status->setFixedWidth(m_large ? 110 : wpx(76));
    statusColumn->addWidget(status);
    // The tag area is skipped only for a mirror without tags, where it would be empty. A normal
    // order without tags still needs it for the add button.
    if (!(o.tags.isEmpty() && m_mirror)) {
        auto *tags = new QWidget(header);
        tags->setObjectName(QStringLiteral("tagChips"));
        tags->setFixedWidth(m_large ? 110 : wpx(76));
        auto *flow = new FlowLayout(tags, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        // Two tags have colours of their own, blue for delivered and red for urgent; others stay
        // grey. The fill is passed as the border colour too, so no outline is visible.
        for (const QString &tag : o.tags) {
            QString ink = QString(pal::tealGreyL39), fill = QString(pal::greyL941_1);
            if (tag == QStringLiteral("已配送"))
                ink = QString(pal::blueL48), fill = QString(pal::blueL95);
            else if (tag == QStringLiteral("加急"))
                ink = QString(pal::redL54), fill = QString(pal::redL96);
            flow->addWidget(boxChip(QStringLiteral("tag_") + tag, tag, fill, fill, ink, true, font(11), tags));
        }
        if (!m_mirror) {
            auto *add = new QPushButton(o.tags.isEmpty() ? QStringLiteral("＋ 标签") : QStringLiteral("＋"), tags);
            add->setObjectName(QStringLiteral("addTag"));
            add->setStyleSheet("QPushButton{border:1px dashed @grey400;border-radius:8px;color:@grey700;padding:1px 6px;"
                               "font-size:%1px;background:white;}"_qss.arg(font(11)));
            flow->addWidget(add);
            connect(add, &QPushButton::clicked, this, [this] {
                if (m_tab)
                    spawnGuarded(m_tab->editOrderTags(m_order));
            });
        }
        statusColumn->addWidget(tags);
    }
    statusColumn->addStretch(1);
    row->addLayout(statusColumn);

    // Identity column.
    auto *identity = new QVBoxLayout;
    identity->setSpacing(hpx(3));
    const QString number = orderNumberText(o);
    auto *numberRow = linkButton(QStringLiteral("orderNumber"), QStringLiteral("订单号: ") + number + QStringLiteral("  ") + kCopyMark,
                                 font(15), header);
    // Adds a second rule for the same selector. Style sheet rules for one widget are merged, so
    // the look from linkButton stays and just the weight changes.
    numberRow->setStyleSheet(numberRow->styleSheet() + QStringLiteral("QPushButton{font-weight:bold;}"));
    // Captures the bare number, so the copied text has neither the label in front nor the copy
    // mark behind. The phone and card buttons below do the same.
    connect(numberRow, &QPushButton::clicked, this, [this, number] {
        if (m_tab)
            m_tab->copyText(number, QStringLiteral("订单号已复制: "));
    });
    identity->addWidget(numberRow);
    auto *clientRow = new QHBoxLayout;
    clientRow->addWidget(namedLabel(QStringLiteral("clientName"), o.clientName.value_or(QStringLiteral("散客")), header,
                                    QStringLiteral("font-size:%1px;").arg(font(14))));
    // Trimmed before the test, so a phone of blanks counts as none and gets no button. The same
    // trimmed text is shown and copied.
    const QString phone = o.clientPhone.value_or(QString()).trimmed();
    if (!phone.isEmpty()) {
        auto *copyPhone = linkButton(QStringLiteral("clientPhone"), phone + QStringLiteral(" ") + kCopyMark, font(14), header);
        connect(copyPhone, &QPushButton::clicked, this, [this, phone] {
            if (m_tab)
                m_tab->copyText(phone, QStringLiteral("客户手机号已复制: "));
        });
        clientRow->addWidget(copyPhone);
    }
    clientRow->addStretch(1);
    identity->addLayout(clientRow);
    auto *cardRow = new QHBoxLayout;
    const QString card = o.cardNumber.value_or(QString()).trimmed();
    if (!card.isEmpty()) {
        auto *copyCard = linkButton(QStringLiteral("cardNumber"), QStringLiteral("▭ 卡号: ") + card + QStringLiteral(" ") + kCopyMark,
                                    font(13), header);
        connect(copyCard, &QPushButton::clicked, this, [this, card] {
            if (m_tab)
                m_tab->copyText(card, QStringLiteral("客户卡号已复制: "));
        });
        cardRow->addWidget(copyCard);
    }
    cardRow->addWidget(namedLabel(QStringLiteral("createdAt"), QStringLiteral("◷ ") + formatOrderTime(o.createdAt), header,
                                  "color:@grey700;font-size:%1px;"_qss.arg(font(13))));
    cardRow->addStretch(1);
    identity->addLayout(cardRow);
    // The note appears on both sides of a cross-shop order and takes m_mirror to word it for the
    // side. The hint that the order is for viewing only is added just on the mirror.
    if (o.isCrossShop) {
        identity->addWidget(namedLabel(QStringLiteral("crossShopNote"), buildCrossShopNote(o, m_mirror), header,
                                       "color:@orangeL40;font-weight:bold;font-size:%1px;"_qss.arg(font(13))));
        if (m_mirror)
            identity->addWidget(wrappedLabel(QStringLiteral("发卡店镜像单，仅供查看；支付、取消、打印请在消费店操作。"), header,
                                             "color:@grey600;font-size:%1px;"_qss.arg(font(12))));
    }
    identity->addStretch(1);
    row->addLayout(identity, 1);

    // Amount column.
    auto *amounts = new QVBoxLayout;
    amounts->setSpacing(hpx(2));
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(namedLabel(QStringLiteral("garmentCount"), QStringLiteral("共 ") + QString::number(orderGarmentCount(o)) + QStringLiteral(" 件"),
                              header, "background:@teal50;color:@teal800;border-radius:8px;padding:1px 6px;font-size:%1px;"_qss.arg(font(12))));
    top->addWidget(namedLabel(QStringLiteral("mainAmount"), formatMoney(orderMainAmount(o)), header,
                              QStringLiteral("font-size:%1px;font-weight:800;").arg(font(20))));
    amounts->addLayout(top);
    // Adds one right-aligned amount line. The given style is appended to the font size, so it must
    // hold bare declarations without a selector; an empty one keeps the default colour. It
    // captures locals by reference and must not be kept beyond this function.
    const auto amountRow = [&](const char *name, const QString &text, const QString &style) {
        auto *label = namedLabel(QString::fromLatin1(name), text, header, QStringLiteral("font-size:%1px;").arg(font(12)) + style);
        label->setAlignment(Qt::AlignRight);
        amounts->addWidget(label);
    };
    const QString orange = "color:@orangeL52;"_qss;
    if (o.totalDiscount > 0) {
        amountRow("priceBefore", QStringLiteral("原价: ") + formatMoney(o.totalPrice), "color:@grey600;"_qss);
        // The price after discount is taken before the one-off discount, which has its own row.
        // With a total of 100, 75 paid and a one-off discount of 5, it shows 80 and then -5. With
        // 80 paid and a one-off discount of 20 the sum is 100 again, so this row would repeat the
        // original price and is left out.
        if (o.totalPrice != o.totalAmountPaid + o.onceDiscountAmount)
            amountRow("priceAfter", QStringLiteral("折后: ") + formatMoney(o.totalAmountPaid + o.onceDiscountAmount), {});
    }
    if (o.campaignDiscount > 0)
        amountRow("campaignRow", QStringLiteral("活动: -") + formatMoney(o.campaignDiscount), orange);
    if (o.onceDiscountAmount > 0)
        amountRow("onceDiscountRow", QStringLiteral("临时折扣: -") + formatMoney(o.onceDiscountAmount), orange);
    // An order still waiting for payment has no payment method to name, so the row is left out for
    // that status.
    if (o.status != QStringLiteral("待支付"))
        amountRow("paymentLabel", orderPaymentLabel(o), "color:@grey700;"_qss);
    // The sign picks the row: above 0 is a surcharge, below 0 a refund, and 0 shows neither. The
    // surcharge text adds its own plus, while the refund text adds no minus because the amount is
    // already negative.
    if (o.pickupAdjustmentAmount > 0)
        amountRow("pickupSurcharge", QStringLiteral("取衣加收: +") + formatMoney(o.pickupAdjustmentAmount), orange);
    if (o.pickupAdjustmentAmount < 0)
        amountRow("pickupRefund", QStringLiteral("取衣退款: ") + formatMoney(o.pickupAdjustmentAmount),
                  "color:@red600;"_qss);
    // A cancelled order hides its credit amount even when isCredit is still set.
    if (o.isCredit && o.status != QStringLiteral("已取消"))
        amountRow("creditRow", QStringLiteral("赊账: ") + formatMoney(o.creditAmount),
                  "color:@red700;font-weight:bold;"_qss);
    amounts->addStretch(1);
    row->addLayout(amounts);

    m_arrow = new ExpandArrow(font(18), header);
    m_arrow->setObjectName(QStringLiteral("expandArrow"));
    row->addWidget(m_arrow, 0, Qt::AlignVCenter);
    return header;
}

// Returns null for a remark that is absent or blank, so callers must test the result. Otherwise
// the box is a button whose label sits in a layout, and a click on it opens the remark editor
// through the tab.
QWidget *OrderCard::buildRemarkBox()
{
    const QString remark = m_order->remark.value_or(QString()).trimmed();
    if (remark.isEmpty())
        return nullptr;
    auto *box = new QPushButton(this);
    box->setObjectName(QStringLiteral("remarkBox"));
    box->setEnabled(!m_mirror); // a mirror's remark does not react to taps
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(wpx(10), hpx(6), wpx(10), hpx(6));
    row->addWidget(plainLabel(QStringLiteral("✎ 备注"), box, "color:@amberL39;font-weight:bold;"_qss), 0, Qt::AlignTop);
    auto *text = namedLabel(QStringLiteral("remarkText"), remark, box,
                            "color:@grey900;font-size:%1px;"_qss.arg(font(13)));
    text->setWordWrap(true);
    // Limits the label to six lines plus 4 px, so a long remark cannot stretch the card: at a line
    // spacing of 17 px the limit is 106 px.
    text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 6 + 4);
    row->addWidget(text, 1);
    box->setStyleSheet("QPushButton#remarkBox{background:@amberL95;border:1px solid @amberL83;border-radius:8px;"
                       "text-align:left;}"_qss);
    // A push button computes its size from its own text and icon, not from a layout inside it.
    // This button has no text, so without the minimum it would be too low for the remark.
    box->setMinimumHeight(row->sizeHint().height());
    connect(box, &QPushButton::clicked, this, [this] {
        if (m_tab)
            spawnGuarded(m_tab->editOrderRemark(m_order));
    });
    return box;
}

// Builds the detail part anew on each opening, from the order as it is then. A mirror gets a note
// where the action buttons would be.
QWidget *OrderCard::buildExpandable()
{
    auto *part = new QWidget(this);
    part->setObjectName(QStringLiteral("expandable"));
    auto *column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, hpx(6));
    column->setSpacing(hpx(8));
    if (!m_mirror)
        column->addWidget(buildActions());
    else
        column->addWidget(wrappedLabel(QStringLiteral("该订单由消费店执行服务流程，发卡店侧仅展示消费记录。"), part,
                                       "color:@grey600;"_qss));
    // Uses the same trimmed test as buildRemarkBox, so a normal order shows either the box or this
    // panel. If the two tests differed, it could show both or neither. A mirror without a remark
    // shows neither.
    if (!m_mirror && m_order->remark.value_or(QString()).trimmed().isEmpty())
        column->addWidget(buildRemarkPanel());
    column->addWidget(buildLines());
    return part;
}

// Opens or closes the detail part. Closing removes it at once even when animate is true; just the
// arrow turns smoothly. Opening with animate lets it grow and fade in together.
void OrderCard::setExpanded(bool expanded, bool animate)
{
    // A request for the present state does nothing; a second opening would otherwise build another
    // part and lose the pointer to the first.
    if (expanded == isExpanded())
        return;
    m_arrow->setExpanded(expanded, animate);
    if (!expanded) {
        discardWidget(m_expandable);
        // isExpanded and the next opening must not see the discarded widget, so the pointer is
        // cleared right away.
        m_expandable = nullptr;
        return;
    }
    m_expandable = buildExpandable();
    // Puts the part below the header and, if there is one, the remark box, but above the pick-up
    // strip and the divider. The header is at index 0, so the part goes to 1 without a remark box
    // and to 2 with one. The search covers direct children, where buildRemarkBox places its
    // button.
    m_column->insertWidget(m_column->indexOf(m_header) + 1 + (findChild<QPushButton *>(QStringLiteral("remarkBox"), Qt::FindDirectChildrenOnly) ? 1 : 0),
                           m_expandable);
    if (!animate)
        return;
    auto *opacity = new QGraphicsOpacityEffect(m_expandable);
    m_expandable->setGraphicsEffect(opacity);
    // One Bezier segment from (0, 0) to (1, 1) that starts at an even pace and slows towards the
    // end. Height and opacity share it and the 220 ms, so they stay in step.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    // The group is a child of the part, so closing the card in the middle of the animation takes
    // the group away with it.
    auto *group = new QParallelAnimationGroup(m_expandable);
    auto *height = new QPropertyAnimation(m_expandable, "maximumHeight", group);
    height->setDuration(220);
    // Animates the maximum height from 0 up to the height the finished content asks for, so the
    // layout gives the part more room step by step.
    height->setStartValue(0);
    height->setEndValue(m_expandable->sizeHint().height());
    height->setEasingCurve(curve);
    auto *fade = new QPropertyAnimation(opacity, "opacity", group);
    fade->setDuration(220);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(curve);
    QPointer<QWidget> part = m_expandable;
    // The part is also the context object, so the handler is dropped if the part is destroyed
    // first. The height limit has to be lifted, or content that grows later would be cut off at
    // the animated height. Removing the effect deletes it and ends the extra off-screen drawing it
    // costs.
    connect(group, &QParallelAnimationGroup::finished, part, [part] {
        part->setMaximumHeight(QWIDGETSIZE_MAX);
        part->setGraphicsEffect(nullptr);
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Makes one button for each action that orderActionsFor allows, in the order it returns them. The
// rules are decided there; this method just picks icon and style and sends the click to runAction.
QWidget *OrderCard::buildActions()
{
    // Created under the card, but adding it to the layout in buildExpandable moves it under the
    // detail part, so it goes away when that part is discarded. The remark panel and the lines box
    // work the same way.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("actionBar"));
    auto *flow = new FlowLayout(bar, wpx(8));
    flow->setContentsMargins(0, 0, 0, 0);
    const bool allow = m_tab && m_tab->allowOnceDiscount();
    // Keyed by the enum's integer value and built once for all cards. An action without an entry,
    // such as cancel, yields an empty string and so shows its label alone.
    static const QHash<int, QString> icons{{int(OrderAction::restoreToStash), QStringLiteral("⤺ ")},
                                           {int(OrderAction::reprintReceipt), QStringLiteral("🧾 ")},
                                           {int(OrderAction::printWashTags), QStringLiteral("🏷 ")},
                                           {int(OrderAction::printStickers), QStringLiteral("▦ ")},
                                           {int(OrderAction::printPickupReceipt), QStringLiteral("🧾 ")},
                                           {int(OrderAction::changeCard), QStringLiteral("⇆ ")},
                                           {int(OrderAction::pay), QStringLiteral("¥ ")},
                                           {int(OrderAction::settleCredit), QStringLiteral("✓ ")},
                                           {int(OrderAction::adjust), QStringLiteral("± ")}};
    for (OrderAction action : orderActionsFor(*m_order, allow)) {
        const QString label = orderActionLabel(action);
        auto *button = new QPushButton(icons.value(int(action)) + label, bar);
        button->setObjectName(QStringLiteral("action_") + label);
        button->setCursor(Qt::PointingHandCursor);
        // Three looks: payment and credit settlement are filled and bold, cancel is red on a pale
        // ground, and the rest are white with a thin border.
        const bool danger = action == OrderAction::cancel;
        const bool primary = action == OrderAction::pay || action == OrderAction::settleCredit;
        FlatButtonStyle style = FlatButtonStyle().padding(m_large ? 10 : hpx(6), m_large ? 16 : wpx(12)).font(font(13), primary ? 700 : 0);
        if (primary)
            style = style.colors(QString(pal::cyanL43));
        else if (danger)
            style = style.colors(QString(pal::redL97), QString(pal::red700), "1px solid @redL91"_qss);
        else
            style = style.colors(QStringLiteral("white"), QString(pal::tealGreyL20), QStringLiteral("1px solid ") + QString(pal::tealGreyL804));
        button->setStyleSheet(style.sheet());
        flow->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, action] {
            if (m_tab)
                spawnGuarded(m_tab->runAction(m_order, action));
        });
    }
    return bar;
}

// Stands in for the remark box when there is no remark yet. Its add button opens the same editor
// as a click on the box does.
QWidget *OrderCard::buildRemarkPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("remarkPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border on the panel itself. Bare declarations would pass it on to
    // the labels and the button inside.
    panel->setStyleSheet("#remarkPanel{border:1px solid @grey300;border-radius:8px;}"_qss);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(wpx(10), hpx(6), wpx(10), hpx(6));
    auto *head = new QHBoxLayout;
    head->addWidget(plainLabel(QStringLiteral("✎ 订单备注"), panel, QStringLiteral("font-weight:bold;font-size:%1px;").arg(font(13))), 1);
    auto *add = new QPushButton(QStringLiteral("添加"), panel);
    add->setObjectName(QStringLiteral("remarkAdd"));
    add->setStyleSheet(FlatButtonStyle().colors(QString(pal::teal50), QString(pal::teal800)).padding(2, 10).font(font(12)).sheet());
    head->addWidget(add);
    column->addLayout(head);
    auto *line = new QWidget(panel);
    line->setFixedHeight(1);
    line->setStyleSheet("background:@grey300;"_qss);
    column->addWidget(line);
    column->addWidget(plainLabel(QStringLiteral("暂无备注"), panel, "color:@grey500;"_qss));
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_tab)
            spawnGuarded(m_tab->editOrderRemark(m_order));
    });
    return panel;
}

QWidget *OrderCard::buildLines()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("linesBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("#linesBox{border:1px solid @grey300;border-radius:8px;background:white;}"_qss);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(wpx(10), hpx(6), wpx(10), hpx(6));
    column->addWidget(plainLabel(QStringLiteral("收衣明细"), box, QStringLiteral("font-weight:bold;font-size:%1px;").arg(font(14))));
    auto *line = new QWidget(box);
    line->setFixedHeight(1);
    line->setStyleSheet("background:@grey300;"_qss);
    column->addWidget(line);
    // An order whose lines are absent shows the heading and the rule with nothing below them, as
    // one with an empty list does.
    if (m_order->orderLines)
        for (const OrderLine &l : *m_order->orderLines)
            column->addWidget(buildLineRow(l));
    return box;
}

// Builds one row in three parts: a picture tile, a middle column with name, shelf, codes, chips
// and photos, and the money column. The handlers capture copies of the line's id or JSON instead
// of the reference, because they run long after this method has returned.
QWidget *OrderCard::buildLineRow(const OrderLine &line)
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("line_") + line.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, hpx(4), 0, hpx(4));
    auto *tile = plainLabel(QStringLiteral("👕"), row, "background:@teal50;border-radius:6px;font-size:%1px;"_qss.arg(font(18)));
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(m_large ? 48 : wpx(36), m_large ? 48 : wpx(36));
    layout->addWidget(tile, 0, Qt::AlignTop);

    auto *middle = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    top->addWidget(namedLabel(QStringLiteral("productName"), line.productName, row,
                              QStringLiteral("font-weight:bold;font-size:%1px;").arg(font(14))),
                   1);
    if (!line.isVirtual) {
        const std::optional<LineShelfRequest> request = lineShelfRequestFor(*m_order, line);
        // Until the shelf dialog is wired, no chip can be tapped.
        const bool tappable = request && m_tab && m_tab->env().showLineShelfDialog;
        // The look depends on whether a request exists, not on tappable, so a chip keeps its
        // colours when the dialog is not wired and loses just the arrow and the click.
        const ShelfChipLook look = lineShelfChipLook(line, request.has_value());
        QString fill, border, ink;
        bool bold = false;
        // Each kind sets its colours here; none leaves them empty, and the test below then adds no
        // chip at all.
        switch (look.kind) {
        case ShelfChipLook::rule: fill = QString(pal::teal50), border = QString(pal::teal300), ink = QString(pal::teal800); break;
        case ShelfChipLook::shelves: fill = QString(pal::blueL41), border = QString(pal::blueL41), ink = "white", bold = true; break;
        case ShelfChipLook::shelfNumber: fill = QString(pal::blueL951), border = QString(pal::blueGreyL78), ink = QString(pal::blueGreyL43), bold = true; break;
        case ShelfChipLook::notShelved: fill = QString(pal::grey100), border = QString(pal::grey300), ink = QString(pal::grey600); break;
        case ShelfChipLook::none: break;
        }
        if (look.kind != ShelfChipLook::none) {
            const QString text = tappable ? look.text + QStringLiteral(" ⇄") : look.text;
            const QString style = QStringLiteral("color:%1;background:%2;border:1px solid %3;border-radius:8px;padding:1px 6px;"
                                                 "font-size:%4px;%5")
                                      .arg(ink, fill, border)
                                      .arg(font(12))
                                      .arg(bold ? QStringLiteral("font-weight:bold;") : QString());
            // Tappable implies that request holds a value, so reading its mode for the tooltip is
            // allowed in this branch. The other branch shows the same style as a plain label under
            // the same object name.
            if (tappable) {
                auto *chip = new QPushButton(text, row);
                chip->setObjectName(QStringLiteral("shelfChip"));
                // The button needs a selector around the shared declarations: bare ones would also
                // colour its tooltip.
                chip->setStyleSheet(QStringLiteral("QPushButton{") + style + QStringLiteral("}"));
                chip->setToolTip(request->mode == ShelfAssignMode::move ? QStringLiteral("点击换货位") : QStringLiteral("点击选位挂架"));
                const QString lineId = line.id;
                connect(chip, &QPushButton::clicked, this, [this, lineId] {
                    if (m_tab)
                        spawnGuarded(m_tab->onLineShelfChip(m_order, lineId));
                });
                top->addWidget(chip);
            } else {
                top->addWidget(namedLabel(QStringLiteral("shelfChip"), text, row, style));
            }
        }
    } else {
        top->addWidget(boxChip(QStringLiteral("virtualTag"), QStringLiteral("虚拟商品"), QString(pal::purpleL95),
                               QString(pal::purpleL78), QString(pal::purpleL48), false, font(12), row));
    }
    // Absent images count as 0. A count above 0 therefore proves that orderImages is set, which
    // the thumbnail strip further down relies on when it reads through it.
    const int photos = line.orderImages ? int(line.orderImages->size()) : 0;
    auto *camera = new QToolButton(row);
    camera->setObjectName(QStringLiteral("photoButton"));
    camera->setToolTip(QStringLiteral("拍照上传"));
    camera->setText(photos > 0 ? QStringLiteral("📷 ") + QString::number(photos) : QStringLiteral("📷"));
    camera->setToolButtonStyle(Qt::ToolButtonTextOnly);
    camera->setStyleSheet(photos > 0 ? "QToolButton{background:@tealL36;color:white;font-weight:bold;border:none;"
                                        "border-radius:6px;padding:2px 8px;}"_qss
                                     : "QToolButton{background:@tealL94;color:@cyanL43;border:none;border-radius:6px;"
                                        "padding:2px 8px;}"_qss);
    // Taken while the row is built, so the photo capture receives the line as it was then, not as
    // it is at the click.
    const Json lineJson = line.toJson();
    connect(camera, &QToolButton::clicked, this, [this, lineJson] {
        if (m_tab)
            spawnGuarded(m_tab->openLinePhotoCapture(lineJson));
    });
    top->addWidget(camera);
    middle->addLayout(top);

    // Barcodes count as off when the tab or the print service is missing, so the setting is read
    // only after both have been tested.
    const bool barcodes = m_tab && m_tab->env().printing && m_tab->env().printing->settings().garmentBarcodeEnabled;
    const QStringList codes = shelfItemGarmentCodes(line.shelfItems.value_or(Json()), barcodes, line.quantity);
    if (!codes.isEmpty()) {
        auto *label = new GarmentCodeLabel(codes, GarmentCodeLabelStyle{.pixelSize = font(12), .color = {}, .spacing = {}}, row);
        label->setObjectName(QStringLiteral("garmentCodes"));
        middle->addWidget(label);
    }

    // Chips are collected first, so the row widget is created only when there is something to put
    // in it. The order of the additions is the order on screen.
    std::vector<std::pair<QString, LineChip>> chips;
    // A virtual line has no garment to shelve or hand over, so the status chips are left out.
    // Colour, details, price correction and remark can still follow.
    if (!line.isVirtual) {
        chips.emplace_back(QStringLiteral("pickupChip"), linePickupChip(line));
        chips.emplace_back(QStringLiteral("shelvingChip"), lineShelvingChip(line));
        if (const auto service = lineServiceStatusChip(line))
            chips.emplace_back(QStringLiteral("serviceChip"), *service);
    }
    // Falling back to an empty string covers absent and empty in one test, so reading the optional
    // inside the branch is allowed. Details and remark follow the same pattern.
    if (!line.color.value_or(QString()).isEmpty())
        chips.emplace_back(QStringLiteral("colorChip"), LineChip{*line.color, QColor(QString(pal::orange500))});
    if (!line.details.value_or(QString()).isEmpty())
        chips.emplace_back(QStringLiteral("detailsChip"), LineChip{*line.details, QColor(QString(pal::teal500))});
    // A correction of 0 changes nothing and is treated like an absent one. Negative corrections
    // are shown too.
    if (line.adjustPrice && *line.adjustPrice != 0)
        chips.emplace_back(QStringLiteral("adjustChip"),
                           LineChip{QStringLiteral("单价修正价格: ") + formatMoney(*line.adjustPrice), QColor(QString(pal::red500))});
    if (!line.remark.value_or(QString()).isEmpty())
        chips.emplace_back(QStringLiteral("lineRemarkChip"), LineChip{QStringLiteral("备注: ") + *line.remark, QColor(QString(pal::blueGrey500))});
    if (!chips.empty()) {
        auto *chipRow = new QWidget(row);
        chipRow->setObjectName(QStringLiteral("lineChips"));
        auto *flow = new FlowLayout(chipRow, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const auto &[name, chip] : chips)
            flow->addWidget(lineChip(name, chip, m_large, font(11), chipRow));
        middle->addWidget(chipRow);
    }
    if (photos > 0) {
        std::vector<GalleryImage> images;
        // Copies id and address of each image into the strip's own type. The id comes back in the
        // callback below, where it is joined with the line id, because deleting needs both.
        for (const OrderImage &image : *line.orderImages)
            images.push_back(GalleryImage{image.id, image.url});
        const QString lineId = line.id;
        auto *strip = new ImageThumbStrip(images, m_large ? 72 : 56, true, [this, lineId](const GalleryImage &image) {
            if (m_tab)
                spawnGuarded(m_tab->deleteOrderImage(lineId, image.id));
        }, row);
        strip->setObjectName(QStringLiteral("thumbStrip"));
        middle->addWidget(strip);
    }
    layout->addLayout(middle, 1);

    auto *money = new QVBoxLayout;
    auto *paid = namedLabel(QStringLiteral("lineAmountPaid"), formatMoney(line.amountPaid), row,
                            QStringLiteral("font-size:%1px;font-weight:800;").arg(font(16)));
    paid->setAlignment(Qt::AlignRight);
    money->addWidget(paid);
    // The price before discount is struck through and shown just for a discounted line; otherwise
    // the paid amount stands alone above the unit price.
    if (line.discount > 0) {
        auto *before = namedLabel(QStringLiteral("lineTotalBefore"), QStringLiteral("原 ") + formatMoney(line.totalPrice), row,
                                  "color:@grey600;text-decoration:line-through;font-size:%1px;"_qss.arg(font(12)));
        before->setAlignment(Qt::AlignRight);
        money->addWidget(before);
    }
    // Joins unit price, quantity and unit without a space before the unit: a quantity of 2 with
    // the unit 件 ends in " x 2件".
    auto *unit = namedLabel(QStringLiteral("lineUnitPrice"),
                            formatMoney(line.price) + QStringLiteral(" x ") + QString::number(line.quantity) + line.unit, row,
                            QStringLiteral("font-family:monospace;font-size:%1px;").arg(font(12)));
    unit->setAlignment(Qt::AlignRight);
    money->addWidget(unit);
    money->addStretch(1);
    layout->addLayout(money);
    return row;
}
