/*
 * Lays out one push button for each text of cardPaymentChoices() and keeps one text as the current
 * choice. Each button carries its text and colour as dynamic properties, so lookup by text and
 * restyling work from the buttons alone. A click and the constructor both go through choose(),
 * which stores the text first and then restyles the whole row from it.
 */
#include "card_ops/payment_choices.h"

#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/flow_layout.h"

#include <QPushButton>

namespace {

struct ChoiceLook {
    const char *glyph;
    QLatin1String color;
};

// `index` is a position in cardPaymentChoices(): 1 is 支付宝 and gets the blue look. The two lists
// must keep the same order, or a text shows another one's glyph.
ChoiceLook lookOf(int index)
{
    switch (index) {
    case 0: return {"¥", pal::orange700};
    case 1: return {"支", pal::blue700};
    case 2: return {"微", pal::green700};
    case 3: return {"卡", pal::red600};
    case 4: return {"网", pal::teal600};
    default: return {"…", pal::blueGrey500};
    }
}

} // namespace

QStringList cardPaymentChoices()
{
    return {QStringLiteral("现金"), QStringLiteral("支付宝"), QStringLiteral("微信"), QStringLiteral("银行卡"),
            QStringLiteral("线上"), QStringLiteral("其他")};
}

PaymentChoiceTiles::PaymentChoiceTiles(int fontPx, QWidget *parent) : QWidget(parent), m_font(fontPx)
{
    auto *layout = new FlowLayout(this, wpx(8));
    const QStringList choices = cardPaymentChoices();
    for (int i = 0; i < choices.size(); ++i) {
        const ChoiceLook look = lookOf(i);
        auto *tile = new QPushButton(QString::fromUtf8(look.glyph) + QLatin1Char(' ') + choices[i], this);
        tile->setObjectName(QStringLiteral("paymentChoice"));
        tile->setProperty("choice", choices[i]);
        tile->setProperty("tint", QString(look.color));
        tile->setMinimumWidth(wpx(80));
        tile->setCursor(Qt::PointingHandCursor);
        // The text is copied into the lambda, as `choices` is gone by the time of a click.
        connect(tile, &QPushButton::clicked, this, [this, c = choices[i]] { choose(c); });
        layout->addWidget(tile);
        m_tiles << tile;
    }
    // Runs after the loop because restyle() walks m_tiles; it also gives chosen() a value before
    // the first click.
    choose(choices.first());
}

void PaymentChoiceTiles::choose(const QString &choice)
{
    m_chosen = choice;
    restyle();
}

QPushButton *PaymentChoiceTiles::tile(const QString &choice) const
{
    for (QPushButton *t : m_tiles)
        if (t->property("choice").toString() == choice)
            return t;
    return nullptr;
}

void PaymentChoiceTiles::restyle()
{
    for (QPushButton *t : m_tiles) {
        const bool on = t->property("choice").toString() == m_chosen;
        const QString tint = t->property("tint").toString();
        // %3 stands twice, so the one tint argument colours both border and text.
        t->setStyleSheet(QStringLiteral("QPushButton{font-size:%1px;padding:8px 10px;border-radius:8px;border:%2px solid %3;"
                                        "color:%3;font-weight:%4;background:%5;}")
                             .arg(m_font)
                             .arg(on ? 2 : 1)
                             .arg(tint)
                             .arg(on ? QStringLiteral("bold") : QStringLiteral("normal"))
                             .arg(on ? QString(pal::blueGrey50) : QStringLiteral("white")));
    }
}
