/*
 * Shows the tags offered for the order's status as chips and writes taps back to the shared page
 * state. refresh() runs on changes of the state or the options, filters the tags by status,
 * records them in the state and rebuilds the chips if their names or ticks differ from what is
 * shown. A tap goes through togglePaymentTag(), which edits the state's list and notifies, so the
 * chips are redrawn from the state and hold no ticks of their own.
 */
#include "payment/order_tag_section.h"

#include "payment/order_payment_state.h"

#include "catalogue/flow_layout.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString paymentTagStatus(const OrderPaymentDialogState &state)
{
    const QString status = state.inputs().orderStatus;
    return status.isEmpty() ? QStringLiteral("待支付") : status;
}

// With tag A limited to "待支付" and tag B unlimited, the status "待支付" gives A and B, while another
// status gives B alone.
QStringList offeredPaymentTags(const OrderStatusOptions &options, const QString &status)
{
    QStringList offered;
    for (const OrderTagOption &option : options.tags)
        if (option.appliesToStatus(status))
            offered << option.value;
    return offered;
}

void togglePaymentTag(OrderPaymentDialogState &state, const QString &tag)
{
    // This is a reference into the state, so the edit happens in place and has to be announced
    // with notifyChanged() afterwards. removeAll() also clears duplicates, so one tap is enough to
    // untick.
    QStringList &ticked = state.tickedTags();
    if (ticked.contains(tag))
        ticked.removeAll(tag);
    else
        ticked << tag;
    state.notifyChanged();
}

QColor paymentTagColor(const QString &tag)
{
    return tag == QStringLiteral("加急") ? QColor(pal::red700) : QColor(pal::blue700);
}

OrderTagSection::OrderTagSection(OrderPaymentDialogState *state, OrderStatusOptionsProvider *options, QWidget *parent)
    : QWidget(parent), m_state(state), m_options(options)
{
    setObjectName(QStringLiteral("paymentTagSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("订单标签"), this);
    title->setStyleSheet("font-size:%1px;font-weight:bold;color:@grey900;"_qss
                             .arg(sppx(state->inputs().largePrint ? 18 : 15)));
    column->addWidget(title);
    m_chips = new QWidget(this);
    m_flow = new FlowLayout(m_chips, wpx(8));
    column->addWidget(m_chips);
    connect(state, &OrderPaymentDialogState::changed, this, [this] { refresh(); });
    if (options)
        connect(options, &OrderStatusOptionsProvider::changed, this, [this] { refresh(); });
    // This first refresh also starts the options load if nobody has read them yet. The provider
    // then emits changed() from inside value(), so a nested refresh() runs to its end before this
    // one goes on.
    refresh();
}

void OrderTagSection::refresh()
{
    if (!m_state)
        return;
    const QStringList offered =
        m_options ? offeredPaymentTags(m_options->value(), paymentTagStatus(*m_state)) : QStringList();
    // What the payment stores keeps the order's tags that no chip offers.
    m_state->offeredTagValues = offered;
    setVisible(!offered.isEmpty());
    const QStringList &ticked = m_state->tickedTags();
    // The key joins names and tick marks in order: A ticked and B not ticked gives "A+|B-".
    // Ticking B gives "A+|B+", which differs and causes a rebuild.
    QStringList key;
    for (const QString &tag : offered)
        key << tag + (ticked.contains(tag) ? QStringLiteral("+") : QStringLiteral("-"));
    // Other state changes end here and leave the chips in place. With no tags the key is empty, as
    // m_shownKey is at the start, so nothing is built.
    if (key.join(QLatin1Char('|')) == m_shownKey)
        return;
    m_shownKey = key.join(QLatin1Char('|'));
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        if (QWidget *old = item->widget()) { // the tapped chip may still be in its click
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    const int size = sppx(m_state->inputs().largePrint ? 17 : 14);
    for (const QString &tag : offered) {
        const bool on = ticked.contains(tag);
        const QColor color = paymentTagColor(tag);
        // Kept as a bare "r,g,b" triple so that it fits both rgb() and rgba() with different
        // opacities below.
        const QString rgb = QStringLiteral("%1,%2,%3").arg(color.red()).arg(color.green()).arg(color.blue());
        auto *chip = new QPushButton((on ? QStringLiteral("✓ ") : QStringLiteral("○ ")) + tag, m_chips);
        chip->setObjectName(QStringLiteral("paymentTagChip"));
        chip->setProperty("tag", tag);
        chip->setProperty("ticked", on);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(on ? QStringLiteral("QPushButton{background:rgb(%1);color:white;font-weight:bold;border:1px solid rgb(%1);"
                                                "border-radius:14px;padding:4px 12px;font-size:%2px;}")
                                     .arg(rgb)
                                     .arg(size)
                               : QStringLiteral("QPushButton{background:rgba(%1,0.06);color:rgb(%1);border:1px solid rgba(%1,0.35);"
                                                "border-radius:14px;padding:4px 12px;font-size:%2px;}")
                                     .arg(rgb)
                                     .arg(size));
        // The tag is captured by value because the offered list ends with this call, while the
        // chip can be tapped much later.
        connect(chip, &QPushButton::clicked, this, [this, tag] {
            if (m_state)
                togglePaymentTag(*m_state, tag);
        });
        m_flow->addWidget(chip);
    }
}
