/*
 * Draws the assistant's conversation: speech bubbles, choice chips, the draft order card, the
 * typing dots, the welcome page with its example tiles, and the confirm button. ChatBubble picks
 * the form of a message, either a DraftConfirmCard made of DraftLineRows or a text bubble with
 * optional chips below. Taps travel upwards as signals: a chip's click becomes choiceTapped and an
 * example's click becomes exampleTapped. Sizes are mostly design pixels multiplied by a scale
 * given at construction, so a new scale needs new widgets. Texts and amounts arrive already
 * formatted and are only laid out here.
 */
#include "assistant/assistant_chat_widgets.h"
#include "ui/screen_adapt.h"

#include <QGraphicsEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace assistant_look;

namespace {

// Works on a copy, so the caller's font keeps its normal style.
QFont struck(QFont f)
{
    f.setStrikeOut(true);
    return f;
}

// A rounded rectangle whose bottom corner on the speaker's side is nearly square.
QPainterPath bubblePath(const QRectF &r, double radius, double small, bool smallAtRight)
{
    // For a bubble with its small corner at the right, the bottom right gets the small radius and
    // the bottom left the full one; the two top corners are round in both cases.
    const double bl = smallAtRight ? radius : small;
    const double br = smallAtRight ? small : radius;
    QPainterPath path;
    // The outline runs clockwise from the top edge. Each quadTo uses the rectangle's true corner
    // as its control point, which bends the line smoothly from one side into the next.
    path.moveTo(r.left() + radius, r.top());
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + radius);
    path.lineTo(r.right(), r.bottom() - br);
    path.quadTo(r.right(), r.bottom(), r.right() - br, r.bottom());
    path.lineTo(r.left() + bl, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - bl);
    path.lineTo(r.left(), r.top() + radius);
    path.quadTo(r.left(), r.top(), r.left() + radius, r.top());
    return path;
}

// Paints only the background; the text inside is a child label placed by a layout. The scale
// affects the two corner radii.
class BubbleFrame : public QFrame {
public:
    BubbleFrame(bool user, double scale, QWidget *parent = nullptr) : QFrame(parent), m_user(user), m_scale(scale) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel because the one-pixel outline is centred on the path; without it,
        // half of the line would fall outside the widget and be clipped.
        const QPainterPath path = bubblePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16 * m_scale,
                                             5 * m_scale, m_user);
        // The user's bubble is a gradient without an outline, the other side's is white and needs
        // the outline to stand out.
        if (m_user) {
            p.fillPath(path, accentGradient(size()));
        } else {
            p.fillPath(path, Qt::white);
            p.setPen(QPen(border, 1.0));
            p.drawPath(path);
        }
    }

private:
    bool m_user;
    double m_scale;
};

// Lays out children left to right and wraps them into runs.
class WrapBox : public QWidget {
public:
    WrapBox(int hSpacing, int vSpacing, QWidget *parent = nullptr) : QWidget(parent), m_h(hSpacing), m_v(vSpacing)
    {
        // The size policy must announce that height depends on width, otherwise the parent layout
        // would not ask heightForWidth and wrapped rows would get no room.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The box takes ownership through the parent link. Positions are assigned on the next resize;
    // updateGeometry tells the parent layout that the wanted size has changed.
    void add(QWidget *w)
    {
        w->setParent(this);
        m_items.push_back(w);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override
    {
        // The preferred width is that of one unwrapped row. Three items 50 wide with spacing 10
        // add up to 180, and dropping the last gap leaves 170. With no items the sum would be
        // negative, so it is held at 0.
        int w = 0;
        for (QWidget *item : m_items)
            w += item->sizeHint().width() + m_h;
        w = std::max(0, w - m_h);
        return {w, place(w, false)};
    }
    // A zero minimum lets the parent make the box narrower than one row, which is what causes
    // wrapping.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // One routine both measures and positions, so the reported height matches the real
    // arrangement. With width 100, gaps of 10 and 8 and two items of 60 by 20, the second would
    // end at 130, so it moves to y = 28 and the result is 48.
    int place(int width, bool apply) const
    {
        int x = 0;
        int y = 0;
        int run = 0;
        for (QWidget *item : m_items) {
            const QSize s = item->sizeHint();
            // The test for x above 0 keeps an item wider than the whole box on the current row;
            // otherwise it would open a new row and leave an empty one above.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += run + m_v;
                run = 0;
            }
            // An item that is too wide is narrowed to the box. The lower bound of 1 avoids a zero
            // or negative width while the box has no size yet.
            if (apply)
                item->setGeometry(x, y, std::min(s.width(), std::max(1, width)), s.height());
            x += s.width() + m_h;
            run = std::max(run, s.height());
        }
        // The height of the last row is added here because y moves on only when a new row starts.
        // An empty box gives 0.
        return y + run;
    }
    int m_h;
    int m_v;
    std::vector<QWidget *> m_items;
};

} // namespace

// The chip keeps its own copy of the choice and has a fixed size measured from the label, so a
// different label needs a new chip.
ChoiceChip::ChoiceChip(const AssistantChoice &choice, double scale, QWidget *parent)
    : HoverTile(parent), m_choice(choice), m_scale(scale)
{
    setObjectName(QStringLiteral("choiceChip"));
    // The font has to be set before the size is fixed below, because sizeHint measures the label
    // with the widget's current font.
    setFont(lookFont(14 * scale, 600));
    setAccessibleName(choice.label);
    setFixedSize(sizeHint());
    if (auto *shadow = new QGraphicsDropShadowEffect(this)) {
        shadow->setBlurRadius(6 * scale);
        shadow->setOffset(0, 1 * scale);
        shadow->setColor(QColor(primary.red(), primary.green(), primary.blue(), 30));
        setGraphicsEffect(shadow);
    }
}

QSize ChoiceChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The extra width is left padding 16, a gap of 6, the chevron's 14 and right padding 12, which
    // is 48 before scaling. paintEvent places its parts with the same numbers, so both must change
    // together.
    return {metrics.horizontalAdvance(m_choice.label) + px(16 + 6 + 14 + 12, m_scale), px(36, m_scale)};
}

void ChoiceChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hovered() ? primary : tealBorder, 1.0));
    p.setBrush(hovered() ? lightTeal : QColor(Qt::white));
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A corner radius of half the height makes the ends full half circles at every scale.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(primary);
    p.setFont(font());
    const int left = px(16, m_scale);
    // The text area reaches to the right edge, under the chevron. The label does not run into it,
    // because the width was computed from this label plus the gap.
    p.drawText(QRect(left, 0, width() - left, height()), Qt::AlignVCenter | Qt::AlignLeft, m_choice.label);
    const int size = px(14, m_scale);
    p.drawPixmap(width() - px(12, m_scale) - size, (height() - size) / 2,
                 icon(Icon::chevron, size, hovered() ? primary : lightGrey));
}

// Lays out one garment line: name, colour, kind and tags at the left, formula and amounts at the
// right. Parts with an empty text get no widget, so they leave no gap. The left column has the
// stretch and takes the spare width, while the right one keeps its natural width.
DraftLineRow::DraftLineRow(const DraftLineView &line, double scale, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("draftLineRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, px(10, scale), 0, px(10, scale));
    row->setSpacing(px(12, scale));
    auto *left = new QVBoxLayout;
    left->setSpacing(px(4, scale));
    auto *first = new QHBoxLayout;
    first->setSpacing(px(6, scale));
    auto *name = new ElidedText(line.name, lookFont(14.5 * scale, 600), dark, 2);
    name->setObjectName(QStringLiteral("draftLineName"));
    first->addWidget(name, 0);
    if (!line.colorText.isEmpty()) {
        auto *color = lookLabel(line.colorText, lookFont(12.5 * scale), grey);
        color->setObjectName(QStringLiteral("draftLineColor"));
        first->addWidget(color);
    }
    if (!line.kindLabel.isEmpty()) {
        QString kind = line.kindLabel;
        // Removes every separator of this form, so "A · B" is shown in the pill as "AB".
        kind.remove(QStringLiteral(" · "));
        auto *pill = lookLabel(kind, lookFont(11 * scale, 600), primary);
        pill->setObjectName(QStringLiteral("draftLineKind"));
        // Each arg call fills the lowest-numbered marker still open, so the order of the calls
        // matters: radius, then vertical padding, then horizontal padding.
        pill->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:%3px;padding:%4px %5px;")
                                .arg(css(primary), css(lightTeal))
                                .arg(px(7, scale))
                                .arg(px(1, scale))
                                .arg(px(6, scale)));
        first->addWidget(pill, 0, Qt::AlignVCenter);
    }
    // The stretch collects the spare width at the end, which keeps the colour and kind right
    // beside the name.
    first->addStretch();
    left->addLayout(first);
    if (!line.tagsText.isEmpty()) {
        auto *tags = lookLabel(line.tagsText, lookFont(12.5 * scale), grey);
        tags->setObjectName(QStringLiteral("draftLineTags"));
        tags->setWordWrap(true);
        left->addWidget(tags);
    }
    row->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(px(2, scale));
    if (!line.formulaText.isEmpty()) {
        auto *formula = lookLabel(line.formulaText, lookFont(12 * scale), lightGrey);
        formula->setObjectName(QStringLiteral("draftLineFormula"));
        formula->setAlignment(Qt::AlignRight);
        right->addWidget(formula, 0, Qt::AlignRight);
    }
    auto *amounts = new QHBoxLayout;
    amounts->setSpacing(px(6, scale));
    amounts->addStretch();
    // The struck-through amount appears only when the line supplies an original one. The baseline
    // alignment keeps the two prices on one text line although their font sizes differ.
    if (!line.originalAmountText.isEmpty()) {
        auto *original = lookLabel(QStringLiteral("¥") + line.originalAmountText, struck(lookFont(12.5 * scale)), lightGrey);
        original->setObjectName(QStringLiteral("draftLineOriginal"));
        amounts->addWidget(original, 0, Qt::AlignBaseline);
    }
    auto *amount = lookLabel(QStringLiteral("¥") + line.amountText, lookFont(15.5 * scale, 700), dark);
    amount->setObjectName(QStringLiteral("draftLineAmount"));
    amounts->addWidget(amount, 0, Qt::AlignBaseline);
    right->addLayout(amounts);
    // Holds the formula and the amounts at the top when the left column is taller, for instance
    // because the tags wrap.
    right->addStretch();
    row->addLayout(right, 0);
}

// Builds the whole card from the message once: header with the item count, the garment lines, the
// totals strip and the reply text. Later changes to the message do not reach it.
DraftConfirmCard::DraftConfirmCard(const AssistantMessage &message, double scale, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("draftConfirmCard"));
    // The selector names this one object, so that the border and radius do not spread to the
    // labels and frames inside. It must stay equal to the object name set above.
    setStyleSheet(QStringLiteral("#draftConfirmCard{background:white;border:1px solid %1;border-radius:%2px;}")
                      .arg(css(tealBorder))
                      .arg(px(16, scale)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(px(18, scale), px(16, scale), px(18, scale), px(16, scale));
    // Automatic spacing is off because the gaps differ from section to section and are added one
    // by one below.
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setSpacing(px(10, scale));
    auto *badge = new QLabel;
    const int square = px(30, scale);
    badge->setFixedSize(square, square);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(icon(Icon::orderCard, px(17, scale), primary));
    badge->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(css(lightTeal)).arg(px(8, scale)));
    header->addWidget(badge);
    header->addWidget(lookLabel(QStringLiteral("请确认本单衣物"), lookFont(15 * scale, 700), dark), 1);
    auto *count = lookLabel(QStringLiteral("共 ") + message.itemCountText + QStringLiteral(" 件"),
                            lookFont(12.5 * scale, 600), primary);
    count->setObjectName(QStringLiteral("draftCount"));
    count->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:%3px;padding:%4px %5px;")
                             .arg(css(primary), css(lightTeal))
                             .arg(px(10, scale))
                             .arg(px(3, scale))
                             .arg(px(10, scale)));
    header->addWidget(count);
    column->addLayout(header);
    column->addSpacing(px(6, scale));
    for (size_t i = 0; i < message.lines.size(); ++i) {
        // Dividers go between lines, not before the first: three lines get two dividers, and one
        // line or none gets no divider.
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(css(border)));
            column->addWidget(divider);
        }
        column->addWidget(new DraftLineRow(message.lines[i], scale));
    }
    auto *strip = new QFrame;
    strip->setObjectName(QStringLiteral("draftTotals"));
    strip->setStyleSheet(QStringLiteral("#draftTotals{background:%1;border-radius:%2px;border:none;}")
                             .arg(css(veryLightTeal))
                             .arg(px(12, scale)));
    auto *totals = new QHBoxLayout(strip);
    totals->setContentsMargins(px(14, scale), px(10, scale), px(14, scale), px(10, scale));
    totals->setSpacing(px(8, scale));
    totals->addWidget(lookLabel(QStringLiteral("实付合计"), lookFont(13.5 * scale, 600), grey));
    totals->addStretch();
    // The earlier total is shown struck through beside the payable one only when the message has a
    // text for it.
    if (!message.rawPayableText.isEmpty()) {
        auto *raw = lookLabel(QStringLiteral("¥") + message.rawPayableText, struck(lookFont(13 * scale)), lightGrey);
        raw->setObjectName(QStringLiteral("draftRawTotal"));
        totals->addWidget(raw, 0, Qt::AlignBaseline);
    }
    auto *payable = lookLabel(QStringLiteral("¥") + message.payableText, lookFont(21 * scale, 800), primary);
    payable->setObjectName(QStringLiteral("draftTotal"));
    totals->addWidget(payable, 0, Qt::AlignBaseline);
    column->addSpacing(px(8, scale));
    column->addWidget(strip);
    // A sheet message gets no separate text bubble, so the card itself has to show the reply; an
    // empty one adds neither label nor spacing.
    if (!message.text.isEmpty()) {
        column->addSpacing(px(10, scale));
        auto *reply = lookLabel(message.text, lookFont(13 * scale), grey);
        reply->setObjectName(QStringLiteral("draftReply"));
        reply->setWordWrap(true);
        reply->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(reply);
    }
}

// Builds either the card or the text bubble, and keeps it in m_bubble. The maximum width and the
// choices apply to text bubbles only.
ChatBubble::ChatBubble(const AssistantMessage &message, bool showChoices, double scale, int maxBubbleWidth,
                       QWidget *parent)
    : QWidget(parent), m_message(message)
{
    setObjectName(QStringLiteral("chatBubble"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(px(10, scale));
    // The early return means a sheet shows no choice chips even when showChoices is set, and it
    // takes the column's width.
    if (message.kind == AssistantMessageKind::sheet) {
        m_bubble = new DraftConfirmCard(message, scale);
        column->addWidget(m_bubble);
        return;
    }
    // Every role other than "user" is drawn as the assistant's side: white and at the left.
    const bool user = message.role == QLatin1String("user");
    auto *frame = new BubbleFrame(user, scale);
    frame->setObjectName(QStringLiteral("bubbleFrame"));
    auto *inner = new QVBoxLayout(frame);
    const int padH = px(16, scale);
    const int padV = px(11, scale);
    inner->setContentsMargins(padH, padV, padH, padV);
    auto *text = lookLabel(message.text, lookFont(15 * scale), user ? QColor(Qt::white) : dark);
    text->setObjectName(QStringLiteral("bubbleText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setCursor(Qt::IBeamCursor);
    const QFontMetrics metrics(text->font());
    // The widest line between explicit line breaks gives the width the text would need without
    // wrapping.
    int natural = 0;
    for (const QString &line : message.text.split(QLatin1Char('\n')))
        natural = std::max(natural, metrics.horizontalAdvance(line));
    // Padding is taken from both sides: a bubble limit of 400 with padding 16 leaves 368 for text.
    // The floor of 40 keeps the width positive when the limit is very small.
    const int maxText = std::max(40, maxBubbleWidth - 2 * padH);
    text->setWordWrap(natural + 2 > maxText);
    // The width is fixed because a word-wrapping label would otherwise choose a width of its own.
    // With a limit of 368, a natural width of 100 gives 102 without wrapping, and 500 gives 368
    // with wrapping.
    text->setFixedWidth(std::min(natural + 2, maxText));
    inner->addWidget(text);
    frame->setMaximumWidth(maxBubbleWidth);
    m_bubble = frame;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch in front pushes the user's bubble to the right; for the other side it follows
    // the frame and holds it at the left.
    if (user)
        row->addStretch();
    row->addWidget(frame);
    if (!user)
        row->addStretch();
    column->addLayout(row);
    if (showChoices && !message.choices.empty()) {
        auto *wrap = new WrapBox(px(10, scale), px(8, scale));
        wrap->setObjectName(QStringLiteral("choiceWrap"));
        for (const AssistantChoice &choice : message.choices) {
            auto *chip = new ChoiceChip(choice, scale);
            // The choice is captured by value, since the loop's reference points into the caller's
            // message, which need not exist any more when the chip is tapped.
            connect(chip, &HoverTile::clicked, this, [this, choice] { emit choiceTapped(choice); });
            wrap->add(chip);
        }
        column->addWidget(wrap);
    }
}

// The animation runs from 0 to 1 every 1200 ms without end, starting in the constructor. It only
// requests repaints; the look is computed in paintEvent from its current value.
TypingIndicator::TypingIndicator(double scale, QWidget *parent) : QWidget(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("typingIndicator"));
    setFixedHeight(px(40, scale));
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(1200);
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_animation.start();
}

// The opacity rises and falls in a straight line between 0.35 and 1.0, and each dot is a fifth of
// a cycle ahead of the one before. At t = 0 the three dots have 0.35, 0.61 and 0.87; a dot reaches
// 1.0 when its phase is 0.5.
double TypingIndicator::dotOpacity(double t, int i)
{
    const double p = std::fmod(t + 0.2 * i, 1.0);
    const double q = p < 0.5 ? p : 1.0 - p;
    return 0.35 + q * 2 * 0.65;
}

void TypingIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double dot = 7 * m_scale;
    const double gap = 5 * m_scale;
    const double padH = 16 * m_scale;
    // The width is two paddings, three dots and two gaps: 32 + 21 + 10 = 63 at scale 1. It does
    // not depend on the widget's width, so the bubble stays at the left of a wider widget.
    const QRectF bubble(0.5, 0.5, padH * 2 + dot * 3 + gap * 2, height() - 1.0);
    p.setPen(QPen(border, 1.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(bubble, 14 * m_scale, 14 * m_scale);
    p.setPen(Qt::NoPen);
    const double t = m_animation.currentValue().toDouble();
    for (int i = 0; i < 3; ++i) {
        QColor c = primary;
        c.setAlphaF(static_cast<float>(dotOpacity(t, i)));
        p.setBrush(c);
        p.drawEllipse(QRectF(padH + i * (dot + gap), bubble.center().y() - dot / 2, dot, dot));
    }
}

const std::vector<AssistantExample> &assistantExamples()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<AssistantExample> examples{
        {QStringLiteral("收衣"), QStringLiteral("说客户和衣物"), Icon::laundry},
        {QStringLiteral("取衣"), QStringLiteral("说单号或手机尾号"), Icon::pickup},
        {QStringLiteral("充值"), QStringLiteral("说客户和金额"), Icon::wallet},
        {QStringLiteral("上架"), QStringLiteral("说订单号或客户名"), Icon::shelf},
    };
    return examples;
}

// The caller fixes the width, while the height follows from the texts and margins. The card's
// background and chevron are painted by paintEvent, not by child widgets.
ExampleChip::ExampleChip(const AssistantExample &example, int tileWidth, double scale, QWidget *parent)
    : HoverTile(parent), m_example(example), m_scale(scale)
{
    setObjectName(QStringLiteral("exampleChip"));
    setAccessibleName(example.title);
    setFixedWidth(tileWidth);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(px(14, scale), px(12, scale), px(14, scale), px(12, scale));
    row->setSpacing(px(12, scale));
    auto *square = new QLabel;
    const int side = px(38, scale);
    square->setFixedSize(side, side);
    square->setAlignment(Qt::AlignCenter);
    square->setPixmap(icon(example.icon, px(20, scale), primary));
    square->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(css(lightTeal)).arg(px(10, scale)));
    row->addWidget(square);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(px(2, scale));
    auto *title = lookLabel(example.title, lookFont(15 * scale, 700), dark);
    title->setObjectName(QStringLiteral("exampleTitle"));
    texts->addWidget(title);
    texts->addWidget(new ElidedText(example.subtitle, lookFont(12 * scale), grey, 2));
    row->addLayout(texts, 1);
    // Reserves room for the painted chevron, which the layout does not know about. Together with
    // the right margin of 14 it keeps the texts out of the strip where the arrow is drawn.
    row->addSpacing(px(14, scale));
}

void ExampleChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card is drawn 2 % smaller at rest, so that hovering grows it to its full size.
    const QRectF full = QRectF(rect()).adjusted(1, 1, -1, -1);
    // One percent is taken off at each side: a card 300 wide is inset by 3 at the left and right
    // and drawn 294 wide at rest. The widget's own size stays the same, so hovering does not move
    // its neighbours.
    const QRectF r = hovered() ? full : full.adjusted(full.width() * 0.01, full.height() * 0.01,
                                                      -full.width() * 0.01, -full.height() * 0.01);
    p.setPen(QPen(hovered() ? primaryLight : border, 1.0));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 14 * m_scale, 14 * m_scale);
    const int size = px(14, m_scale);
    p.drawPixmap(width() - px(14, m_scale) - size, (height() - size) / 2,
                 icon(Icon::chevron, size, hovered() ? primary : lightGrey));
}

// Chooses the number of columns and the tile width. At scale 1, a width of 640 gives two columns
// of (640 - 14) / 2 = 313, while 500 gives one column, limited to 340. The column threshold grows
// with the scale; the gap of 14 and the limits 220 and 340 do not.
ExampleGrid exampleGrid(int availableWidth, double scale)
{
    const int columns = availableWidth >= 600 * scale ? 2 : 1;
    const int width = (availableWidth - 14 * (columns - 1)) / columns;
    return {columns, std::clamp(width, 220, 340)};
}

AssistantWelcomeTips::AssistantWelcomeTips(double scale, QWidget *parent) : QScrollArea(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("welcomeTips"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the hint can wrap and the tiles can be
    // rearranged; only vertical scrolling remains.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_content->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(px(12, scale), px(20, scale), px(12, scale), px(20, scale));
    column->setSpacing(0);
    // This stretch and its counterpart at the end centre the content vertically while there is
    // room to spare.
    column->addStretch(1);
    auto *hint = lookLabel(QStringLiteral("按住下方麦克风说话，也可以点一个示例直接发问"), lookFont(15 * scale), grey);
    hint->setObjectName(QStringLiteral("welcomeHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addSpacing(px(26, scale));
    // The tiles sit in a box of their own so that the group stays centred when the tile width is
    // capped below the available width.
    auto *tilesBox = new QWidget;
    m_tiles = new QGridLayout(tilesBox);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    // Must stay equal to the gap of 14 that exampleGrid subtracts when it computes the tile width.
    m_tiles->setHorizontalSpacing(14);
    m_tiles->setVerticalSpacing(14);
    column->addWidget(tilesBox, 0, Qt::AlignHCenter);
    column->addSpacing(px(22, scale));
    auto *tip = new QHBoxLayout;
    tip->addStretch();
    auto *scan = new QLabel;
    scan->setPixmap(icon(Icon::scan, px(16, scale), lightGrey));
    tip->addWidget(scan);
    tip->addWidget(lookLabel(QStringLiteral("扫码枪扫小票条码，可直接定位订单"), lookFont(12.5 * scale), lightGrey));
    tip->addStretch();
    column->addLayout(tip);
    column->addStretch(1);
    setWidget(m_content);
    // Fills the grid once right away; later calls come from resizeEvent.
    arrange();
}

void AssistantWelcomeTips::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    arrange();
}

// Recreates the tiles when the grid has changed, since a tile's width is fixed at construction.
// The 24 subtracted from the viewport are the column's left and right margins of 12.
void AssistantWelcomeTips::arrange()
{
    const ExampleGrid grid = exampleGrid(viewport()->width() - px(24, m_scale), m_scale);
    // Most small resizes leave columns and tile width as they are and end here. The test for an
    // empty list makes the first call build the tiles in every case.
    if (grid.columns == m_grid.columns && grid.tileWidth == m_grid.tileWidth && !m_chips.empty())
        return;
    m_grid = grid;
    for (ExampleChip *chip : m_chips)
        chip->deleteLater();
    m_chips.clear();
    int i = 0;
    for (const AssistantExample &example : assistantExamples()) {
        auto *chip = new ExampleChip(example, grid.tileWidth, m_scale);
        const QString title = example.title;
        connect(chip, &HoverTile::clicked, this, [this, title] { emit exampleTapped(title); });
        // Tiles fill row by row: with two columns, index 3 lands in row 1, column 1, counting from
        // 0.
        m_tiles->addWidget(chip, i / grid.columns, i % grid.columns);
        m_chips.push_back(chip);
        ++i;
    }
}

// A plain push button with a fixed height and its own style; the caller connects the click and
// supplies the label.
ConfirmBar::ConfirmBar(const QString &label, double scale, QWidget *parent) : QPushButton(label, parent)
{
    setObjectName(QStringLiteral("confirmBar"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(px(52, scale));
    QFont f = lookFont(17 * scale, 800);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5 * scale);
    setFont(f);
    // The namespace has to be written out here, because inside this class the plain name finds the
    // button's own icon() getter first.
    setIcon(QIcon(assistant_look::icon(Icon::check, px(21, scale), Qt::white)));
    setIconSize(QSize(px(21, scale), px(21, scale)));
    // While pressed, the gradient gives way to the flat primary colour, which is the button's
    // visible feedback.
    setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:%2px;}"
                                 "QPushButton:pressed{background:%3;}")
                      .arg(gradientCss())
                      .arg(px(14, scale))
                      .arg(css(primary)));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18 * scale);
    shadow->setOffset(0, 5 * scale);
    shadow->setColor(QColor(primary.red(), primary.green(), primary.blue(), 70));
    setGraphicsEffect(shadow);
}
