/*
 * Works out the figures of one garment line and shows them beside the controls that change it.
 * garmentLineEditorValues does the arithmetic without touching a widget; the constructor builds
 * the widgets once, and setInputs later refreshes their texts, colours and visibility from a new
 * set of inputs. The controls do not alter the line themselves: they call the functions in
 * m_actions, and the new state comes back through setInputs. m_updating is raised during that
 * refresh so that a value written into a control is not reported back as an edit. The three text
 * holders are kept by reference and must outlive the panel.
 */
#include "add_garments/garment_line_editor.h"

#include "add_garments/toggle_switch.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "intake/pricing.h"
#include "members/discount_format.h"
#include "ui/elided_label.h"
#include "ui/flow_layout.h"
#include "ui/form_widgets.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// "forbid_below_guide": only a boolean true or the number 1.
bool forbidsBelowGuide(const Json &shop)
{
    // The caller has already checked that the shop is an object. The second test is what lets a
    // stored number 1 count as true.
    return flagAt(shop, "forbid_below_guide") || jsonNumberAt(shop, "forbid_below_guide") == 1;
}

// Style sheets are costly to apply; the editor is refreshed on every keystroke.
void restyle(QWidget *widget, const QString &styleSheet)
{
    // Qt reparses the sheet and polishes the widget again even when the string is the same, so
    // this comparison is what saves the work.
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

QLabel *sectionTitle(const QString &text, int font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet("font-size:%1px;font-weight:700;color:@tealGreyL20;"_qss.arg(font));
    return label;
}

} // namespace

QString surchargeAmountText(double total)
{
    const double rounded = roundMoney(total);
    // The tolerance absorbs binary fractions, and llround instead of a plain cast keeps a value
    // just under 5 from becoming 4.
    if (std::fabs(rounded - std::round(rounded)) < 1e-9)
        return QStringLiteral("+¥") + QString::number(static_cast<long long>(std::llround(rounded)));
    return QStringLiteral("+¥") + QString::number(rounded, 'f', 2);
}

// Each step builds on the ones before it, so their order matters: countPaid picks the rate, the
// rate and unit price give the line amount, and surcharges come last. A base price of 30, an
// adjustment of 5, a card rate of 0.8 and 2 pieces give a unit price of 35 and a line amount of
// 56; a surcharge of 2.5 makes 58.5 expected.
GarmentLineEditorValues garmentLineEditorValues(const GarmentLineEditorInputs &in, const QString &quantityText)
{
    GarmentLineEditorValues v;
    // A quantity text that does not parse, such as a half-typed one, counts as one piece.
    v.quantity = parseWholeText(quantityText).value_or(1);
    // Without a product the base price stays 0, and the adjustment alone makes up the unit price.
    if (in.selectedProduct)
        v.basePrice = in.fineWash ? in.selectedProduct->advPrice : in.selectedProduct->price;
    // A fixed price wins over the count card: with both flags set the line is charged by its unit
    // price.
    v.countPaid = !in.fixedPrice && in.paidByCountCard;
    // A fixed price is charged as entered, so the card rate is not taken off it a second time.
    v.effectiveRate = (in.fixedPrice || v.countPaid) ? 1.0 : in.cardRate;
    v.unitPrice = v.basePrice + in.priceAdjustment;
    // A line paid by count card ignores unit price and adjustment: 3 pieces at 15 per use cost 45,
    // whatever the garment's price is.
    v.lineAmount = v.countPaid ? in.costPerUse * double(v.quantity)
                               : v.unitPrice * double(v.quantity) * v.effectiveRate;
    QStringList names;
    if (in.selectedLine) {
        for (const Json &entry : listAt(*in.selectedLine, "surcharges")) {
            // An entry that is not an object adds neither an amount nor a name.
            if (!entry.is_object())
                continue;
            // Added before the name is looked at, so a surcharge without a name still counts in
            // the total and is merely absent from the label.
            v.surchargeTotal += lenientDoubleAt(entry, "price");
            const QString text = textAt(entry, "name");
            if (!text.isEmpty())
                names << text;
        }
    }
    // Two surcharges named 加急 and 熨烫 read "增值服务费（加急、熨烫）"; with no names the brackets are dropped.
    v.surchargeLabel = names.isEmpty() ? QStringLiteral("增值服务费")
                                       : QStringLiteral("增值服务费（") + names.join(QStringLiteral("、")) + QStringLiteral("）");
    // Surcharges are added after quantity and rate have been applied, so they are neither
    // multiplied by the pieces nor reduced by the card.
    v.expectedAmount = v.lineAmount + v.surchargeTotal;
    v.forbidBelowGuide = in.shop && in.shop->is_object() && forbidsBelowGuide(*in.shop);
    // The guide is the unadjusted base price at the card rate. It uses cardRate and not
    // effectiveRate, so a fixed price is still measured against what the member would normally
    // pay.
    v.guidePrice = discountedAmount(v.basePrice, 1, in.cardRate);
    v.finalUnitPrice = discountedAmount(v.unitPrice, 1, v.effectiveRate);
    // The tolerance is just under one cent: against a guide of 24.00 a final price of 23.99 is
    // below 23.991 and warns, while smaller rounding differences do not. Count-card lines are
    // exempt because their unit price is not what is charged.
    v.belowGuide = v.forbidBelowGuide && !v.countPaid && v.finalUnitPrice < v.guidePrice - 0.009;
    // Without a shop object a fixed price is allowed and, by the line for forbidBelowGuide, no
    // guide price is enforced; with one, its own settings decide.
    v.fixedPriceAllowed = !in.shop || !in.shop->is_object() || lenientBoolAt(*in.shop, "allow_fixed_price");
    // Tested in the same order of precedence as the amounts above, so the text names the rule that
    // really priced the line.
    if (in.fixedPrice)
        v.discountText = QStringLiteral("一口价");
    else if (v.countPaid)
        v.discountText = QStringLiteral("计次 ") + formatMoney(in.costPerUse);
    else
        v.discountText = formatDiscount(in.cardRate);
    return v;
}

GarmentLineEditor::GarmentLineEditor(TextController &quantity, TextController &unitPrice, TextController &remark,
                                     GarmentLineEditorActions actions, bool largePrint, QWidget *parent)
    : QWidget(parent)
    , m_quantity(quantity)
    , m_unitPrice(unitPrice)
    , m_remarkText(remark)
    , m_actions(std::move(actions))
    , m_largePrint(largePrint)
{
    // The name is the selector of the style sheet below, which keeps the white background and the
    // radius from spreading to the child widgets.
    setObjectName(QStringLiteral("garmentLineEditor"));
    // Without this attribute a QWidget subclass does not paint the background given in its style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#garmentLineEditor{background:white;border-radius:%1px;}").arg(rpx(12)));
    // Must come before the connection and setInputs, as both write into widgets created here.
    buildUi();
    // Keeps the number shown in step with the text holder at once. The amounts are worked out
    // again only with the next setInputs.
    connect(&m_quantity, &TextController::textChanged, this, [this] {
        m_quantityLabel->setText(m_quantity.text());
    });
    // Empty inputs have neither line nor product, so the panel starts on its placeholder, without
    // a fade because that page is already current.
    setInputs({});
}

// Creates the widgets once; m_largePrint is constant, so sizes chosen here hold for the panel's
// lifetime. The raw pointers kept in members are owned by the Qt parent tree. Texts that depend on
// the line stay blank until setInputs fills them.
void GarmentLineEditor::buildUi()
{
    const bool large = m_largePrint;
    const int font = large ? sppx(21) : sppx(15);
    const int titleFont = large ? sppx(22) : sppx(16);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    // Placeholder.
    auto *placeholder = new QWidget(m_stack);
    auto *ph = new QVBoxLayout(placeholder);
    ph->addStretch(1);
    auto *circle = new QLabel(QStringLiteral("✎"), placeholder);
    circle->setAlignment(Qt::AlignCenter);
    // The radius in the sheet is half the side, 48 of 96 or 36 of 72, which turns the square into
    // a circle. Change both together.
    circle->setFixedSize(large ? 96 : 72, large ? 96 : 72);
    circle->setStyleSheet("background:@teal50;color:@teal600;border-radius:%1px;font-size:%2px;"_qss
                              .arg(large ? 48 : 36)
                              .arg(large ? 44 : 32));
    ph->addWidget(circle, 0, Qt::AlignHCenter);
    auto *line1 = new QLabel(QStringLiteral("点击左侧衣物查看/调整"), placeholder);
    line1->setObjectName(QStringLiteral("editorPlaceholderTitle"));
    line1->setAlignment(Qt::AlignCenter);
    line1->setStyleSheet("font-size:%1px;color:@tealGreyL20;font-weight:600;"_qss.arg(font + 1));
    auto *line2 = new QLabel(QStringLiteral("价格、件数、精洗、备注、品牌在此修改"), placeholder);
    line2->setObjectName(QStringLiteral("editorPlaceholderHint"));
    line2->setAlignment(Qt::AlignCenter);
    line2->setStyleSheet("font-size:%1px;color:@tealGreyL60;"_qss.arg(font - 1));
    ph->addWidget(line1);
    ph->addWidget(line2);
    ph->addStretch(1);
    // Added first, so it has index 0. showsPlaceholder and showPage rely on that number.
    m_stack->addWidget(placeholder);

    // The line view.
    auto *scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized to the viewport's width, so it scrolls vertically only; setInputs
    // shrinks the expected amount to help it fit.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("editorContent"));
    content->setStyleSheet(QStringLiteral("#editorContent{background:white;}"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(wpx(14), hpx(12), wpx(14), hpx(12));
    col->setSpacing(large ? hpx(14) : hpx(10));

    m_headerCard = new QWidget(content);
    // setInputs uses this name as the selector for the card's background and border. Renaming it
    // in one place only would lose both.
    m_headerCard->setObjectName(QStringLiteral("editorHeaderCard"));
    m_headerCard->setAttribute(Qt::WA_StyledBackground);
    auto *card = new QVBoxLayout(m_headerCard);
    card->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(10));
    card->setSpacing(hpx(6));
    auto *first = new QHBoxLayout;
    m_name = new ElidedLabel(1, m_headerCard);
    m_name->setObjectName(QStringLiteral("editorName"));
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(titleFont + 2);
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    m_base = new QLabel(m_headerCard);
    m_base->setObjectName(QStringLiteral("editorBasePrice"));
    m_base->setTextFormat(Qt::PlainText);
    first->addWidget(m_name, 1);
    first->addWidget(m_base);
    card->addLayout(first);
    auto *divider = new QFrame(m_headerCard);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet("color:@tealGreyL892_1;"_qss);
    card->addWidget(divider);
    auto *second = new QHBoxLayout;
    m_discount = new QLabel(m_headerCard);
    m_discount->setObjectName(QStringLiteral("editorDiscount"));
    m_discount->setTextFormat(Qt::PlainText);
    m_discount->setStyleSheet("font-size:%1px;color:@tealGreyL32;"_qss.arg(font));
    m_expected = new QLabel(m_headerCard);
    m_expected->setObjectName(QStringLiteral("editorExpected"));
    m_expected->setTextFormat(Qt::PlainText);
    // An explicit minimum replaces the width QLabel would claim for its whole text, so a long
    // amount cannot force the panel wider.
    m_expected->setMinimumWidth(10);
    second->addWidget(m_discount);
    second->addSpacing(wpx(16));
    second->addStretch(1);
    second->addWidget(m_expected);
    card->addLayout(second);
    m_warning = new QLabel(m_headerCard);
    m_warning->setObjectName(QStringLiteral("editorGuideWarning"));
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setStyleSheet("font-size:%1px;color:@red700;font-weight:600;"_qss.arg(font - 1));
    card->addWidget(m_warning);
    col->addWidget(m_headerCard);

    m_surchargeRow = new QWidget(content);
    m_surchargeRow->setObjectName(QStringLiteral("editorSurcharges"));
    m_surchargeRow->setAttribute(Qt::WA_StyledBackground);
    m_surchargeRow->setStyleSheet("#editorSurcharges{background:@amber50;border-radius:%1px;}"_qss.arg(rpx(8)));
    auto *sr = new QHBoxLayout(m_surchargeRow);
    sr->setContentsMargins(wpx(10), hpx(6), wpx(10), hpx(6));
    auto *sicon = new QLabel(QStringLiteral("✚"), m_surchargeRow);
    sicon->setStyleSheet("color:@orange700;font-size:%1px;"_qss.arg(font));
    m_surchargeLabel = new QLabel(m_surchargeRow);
    // Surcharge names come from the line's data. Plain text shows them literally, where QLabel's
    // default would render a name that looks like markup.
    m_surchargeLabel->setTextFormat(Qt::PlainText);
    m_surchargeLabel->setWordWrap(true);
    m_surchargeLabel->setStyleSheet("font-size:%1px;color:@brown600;"_qss.arg(font - 1));
    m_surchargeValue = new QLabel(m_surchargeRow);
    m_surchargeValue->setTextFormat(Qt::PlainText);
    m_surchargeValue->setStyleSheet("font-size:%1px;color:@orange900;font-weight:700;"_qss.arg(font));
    sr->addWidget(sicon);
    sr->addWidget(m_surchargeLabel, 1);
    sr->addWidget(m_surchargeValue);
    col->addWidget(m_surchargeRow);

    // 单价调整
    col->addWidget(sectionTitle(QStringLiteral("单价调整"), titleFont, content));
    auto *priceRow = new QHBoxLayout;
    auto *yuan = new QLabel(QStringLiteral("¥ "), content);
    yuan->setStyleSheet("font-size:%1px;color:@tealGreyL20;"_qss.arg(font + 1));
    PosTextFieldOptions priceOptions;
    priceOptions.keyboardType = KeyboardKind::Decimal;
    priceOptions.styleSheet = "QLineEdit{font-size:%1px;padding:%2px;border:1px solid @tealGreyL804;"_qss
                                             "border-radius:6px;}QLineEdit:disabled{background:@greyL939;color:@tealGreyL63;}"_qss
                                  .arg(font + 1)
                                  .arg(large ? 10 : 6);
    // The validator set below takes "12.34" and refuses "12.345". It also takes "12.3a5", since a
    // character that is no digit ends the check of the decimals.
    m_price = new PosTextField(&m_unitPrice, priceOptions, content);
    m_price->setObjectName(QStringLiteral("editorUnitPrice"));
    // A price has cents at most: a third decimal is not taken. Anything else may be typed; the
    // commit puts back what is no number.
    m_price->lineEdit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[^.]*(\\.\\d{0,2}(\\D.*)?)?")), m_price->lineEdit()));
    // Fires on submission, not with each key. The text itself is not handed on, because the page
    // owns the m_unitPrice holder.
    m_price->onSubmitted = [this](const QString &) {
        if (m_actions.priceSubmitted)
            m_actions.priceSubmitted();
    };
    m_fixedLabel = new QLabel(QStringLiteral("一口价"), content);
    m_fixedLabel->setStyleSheet("font-size:%1px;color:@tealGreyL20;"_qss.arg(font));
    m_fixedSwitch = new ToggleSwitch(content, large ? 1.4 : 1.0);
    m_fixedSwitch->setObjectName(QStringLiteral("editorFixedPrice"));
    connect(m_fixedSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        // setInputs writes the switch while m_updating is set, so that change is not sent back to
        // the page as a new choice.
        if (!m_updating && m_actions.fixedPriceChanged)
            m_actions.fixedPriceChanged(on);
    });
    // Shares the row with the fixed-price switch: setInputs shows this note for a count card and
    // hides the switch. When the shop disallows fixed prices and there is no count card, neither
    // is shown.
    m_countCardNote = new QLabel(QStringLiteral("计次卡禁止一口价"), content);
    m_countCardNote->setObjectName(QStringLiteral("editorCountCardNote"));
    m_countCardNote->setStyleSheet("font-size:%1px;color:@tealGreyL60;"_qss.arg(font - 1));
    priceRow->addWidget(yuan);
    priceRow->addWidget(m_price, 1);
    priceRow->addSpacing(wpx(10));
    priceRow->addWidget(m_fixedLabel);
    priceRow->addWidget(m_fixedSwitch);
    priceRow->addWidget(m_countCardNote);
    col->addLayout(priceRow);

    // 件数
    col->addWidget(sectionTitle(QStringLiteral("件数"), titleFont, content));
    auto *quantityBox = new QWidget(content);
    auto *flow = new FlowLayout(quantityBox, wpx(8));
    // 56 logical pixels in large print, 80 design units scaled to the screen otherwise.
    const QSize stepSize = large ? QSize(56, 56) : QSize(wpx(80), hpx(80));
    // The button height is also the minimum for the number and for the check box group, so the
    // items of the flow line up.
    const int side = stepSize.height();
    const QString stepStyle = "QPushButton{background:@teal50;color:@teal800;border:none;border-radius:%1px;"_qss
                                             "font-size:%2px;font-weight:700;}QPushButton:pressed{background:@teal100;}"_qss
                                  .arg(rpx(8))
                                  .arg(large ? sppx(26) : sppx(20));
    // Adds the button to the flow as it creates it, so the order of the calls below is the order
    // on screen: minus, number, plus, plus five.
    auto makeStep = [&](const QString &text, const QString &name) {
        auto *button = new QPushButton(text, quantityBox);
        button->setObjectName(name);
        button->setFixedSize(stepSize);
        button->setStyleSheet(stepStyle);
        flow->addWidget(button);
        return button;
    };
    m_minus = makeStep(QStringLiteral("−"), QStringLiteral("editorMinus"));
    m_quantityLabel = new QLabel(m_quantity.text(), quantityBox);
    m_quantityLabel->setObjectName(QStringLiteral("editorQuantity"));
    m_quantityLabel->setTextFormat(Qt::PlainText);
    m_quantityLabel->setAlignment(Qt::AlignCenter);
    m_quantityLabel->setMinimumSize(side, side);
    m_quantityLabel->setStyleSheet("font-size:%1px;font-weight:700;color:@tealGreyL14;"_qss.arg(font + 6));
    flow->addWidget(m_quantityLabel);
    m_plus = makeStep(QStringLiteral("+"), QStringLiteral("editorPlus"));
    m_plusFive = makeStep(QStringLiteral("+5"), QStringLiteral("editorPlusFive"));
    auto *oneByOne = new QWidget(quantityBox);
    auto *ob = new QHBoxLayout(oneByOne);
    ob->setContentsMargins(0, 0, 0, 0);
    // The box has no text of its own. Its caption is a separate label, so that setInputs can
    // colour it with the mode.
    m_oneByOne = new PosCheckBox(QString(), oneByOne);
    m_oneByOne->setObjectName(QStringLiteral("editorAddOneByOne"));
    m_oneByOneLabel = new QLabel(QStringLiteral("逐一添加"), oneByOne);
    m_oneByOneLabel->setObjectName(QStringLiteral("editorAddOneByOneLabel"));
    // QLabel has no clicked signal, so eventFilter picks up the mouse release instead.
    m_oneByOneLabel->installEventFilter(this);
    ob->addWidget(m_oneByOne);
    ob->addWidget(m_oneByOneLabel);
    oneByOne->setMinimumHeight(side);
    flow->addWidget(oneByOne);
    col->addWidget(quantityBox);
    // The three step buttons leave m_quantity alone; the page changes it, and the label follows
    // through textChanged. Each action is tested when pressed, since calling an empty
    // std::function throws.
    connect(m_minus, &QPushButton::clicked, this, [this] {
        if (m_actions.minus)
            m_actions.minus();
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        if (m_actions.plus)
            m_actions.plus();
    });
    connect(m_plusFive, &QPushButton::clicked, this, [this] {
        if (m_actions.plusFive)
            m_actions.plusFive();
    });
    // The action carries no state: the page flips its own flag, and the next setInputs sets the
    // box to match it.
    connect(m_oneByOne, &QCheckBox::clicked, this, [this] {
        if (!m_updating && m_actions.toggleAddOneByOne)
            m_actions.toggleAddOneByOne();
    });

    // 精洗
    m_fineRow = new QWidget(content);
    // Also the selector in setInputs, where the row's tint follows the fine-wash flag.
    m_fineRow->setObjectName(QStringLiteral("editorFineRow"));
    m_fineRow->setAttribute(Qt::WA_StyledBackground);
    auto *fr = new QHBoxLayout(m_fineRow);
    fr->setContentsMargins(wpx(10), hpx(8), wpx(10), hpx(8));
    auto *ficon = new QLabel(QStringLiteral("✦"), m_fineRow);
    ficon->setStyleSheet(QStringLiteral("font-size:%1px;").arg(font));
    auto *fineTitle = new QLabel(QStringLiteral("精洗"), m_fineRow);
    fineTitle->setStyleSheet("font-size:%1px;font-weight:700;color:@tealGreyL20;"_qss.arg(font));
    m_fineState = new QLabel(m_fineRow);
    m_fineState->setObjectName(QStringLiteral("editorFineState"));
    m_fineState->setStyleSheet("font-size:%1px;color:@tealGreyL45;"_qss.arg(font - 1));
    m_fineSwitch = new ToggleSwitch(m_fineRow, large ? 1.4 : 1.0);
    m_fineSwitch->setObjectName(QStringLiteral("editorFineWash"));
    connect(m_fineSwitch, &ToggleSwitch::clicked, this, [this](bool on) {
        if (!m_updating && m_actions.fineWashChanged)
            m_actions.fineWashChanged(on);
    });
    fr->addWidget(ficon);
    fr->addWidget(fineTitle);
    fr->addWidget(m_fineState);
    fr->addStretch(1);
    fr->addWidget(m_fineSwitch);
    col->addWidget(m_fineRow);

    // 备注
    col->addWidget(sectionTitle(QStringLiteral("备注"), titleFont, content));
    PosTextFieldOptions remarkOptions;
    remarkOptions.placeholder = QStringLiteral("输入备注说明");
    remarkOptions.keyboardType = KeyboardKind::Text;
    remarkOptions.styleSheet = "QLineEdit{font-size:%1px;padding:%2px;border:1px solid @tealGreyL804;"_qss
                                              "border-radius:6px;}"
                                   .arg(font)
                                   .arg(large ? 10 : 6);
    m_remark = new PosTextField(&m_remarkText, remarkOptions, content);
    m_remark->setObjectName(QStringLiteral("editorRemark"));
    // Reports each change of the remark as it happens, unlike the price, which waits for
    // submission. The action reads the text from the holder.
    m_remark->onChanged = [this](const QString &) {
        if (!m_updating && m_actions.remarkChanged)
            m_actions.remarkChanged();
    };
    col->addWidget(m_remark);
    // Takes the spare height, so the sections stay together at the top of a tall panel.
    col->addStretch(1);
    // Set only once the layout is complete, as QScrollArea asks for; the scroll area takes
    // ownership of the content.
    scroll->setWidget(content);
    // Second page, index 1, the one setInputs selects for a line.
    m_stack->addWidget(scroll);
}

bool GarmentLineEditor::eventFilter(QObject *watched, QEvent *event)
{
    // The label of "逐一添加" flips the mode as the box does.
    if (watched == m_oneByOneLabel && event->type() == QEvent::MouseButtonRelease) {
        // Only reports the flip. The box and the caption's colour change when the page answers
        // with setInputs.
        if (m_actions.toggleAddOneByOne)
            m_actions.toggleAddOneByOne();
        // Consumed here, so that the label does not handle the same release again.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// showPage puts an opacity effect on the page and takes it off when the animation ends, so the
// presence of an effect means that a fade is running.
bool GarmentLineEditor::isFading() const
{
    return m_stack->currentWidget() && m_stack->currentWidget()->graphicsEffect();
}

bool GarmentLineEditor::showsPlaceholder() const
{
    return m_stack->currentIndex() == 0;
}

void GarmentLineEditor::showPage(int index)
{
    // setInputs calls this on every refresh. Without the early return each keystroke would start
    // the fade again.
    if (m_stack->currentIndex() == index)
        return;
    m_stack->setCurrentIndex(index);
    // Cross-fade into the page now shown.
    QWidget *page = m_stack->currentWidget();
    // The page owns its effect and the effect owns the animation. Setting a new effect deletes the
    // old one with its animation, so coming back to a page in mid-fade starts cleanly at 0.
    auto *effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(300);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Taking the effect off lets the page paint directly again and makes isFading return false.
    connect(fade, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Works out all values anew and writes them to the widgets, so it can be called with the same
// inputs repeatedly. The quantity comes from its text holder and not from the inputs, so the page
// must update that holder first.
void GarmentLineEditor::setInputs(const GarmentLineEditorInputs &inputs)
{
    m_inputs = inputs;
    // Stays set until the last line of the method. An early return added in between would leave
    // the controls silent.
    m_updating = true;
    m_values = garmentLineEditorValues(inputs, m_quantity.text());
    // Both are needed: a line whose product is not given still shows the placeholder, although
    // m_values is worked out for it.
    const bool lineView = inputs.selectedLine && inputs.selectedProduct;
    showPage(lineView ? 1 : 0);
    // While the placeholder shows, the labels of the line view keep their earlier texts; only
    // m_values follows the inputs.
    if (lineView) {
        const bool large = m_largePrint;
        // The same sizes as in buildUi. The sheets written here replace whole sheets, so the two
        // must agree.
        const int font = large ? sppx(21) : sppx(15);
        const QString red = QString(pal::red700);
        const bool below = m_values.belowGuide;
        const auto nameIt = inputs.selectedLine->find("name");
        QString name = nameIt == inputs.selectedLine->end() ? QString() : jsonTextForm(*nameIt);
        // The line's own name comes first; the product's name fills in when that is missing or
        // blank.
        if (name.isEmpty())
            name = inputs.selectedProduct->name;
        m_name->setText(name);
        m_name->setTextColor(below ? QColor(red) : QColor(pal::tealGreyL14));
        m_base->setText((inputs.fineWash ? QStringLiteral("精洗") : QStringLiteral("标准")) + QStringLiteral(": ")
                        + formatMoney(m_values.basePrice));
        restyle(m_base, QStringLiteral("font-size:%1px;color:%2;").arg(font).arg(below ? red : QString(pal::tealGreyL32)));
        m_discount->setText(QStringLiteral("折扣: ") + m_values.discountText);
        const QString expected = QStringLiteral("预计: ") + formatMoney(m_values.expectedAmount);
        // Shrunk to fit when the panel is narrow.
        int expectedFont = font + 3;
        // Measures the text one pixel smaller at a time until it fits, stopping at 9 even if it is
        // still too wide. The room is 55 % of the panel's width but at least 60: a width of 440
        // gives 242, a width of 100 gives 60.
        QFont probe = m_expected->font();
        const int room = std::max(60, int(inputs.width * 0.55));
        while (expectedFont > 9) {
            probe.setPixelSize(expectedFont);
            if (QFontMetrics(probe).horizontalAdvance(expected) <= room)
                break;
            --expectedFont;
        }
        m_expected->setText(expected);
        restyle(m_expected, QStringLiteral("font-size:%1px;font-weight:700;color:%2;")
                                      .arg(expectedFont)
                                      .arg(below ? red : QString(pal::deepOrange800)));
        restyle(m_headerCard, "#editorHeaderCard{background:@greyL975_1;border:%1px solid %2;"_qss
                                                   "border-radius:%3px;}"
                                        .arg(below ? 2 : 1)
                                        .arg(below ? red : QString(pal::tealGreyL882_1))
                                        .arg(rpx(10)));
        m_warning->setVisible(below);
        m_warning->setText(below ? QStringLiteral("价格低于会员指导价 ") + formatMoney(m_values.guidePrice) : QString());

        // A total of zero or less hides the row, but expectedAmount includes the total in any
        // case.
        m_surchargeRow->setVisible(m_values.surchargeTotal > 0);
        m_surchargeLabel->setText(m_values.surchargeLabel);
        m_surchargeValue->setText(surchargeAmountText(m_values.surchargeTotal));

        // countCard decides which controls are offered: the price field is locked and the
        // fixed-price switch hidden. The amounts depend on paidByCountCard instead, so the two
        // flags can differ.
        const bool countCard = inputs.countCard;
        m_price->setEnabledField(!countCard);
        const bool offerFixed = m_values.fixedPriceAllowed && !countCard;
        m_fixedLabel->setVisible(offerFixed);
        m_fixedSwitch->setVisible(offerFixed);
        // Set even while the switch is hidden, so that it is right when it appears again.
        m_fixedSwitch->setChecked(inputs.fixedPrice);
        m_countCardNote->setVisible(countCard);

        m_quantityLabel->setText(m_quantity.text());
        m_oneByOne->setChecked(inputs.addOneByOne);
        restyle(m_oneByOneLabel, QStringLiteral("font-size:%1px;color:%2;font-weight:600;")
                                           .arg(font)
                                           .arg(inputs.addOneByOne ? QString(pal::teal600) : QString(pal::tealGreyL45)));

        m_fineState->setText(inputs.fineWash ? QStringLiteral("(已开启)") : QStringLiteral("(标准洗)"));
        m_fineSwitch->setChecked(inputs.fineWash);
        restyle(m_fineRow, QStringLiteral("#editorFineRow{background:%1;border-radius:%2px;}")
                                     .arg(inputs.fineWash ? QString(pal::teal50) : QString(pal::greyL975_1))
                                     .arg(rpx(8)));
    }
    m_updating = false;
}

QString GarmentLineEditor::nameText() const
{
    return m_name->text();
}

QString GarmentLineEditor::basePriceText() const
{
    return m_base->text();
}

QString GarmentLineEditor::discountText() const
{
    return m_discount->text();
}

QString GarmentLineEditor::expectedText() const
{
    return m_expected->text();
}

QString GarmentLineEditor::warningText() const
{
    // isVisibleTo asks whether the label would show if the panel did, so this works before the
    // window is on screen. It also yields an empty text on the placeholder page, which hides the
    // whole line view.
    return m_warning->isVisibleTo(this) ? m_warning->text() : QString();
}

QString GarmentLineEditor::surchargeText() const
{
    if (!m_surchargeRow->isVisibleTo(this))
        return {};
    // Label and amount with a space between them, such as "增值服务费（加急） +¥5".
    return m_surchargeLabel->text() + QLatin1Char(' ') + m_surchargeValue->text();
}

QString GarmentLineEditor::quantityShown() const
{
    return m_quantityLabel->text();
}

QLineEdit *GarmentLineEditor::priceEdit() const
{
    return m_price ? m_price->lineEdit() : nullptr;
}
