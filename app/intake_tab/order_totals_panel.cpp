#include "intake_tab/order_totals_panel.h"

#include "core/lenient_json.h"
#include "intake_tab/fit_label.h"
#include "ui/form_widgets.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char *kRowLabel = "totalsLabel";
const char *kRowValue = "totalsValue";

const Json *present(const Json &map, const char *key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

double numberAt(const Json &map, const char *key)
{
    const Json *value = present(map, key);
    return value ? parseLenientDouble(*value) : 0.0;
}

long long quantityOf(const Json &line)
{
    const Json *value = present(line, "quantity");
    if (!value)
        return 1;
    if (value->is_number_integer())
        return value->get<long long>();
    if (value->is_number()) {
        const double d = value->get<double>();
        return std::isfinite(d) ? static_cast<long long>(d) : 1;
    }
    return parseWholeText(jsonTextForm(*value)).value_or(1);
}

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

OrderTotals orderTotals(const CartLines &lines, const Json &card)
{
    OrderTotals t;
    for (const Json &line : lines) {
        if (!line.is_object())
            continue;
        t.tagTotal += numberAt(line, "tagAmount");
        t.discountTotal += numberAt(line, "discount");
        const long long quantity = quantityOf(line);
        t.pieces += quantity;
        const Json *free = present(line, "is_free_times");
        if (free && free->is_boolean() && free->get<bool>())
            t.countUses += quantity;
    }
    if (card.is_object())
        t.cardBalance = numberAt(card, "funds")
                        + (present(card, "bonus_funds") ? numberAt(card, "bonus_funds") : numberAt(card, "gift_funds"));
    t.payable = t.tagTotal - t.discountTotal;
    t.short_ = t.payable > t.cardBalance;
    t.cardDeduction = t.short_ ? t.cardBalance : t.payable;
    t.cash = t.short_ ? t.payable - t.cardBalance : 0;
    return t;
}

OrderTotalsPanel::OrderTotalsPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("orderTotalsPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void OrderTotalsPanel::setInputs(OrderTotalsInputs inputs)
{
    if (!m_inputs.lines.empty() && inputs.lines.empty())
        m_walkIn = false;
    m_inputs = std::move(inputs);
    rebuild();
}

void OrderTotalsPanel::setWalkIn(bool on)
{
    m_walkIn = on;
    if (m_walkInBox && m_walkInBox->isChecked() != on)
        m_walkInBox->setChecked(on);
}

void OrderTotalsPanel::rebuild()
{
    delete m_content;
    m_submit = nullptr;
    m_walkInBox = nullptr;
    m_walkInLabel = nullptr;
    m_totals = orderTotals(m_inputs.lines, m_inputs.card);
    const bool large = m_inputs.largePrint;
    const OrderTotals &t = m_totals;

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("orderTotalsBand"));
    m_content->setAttribute(Qt::WA_StyledBackground);
    m_content->setStyleSheet(large ? "#orderTotalsBand{background:white;border:3px solid @grey800;border-radius:6px;}"_qss
                                   : "#orderTotalsBand{background:white;border:1px solid @blueGreyL912;border-radius:10px;}"_qss);
    layout()->addWidget(m_content);
    auto *band = new QHBoxLayout(m_content);
    band->setContentsMargins(wpx(large ? 14 : 18), hpx(large ? 8 : 10), wpx(large ? 10 : 14), hpx(large ? 8 : 10));
    band->setSpacing(wpx(large ? 12 : 24));

    const QColor dark(pal::blueGrey900);
    const QColor grey(pal::grey600);
    const int labelSize = sppx(large ? 22 : 14);
    const int valueSize = sppx(large ? 32 : 18);
    auto row = [&](QLayout *into, const QString &label, const QString &value, const QColor &colour, bool end) {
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
        if (auto *h = qobject_cast<QHBoxLayout *>(into))
            h->addWidget(box, large ? std::max<int>(2, int(std::max(label.size(), value.size()))) : 0);
        else
            into->addWidget(box);
    };

    // In large print the rows share what the cash figure, switch and button leave, each shrinking.
    auto *rows = new QHBoxLayout;
    rows->setSpacing(wpx(large ? 14 : 24));
    row(rows, QStringLiteral("总件数"), QString::number(t.pieces) + QStringLiteral(" 件"), dark, false);
    row(rows, QStringLiteral("总额"), formatMoney(t.tagTotal), dark, false);
    row(rows, QStringLiteral("总优惠"), QStringLiteral("-") + formatMoney(t.discountTotal), QColor(pal::red700), false);
    if (t.countUses > 0)
        row(rows, QStringLiteral("计次抵扣"), QString::number(t.countUses) + QStringLiteral(" 次"), QColor(pal::orange800),
            false);
    if (m_inputs.discountVoid)
        row(rows, QStringLiteral("折扣"), QStringLiteral("卡余额不足，按原价"), QColor(pal::red700), false);
    if (!large)
        rows->addStretch(1);
    if (t.cardBalance > 0)
        row(rows, QStringLiteral("卡内余额抵扣"), QStringLiteral("-") + formatMoney(t.cardDeduction), QColor(pal::green800),
            true);
    band->addLayout(rows, 1);

    // The cash: the label above the amount, on one line, as the large figure.
    auto *cash = new QWidget(m_content);
    cash->setObjectName(QStringLiteral("totalsCash"));
    auto *cashColumn = new QVBoxLayout(cash);
    cashColumn->setContentsMargins(0, 0, 0, 0);
    cashColumn->setSpacing(0);
    auto *cashLabel = new FitLabel(QStringLiteral("实付现金"), intakeFont(sppx(large ? 22 : 14)), grey,
                                   FitLabel::Overflow::elide, Qt::AlignRight | Qt::AlignVCenter, cash);
    cashLabel->setObjectName(kRowLabel);
    auto *cashValue = new FitLabel(formatMoney(t.cash), intakeFont(sppx(large ? 46 : 28), 800), QColor(pal::blue800),
                                   FitLabel::Overflow::shrink, Qt::AlignRight | Qt::AlignVCenter, cash);
    cashValue->setObjectName(kRowValue);
    cashValue->setMinimumWidth(cashValue->sizeHint().width());
    cashColumn->addWidget(cashLabel);
    cashColumn->addWidget(cashValue);
    band->addWidget(cash);

    if (m_inputs.onSubmit) {
        auto *walk = new QHBoxLayout;
        walk->setSpacing(wpx(4));
        m_walkInBox = new PosCheckBox(QString(), m_content);
        m_walkInBox->setObjectName(QStringLiteral("walkInBox"));
        if (large)
            m_walkInBox->setBoxSide(rpx(30));
        m_walkInBox->setChecked(m_walkIn);
        connect(m_walkInBox, &QCheckBox::toggled, this, [this](bool on) { m_walkIn = on; });
        auto *label = new TapLabel(large ? QStringLiteral("散客") : QStringLiteral("是否散客"),
                                   [this] { setWalkIn(!m_walkIn); }, m_content);
        label->setObjectName(QStringLiteral("walkInLabel"));
        label->setFont(intakeFont(sppx(large ? 28 : 14), large ? 700 : 400));
        m_walkInLabel = label;
        walk->addWidget(m_walkInBox);
        walk->addWidget(label);
        band->addLayout(walk);

        const bool enabled = !m_inputs.lines.empty() && !m_inputs.submitting && !m_inputs.submitBlocked;
        m_submit = new QPushButton(m_inputs.submitting ? QStringLiteral("提交中...") : QStringLiteral("提交订单"), m_content);
        m_submit->setObjectName(QStringLiteral("submitOrder"));
        m_submit->setEnabled(enabled);
        m_submit->setCursor(Qt::PointingHandCursor);
        m_submit->setStyleSheet(
            "QPushButton{background:@blue700;color:white;border:none;border-radius:%1px;font-size:%2px;"_qss
                           "font-weight:700;padding:%3px %4px;}QPushButton:pressed{background:@blue800;}"_qss
                           "QPushButton:disabled{background:@grey400;color:@grey100;}"_qss
                .arg(rpx(large ? 10 : 8))
                .arg(sppx(large ? 34 : 18))
                .arg(hpx(large ? 16 : 12))
                .arg(wpx(large ? 28 : 26)));
        connect(m_submit, &QPushButton::clicked, this, [this] {
            if (m_inputs.onSubmit)
                m_inputs.onSubmit(m_walkIn);
        });
        band->addWidget(m_submit);
    }
}

QList<std::pair<QString, QString>> OrderTotalsPanel::shownRows() const
{
    QList<std::pair<QString, QString>> out;
    if (!m_content)
        return out;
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
