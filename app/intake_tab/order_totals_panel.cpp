/*
 * Draws the totals band and carries the walk-in flag to the submit action. Every setInputs stores
 * the inputs and runs rebuild, which computes the totals, throws the old figures away and draws
 * new ones. The switch and button follow another path: they are built once, when inputs first
 * bring onSubmit, and from then on only adjusted by updateSubmitControls. The walk-in flag lives
 * in m_walkIn; the check box mirrors it and writes user changes back, so both must be kept in
 * step.
 */
#include "intake_tab/order_totals_panel.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "intake_tab/fit_label.h"
#include "ui/form_widgets.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char *kRowLabel = "totalsLabel";
const char *kRowValue = "totalsValue";

// A label that flips the walk-in switch when tapped.
class TapLabel : public QLabel {
public:
    TapLabel(const QString &text, std::function<void()> onTap, QWidget *parent)
        : QLabel(text, parent), m_onTap(std::move(onTap))
    {
        setTextFormat(Qt::PlainText);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on release, and only with the left button still over the label, so dragging off before
    // letting go cancels the tap.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

// Pieces count every line that is a map, while the amounts count uses only on lines marked
// "is_free_times": lines of 2 and 3 pieces with only the second marked give 5 pieces and 3 uses.
OrderTotals orderTotals(const CartLines &lines, const Json &card)
{
    OrderTotals t;
    for (const Json &line : lines)
        if (line.is_object())
            t.pieces += wholeAt(line, "quantity", 1);
    t.amounts = orderAmounts(lines, card);
    return t;
}

OrderTotalsPanel::OrderTotalsPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("orderTotalsPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_band = new QWidget(this);
    m_band->setObjectName(QStringLiteral("orderTotalsBand"));
    // Lets the style sheet paint this plain widget's background and border.
    m_band->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(m_band);
    // The layout installs itself on the band. It must exist before rebuild runs, which fetches it
    // through layout() and casts it without a check.
    new QHBoxLayout(m_band);
    rebuild();
}

void OrderTotalsPanel::setInputs(OrderTotalsInputs inputs)
{
    // Compared before the move, while the old cart is still at hand. Only the change from filled
    // to empty resets the switch; one set while the cart is already empty survives further
    // updates.
    if (!m_inputs.lines.empty() && inputs.lines.empty())
        m_walkIn = false;
    m_inputs = std::move(inputs);
    rebuild();
}

// Works before the switch exists too: the flag is kept and buildSubmitControls takes it over.
// Later, setChecked fires toggled, which merely writes the same value back.
void OrderTotalsPanel::setWalkIn(bool on)
{
    m_walkIn = on;
    if (m_walkInBox && m_walkInBox->isChecked() != on)
        m_walkInBox->setChecked(on);
}

void OrderTotalsPanel::rebuild()
{
    discardWidget(m_content);
    // Must follow the new inputs and precede the drawing, since every figure below is read from
    // m_totals.
    m_totals = orderTotals(m_inputs.lines, m_inputs.card);
    const bool large = m_inputs.largePrint;
    const OrderAmounts &t = m_totals.amounts;

    m_band->setStyleSheet(large ? "#orderTotalsBand{background:white;border:3px solid @grey800;border-radius:6px;}"_qss
                                : "#orderTotalsBand{background:white;border:1px solid @blueGreyL912;border-radius:10px;}"_qss);
    auto *band = static_cast<QHBoxLayout *>(m_band->layout());
    band->setContentsMargins(wpx(large ? 14 : 18), hpx(large ? 8 : 10), wpx(large ? 10 : 14), hpx(large ? 8 : 10));
    band->setSpacing(wpx(large ? 12 : 24));

    m_content = new QWidget(m_band);
    m_content->setObjectName(QStringLiteral("orderTotalsFigures"));
    auto *figures = new QHBoxLayout(m_content);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(wpx(large ? 12 : 24));
    // Index 0 keeps the figures left of the switch and button, which stay in the band across
    // updates; appended, they would land to the right of them on the next redraw.
    band->insertWidget(0, m_content, 1);

    const QColor dark(pal::blueGrey900);
    const QColor grey(pal::grey600);
    const int labelSize = sppx(large ? 22 : 14);
    const int valueSize = sppx(large ? 32 : 18);
    // Adds one label-over-value box. In large print its natural width is ignored and the stretch
    // decides, set by the longer text with a floor of 2: "总件数" over "12 件" gets 4. Otherwise the
    // box keeps its own width and stretch 0.
    auto row = [&](QHBoxLayout *into, const QString &label, const QString &value, const QColor &colour, bool end) {
        auto *box = new QWidget(m_content);
        box->setObjectName(QStringLiteral("totalsRow"));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        const Qt::Alignment align = (end ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        const auto overflow = large ? FitLabel::Overflow::shrink : FitLabel::Overflow::elide;
        auto *labelText = new FitLabel(label, intakeFont(labelSize), large ? QColor(pal::grey800) : grey, overflow, align, box);
        labelText->setObjectName(kRowLabel);
        auto *valueText = new FitLabel(value, intakeFont(valueSize, 700), colour, overflow, align, box);
        valueText->setObjectName(kRowValue);
        column->addWidget(labelText);
        column->addWidget(valueText);
        if (large)
            box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        into->addWidget(box, large ? std::max<int>(2, int(std::max(label.size(), value.size()))) : 0);
    };

    // In large print the rows share what the cash figure, switch and button leave, each shrinking.
    auto *rows = new QHBoxLayout;
    rows->setSpacing(wpx(large ? 14 : 24));
    row(rows, QStringLiteral("总件数"), QString::number(m_totals.pieces) + QStringLiteral(" 件"), dark, false);
    row(rows, QStringLiteral("总额"), formatMoney(t.totalPrice), dark, false);
    row(rows, QStringLiteral("总优惠"), QStringLiteral("-") + formatMoney(t.totalDiscount), QColor(pal::red700), false);
    if (t.countUses > 0)
        row(rows, QStringLiteral("计次抵扣"), QString::number(t.countUses) + QStringLiteral(" 次"), QColor(pal::orange800),
            false);
    if (m_inputs.discountVoid)
        row(rows, QStringLiteral("折扣"), QStringLiteral("卡余额不足，按原价"), QColor(pal::red700), false);
    // Pushes the card row over to the cash figure. Large print needs no spacer, because the
    // stretch factors there already divide the whole width.
    if (!large)
        rows->addStretch(1);
    // Only a positive balance gets a row; a debt shows up in the cash amount alone.
    if (t.cardBalance > 0)
        row(rows, QStringLiteral("卡内余额抵扣"), QStringLiteral("-") + formatMoney(t.cardDeduction), QColor(pal::green800),
            true);
    figures->addLayout(rows, 1);

    // The cash: the label above the amount, on one line, as the large figure.
    auto *cash = new QWidget(m_content);
    cash->setObjectName(QStringLiteral("totalsCash"));
    auto *cashColumn = new QVBoxLayout(cash);
    cashColumn->setContentsMargins(0, 0, 0, 0);
    cashColumn->setSpacing(0);
    auto *cashLabel = new FitLabel(QStringLiteral("实付现金"), intakeFont(sppx(large ? 22 : 14)), grey,
                                   FitLabel::Overflow::elide, Qt::AlignRight | Qt::AlignVCenter, cash);
    cashLabel->setObjectName(kRowLabel);
    auto *cashValue = new FitLabel(formatMoney(t.cashPart), intakeFont(sppx(large ? 46 : 28), 800), QColor(pal::blue800),
                                   FitLabel::Overflow::shrink, Qt::AlignRight | Qt::AlignVCenter, cash);
    cashValue->setObjectName(kRowValue);
    // Reserves the full width of the amount, so a narrow band squeezes the other figures before
    // the cash.
    cashValue->setMinimumWidth(cashValue->sizeHint().width());
    cashColumn->addWidget(cashLabel);
    cashColumn->addWidget(cashValue);
    figures->addWidget(cash);

    // Built at most once. When later inputs lack onSubmit, the controls are hidden, not deleted.
    if (m_inputs.onSubmit && !m_submit)
        buildSubmitControls();
    updateSubmitControls();
}

void OrderTotalsPanel::buildSubmitControls()
{
    auto *band = static_cast<QHBoxLayout *>(m_band->layout());
    auto *walk = new QHBoxLayout;
    walk->setSpacing(wpx(4));
    m_walkInBox = new PosCheckBox(QString(), m_band);
    m_walkInBox->setObjectName(QStringLiteral("walkInBox"));
    m_walkInBox->setChecked(m_walkIn);
    // Remembered before large print enlarges the box, so updateSubmitControls can restore it.
    m_standardBoxSide = m_walkInBox->boxSide();
    connect(m_walkInBox, &QCheckBox::toggled, this, [this](bool on) { m_walkIn = on; });
    m_walkInLabel = new TapLabel(QString(), [this] { setWalkIn(!m_walkIn); }, m_band);
    m_walkInLabel->setObjectName(QStringLiteral("walkInLabel"));
    walk->addWidget(m_walkInBox);
    walk->addWidget(m_walkInLabel);
    band->addLayout(walk);

    m_submit = new QPushButton(m_band);
    m_submit->setObjectName(QStringLiteral("submitOrder"));
    m_submit->setCursor(Qt::PointingHandCursor);
    connect(m_submit, &QPushButton::clicked, this, [this] {
        // Looks up the callback and the flag at click time, so new inputs take effect without
        // reconnecting the button.
        if (m_inputs.onSubmit)
            m_inputs.onSubmit(m_walkIn);
    });
    band->addWidget(m_submit);
}

void OrderTotalsPanel::updateSubmitControls()
{
    if (!m_submit)
        return;
    const bool shown = bool(m_inputs.onSubmit);
    m_walkInBox->setVisible(shown);
    m_walkInLabel->setVisible(shown);
    m_submit->setVisible(shown);
    const bool large = m_inputs.largePrint;
    m_walkInBox->setBoxSide(large ? rpx(30) : m_standardBoxSide);
    // Brings the box in line after setInputs has cleared the flag directly.
    if (m_walkInBox->isChecked() != m_walkIn)
        m_walkInBox->setChecked(m_walkIn);
    m_walkInLabel->setText(large ? QStringLiteral("散客") : QStringLiteral("是否散客"));
    m_walkInLabel->setFont(intakeFont(sppx(large ? 28 : 14), large ? 700 : 400));

    m_submit->setText(m_inputs.submitting ? QStringLiteral("提交中...") : QStringLiteral("提交订单"));
    // A blocked submit disables the button but keeps its normal text; only a running submission
    // changes the text.
    m_submit->setEnabled(!m_inputs.lines.empty() && !m_inputs.submitting && !m_inputs.submitBlocked);
    const QString sheet = "QPushButton{background:@blue700;color:white;border:none;border-radius:%1px;font-size:%2px;"_qss
                          "font-weight:700;padding:%3px %4px;}QPushButton:pressed{background:@blue800;}"_qss
                          "QPushButton:disabled{background:@grey400;color:@grey100;}"_qss
                              .arg(rpx(large ? 10 : 8))
                              .arg(sppx(large ? 34 : 18))
                              .arg(hpx(large ? 16 : 12))
                              .arg(wpx(large ? 28 : 26));
    // A sheet set again repolishes the button: only when the mode changed it.
    if (m_submit->styleSheet() != sheet)
        m_submit->setStyleSheet(sheet);
}

QList<std::pair<QString, QString>> OrderTotalsPanel::shownRows() const
{
    QList<std::pair<QString, QString>> out;
    if (!m_content)
        return out;
    // The cash box has another object name, so it is not among these and can be appended last. Its
    // inner labels share the row names, so the same lookup reads both kinds.
    QList<QWidget *> boxes = m_content->findChildren<QWidget *>(QStringLiteral("totalsRow"));
    if (auto *cash = m_content->findChild<QWidget *>(QStringLiteral("totalsCash")))
        boxes << cash;
    for (QWidget *box : boxes) {
        auto *label = box->findChild<FitLabel *>(kRowLabel);
        auto *value = box->findChild<FitLabel *>(kRowValue);
        if (label && value)
            out.append({label->text(), value->text()});
    }
    return out;
}
