/*
 * Shows the selected card: holder, balances, remaining uses, number and discount, in a standard or
 * a large-print look. The constructor first turns the raw card and organisation maps into display
 * values, then runs one of two builders, which only place those values and connect the buttons to
 * the callbacks in the inputs. Which fields win and which fallbacks apply is therefore decided in
 * one place for both looks. paintEvent draws the background by the same large-print switch and
 * relies on the builders' band name and border width, so these must change together.
 */
#include "intake_tab/card_panel.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "intake_tab/fit_label.h"
#include "intake_tab/intake_icons.h"
#include "members/discount_format.h"
#include "ui/elided_label.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The card number, in a monospaced face, copied by a tap.
CopyableText *cardNumberText(const QString &number, int px, int weight, const QColor &textColour,
                             const QColor &iconColour, int iconPx, QWidget *parent)
{
    // setFamilies replaces only the family, so size and weight of the interface font remain. The
    // style hint makes Qt look for another fixed-width face when neither family is installed.
    QFont mono = intakeFont(px, weight);
    mono.setFamilies({QStringLiteral("Courier"), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    auto *text = new CopyableText(number, QStringLiteral("客户卡号"), mono, textColour, iconColour, iconPx, {}, parent);
    text->setObjectName(QStringLiteral("cardNumber"));
    return text;
}

QString oneDecimal(double amount)
{
    // For the side amounts, cost per use and bonus; the main balances use formatMoney with its
    // default options.
    MoneyFormatOptions options;
    options.decimals = 1;
    return formatMoney(amount, options);
}

QToolButton *iconButton(IntakeIcon icon, int size, const QColor &colour, const QString &hint, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(intakeIconSet(icon, size, colour));
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(hint);
    // The hover shade is a translucent grey because the same button sits on the dark band and on
    // the white large-print box.
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:4px;}"
                                         "QToolButton:hover{background:rgba(128,128,128,40);border-radius:6px;}"));
    return button;
}

} // namespace

// Works on the inputs alone, without any widget. The group fields are filled only when groupCard
// is set, so readers must test that flag first.
CardPanelValues cardPanelValues(const CardPanelInputs &inputs)
{
    const Json &card = inputs.card;
    const Json &org = inputs.orgContext;
    CardPanelValues v;
    const Json &holder = objectAt(card, "client");
    v.holderName = textAt(holder, "name", QStringLiteral("未知客户"));
    v.holderPhone = textAt(holder, "phone");
    // The fallback is itself a lookup: the card's name, else its type, else a fixed text.
    v.cardName = textAt(card, "name", textAt(card, "type", QStringLiteral("标准卡")));
    // Judged by the name as shown, so a nameless card can qualify through its type. The match is
    // case-sensitive: "VIP年卡" qualifies, "vip年卡" does not. It affects only the colours of the
    // standard look.
    v.premium = v.cardName.contains(QStringLiteral("VIP")) || v.cardName.contains(QStringLiteral("金卡"))
                || v.cardName.contains(QStringLiteral("钻"));
    v.cardNumber = textAt(card, "number");
    v.storedBalance = lenientDoubleAt(card, "funds");
    // gift_funds is read only when fieldAt finds no bonus_funds; a bonus_funds of 0 still counts
    // as found.
    v.bonusFunds = fieldAt(card, "bonus_funds") ? lenientDoubleAt(card, "bonus_funds") : lenientDoubleAt(card, "gift_funds");
    v.countCard = textAt(card, "type") == QStringLiteral("计次卡");
    // Read for every card, but the builders show uses and cost only when countCard is set.
    v.remainingUses = wholeAt(card, "free_times");
    v.costPerUse = lenientDoubleAt(card, "cost_per_free_time");
    // A missing discount counts as rate 1, the full price.
    v.discountText = CardPanel::discountText(numberAt(card, "discount", 1));
    // Needs both the organisation id on the card and a filled context. With the id alone the panel
    // falls back to the card's own stored balance instead of showing empty group figures.
    v.groupCard = !textAt(card, "organization_id").isEmpty() && org.is_object() && !org.empty();
    if (v.groupCard) {
        v.organisationName = textAt(org, "organization_name");
        // Only "per_card" shows the card's own share; any other billing mode, an absent one
        // included, shows the organisation's funds. Label and amount depend on the same flag, so
        // they cannot disagree.
        const bool perCard = textAt(org, "billing_mode") == QStringLiteral("per_card");
        v.groupBalanceLabel = perCard ? QStringLiteral("子卡余额") : QStringLiteral("组织余额");
        v.groupBalance = perCard ? lenientDoubleAt(org, "card_funds") : lenientDoubleAt(org, "funds");
        QStringList note;
        // A quota of 0 or none adds no note. The difference goes through a two-decimal text to
        // shed binary residue: 0.3 - 0.1 is 0.19999999999999998 as a double and comes back as 0.2.
        if (lenientDoubleAt(org, "quota_amount") > 0) {
            const double left = QString::number(lenientDoubleAt(org, "quota_amount") - lenientDoubleAt(org, "quota_used"), 'f', 2)
                                    .toDouble();
            note << QStringLiteral("限额剩余 ") + formatMoney(left);
        }
        const double debt = lenientDoubleAt(org, "debt");
        // Debt is mentioned only for postpaid organisations that owe something; a prepaid one with
        // a debt value gets no note.
        if (textAt(org, "payment_mode") == QStringLiteral("postpaid") && debt > 0)
            note << QStringLiteral("欠款 ") + formatMoney(debt);
        // With both notes the separator stands between them; with none the text is empty, and the
        // builders then leave out the note line.
        v.groupNote = note.join(QStringLiteral(" · "));
        const QString cardPhone = textAt(org, "card_phone");
        // Offered when the card still carries the organisation's own phone and there is a callback
        // to run. The emptiness test matters: two missing phones would otherwise compare equal.
        v.offerHolderDetails = bool(inputs.onSetCustomer) && !cardPhone.isEmpty() && cardPhone == textAt(org, "org_phone");
    }
    return v;
}

// ---- CopyableText ---------------------------------------------------------------------------

CopyableText::CopyableText(const QString &text, const QString &label, const QFont &font, const QColor &textColour,
                           const QColor &iconColour, int iconSize, const QString &placeholder, QWidget *parent)
    : QWidget(parent), m_text(text.trimmed()), m_label(label)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The text was trimmed on the way in, so one of blanks only also ends here: a plain
    // placeholder without icon, tooltip or hand cursor.
    if (m_text.isEmpty()) {
        m_placeholder = plainLabel(placeholder, font, textColour, this);
        row->addWidget(m_placeholder);
        row->addStretch(1);
        return;
    }
    m_shown = new ElidedLabel(1, this);
    m_shown->setFont(font);
    m_shown->setTextColor(textColour);
    m_shown->setText(m_text);
    // Phones and card numbers are short: shown whole, only a long text is cut.
    m_shown->setMinimumWidth(std::min(QFontMetrics(font).horizontalAdvance(m_text) + 4, wpx(200)));
    // The maximum is the full text width, which keeps the copy icon right behind the text. A text
    // below the wpx(200) limit gets the same minimum and maximum and cannot be cut; a longer one
    // may shrink to that limit and is then elided.
    m_shown->setMaximumWidth(QFontMetrics(font).horizontalAdvance(m_text) + 4);
    auto *icon = new QLabel(this);
    icon->setPixmap(intakeIcon(IntakeIcon::copy, iconSize, iconColour));
    row->addWidget(m_shown, 1);
    row->addWidget(icon);
    row->addStretch(0);
    setToolTip(QStringLiteral("点击复制") + m_label);
    setCursor(Qt::PointingHandCursor);
}

// Gives the whole text even when the label on screen is elided, or else the placeholder.
QString CopyableText::shownText() const
{
    return m_shown ? m_text : (m_placeholder ? m_placeholder->text() : QString());
}

void CopyableText::copy()
{
    // The mouse handler has already asked isCopyable; this test covers direct calls, so that an
    // empty text never replaces what the clipboard holds.
    if (m_text.isEmpty())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(m_text);
    // A clipboard that did not take the text is not reported as copied.
    if (clipboard->text() != m_text)
        return;
    Overlay::toast(this, m_label + QStringLiteral("已复制: ") + m_text);
}

void CopyableText::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the widget, so dragging off cancels the copy. A handled click
    // is accepted and stops here, while anything else goes to the base class and may reach the
    // parent.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isCopyable()) {
        event->accept();
        copy();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- BalanceTile ----------------------------------------------------------------------------

BalanceTile::BalanceTile(const QString &label, const QString &value, const QColor &valueColour, const QString &note,
                         QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(8), 0, wpx(8), 0);
    column->setSpacing(2);
    const QColor grey(pal::blueGreyL42);
    auto *labelText = new FitLabel(label, intakeFont(sppx(20), 600), grey, FitLabel::Overflow::shrink,
                                   Qt::AlignLeft | Qt::AlignVCenter, this);
    labelText->setObjectName(QStringLiteral("balanceTileLabel"));
    // Shrinks instead of eliding, since an amount with its end cut off could be read as a
    // different one.
    auto *valueText = new FitLabel(value, intakeFont(sppx(34), 900), valueColour, FitLabel::Overflow::shrink,
                                   Qt::AlignLeft | Qt::AlignVCenter, this);
    valueText->setObjectName(QStringLiteral("balanceTileValue"));
    column->addWidget(labelText);
    column->addWidget(valueText);
    // Without a note no label is made, so the tile keeps no empty third line.
    if (!note.isEmpty()) {
        auto *noteText = new FitLabel(note, intakeFont(sppx(16)), grey, FitLabel::Overflow::shrink,
                                      Qt::AlignLeft | Qt::AlignVCenter, this);
        noteText->setObjectName(QStringLiteral("balanceTileNote"));
        column->addWidget(noteText);
    }
}

// ---- CardPanel ------------------------------------------------------------------------------

QString CardPanel::discountText(double rate)
{
    // Static, so cardPanelValues can call it while the panel's members are still being
    // initialised.
    return formatDiscount(rate);
}

// m_values is computed from m_inputs, not from the moved-from parameter. This needs m_inputs to be
// declared before m_values in the class, because members are initialised in declaration order.
CardPanel::CardPanel(CardPanelInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_values(cardPanelValues(m_inputs))
{
    setObjectName(QStringLiteral("cardPanel"));
    if (m_inputs.largePrint)
        buildLarge();
    else
        buildStandard();
}

void CardPanel::buildStandard()
{
    const CardPanelValues &v = m_values;
    const QColor white(Qt::white);
    const QColor soft(pal::whiteA75);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(hpx(4));
    // The band is a widget of its own so that paintEvent can find it by this name and paint the
    // gradient just behind it; under another name the gradient would cover the whole panel.
    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("cardPanelBand"));
    // Lets the gradient, which the panel paints and not the band, show through behind the white
    // texts.
    band->setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(wpx(14), hpx(8), wpx(6), hpx(8));
    row->setSpacing(wpx(16));

    auto *avatar = new QLabel(band);
    const int avatarSide = rpx(40);
    QPixmap circle(avatarSide, avatarSide);
    // A new pixmap has undefined content, so it is cleared before the circle is drawn.
    circle.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&circle);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(pal::whiteA20));
        p.drawEllipse(circle.rect());
        // An icon of three fifths, set in by one fifth, is centred: with a side of 40 it is 24
        // wide and starts at 8, leaving 8 on the other side.
        p.drawPixmap(avatarSide / 5, avatarSide / 5, intakeIcon(IntakeIcon::person, avatarSide * 3 / 5, white));
    }
    avatar->setPixmap(circle);
    row->addWidget(avatar);

    auto *holder = new QVBoxLayout;
    holder->setSpacing(2);
    auto *name = new FitLabel(v.holderName, intakeFont(sppx(17), 700), white, FitLabel::Overflow::elide,
                              Qt::AlignLeft | Qt::AlignVCenter, band);
    name->setObjectName(QStringLiteral("cardHolderName"));
    // The cap makes a long name elide instead of pushing the balances aside.
    name->setMaximumWidth(wpx(160));
    holder->addWidget(name);
    auto *phone = new CopyableText(v.holderPhone, QStringLiteral("客户手机号"), intakeFont(sppx(14)), soft, soft,
                                   sppx(13), QStringLiteral("无手机号"), band);
    phone->setObjectName(QStringLiteral("cardHolderPhone"));
    holder->addWidget(phone);
    // A group card whose context has no organisation name still shows the group balance, just not
    // this line.
    if (v.groupCard && !v.organisationName.isEmpty()) {
        auto *org = new FitLabel(QStringLiteral("团单 · ") + v.organisationName, intakeFont(sppx(13), 600),
                                 QColor(pal::amber200), FitLabel::Overflow::elide, Qt::AlignLeft | Qt::AlignVCenter, band);
        org->setObjectName(QStringLiteral("cardGroupName"));
        org->setMaximumWidth(wpx(180));
        holder->addWidget(org);
    }
    row->addLayout(holder);

    // Adds one block of title, value and optional note to the row, at the place where it is
    // called, so the order of calls is the order on screen. The object names are derived:
    // "cardBalance" gives "cardBalanceLabel", "cardBalanceValue" and "cardBalanceNote".
    auto column = [&](const QString &objectName, const QString &title, const QString &value, const QString &note) {
        auto *box = new QVBoxLayout;
        box->setSpacing(1);
        auto *titleLabel = plainLabel(title, intakeFont(sppx(12)), soft, band);
        titleLabel->setObjectName(objectName + QStringLiteral("Label"));
        auto *valueLabel = plainLabel(value, intakeFont(sppx(18), 800), white, band);
        valueLabel->setObjectName(objectName + QStringLiteral("Value"));
        box->addWidget(titleLabel);
        box->addWidget(valueLabel);
        if (!note.isEmpty()) {
            auto *noteLabel = plainLabel(note, intakeFont(sppx(12)), soft, band);
            noteLabel->setObjectName(objectName + QStringLiteral("Note"));
            box->addWidget(noteLabel);
        }
        row->addLayout(box);
    };
    // Not an alternative to the balance: a count card shows its uses first and then a balance
    // column as well.
    if (v.countCard)
        column(QStringLiteral("cardUses"), QStringLiteral("剩余次数"), QString::number(v.remainingUses) + QStringLiteral(" 次"),
               QStringLiteral("成本:") + oneDecimal(v.costPerUse));
    // For a group card the organisation's figures replace the stored balance, and its note takes
    // the place of the bonus, which is then not shown.
    if (v.groupCard)
        column(QStringLiteral("cardBalance"), v.groupBalanceLabel, formatMoney(v.groupBalance), v.groupNote);
    else
        column(QStringLiteral("cardBalance"), QStringLiteral("储值余额"), formatMoney(v.storedBalance),
               v.bonusFunds > 0 ? QStringLiteral("赠:") + oneDecimal(v.bonusFunds) : QString());

    auto *right = new QVBoxLayout;
    right->setSpacing(1);
    auto *cardName = new FitLabel(v.cardName, intakeFont(sppx(14), 700), white, FitLabel::Overflow::elide,
                                  Qt::AlignRight | Qt::AlignVCenter, band);
    cardName->setObjectName(QStringLiteral("cardName"));
    cardName->setMaximumWidth(wpx(150));
    auto *number = cardNumberText(v.cardNumber, sppx(13), 600, soft, soft, sppx(12), band);
    auto *discount = plainLabel(v.discountText, intakeFont(sppx(14), 700), QColor(pal::amber300), band);
    discount->setObjectName(QStringLiteral("cardDiscount"));
    discount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(cardName, 0, Qt::AlignRight);
    right->addWidget(number, 0, Qt::AlignRight);
    right->addWidget(discount, 0, Qt::AlignRight);
    row->addLayout(right);

    auto *close = iconButton(IntakeIcon::close, rpx(20), white, {}, band);
    close->setObjectName(QStringLiteral("cardCancel"));
    // The callback is tested at the click, so a panel without one simply ignores the button. It is
    // run from m_inputs, which lives as long as the panel.
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_inputs.onCancel)
            m_inputs.onCancel();
    });
    row->addWidget(close, 0, Qt::AlignTop);
    outer->addWidget(band);

    // Goes into the outer layout below the band, not into the band's row, so it needs a dark text
    // colour of its own.
    if (v.offerHolderDetails) {
        auto *set = new QToolButton(this);
        set->setObjectName(QStringLiteral("cardSetCustomer"));
        set->setText(QStringLiteral("设置客户资料"));
        set->setIcon(intakeIconSet(IntakeIcon::editPerson, sppx(16), QColor(pal::blue800)));
        set->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        set->setCursor(Qt::PointingHandCursor);
        set->setStyleSheet("QToolButton{border:none;color:@blue800;font-size:%1px;padding:2px 6px;}"_qss
                               .arg(sppx(13)));
        connect(set, &QToolButton::clicked, this, [this] {
            if (m_inputs.onSetCustomer)
                m_inputs.onSetCustomer();
        });
        outer->addWidget(set, 0, Qt::AlignRight);
    }
}

// Builds the same content as one row without a band, as dark text on the white bordered box that
// paintEvent draws. The holder, phone, name, number, discount and button object names match the
// standard look, but the balance names here belong to whole tiles whose labels carry the tile's
// own names.
void CardPanel::buildLarge()
{
    const CardPanelValues &v = m_values;
    const QColor ink(pal::greyL7);
    const QColor grey(pal::blueGreyL38);
    auto *row = new QHBoxLayout(this);
    // Must equal the border width in paintEvent; it is added to every margin so that the content
    // stays clear of the frame.
    const int border = rpx(3);
    row->setContentsMargins(wpx(14) + border, hpx(8) + border, wpx(8) + border, hpx(8) + border);
    row->setSpacing(wpx(10));

    auto *holderBox = new QWidget(this);
    auto *holder = new QVBoxLayout(holderBox);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(2);
    auto *name = new FitLabel(v.holderName, intakeFont(sppx(28), 900), ink, FitLabel::Overflow::elide,
                              Qt::AlignLeft | Qt::AlignVCenter, holderBox);
    name->setObjectName(QStringLiteral("cardHolderName"));
    // With the Ignored policy a long name does not ask for more width; the label takes what the
    // column gets and elides.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    holder->addWidget(name);
    auto *phone = new CopyableText(v.holderPhone, QStringLiteral("客户手机号"), intakeFont(sppx(22), 600), ink, grey,
                                   sppx(20), QStringLiteral("无手机号"), holderBox);
    phone->setObjectName(QStringLiteral("cardHolderPhone"));
    holder->addWidget(phone);
    if (v.groupCard && !v.organisationName.isEmpty()) {
        auto *org = new FitLabel(QStringLiteral("团单 · ") + v.organisationName, intakeFont(sppx(20), 700),
                                 QColor(pal::orangeL35), FitLabel::Overflow::elide, Qt::AlignLeft | Qt::AlignVCenter,
                                 holderBox);
        org->setObjectName(QStringLiteral("cardGroupName"));
        org->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        holder->addWidget(org);
    }
    // Holder and tiles ignore their own width hints, so the stretch factors share out the room:
    // about 2:1:1 with a uses tile and 2:1 without. Of 400 pixels left for them the holder gets
    // about 200 in the first case and 267 in the second.
    holderBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(holderBox, 2);

    // As in the standard look, the uses come in addition to the balance tile, not instead of it.
    if (v.countCard) {
        auto *uses = new BalanceTile(QStringLiteral("剩余次数"), QString::number(v.remainingUses) + QStringLiteral(" 次"),
                                     QColor(pal::orange900), QStringLiteral("成本 ") + oneDecimal(v.costPerUse), this);
        uses->setObjectName(QStringLiteral("cardUses"));
        uses->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(uses, 1);
    }
    // Exactly one balance tile is made, by the same group rule as in the standard look, and both
    // kinds get the same name, policy and stretch below.
    BalanceTile *balance = nullptr;
    if (v.groupCard)
        balance = new BalanceTile(v.groupBalanceLabel, formatMoney(v.groupBalance), QColor(pal::blue800), v.groupNote,
                                  this);
    else
        balance = new BalanceTile(QStringLiteral("储值余额"), formatMoney(v.storedBalance), QColor(pal::blue800),
                                  v.bonusFunds > 0 ? QStringLiteral("赠 ") + oneDecimal(v.bonusFunds) : QString(), this);
    balance->setObjectName(QStringLiteral("cardBalance"));
    balance->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(balance, 1);

    auto *rightBox = new QWidget(this);
    // Limits the right-hand column, which has no stretch factor, so that a long card name elides
    // instead of taking room from the tiles.
    rightBox->setMaximumWidth(wpx(180));
    auto *right = new QVBoxLayout(rightBox);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(2);
    auto *cardName = new FitLabel(v.cardName, intakeFont(sppx(22), 800), ink, FitLabel::Overflow::elide,
                                  Qt::AlignRight | Qt::AlignVCenter, rightBox);
    cardName->setObjectName(QStringLiteral("cardName"));
    auto *number = cardNumberText(v.cardNumber, sppx(20), 700, ink, grey, sppx(18), rightBox);
    auto *discount = plainLabel(v.discountText, intakeFont(sppx(24), 900), QColor(pal::red800), rightBox);
    discount->setObjectName(QStringLiteral("cardDiscount"));
    right->addWidget(cardName);
    right->addWidget(number, 0, Qt::AlignRight);
    right->addWidget(discount, 0, Qt::AlignRight);
    row->addWidget(rightBox);

    if (v.offerHolderDetails) {
        // Only an icon here, where the standard look has a text button, so the tooltip carries the
        // wording.
        auto *set = iconButton(IntakeIcon::editPerson, rpx(34), QColor(pal::blue800), QStringLiteral("设置客户资料"), this);
        set->setObjectName(QStringLiteral("cardSetCustomer"));
        connect(set, &QToolButton::clicked, this, [this] {
            if (m_inputs.onSetCustomer)
                m_inputs.onSetCustomer();
        });
        row->addWidget(set);
    }
    auto *close = iconButton(IntakeIcon::close, rpx(34), ink, QStringLiteral("取消选卡"), this);
    close->setObjectName(QStringLiteral("cardCancel"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_inputs.onCancel)
            m_inputs.onCancel();
    });
    row->addWidget(close);
}

void CardPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_inputs.largePrint) {
        // A pen is centred on its path, so the box is set in by half the border: at 3 pixels by
        // 1.5 on each side. Without this the outer half of the line would be clipped at the
        // widget's edge.
        const int border = rpx(3);
        p.setPen(QPen(QColor(pal::blueGrey900), border));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(border / 2.0, border / 2.0, -border / 2.0, -border / 2.0), rpx(10), rpx(10));
        return;
    }
    // The band only: the holder-details button below it sits on the tab's own background.
    QWidget *band = findChild<QWidget *>(QStringLiteral("cardPanelBand"));
    // The band is a direct child, so its geometry is already in the panel's coordinates. If it is
    // not found, the whole panel is painted.
    const QRectF area = band ? QRectF(band->geometry()) : QRectF(rect());
    // The end points come from the painted area, so the colour runs across the diagonal of the
    // band whatever its size.
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    if (m_values.premium) {
        gradient.setColorAt(0, QColor(pal::blueL24));
        gradient.setColorAt(1, QColor(pal::blueL38));
    } else {
        gradient.setColorAt(0, QColor(pal::blueGrey800));
        gradient.setColorAt(1, QColor(pal::blueGrey600));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(area, rpx(12), rpx(12));
}
