/*
 * Runs the dialog that issues coupons from a plan and then shows the issued codes in the same
 * window. The user's choices live in the dialog's members and text controllers, not in the
 * widgets, so build() can throw the controls away and make them again while the render methods
 * write the state back. On confirm, form() gathers that state, couponIssuePayload turns it into a
 * payload or a refusal text, submitCouponIssue posts the payload and showResult swaps the form for
 * the codes. The client search feeds the same state through its result chips. Both requests check
 * after the wait that the dialog still exists before touching it.
 */
#include "coupons/coupon_create_dialog.h"

#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "coupons/coupon_api.h"
#include "coupons/coupon_issue_result.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Widths come in pairs, normal and large print, and sizes.width() is handed both. Taken unscaled,
// a 560 dialog less its 16 margins leaves at most 528: three override fields of 168 with gaps of 4
// need 512 and four would need 684, so at most three share a line. The large pair keeps that: 668
// is left, three fields of 210 need 638.
constexpr int kDialogWidth = 560;
constexpr int kLargeDialogWidth = 700;
constexpr int kOverrideFieldWidth = 168;
constexpr int kLargeOverrideFieldWidth = 210;
const QColor kAccent(pal::teal500);
const QColor kAlert(pal::red700);

// Children of their own width placed left to right, wrapping onto the next line when the row is
// full; its height follows the width it is given.
class WrapRow : public QWidget {
public:
    explicit WrapRow(int gap, QWidget *parent = nullptr) : QWidget(parent), m_gap(gap)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The row takes over the child, so a caller may create it without a parent. No layout manages
    // these children, so updateGeometry() has to tell the surrounding layout that the hints have
    // changed.
    void add(QWidget *child)
    {
        child->setParent(this);
        m_items.push_back(child);
        // Qt leaves a child hidden when it is added to a parent that is already visible, so it is
        // shown explicitly.
        child->show();
        updateGeometry();
    }
    void clear()
    {
        for (QWidget *child : m_items)
            discardWidget(child);
        m_items.clear();
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    // The preferred size is everything on one line, with the gap added only once some width has
    // been counted. Children of 100, 60 and 80 with a gap of 8 ask for 256.
    QSize sizeHint() const override
    {
        int width = 0;
        for (QWidget *child : m_items)
            width += child->sizeHint().width() + (width ? m_gap : 0);
        return QSize(width, arrange(width, false));
    }
    QSize minimumSizeHint() const override
    {
        int widest = 0;
        for (QWidget *child : m_items)
            widest = std::max(widest, child->sizeHint().width());
        // The height comes from heightForWidth; one child per line is no minimum to ask for.
        return QSize(widest, 0);
    }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(width(), true); }

private:
    // One pass serves both measuring and placing: heightForWidth and sizeHint call it with place
    // false, resizeEvent with place true, so the height asked for and the real wrapping cannot
    // disagree. With a gap of 8, three children of 100 by 30 in a width of 250 land at x 0, x 108
    // and then, as 216 + 100 exceeds 250, at x 0 and y 38, which gives a height of 68. An empty
    // row has height 0.
    int arrange(int width, bool place) const
    {
        int x = 0, y = 0, line = 0;
        for (QWidget *child : m_items) {
            // The hint is clamped to the child's own limits because no layout does it here. A
            // field whose hint is 120 but whose fixed width is 168 is laid out at 168.
            const QSize size = child->sizeHint().expandedTo(child->minimumSize()).boundedTo(child->maximumSize());
            // Without the x > 0 test, a child wider than the whole row would first open an empty
            // line above itself. As it is, such a child stays at the start of its line and
            // overhangs.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + m_gap;
                line = 0;
            }
            if (place)
                child->setGeometry(x, y, size.width(), size.height());
            x += size.width() + m_gap;
            line = std::max(line, size.height());
        }
        return y + line;
    }

    int m_gap;
    std::vector<QWidget *> m_items;
};

// A drop-down that cuts its shown entry with an ellipsis instead of growing with it.
class ElidingComboBox : public QComboBox {
public:
    // With this policy the size hint follows the minimum contents length of 8 characters and not
    // the longest plan entry, so a long plan name cannot push the dialog wider.
    explicit ElidingComboBox(QWidget *parent = nullptr) : QComboBox(parent)
    {
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setMinimumContentsLength(8);
    }

protected:
    // Paints the frame and arrow as usual, then shortens the text in the style option only. The
    // item itself keeps its full text for the drop-down list and for itemText().
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

QString fieldStyle(const CouponSizes &sizes)
{
    return "border:1px solid @blueGrey100;border-radius:%1px;padding:%2px %3px;font-size:%4px;background:white;"_qss
        .arg(rpx(6))
        .arg(sizes.height(6, 8))
        .arg(sizes.width(8, 10))
        .arg(sizes.body());
}

// Small grey caption above an input; it wraps, so a long caption grows downwards instead of
// widening its column.
QLabel *fieldLabel(const QString &text, const CouponSizes &sizes, QWidget *parent)
{
    return wrappedLabel(text, parent, "font-size:%1px;color:@blueGrey600;"_qss.arg(sizes.text(13, 17)));
}

// Section title in the body size. Without a colour it is blue-grey; the payment block passes the
// alert colour because a choice there is compulsory.
QLabel *heading(const QString &text, const CouponSizes &sizes, QWidget *parent, std::optional<QColor> color = std::nullopt)
{
    return wrappedLabel(text, parent,
                        QStringLiteral("font-size:%1px;font-weight:700;color:%2;")
                                  .arg(sizes.body())
                                  .arg(color ? color->name() : QString(pal::blueGrey900)));
}

// A label over a one-line text field.
QWidget *labelledTextField(TextController *controller, const QString &label, const QString &hint, const QString &name,
                           const CouponSizes &sizes, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(4));
    column->addWidget(fieldLabel(label, sizes, box));
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = KeyboardKind::Text;
    options.styleSheet = fieldStyle(sizes);
    auto *field = new PosTextField(controller, options, box);
    field->setObjectName(name);
    column->addWidget(field);
    return box;
}

} // namespace

// --- LabeledNumberField -----------------------------------------------------------------------------

LabeledNumberField::LabeledNumberField(TextController *controller, const QString &label, const QString &hint,
                                       bool wholeNumber, QWidget *parent, const CouponSizes &sizes)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(4));
    column->addWidget(fieldLabel(label, sizes, this));
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = wholeNumber ? KeyboardKind::Number : KeyboardKind::Decimal;
    options.styleSheet = fieldStyle(sizes);
    m_field = new PosTextField(controller, options, this);
    column->addWidget(m_field);
}

// --- dialog -------------------------------------------------------------------------------------------

CouponCreateDialog::CouponCreateDialog(CouponDialogEnv env, std::vector<Json> plans, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_elder(m_env.elder), m_plans(std::move(plans)),
      m_name(new TextController(this)),
      m_keyword(new TextController(this)), m_count(new TextController(QStringLiteral("1"), this)),
      m_serialStart(new TextController(this)), m_serialEnd(new TextController(this)),
      m_discount(new TextController(this)), m_threshold(new TextController(this)),
      m_reduction(new TextController(this)), m_freeTimes(new TextController(this)),
      m_bonusFunds(new TextController(this))
{
    // The first plan starts out selected. With no plans the id stays unset, so selectedPlan()
    // gives null, the plan details are hidden and the confirm button stays disabled.
    if (!m_plans.empty())
        m_selectedPlanId = couponIdText(valueAt(m_plans.front(), "id"));

    // The name doubles as the style sheet selector below, which confines the white rounded
    // background to the dialog itself instead of every child. WA_StyledBackground is what makes a
    // QWidget subclass paint such a background.
    setObjectName(QStringLiteral("couponCreateDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#couponCreateDialog{background:white;border-radius:12px;}"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(wpx(16), hpx(18), wpx(16), hpx(16));
    build();
    // Another size of print rebuilds the controls over the same choices, texts and issued codes.
    if (m_elder)
        connect(m_elder, &ElderModeNotifier::changed, this, [this] { build(); });
}

// Worked out afresh on each call, so build() and the chip styling pick up a changed print size
// without a cached copy to refresh.
CouponSizes CouponCreateDialog::sizes() const { return CouponSizes::of(m_elder); }

// Makes all controls from the current state, on construction and again after each print size
// change. Everything that must outlast a rebuild is therefore held by the dialog: the text
// controllers, the selected plan, client and payment type, the search results and the result
// widget. A new control whose value lives only in the widget would lose it here.
void CouponCreateDialog::build()
{
    const CouponSizes sizes = this->sizes();
    if (m_result)
        m_result->setParent(this); // out of the old content, which goes
    discardWidget(m_content);
    // These pointers belong to the old form; buildForm() fills the list again, and renderPayment()
    // would otherwise style chips that are gone.
    m_paymentChips.clear();
    setFixedWidth(sizes.width(kDialogWidth, kLargeDialogWidth));

    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(12));
    m_title = makeCouponTitle(QStringLiteral("创建优惠码"), 18, sizes, m_content);
    m_title->setObjectName(QStringLiteral("couponCreateTitle"));
    column->addWidget(m_title);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("couponCreateBody"));
    m_bodyColumn = new QVBoxLayout(body);
    m_bodyColumn->setContentsMargins(0, 0, 0, 0);
    // The form and, later, the result share this column. showResult() puts the result at index 0,
    // above the hidden form, and the stretch keeps either of them at the top.
    m_form = buildForm();
    m_bodyColumn->addWidget(m_form);
    m_bodyColumn->addStretch(1);
    m_frame = new DialogFrame(body, m_content);
    // QScrollArea::setWidget turns background filling on for the widget it takes, so it is
    // switched off only after the frame has been made. Body and viewport both stay unfilled to let
    // the dialog's own background show through.
    body->setAutoFillBackground(false);
    m_frame->scrollArea()->viewport()->setAutoFillBackground(false);
    column->addWidget(m_frame, 1);

    // There are two button rows, one for the form and one for the result. Cancel answers false and
    // 完成 answers true, which is how the opener learns whether codes were issued.
    m_formButtons = new QWidget(m_content);
    auto *formRow = new QHBoxLayout(m_formButtons);
    formRow->setContentsMargins(0, 0, 0, 0);
    formRow->addStretch(1);
    m_cancel = makeCouponButton(QStringLiteral("取消"), QStringLiteral("couponCancel"), std::nullopt, sizes, m_formButtons);
    m_confirm = makeCouponButton(QStringLiteral("确认发放"), QStringLiteral("couponConfirm"), kAccent, sizes, m_formButtons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(false); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { spawnGuarded(submitCouponIssue()); });
    formRow->addWidget(m_cancel);
    formRow->addWidget(m_confirm);
    column->addWidget(m_formButtons);

    m_resultButtons = new QWidget(m_content);
    auto *resultRow = new QHBoxLayout(m_resultButtons);
    resultRow->setContentsMargins(0, 0, 0, 0);
    resultRow->addStretch(1);
    auto *copy = makeCouponButton(QStringLiteral("复制全部"), QStringLiteral("couponCopyAll"), std::nullopt, sizes, m_resultButtons);
    auto *done = makeCouponButton(QStringLiteral("完成"), QStringLiteral("couponDone"), kAccent, sizes, m_resultButtons);
    connect(copy, &QPushButton::clicked, this, [this] {
        if (m_result)
            m_result->copyAllCodes();
    });
    connect(done, &QPushButton::clicked, this, [this] { finish(true); });
    resultRow->addWidget(copy);
    resultRow->addWidget(done);
    m_resultButtons->hide();
    column->addWidget(m_resultButtons);
    layout()->addWidget(m_content);
    m_content->show(); // at once when rebuilt in an open dialog, not at the next event loop pass

    // The render calls come after all controls exist because they reach across the sections:
    // renderButtons(), for example, sets the search button inside the form as well as the two
    // buttons below it.
    renderPlan();
    renderTarget();
    renderClients();
    renderMode();
    renderPayment();
    renderButtons();
    // Codes already issued survive the rebuild: the kept widget gets the new sizes and
    // showResult() hides the fresh form again.
    if (m_result) {
        m_result->setSizes(sizes);
        showResult();
    }
}

// A checkable button flips its own state on a click, before the clicked handler runs. The handlers
// then set every chip of the group again from the dialog's state, so clicking the chip already
// chosen leaves it chosen instead of clearing it.
QPushButton *CouponCreateDialog::makeChip(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *chip = new QPushButton(text, parent);
    chip->setObjectName(objectName);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    setChipSelected(chip, false);
    return chip;
}

// Sets the checked state and the look together so that they cannot drift apart. QString::arg fills
// the lowest-numbered marker first, whatever its place in the text, so the arguments run font
// size, radius, padding although %1 stands last.
void CouponCreateDialog::setChipSelected(QPushButton *chip, bool selected)
{
    const CouponSizes sizes = this->sizes();
    const int radius = sizes.large ? 20 : 14;
    const QString padding = sizes.large ? QStringLiteral("8px 16px") : QStringLiteral("4px 12px");
    chip->setChecked(selected);
    chip->setStyleSheet(selected ? "QPushButton{border:1.5px solid @teal700;background:@teal50;color:@teal800;"_qss
                                                  "font-weight:700;border-radius:%2px;padding:%3;font-size:%1px;}"
                                       .arg(sizes.button())
                                       .arg(radius)
                                       .arg(padding)
                                 : "QPushButton{border:1px solid @grey300;background:white;color:@grey700;"_qss
                                                  "border-radius:%2px;padding:%3;font-size:%1px;}"
                                                  "QPushButton:disabled{color:@grey400;}"_qss
                                       .arg(sizes.button())
                                       .arg(radius)
                                       .arg(padding));
}

// Builds the form sections from top to bottom and leaves their visibility and texts to the render
// methods. The text controllers outlive the form, so the link from the bonus text uses the form as
// its context: it ends with that form instead of adding one more renderPayment() call per rebuild.
QWidget *CouponCreateDialog::buildForm()
{
    const CouponSizes sizes = this->sizes();
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("couponCreateForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(10));

    column->addWidget(fieldLabel(QStringLiteral("优惠方案"), sizes, form));
    m_planCombo = new ElidingComboBox(form);
    m_planCombo->setObjectName(QStringLiteral("couponPlanCombo"));
    for (const Json &plan : m_plans) {
        const QString entry = couponPlanEntryText(plan);
        m_planCombo->addItem(entry, couponIdText(valueAt(plan, "id")));
        // The closed box may show the entry cut short, so the tooltip carries the full text.
        m_planCombo->setItemData(m_planCombo->count() - 1, entry, Qt::ToolTipRole);
    }
    // %1 occurs twice and one arg() fills both, so the box and its drop-down list share a font
    // size.
    m_planCombo->setStyleSheet(QStringLiteral("QComboBox{font-size:%1px;padding:%2px %3px;}QComboBox QAbstractItemView{font-size:%1px;}")
                                   .arg(sizes.body())
                                   .arg(sizes.height(5, 8))
                                   .arg(sizes.width(8, 10)));
    {
        QFont font = m_planCombo->font();
        font.setPixelSize(sizes.body());
        m_planCombo->setFont(font); // the elided entry is measured with the widget's font
        // Restores the choice after a rebuild. findData gives -1 for an id it cannot find, and the
        // max turns that into the first entry instead of an empty box.
        if (m_selectedPlanId)
            m_planCombo->setCurrentIndex(std::max(0, m_planCombo->findData(*m_selectedPlanId)));
    }
    // Connected only after the entries and the selection are in place. Adding the first item
    // already changes the index from -1 to 0, and selectPlanAt() would then overwrite the
    // remembered plan and render into labels that do not exist yet.
    connect(m_planCombo, &QComboBox::currentIndexChanged, this, [this](int index) { selectPlanAt(index); });
    column->addWidget(m_planCombo);

    m_planInfo = new QWidget(form);
    auto *info = new QVBoxLayout(m_planInfo);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(hpx(2));
    m_planSummary = wrappedLabel(QString(), m_planInfo, "font-size:%1px;color:@blueGrey800;"_qss.arg(sizes.text(13, 17)));
    m_planSummary->setObjectName(QStringLiteral("couponPlanSummary"));
    m_planConditions = wrappedLabel(QString(), m_planInfo, "font-size:%1px;color:@blueGrey400;"_qss.arg(sizes.caption()));
    m_planConditions->setObjectName(QStringLiteral("couponPlanConditions"));
    info->addWidget(m_planSummary);
    info->addWidget(m_planConditions);
    column->addWidget(m_planInfo);

    column->addWidget(labelledTextField(m_name, QStringLiteral("优惠码名称（留空用方案名）"), QString(),
                                        QStringLiteral("couponName"), sizes, form));

    column->addWidget(heading(QStringLiteral("发放目标"), sizes, form));
    auto *targets = new QHBoxLayout;
    targets->setSpacing(wpx(8));
    m_targetShop = makeChip(QStringLiteral("本店通用码"), QStringLiteral("couponTargetShop"), form);
    m_targetClient = makeChip(QStringLiteral("发给客户"), QStringLiteral("couponTargetClient"), form);
    connect(m_targetShop, &QPushButton::clicked, this, [this] { setTarget(false); });
    connect(m_targetClient, &QPushButton::clicked, this, [this] { setTarget(true); });
    targets->addWidget(m_targetShop);
    targets->addWidget(m_targetClient);
    targets->addStretch(1);
    column->addLayout(targets);

    m_clientSection = new QWidget(form);
    auto *client = new QVBoxLayout(m_clientSection);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(hpx(8));
    auto *note = wrappedLabel(QStringLiteral("绑客户的券：该客户在本店任意会员卡结算都能用，且不要求他已有卡（可先发券后开卡）。"
                                             "绑卡请用充值页卡行的「发券」。"), m_clientSection,
                              "font-size:%1px;color:@brown700;background:@amber50;border-radius:6px;padding:6px 8px;"_qss
                                  .arg(sizes.caption()));
    note->setObjectName(QStringLiteral("couponClientNote"));
    client->addWidget(note);
    client->addWidget(fieldLabel(QStringLiteral("客户姓名 / 手机号"), sizes, m_clientSection));
    auto *searchRow = new QHBoxLayout;
    PosTextFieldOptions keywordOptions;
    keywordOptions.keyboardType = KeyboardKind::Text;
    keywordOptions.styleSheet = fieldStyle(sizes);
    auto *keyword = new PosTextField(m_keyword, keywordOptions, m_clientSection);
    keyword->setObjectName(QStringLiteral("couponClientKeyword"));
    keyword->onSubmitted = [this](const QString &) { spawnGuarded(searchCouponClients()); };
    searchRow->addWidget(keyword, 1);
    m_search = makeCouponButton(QStringLiteral("搜索"), QStringLiteral("couponClientSearch"), kAccent, sizes, m_clientSection);
    connect(m_search, &QPushButton::clicked, this, [this] { spawnGuarded(searchCouponClients()); });
    searchRow->addWidget(m_search);
    client->addLayout(searchRow);
    auto *chips = new WrapRow(wpx(8), m_clientSection);
    chips->setObjectName(QStringLiteral("couponClientChips"));
    m_clientChips = chips;
    client->addWidget(m_clientChips);
    column->addWidget(m_clientSection);

    column->addWidget(heading(QStringLiteral("发放方式"), sizes, form));
    auto *modes = new QHBoxLayout;
    modes->setSpacing(wpx(8));
    m_modeRandom = makeChip(QStringLiteral("随机码"), QStringLiteral("couponModeRandom"), form);
    m_modeSerial = makeChip(QStringLiteral("序列号（印刷券）"), QStringLiteral("couponModeSerial"), form);
    connect(m_modeRandom, &QPushButton::clicked, this, [this] { setMode(false); });
    connect(m_modeSerial, &QPushButton::clicked, this, [this] { setMode(true); });
    modes->addWidget(m_modeRandom);
    modes->addWidget(m_modeSerial);
    modes->addStretch(1);
    column->addLayout(modes);

    m_randomSection = new QWidget(form);
    auto *random = new QVBoxLayout(m_randomSection);
    random->setContentsMargins(0, 0, 0, 0);
    auto *randomCount = new LabeledNumberField(m_count, QStringLiteral("数量（1-200）"), QStringLiteral("例如 1"), true,
                                               m_randomSection, sizes);
    randomCount->field()->setObjectName(QStringLiteral("couponCount"));
    random->addWidget(randomCount);
    column->addWidget(m_randomSection);

    m_serialSection = new QWidget(form);
    auto *serial = new QVBoxLayout(m_serialSection);
    serial->setContentsMargins(0, 0, 0, 0);
    serial->setSpacing(hpx(8));
    auto *range = new QHBoxLayout;
    range->setSpacing(wpx(10));
    range->addWidget(labelledTextField(m_serialStart, QStringLiteral("起始序列号"), QStringLiteral("如 0001"),
                                       QStringLiteral("couponSerialStart"), sizes, m_serialSection), 1);
    range->addWidget(labelledTextField(m_serialEnd, QStringLiteral("结束序列号（可留空）"), QStringLiteral("如 0100"),
                                       QStringLiteral("couponSerialEnd"), sizes, m_serialSection), 1);
    serial->addLayout(range);
    // This field and the one in the random section edit the same m_count controller, so a number
    // typed in one mode is still there after switching to the other.
    auto *serialCount = new LabeledNumberField(m_count, QStringLiteral("数量（未填结束号时生效）"), QStringLiteral("例如 10"),
                                               true, m_serialSection, sizes);
    serialCount->field()->setObjectName(QStringLiteral("couponSerialCount"));
    serial->addWidget(serialCount);
    column->addWidget(m_serialSection);

    column->addWidget(heading(QStringLiteral("权益微调（留空用方案默认值）"), sizes, form));
    auto *overrides = new WrapRow(wpx(4), form);
    overrides->setObjectName(QStringLiteral("couponOverrides"));
    struct Override {
        TextController *controller;
        const char *label;
        const char *hint;
        bool whole;
        const char *name;
    };
    const Override fields[] = {
        {m_discount, "折扣率", "例如 0.85", false, "couponDiscount"},
        {m_threshold, "门槛", "满 X 元", false, "couponThreshold"},
        {m_reduction, "减免", "减 Y 元", false, "couponReduction"},
        {m_freeTimes, "赠送次数", "例如 2", true, "couponFreeTimes"},
        {m_bonusFunds, "充入资金", "例如 100", false, "couponBonusFunds"},
    };
    for (const Override &o : fields) {
        // Made without a parent because the WrapRow adopts it in add(). The labels are Chinese and
        // need fromUtf8; the object names are plain ASCII.
        auto *field = new LabeledNumberField(o.controller, QString::fromUtf8(o.label), QString::fromUtf8(o.hint), o.whole,
                                             nullptr, sizes);
        field->field()->setObjectName(QString::fromLatin1(o.name));
        field->setFixedWidth(sizes.width(kOverrideFieldWidth, kLargeOverrideFieldWidth));
        overrides->add(field);
    }
    column->addWidget(overrides);
    // The payment-type block answers each keystroke in the bonus field, not only the issue.
    connect(m_bonusFunds, &TextController::textChanged, form, [this] { renderPayment(); });

    m_paymentBlock = new QWidget(form);
    m_paymentBlock->setObjectName(QStringLiteral("couponPaymentBlock"));
    auto *payment = new QVBoxLayout(m_paymentBlock);
    payment->setContentsMargins(0, 0, 0, 0);
    payment->setSpacing(hpx(6));
    payment->addWidget(heading(QStringLiteral("入账方式（充入资金必选）"), sizes, m_paymentBlock, kAlert));
    auto *types = new WrapRow(wpx(8), m_paymentBlock);
    for (const QString &type : couponPaymentTypes()) {
        auto *chip = makeChip(type, QStringLiteral("couponPaymentChip"), types);
        // The type is captured by value, as the loop's reference is gone by the time the chip is
        // clicked.
        connect(chip, &QPushButton::clicked, this, [this, type] {
            m_paymentType = type;
            renderPayment();
        });
        types->add(chip);
        m_paymentChips.push_back(chip);
    }
    payment->addWidget(types);
    m_paymentMissing = wrappedLabel(QStringLiteral("充入资金大于 0 时需要选择入账方式"), m_paymentBlock,
                                    QStringLiteral("font-size:%1px;color:%2;").arg(sizes.caption()).arg(kAlert.name()));
    m_paymentMissing->setObjectName(QStringLiteral("couponPaymentMissing"));
    payment->addWidget(m_paymentMissing);
    column->addWidget(m_paymentBlock);
    return form;
}

// The plan is looked up by its id text on each call. Null means that nothing is selected or no
// plan has that id; callers must test for it. The pointer refers into m_plans, so it is not for
// keeping.
const Json *CouponCreateDialog::selectedPlan() const
{
    if (!m_selectedPlanId)
        return nullptr;
    for (const Json &plan : m_plans)
        if (couponIdText(valueAt(plan, "id")) == *m_selectedPlanId)
            return &plan;
    return nullptr;
}

std::optional<double> CouponCreateDialog::effectiveBonusFunds() const
{
    // The leading :: reaches the free function; the member of the same name would hide it. It gets
    // the typed text and the selected plan, so the result can change with either, and
    // renderPayment() runs after both kinds of change.
    return ::effectiveBonusFunds(m_bonusFunds->text(), selectedPlan());
}

// Takes a snapshot of the state with the texts exactly as typed. Without a selected plan the
// form's plan keeps its default value.
CouponIssueForm CouponCreateDialog::form() const
{
    CouponIssueForm form;
    if (const Json *plan = selectedPlan())
        form.plan = *plan;
    form.name = m_name->text();
    form.forClient = m_forClient;
    form.client = m_selectedClient;
    form.serial = m_serial;
    form.count = m_count->text();
    form.serialStart = m_serialStart->text();
    form.serialEnd = m_serialEnd->text();
    form.discount = m_discount->text();
    form.threshold = m_threshold->text();
    form.reduction = m_reduction->text();
    form.freeTimes = m_freeTimes->text();
    form.bonusFunds = m_bonusFunds->text();
    form.paymentType = m_paymentType;
    return form;
}

// The combo has one entry per plan in the same order, so its index is also the index into m_plans;
// -1, meaning no current entry, is ignored. The payment block follows because the bonus funds
// depend on the plan as well as on the typed text.
void CouponCreateDialog::selectPlanAt(int index)
{
    if (index < 0 || index >= static_cast<int>(m_plans.size()))
        return;
    m_selectedPlanId = couponIdText(valueAt(m_plans[static_cast<size_t>(index)], "id"));
    renderPlan();
    renderPayment();
    renderButtons();
}

// Going back to the shop target drops the chosen client, so it cannot slip into a shop-wide issue.
// The search results stay: returning to the client target shows the same chips with none selected.
void CouponCreateDialog::setTarget(bool forClient)
{
    m_forClient = forClient;
    if (!forClient)
        m_selectedClient.reset();
    renderTarget();
    renderClients();
}

void CouponCreateDialog::setMode(bool serial)
{
    m_serial = serial;
    renderMode();
}

void CouponCreateDialog::renderPlan()
{
    const Json *plan = selectedPlan();
    m_planInfo->setVisible(plan != nullptr);
    if (!plan)
        return;
    m_planSummary->setText(QStringLiteral("方案权益：") + couponPlanSummary(*plan));
    const Json &conditions = valueAt(*plan, "conditions");
    // Conditions that are missing, not a string or only blanks all end as an empty text, and the
    // line below then hides the label instead of leaving a gap.
    const QString text = conditions.is_string() ? QString::fromStdString(conditions.get<std::string>()).trimmed() : QString();
    m_planConditions->setText(text);
    m_planConditions->setVisible(!text.isEmpty());
}

void CouponCreateDialog::renderTarget()
{
    setChipSelected(m_targetShop, !m_forClient);
    setChipSelected(m_targetClient, m_forClient);
    m_clientSection->setVisible(m_forClient);
    relayout();
}

void CouponCreateDialog::renderClients()
{
    // WrapRow is local to this file, so the member holds it as a plain widget. The cast is valid
    // because buildForm() assigns nothing but a WrapRow to it.
    auto *chips = static_cast<WrapRow *>(m_clientChips);
    chips->clear();
    const QString selectedId = m_selectedClient ? couponIdText(valueAt(*m_selectedClient, "id")) : QString();
    for (const Json &client : m_clientResults) {
        auto *chip = makeChip(couponClientChipText(client), QStringLiteral("couponClientChip"), chips);
        // The test for a selected client comes first: with none, selectedId is empty, and a result
        // whose id also reads as empty would otherwise light up as chosen.
        setChipSelected(chip, m_selectedClient && couponIdText(valueAt(client, "id")) == selectedId);
        // The chip keeps its own copy of the client, so a later search that replaces
        // m_clientResults cannot change what a click selects.
        connect(chip, &QPushButton::clicked, this, [this, client] {
            m_selectedClient = client;
            // Rebuilt after the click has finished with the chip that received it.
            QMetaObject::invokeMethod(this, [this] { renderClients(); }, Qt::QueuedConnection);
        });
        chips->add(chip);
    }
    chips->setVisible(!m_clientResults.empty());
}

void CouponCreateDialog::renderMode()
{
    setChipSelected(m_modeRandom, !m_serial);
    setChipSelected(m_modeSerial, m_serial);
    m_randomSection->setVisible(!m_serial);
    m_serialSection->setVisible(m_serial);
    relayout();
}

// The block shows only while effectiveBonusFunds() has a value. Hiding it does not clear
// m_paymentType, so clearing the bonus and typing it again brings back the earlier choice. Chips
// are matched by their text, which is the payment type itself.
void CouponCreateDialog::renderPayment()
{
    const bool needed = effectiveBonusFunds().has_value();
    m_paymentBlock->setVisible(needed);
    for (QPushButton *chip : m_paymentChips)
        setChipSelected(chip, m_paymentType && chip->text() == *m_paymentType);
    m_paymentMissing->setVisible(!m_paymentType);
    relayout();
}

void CouponCreateDialog::relayout()
{
    // The scroll area keeps its content's size changes to itself; the dialog follows them here.
    if (m_frame)
        m_frame->updateGeometry();
}

void CouponCreateDialog::renderButtons()
{
    m_cancel->setEnabled(!m_submitting);
    m_confirm->setText(m_submitting ? QStringLiteral("发放中...") : QStringLiteral("确认发放"));
    m_confirm->setEnabled(selectedPlan() != nullptr && !m_submitting);
    m_search->setEnabled(!m_searching);
}

// Called after a successful issue and again from build(). The form is hidden, not deleted, because
// the render methods still write to its controls: renderButtons() sets the search button in there
// even while the codes are showing.
void CouponCreateDialog::showResult()
{
    m_title->setText(QStringLiteral("发放结果"));
    m_bodyColumn->insertWidget(0, m_result);
    m_result->show(); // now, so that the size below already counts it
    m_form->hide();
    m_formButtons->hide();
    m_resultButtons->show();
    relayout();
}

// Hands the answer to the overlay that holds the dialog; without an overlay nothing happens.
void CouponCreateDialog::finish(std::optional<bool> answer)
{
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, answer);
}

// Checks the form, posts it and shows the codes. The payload is complete before the wait, so later
// edits cannot alter a request under way, and m_submitting turns a second call away. A refusal is
// toasted before that flag is set, leaving the form ready for another try, and it also emits
// issueFinished.
QCoro::Task<> CouponCreateDialog::submitCouponIssue()
{
    if (m_submitting)
        co_return;
    QPointer<CouponCreateDialog> self(this);
    CouponIssueRequest request = couponIssuePayload(form());
    if (const QString *refusal = std::get_if<QString>(&request)) {
        Overlay::toast(this, *refusal);
        emit issueFinished();
        co_return;
    }
    Json payload = std::get<Json>(std::move(request));
    m_submitting = true;
    renderButtons();
    ScreenBusy busy(this, m_submitting, [this] { renderButtons(); });
    try {
        CouponApi api(m_env.client);
        auto task = api.issueCoupons(std::move(payload));
        const Json answer = co_await task;
        // The dialog may have been closed during the request. No member may be read before this
        // test, and the catch branch repeats it because a failure also arrives after the wait.
        if (!self)
            co_return;
        const Json issued = mapsOfList(valueAt(answer, "coupons"));
        // The form gives way to the result only when the answer holds coupons. The toast counts
        // what came back, not what was asked for: a request for 10 answered with 8 maps reports 8.
        if (!issued.empty()) {
            discardWidget(m_result);
            m_result = new CouponIssueResult(issued, m_env.printSlip, sizes(), this);
            showResult();
        }
        busy.toast(QStringLiteral("已发放 ") + QString::number(issued.size()) + QStringLiteral(" 张"));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        busy.fail(QStringLiteral("发放失败: "), error);
    }
    if (!busy.end())
        co_return;
    emit issueFinished();
}

// Replaces the client chips with the server's matches. The keyword is trimmed, and CouponApi
// leaves an empty one out of the query, so blanks alone search without a filter. m_searching
// blocks a second search until this one ends.
QCoro::Task<> CouponCreateDialog::searchCouponClients()
{
    if (m_searching)
        co_return;
    QPointer<CouponCreateDialog> self(this);
    m_searching = true;
    renderButtons();
    ScreenBusy busy(this, m_searching, [this] { renderButtons(); });
    try {
        CouponApi api(m_env.client);
        auto task = api.searchCouponClients(m_keyword->text().trimmed());
        const Json results = co_await task;
        if (!self)
            co_return;
        m_clientResults = results;
        // A selection lasts only while its client is among the new results, so the chosen client
        // keeps a visible chip. With id 7 chosen, results 3 and 7 keep it and results 3 and 9 drop
        // it.
        if (m_selectedClient) {
            const QString chosen = couponIdText(valueAt(*m_selectedClient, "id"));
            const bool kept = std::any_of(m_clientResults.begin(), m_clientResults.end(),
                                          [&](const Json &client) { return couponIdText(valueAt(client, "id")) == chosen; });
            if (!kept)
                m_selectedClient.reset();
        }
        renderClients();
        if (m_clientResults.empty())
            busy.toast(QStringLiteral("没找到客户，换个关键词试试"));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // A failed search empties the list so that the chips of the previous keyword do not pass
        // for matches of this one.
        m_clientResults = Json::array();
        renderClients();
        busy.fail(QStringLiteral("搜索客户失败: "), error);
    }
    if (!busy.end())
        co_return;
    emit searchFinished();
}

// Shows the dialog and waits for its answer: false from cancel, true from 完成, and nullopt when the
// context has no overlay. The dialog is created only once an overlay is found, since it has no
// parent of its own to delete it. The context is read only before the wait, so it need not outlive
// the dialog; env and plans come by value for the same reason.
QCoro::Task<std::optional<bool>> openCouponCreateDialog(QWidget *context, CouponDialogEnv env, std::vector<Json> plans)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        co_return std::nullopt;
    auto *dialog = new CouponCreateDialog(std::move(env), std::move(plans));
    DialogOptions options;
    options.tag = QStringLiteral("couponCreateDialog");
    auto shown = overlay->showDialog(dialog, options);
    const std::optional<bool> answer = co_await shown;
    co_return answer;
}
