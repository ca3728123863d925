/*
 * Builds the form that collects a new campaign into one draft and sends it to the server. Text
 * fields and drop-downs write into m_draft as they change, while the date, scope and rule parts
 * are redrawn from it, so code that changes those parts of the draft must call the matching render
 * method. Category and product options are loaded once the page is built, and the pickers open
 * only after that has succeeded. The waiting steps are coroutines, and the page can close
 * meanwhile, so they must check that it still exists before touching it again.
 */
#include "coupons/campaign_editor_page.h"

#include "campaigns/campaign_service.h"
#include "core/clock.h"
#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "coupons/campaign_scope_pickers.h"
#include "server/session_models.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/page_back_button.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Only the date is shown; the time of day in the moment is dropped. Without a moment the text is a
// prompt to choose one.
QString dayText(const std::optional<QDateTime> &moment)
{
    return moment ? formatYmd(moment->date()) : QStringLiteral("请选择日期");
}

// Each entry carries its stored value as item data beside the visible label, so handlers read
// currentData() and never depend on the label's wording or on the order of entries.
QComboBox *choiceBox(const QString &name, const std::vector<std::pair<QString, QString>> &choices, const QString &current,
                     const CouponSizes &sizes, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    for (const auto &[label, value] : choices)
        box->addItem(label, value);
    // findData gives -1 for a value that is not among the choices, and max turns that into the
    // first entry. With the status choices, "paused" selects index 1 and an unknown value index 0.
    box->setCurrentIndex(std::max(0, box->findData(current)));
    box->setStyleSheet(QStringLiteral("QComboBox{font-size:%1px;padding:4px 8px;}").arg(sizes.body()));
    return box;
}

// A labelled row: the caption over the control.
QWidget *field(const QString &caption, QWidget *control, const CouponSizes &sizes, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(4));
    column->addWidget(plainLabel(caption, box, "color:@grey700;font-size:%1px;"_qss.arg(sizes.caption())));
    // The layout moves the control into this box, so the parent it was created with only holds it
    // up to here.
    column->addWidget(control);
    return box;
}

// The text controller and the change connection both belong to `parent`, so they end with the card
// that holds the field. The start text is given to the controller before the connection is made,
// so filling the field does not report a change.
PosTextField *numberField(const QString &name, const QString &hint, const QString &text, bool wholeOnly,
                          std::function<void(const QString &)> onChange, const CouponSizes &sizes, QWidget *parent)
{
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = wholeOnly ? KeyboardKind::Number : KeyboardKind::Decimal;
    options.styleSheet = QStringLiteral("font-size:%1px;").arg(sizes.body());
    auto *input = new PosTextField(new TextController(text, parent), options, parent);
    input->setObjectName(name);
    // The pattern limits the characters, not the form of the number: "8.5" passes, but so do an
    // empty text and a lone ".". The draft therefore keeps the text as typed, and whoever reads it
    // has to parse and check it.
    if (QLineEdit *line = input->lineEdit())
        line->setValidator(new QRegularExpressionValidator(
            QRegularExpression(wholeOnly ? QStringLiteral("[0-9]*") : QStringLiteral("[0-9.]*")), line));
    QObject::connect(input->controller(), &TextController::textChanged, parent, std::move(onChange));
    return input;
}

// A picker field: its text (wrapping, at most 4 lines, lighter while nothing is chosen) and an
// arrow, or a small ring while `busy`.
QPushButton *pickerField(const QString &name, const QString &text, bool empty, bool busy, const CouponSizes &sizes,
                         QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton{background:white;border:1px solid @grey300;border-radius:%1px;text-align:left;}"_qss
                              .arg(rpx(6)));
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(wpx(10), hpx(6), wpx(10), hpx(6));
    auto *label = wrappedLabel(text, button,
                               QStringLiteral("color:%1;font-size:%2px;").arg(empty ? pal::grey500 : pal::grey900).arg(sizes.body()));
    label->setObjectName(name + QStringLiteral("Text"));
    // Four line heights plus 2 pixels: with a line spacing of 20 the label stops growing at 82, so
    // a long selection cannot push the rest of the form away.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 4 + 2);
    // The label lies on top of the button and would otherwise take the click; with this attribute
    // the mouse event reaches the button below.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    if (busy) {
        auto *ring = new ProgressRing(sppx(14), QColor(pal::grey500), button);
        ring->setObjectName(name + QStringLiteral("Busy"));
        row->addWidget(ring);
    } else {
        auto *arrow = plainLabel(QStringLiteral("›"), button, "color:@grey500;font-size:%1px;"_qss.arg(sizes.title(16)));
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(arrow);
    }
    // A push button sizes itself by its own text, which is empty here, and not by the layout
    // inside it. The height the row asks for is therefore set by hand, with hpx(40) as the least.
    button->setMinimumHeight(std::max(hpx(40), row->sizeHint().height()));
    return button;
}

} // namespace

// Builds the fixed parts once and leaves the date buttons, the scope column and the rule column
// empty for the render methods called at the end. `env` and `onCreated` have been moved from by
// the time the body runs, so the body must use m_env and m_onCreated.
CampaignEditorPage::CampaignEditorPage(CampaignPagesEnv env, std::function<void()> onCreated, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_onCreated(std::move(onCreated)), m_name(new TextController(this)),
      m_remark(new TextController(this))
{
    setObjectName(QStringLiteral("campaignEditorPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#campaignEditorPage{background:@greyL967_1;}"_qss);
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("campaignEditorBar"));
    bar->setStyleSheet("#campaignEditorBar{background:white;border-bottom:1px solid @grey300;}"_qss);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(wpx(8), hpx(6), wpx(12), hpx(6));
    barRow->addWidget(pageBackButton(this, QStringLiteral("campaignEditorBack"), bar));
    barRow->addWidget(makeCouponTitle(QStringLiteral("新建活动"), 16, sizes, bar), 1);
    root->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(16));
    column->setSpacing(hpx(12));
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    // There may be no current shop; the notice then speaks of this shop in general instead of
    // giving a name.
    const std::optional<Shop> shop = m_env.admin.currentShop();
    auto *notice = wrappedLabel(QStringLiteral("本活动仅在「") + (shop ? shop->name : QStringLiteral("本门店"))
                                    + QStringLiteral("」生效，其他门店看不到、也用不上。如需全品牌通用的活动，请让管理方在 Web 后台创建。"),
                                content);
    notice->setObjectName(QStringLiteral("campaignEditorNotice"));
    notice->setStyleSheet("#campaignEditorNotice{background:@amber50;border:1px solid @amber200;border-radius:%1px;"
                          "color:@brown500;padding:%2px %3px;font-size:%4px;}"_qss.arg(rpx(8)).arg(hpx(8)).arg(wpx(12)).arg(sizes.caption()));
    column->addWidget(notice);

    // 基本信息
    auto *basics = new QWidget(content);
    auto *basicsColumn = new QVBoxLayout(basics);
    basicsColumn->setContentsMargins(0, 0, 0, 0);
    PosTextFieldOptions nameOptions;
    nameOptions.placeholder = QStringLiteral("如：中秋满 100 减 20");
    nameOptions.keyboardType = KeyboardKind::Text;
    nameOptions.styleSheet = QStringLiteral("font-size:%1px;").arg(sizes.body());
    auto *name = new PosTextField(m_name, nameOptions, basics);
    name->setObjectName(QStringLiteral("campaignName"));
    connect(m_name, &TextController::textChanged, this, [this](const QString &text) { m_draft.name = text; });
    basicsColumn->addWidget(field(QStringLiteral("活动名称"), name, sizes, basics));
    auto *dates = new QWidget(basics);
    auto *datesRow = new QHBoxLayout(dates);
    datesRow->setContentsMargins(0, 0, 0, 0);
    m_start = new QPushButton(dates);
    m_start->setObjectName(QStringLiteral("campaignStart"));
    m_end = new QPushButton(dates);
    m_end->setObjectName(QStringLiteral("campaignEnd"));
    // The two buttons get neither text nor style here; renderDates sets both from the draft.
    connect(m_start, &QPushButton::clicked, this, [this] { spawnGuarded(pickStart()); });
    connect(m_end, &QPushButton::clicked, this, [this] { spawnGuarded(pickEnd()); });
    datesRow->addWidget(m_start, 1);
    datesRow->addWidget(plainLabel(QStringLiteral("至"), dates));
    datesRow->addWidget(m_end, 1);
    basicsColumn->addWidget(field(QStringLiteral("有效期"), dates, sizes, basics));
    auto *status = choiceBox(QStringLiteral("campaignStatusChoice"),
                             {{QStringLiteral("在用"), QStringLiteral("active")}, {QStringLiteral("暂停"), QStringLiteral("paused")}},
                             m_draft.status, sizes, basics);
    // `activated` is sent for a choice by the user, not when code sets the index, so preselecting
    // an entry does not write to the draft.
    connect(status, &QComboBox::activated, this, [this, status] { m_draft.status = status->currentData().toString(); });
    basicsColumn->addWidget(field(QStringLiteral("状态"), status, sizes, basics));
    column->addWidget(section(QStringLiteral("基本信息"), basics));

    // 适用范围
    auto *scope = new QWidget(content);
    m_scope = new QVBoxLayout(scope);
    m_scope->setContentsMargins(0, 0, 0, 0);
    column->addWidget(section(QStringLiteral("适用范围"), scope));

    // 优惠规则
    auto *rules = new QWidget(content);
    auto *rulesColumn = new QVBoxLayout(rules);
    rulesColumn->setContentsMargins(0, 0, 0, 0);
    // The cards have a container of their own, so renderRules can empty m_rules without touching
    // the add button and the note below it.
    auto *ruleCards = new QWidget(rules);
    m_rules = new QVBoxLayout(ruleCards);
    m_rules->setContentsMargins(0, 0, 0, 0);
    rulesColumn->addWidget(ruleCards);
    auto *add = makeCouponButton(QStringLiteral("添加规则"), QStringLiteral("campaignAddRule"), std::nullopt, sizes, rules);
    connect(add, &QPushButton::clicked, this, &CampaignEditorPage::addRule);
    rulesColumn->addWidget(add, 0, Qt::AlignLeft);
    rulesColumn->addWidget(wrappedLabel(QStringLiteral("多条规则时，服务端取对本单最划算的一条生效（同 velmora）"), rules,
                                        "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption())));
    column->addWidget(section(QStringLiteral("优惠规则"), rules));

    // 参与条件
    auto *conditions = new QWidget(content);
    auto *conditionsColumn = new QVBoxLayout(conditions);
    conditionsColumn->setContentsMargins(0, 0, 0, 0);
    auto *customers = choiceBox(QStringLiteral("campaignCustomerScope"),
                                {{QStringLiteral("所有客户"), QStringLiteral("any")},
                                 {QStringLiteral("新客户"), QStringLiteral("new_client")},
                                 {QStringLiteral("老客户"), QStringLiteral("existing_client")}},
                                m_draft.customerScope, sizes, conditions);
    connect(customers, &QComboBox::activated, this, [this, customers] { m_draft.customerScope = customers->currentData().toString(); });
    conditionsColumn->addWidget(field(QStringLiteral("客户资格"), customers, sizes, conditions));
    auto *limit = choiceBox(QStringLiteral("campaignUsageLimit"),
                            {{QStringLiteral("不限次数"), QStringLiteral("unlimited")},
                             {QStringLiteral("每位客户限一次"), QStringLiteral("once_per_client")},
                             {QStringLiteral("每位客户每天一次"), QStringLiteral("once_per_day")}},
                            m_draft.usageLimit, sizes, conditions);
    connect(limit, &QComboBox::activated, this, [this, limit] { m_draft.usageLimit = limit->currentData().toString(); });
    conditionsColumn->addWidget(field(QStringLiteral("参与限制"), limit, sizes, conditions));
    auto *stack = new PosCheckBox(QStringLiteral("可与会员卡折扣叠加"), conditions);
    stack->setObjectName(QStringLiteral("campaignAllowStack"));
    connect(stack, &QCheckBox::toggled, this, [this](bool on) { m_draft.allowStack = on; });
    conditionsColumn->addWidget(stack);
    conditionsColumn->addWidget(wrappedLabel(QStringLiteral("关闭时活动价不会被卡折扣击穿（推荐）；计次卡一律不参与活动"), conditions,
                                             "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption())));
    column->addWidget(section(QStringLiteral("参与条件"), conditions));

    // 备注
    PosTextFieldOptions remarkOptions;
    remarkOptions.placeholder = QStringLiteral("可选：活动说明（不打印在小票上）");
    remarkOptions.keyboardType = KeyboardKind::Multiline;
    remarkOptions.maxLines = 4;
    remarkOptions.styleSheet = QStringLiteral("font-size:%1px;").arg(sizes.body());
    auto *remark = new PosTextField(m_remark, remarkOptions, content);
    remark->setObjectName(QStringLiteral("campaignRemark"));
    connect(m_remark, &TextController::textChanged, this, [this](const QString &text) { m_draft.remark = text; });
    column->addWidget(section(QStringLiteral("备注"), remark));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = makeCouponButton(QStringLiteral("取消"), QStringLiteral("campaignCancel"), std::nullopt, sizes, content);
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(false); });
    m_submit = makeCouponButton(QStringLiteral("创建活动"), QStringLiteral("campaignSubmit"), QColor(pal::teal700), sizes, content);
    connect(m_submit, &QPushButton::clicked, this, [this] { spawnGuarded(submitCampaign()); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
    column->addStretch(1);

    // These calls need the widgets and layouts created above. The load comes last because a QCoro
    // task runs at once up to its first wait, and loadCampaignOptions redraws the scope and the
    // rules before it waits.
    renderDates();
    renderScope();
    renderRules();
    renderSubmit();
    spawnGuarded(loadCampaignOptions());
}

// Puts `body` into a titled white box and returns the box, which the caller must add to a layout.
// The box takes the parent that `body` had, and `body` then moves into it, so `body` needs its
// final outer parent before the call.
QWidget *CampaignEditorPage::section(const QString &title, QWidget *body)
{
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    auto *box = new QWidget(body->parentWidget());
    box->setObjectName(QStringLiteral("campaignSection"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector uses the object name so that the border and background stay on the box; a bare
    // rule would pass to the widgets inside it.
    box->setStyleSheet("#campaignSection{background:white;border:1px solid @grey300;border-radius:%1px;}"_qss.arg(rpx(10)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(wpx(14), hpx(10), wpx(14), hpx(12));
    column->addWidget(plainLabel(title, box, QStringLiteral("font-weight:700;font-size:%1px;").arg(sizes.text(15, 20))));
    body->setParent(box);
    column->addWidget(body);
    return box;
}

// The result travels as a std::any holding a bool, so whoever waits for the page must read it back
// as bool: true after a campaign was created, false for the cancel button. Without an overlay for
// pages the call does nothing.
void CampaignEditorPage::close(bool created)
{
    if (Overlay *overlay = Overlay::forPages(this))
        overlay->closePage(this, std::any(created));
}

void CampaignEditorPage::renderDates()
{
    m_start->setText(dayText(m_draft.start));
    m_end->setText(dayText(m_draft.end));
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    for (QPushButton *b : {m_start, m_end}) {
        // Each button is coloured by its own date: with only the start chosen, the start is dark
        // and the end stays grey like a placeholder.
        const bool set = b == m_start ? m_draft.start.has_value() : m_draft.end.has_value();
        b->setStyleSheet(FlatButtonStyle()
                             .colors(QStringLiteral("white"), set ? pal::grey900 : pal::grey500,
                                     QStringLiteral("1px solid ") + pal::grey300)
                             .font(sizes.body())
                             .sheet());
    }
}

// Rebuilds the whole scope part from the two selections in the draft and from the loading and
// error state. Call it after a change to any of these, since no widget here updates itself.
void CampaignEditorPage::renderScope()
{
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    QWidget *host = m_scope->parentWidget();
    clearLayout(m_scope);
    if (m_optionsError) {
        auto *row = new QHBoxLayout;
        auto *error = wrappedLabel(QStringLiteral("分类/商品加载失败：") + *m_optionsError, host,
                                   "color:@red700;font-size:%1px;"_qss.arg(sizes.body()));
        error->setObjectName(QStringLiteral("campaignOptionsError"));
        row->addWidget(error, 1);
        auto *retry = makeCouponButton(m_optionsLoading ? QStringLiteral("重试中…") : QStringLiteral("重试"),
                                       QStringLiteral("campaignOptionsRetry"), std::nullopt, sizes, host);
        retry->setEnabled(!m_optionsLoading);
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadCampaignOptions()); });
        row->addWidget(retry);
        m_scope->addLayout(row);
    }
    // A selection that was already made stays visible even when loading has failed; the failure
    // text takes its place only when nothing is selected. Two categories A and B read "A、B".
    QString categoriesText = m_draft.categories.join(QStringLiteral("、"));
    if (m_draft.categories.isEmpty())
        categoriesText = m_optionsError ? QStringLiteral("分类加载失败，点「重试」") : QStringLiteral("不限分类（全部商品）");
    auto *categories = scopePicker(QStringLiteral("campaignCategories"), categoriesText, &CampaignDraft::categories,
                                   &CampaignEditorPage::pickCampaignCategories, host);
    m_scope->addWidget(field(QStringLiteral("分类"), categories, sizes, host));
    // Products are held as ids, so the field shows their number and not their names: three ids
    // give "已选 3 个商品".
    QString productsText = QStringLiteral("已选 %1 个商品").arg(m_draft.productIds.size());
    if (m_draft.productIds.isEmpty())
        productsText = m_optionsError ? QStringLiteral("商品加载失败，点「重试」") : QStringLiteral("不限商品（按上面的分类/全场）");
    auto *products = scopePicker(QStringLiteral("campaignProducts"), productsText, &CampaignDraft::productIds,
                                 &CampaignEditorPage::pickCampaignProducts, host);
    m_scope->addWidget(field(QStringLiteral("商品"), products, sizes, host));
    m_scope->addWidget(wrappedLabel(QStringLiteral("分类与商品是「或」的关系：命中任一即可；都不选 = 全店所有商品"), host,
                                    "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption())));
}

// Serves categories and products with the same code: `selection` points to the list in the draft
// that is shown and replaced, and `pick` to the method that lets the user choose. The two must
// belong together, or one picker's result would land in the other list.
QPushButton *CampaignEditorPage::scopePicker(const QString &name, const QString &text,
                                             QStringList CampaignDraft::*selection, Pick pick, QWidget *host)
{
    auto *button = pickerField(name, text, (m_draft.*selection).isEmpty(), m_optionsLoading,
                               CouponSizes::of(m_env.elder), host);
    connect(button, &QPushButton::clicked, this, [this, selection, pick] {
        // After a failed load a click on the field loads again instead of opening the picker, so
        // the user has to click once more when the options have arrived.
        if (m_optionsError) {
            spawnGuarded(loadCampaignOptions());
            return;
        }
        // The coroutine takes its values as parameters, not as captures: parameters are copied
        // into the coroutine's frame, while captures would live in the lambda object, which is
        // gone after this statement although the coroutine is still waiting.
        spawnGuarded([](QPointer<CampaignEditorPage> page, QStringList CampaignDraft::*selection,
                        Pick pick) -> QCoro::Task<> {
            auto picked = (page->*pick)(page->m_draft.*selection);
            const std::optional<QStringList> chosen = co_await picked;
            // No result leaves the draft as it is. An empty list is a result too, and clears the
            // selection.
            if (page && chosen) {
                page->m_draft.*selection = *chosen;
                page->renderScope();
            }
        }(QPointer<CampaignEditorPage>(this), selection, pick));
    });
    return button;
}

// Builds the card for one rule; `index` must be a valid position. The card is returned without a
// parent, and renderRules places it. Its handlers remember the position, which stays right because
// adding or removing a rule rebuilds the cards.
QWidget *CampaignEditorPage::buildRuleCard(int index)
{
    const CouponSizes sizes = CouponSizes::of(m_env.elder);
    // Use this reference only while the card is being built. Adding or erasing a rule can move the
    // elements of the vector, so the handlers below keep the index and look the rule up again.
    const CampaignRuleForm &form = m_draft.rules[static_cast<size_t>(index)];
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("campaignRuleCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet("#campaignRuleCard{background:@grey50;border:1px solid @grey300;border-radius:%1px;}"_qss.arg(rpx(8)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(10));
    auto *title = new QHBoxLayout;
    title->addWidget(namedLabel(QStringLiteral("ruleTitle"), QStringLiteral("规则 %1").arg(index + 1), card,
                                QStringLiteral("font-weight:700;font-size:%1px;").arg(sizes.body())), 1);
    // The last rule has no delete button, in line with removeRule, which refuses to go below one.
    if (m_draft.rules.size() >= 2) {
        auto *remove = new QPushButton(QStringLiteral("删除"), card);
        remove->setObjectName(QStringLiteral("ruleDelete"));
        remove->setStyleSheet("QPushButton{border:none;background:transparent;color:@red700;font-size:%1px;}"_qss.arg(sizes.button()));
        connect(remove, &QPushButton::clicked, this, [this, index] { removeRule(index); });
        title->addWidget(remove);
    }
    column->addLayout(title);
    std::vector<std::pair<QString, QString>> kinds;
    for (const CampaignRuleKind &kind : campaignRuleKinds())
        kinds.emplace_back(kind.label(), kind.value);
    auto *type = choiceBox(QStringLiteral("ruleType"), kinds, form.ruleType, sizes, card);
    // The choice goes through setRuleType and not straight into the draft, because each type has
    // other input fields and the card has to be rebuilt.
    connect(type, &QComboBox::activated, this, [this, index, type] { setRuleType(index, type->currentData().toString()); });
    column->addWidget(field(QStringLiteral("优惠方式"), type, sizes, card));

    auto *inputs = new QHBoxLayout;
    // `input` captures by reference and must not outlive this call. The change handler inside it
    // does outlive it, and so copies the index and the pointer to the form's member.
    auto input = [&](const QString &name, const QString &caption, const QString &hint, QString CampaignRuleForm::*member,
                     bool whole) {
        auto *f = numberField(name, hint, form.*member, whole,
                              [this, index, member](const QString &text) {
                                  // A change that arrives for a position no longer in the list is
                                  // dropped instead of writing past its end.
                                  if (index < static_cast<int>(m_draft.rules.size()))
                                      m_draft.rules[static_cast<size_t>(index)].*member = text;
                              },
                              sizes, card);
        inputs->addWidget(field(caption, f, sizes, card), 1);
    };
    // Each type shows only the fields it uses, and a type not listed shows none. Threshold and
    // unit price are shared between types, so a threshold of 100 typed for a reduction is still
    // there after switching to a discount.
    if (form.ruleType == QLatin1String("threshold_reduction")) {
        input(QStringLiteral("ruleThreshold"), QStringLiteral("满（元）"), QStringLiteral("如 100"), &CampaignRuleForm::threshold, false);
        input(QStringLiteral("ruleReduction"), QStringLiteral("减（元）"), QStringLiteral("如 20"), &CampaignRuleForm::reduction, false);
    } else if (form.ruleType == QLatin1String("threshold_discount")) {
        input(QStringLiteral("ruleThreshold"), QStringLiteral("满（元）"), QStringLiteral("如 100"), &CampaignRuleForm::threshold, false);
        // The discount is entered in tenths of the price: 9 means the customer pays 90 percent,
        // 8.5 means 85 percent.
        input(QStringLiteral("ruleDiscount"), QStringLiteral("折扣"), QStringLiteral("如 9 = 九折、8.5 = 八五折"),
              &CampaignRuleForm::discount, false);
    } else if (form.ruleType == QLatin1String("fixed_price")) {
        input(QStringLiteral("ruleUnitPrice"), QStringLiteral("单价（元）"), QStringLiteral("如 20（每件）"), &CampaignRuleForm::unitPrice,
              false);
    } else if (form.ruleType == QLatin1String("bundle_price")) {
        // Here the unit price member holds the price of the whole group: a count of 3 and a price
        // of 50 mean three pieces for 50 together. For a fixed price the same member is the price
        // of one piece.
        input(QStringLiteral("ruleBundleCount"), QStringLiteral("件数"), QStringLiteral("如 3"), &CampaignRuleForm::bundleCount, true);
        input(QStringLiteral("ruleUnitPrice"), QStringLiteral("总价（元）"), QStringLiteral("如 50（整组）"), &CampaignRuleForm::unitPrice,
              false);
    }
    column->addLayout(inputs);

    // An empty list does not mean all products: the rule then follows the categories chosen for
    // the whole campaign.
    const QString categoriesText =
        form.categories.isEmpty() ? QStringLiteral("跟随上面的分类") : form.categories.join(QStringLiteral("、"));
    auto *categories = pickerField(QStringLiteral("ruleCategories"), categoriesText, form.categories.isEmpty(),
                                   m_categoryOptions.empty(), sizes, card);
    connect(categories, &QPushButton::clicked, this, [this, index] {
        QPointer<CampaignEditorPage> self(this);
        spawnGuarded([](QPointer<CampaignEditorPage> page, int at) -> QCoro::Task<> {
            auto picked = page->pickCampaignCategories(page->m_draft.rules[static_cast<size_t>(at)].categories);
            const std::optional<QStringList> chosen = co_await picked;
            // The rule list can have become shorter while the picker was open, so the position is
            // checked again. The page is tested first, because the draft belongs to it.
            if (page && chosen && at < static_cast<int>(page->m_draft.rules.size())) {
                page->m_draft.rules[static_cast<size_t>(at)].categories = *chosen;
                page->renderRules();
            }
        }(self, index));
    });
    column->addWidget(field(QStringLiteral("本规则分类"), categories, sizes, card));
    return card;
}

// Replaces all cards, not only the changed one, so that the titles, the delete buttons and the
// positions held by the handlers match the list again. Typed text survives because each field has
// already stored it in the draft.
void CampaignEditorPage::renderRules()
{
    clearLayout(m_rules);
    for (int i = 0; i < static_cast<int>(m_draft.rules.size()); ++i) {
        QWidget *card = buildRuleCard(i);
        // buildRuleCard returns a card without a parent; it is given one here so that it does not
        // count as a window of its own.
        card->setParent(m_rules->parentWidget());
        m_rules->addWidget(card);
    }
}

// Shows the value of m_submitting on both buttons. Cancel is locked as well while a campaign is
// being sent; the back button in the bar is not changed here.
void CampaignEditorPage::renderSubmit()
{
    m_submit->setText(m_submitting ? QStringLiteral("提交中...") : QStringLiteral("创建活动"));
    m_submit->setEnabled(!m_submitting);
    m_cancel->setEnabled(!m_submitting);
}

void CampaignEditorPage::addRule()
{
    // The new rule starts with the default values of the form type.
    m_draft.rules.emplace_back();
    renderRules();
}

void CampaignEditorPage::removeRule(int index)
{
    // Keeps at least one rule in the draft. This comes before the position check, so with a single
    // rule the user gets the message whatever the index is.
    if (m_draft.rules.size() < 2) {
        Overlay::toast(this, QStringLiteral("至少要保留一条规则"));
        return;
    }
    if (index < 0 || index >= static_cast<int>(m_draft.rules.size()))
        return;
    // Later rules move up by one: removing position 0 of three leaves the former second rule at
    // position 0, titled "规则 1" after the redraw.
    m_draft.rules.erase(m_draft.rules.begin() + index);
    renderRules();
}

// Only the type changes; the amounts entered for the former type stay in the form.
void CampaignEditorPage::setRuleType(int index, const QString &type)
{
    if (index < 0 || index >= static_cast<int>(m_draft.rules.size()))
        return;
    m_draft.rules[static_cast<size_t>(index)].ruleType = type;
    renderRules();
}

// Loads the categories and then the products, each in its own try block, so a failure of the first
// does not keep the second from being loaded. A list that fails keeps its former content. Used for
// the first load and for each retry.
QCoro::Task<> CampaignEditorPage::loadCampaignOptions()
{
    QPointer<CampaignEditorPage> self(this);
    // Set before the first wait, so that a picker opened meanwhile finds the loading state and not
    // the old error.
    m_optionsLoading = true;
    m_optionsError.reset();
    renderScope();
    renderRules();
    std::optional<QString> error;
    try {
        CampaignService service(m_env.admin.client);
        auto fetched = service.fetchCampaignCategoryOptions();
        // The result goes into a local first: the page may be gone after the wait, and
        // m_categoryOptions with it. The service is a local too and stays alive in the coroutine's
        // frame while the request runs.
        std::vector<CampaignCategoryOption> options = co_await fetched;
        if (!self)
            co_return;
        m_categoryOptions = std::move(options);
    } catch (...) {
        debugConsole(QStringLiteral("0xCAM_CAT: load category options failed: ") + exceptionText(std::current_exception()));
        error = campaignOptionsErrorText(std::current_exception());
    }
    // Needed besides the check inside the try block, because a failed request jumps over that one
    // and the page can have closed in this case too.
    if (!self)
        co_return;
    try {
        CampaignService service(m_env.admin.client);
        auto fetched = service.fetchCampaignProductOptions();
        std::vector<CampaignProductOption> options = co_await fetched;
        if (!self)
            co_return;
        m_productOptions = std::move(options);
    } catch (...) {
        debugConsole(QStringLiteral("0xCAM_PROD: load product options failed: ") + exceptionText(std::current_exception()));
        // The first error is the one shown; a product error is shown only when the categories
        // loaded. Both are written to the console.
        if (!error)
            error = campaignOptionsErrorText(std::current_exception());
    }
    if (!self)
        co_return;
    // Both values must be final before the redraw, which reads them.
    m_optionsLoading = false;
    m_optionsError = error;
    renderScope();
    renderRules();
    // Sent last, after a failure as well as a success, when the state and the widgets agree.
    emit optionsLoaded();
}

// Tells whether a picker may open, and shows the reason if not. Loading is tested first, then the
// error, and only then the empty list, because a list is also empty before it has loaded or when
// loading failed. The texts are taken by value so that they last through the wait.
QCoro::Task<bool> CampaignEditorPage::optionsReady(QString what, bool none, QString noneText)
{
    if (m_optionsLoading) {
        Overlay::toast(this, what + QStringLiteral("还在加载，稍等一下"));
        co_return false;
    }
    if (m_optionsError) {
        Overlay::toast(this, what + QStringLiteral("加载失败（") + *m_optionsError + QStringLiteral("），请先点「重试」"));
        // Starts the retry but still answers false, because `none` was worked out before it and
        // may be out of date. The rule cards rely on this branch; the scope fields handle the
        // error before they get here. Nothing of the page may be used after this wait.
        co_await loadCampaignOptions();
        co_return false;
    }
    if (none) {
        Overlay::toast(this, noneText);
        co_return false;
    }
    co_return true;
}

// Gives the chosen categories, or none when the options are not ready or the page has gone. It
// does not write to the draft: the scope field and the rule cards share it, and each stores the
// result in its own list.
QCoro::Task<std::optional<QStringList>> CampaignEditorPage::pickCampaignCategories(QStringList selection)
{
    QPointer<CampaignEditorPage> self(this);
    auto ready = optionsReady(QStringLiteral("分类"), m_categoryOptions.empty(),
                              QStringLiteral("暂无可用分类（分类由管理方在 Web 后台维护）"));
    // The wait comes first and the page is tested after it; the other way round the test would say
    // nothing about the time spent waiting.
    if (!co_await ready || !self)
        co_return std::nullopt;
    auto shown = showCampaignCategoryPicker(Overlay::of(this), m_categoryOptions, std::move(selection),
                                            CouponSizes::of(m_env.elder));
    std::optional<QStringList> chosen = co_await shown;
    if (!self)
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<QStringList>> CampaignEditorPage::pickCampaignProducts(QStringList selection)
{
    QPointer<CampaignEditorPage> self(this);
    auto ready = optionsReady(QStringLiteral("商品"), m_productOptions.empty(),
                              QStringLiteral("本店还没有可用商品（在 Web 后台维护本店商品）"));
    if (!co_await ready || !self)
        co_return std::nullopt;
    // Unlike the category picker, this one also receives the categories currently chosen in the
    // draft.
    auto shown = showCampaignProductPicker(Overlay::of(this), m_productOptions, std::move(selection), m_draft.categories,
                                           CouponSizes::of(m_env.elder));
    std::optional<QStringList> chosen = co_await shown;
    if (!self)
        co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<> CampaignEditorPage::pickStart()
{
    QPointer<CampaignEditorPage> self(this);
    // Taken once, so that the suggested day and `tomorrow` come from the same moment even when the
    // dialog stays open past midnight.
    const QDateTime now = Clock::current().now();
    const QDate tomorrow = now.addSecs(24 * 3600).date();
    DatePickerOptions options;
    options.largeFont = CouponSizes::of(m_env.elder).large;
    options.title = QStringLiteral("选择开始日期");
    const QDateTime initial = m_draft.start.value_or(now);
    const QDateTime first(QDate(2020, 1, 1), QTime(0, 0));
    const QDateTime last(QDate(2100, 1, 1), QTime(0, 0));
    auto picked = showDatePickerDialog(this, first, initial, last, options);
    const std::optional<QDateTime> day = co_await picked;
    if (!self || !day)
        co_return;
    chooseCampaignStart(m_draft, day->date(), tomorrow);
    // Redraws both buttons, since the helper is given the whole draft and not only the start.
    renderDates();
}

QCoro::Task<> CampaignEditorPage::pickEnd()
{
    QPointer<CampaignEditorPage> self(this);
    DatePickerOptions options;
    options.largeFont = CouponSizes::of(m_env.elder).large;
    options.title = QStringLiteral("选择结束日期");
    // The dialog opens on the end already chosen, else on the start, else on today.
    const QDateTime initial = m_draft.end ? *m_draft.end : m_draft.start.value_or(Clock::current().now());
    // With a start chosen, the earlier days cannot be picked as the end.
    const QDateTime first = m_draft.start.value_or(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    const QDateTime last(QDate(2100, 1, 1), QTime(0, 0));
    auto picked = showDatePickerDialog(this, first, initial, last, options);
    const std::optional<QDateTime> day = co_await picked;
    if (!self || !day)
        co_return;
    chooseCampaignEnd(m_draft, day->date());
    renderDates();
}

// Checks the draft, sends it, reports the outcome and closes the page on success. After a failure
// the page stays open with its draft unchanged, so the user can correct it and send it again.
QCoro::Task<> CampaignEditorPage::submitCampaign()
{
    // A second click while a request is running is ignored, so one press of the button cannot
    // create two campaigns.
    if (m_submitting)
        co_return;
    std::variant<Json, QString> built = buildCampaignBody(m_draft);
    // The result is either the request body or a message for the user. A refused draft ends here,
    // before the busy state is set, and still reports submitFinished.
    if (const QString *message = std::get_if<QString>(&built)) {
        Overlay::toast(this, *message);
        emit submitFinished();
        co_return;
    }
    m_submitting = true;
    renderSubmit();
    ScreenBusy busy(this, m_submitting, [this] { renderSubmit(); });
    QPointer<Overlay> overlay = busy.overlay();
    if (overlay)
        overlay->showLoading(QStringLiteral("正在创建活动..."));
    // Copied because the member goes with the page, while the call below may have to be made after
    // that.
    std::function<void()> onCreated = m_onCreated;
    // Kept for use after the try block, so that success and failure run on through the same
    // closing steps.
    std::exception_ptr failure;
    try {
        CampaignService service(m_env.admin.client);
        // Moves the body out of `built`, which must not be read again.
        auto created = service.createCampaign(std::get<Json>(std::move(built)));
        co_await created;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        busy.fail(QStringLiteral("创建失败: "), failure, LoadingLayer::hidden);
    } else {
        // The overlay is held by a QPointer and tested again, since it too can have gone during
        // the request.
        if (overlay)
            overlay->hideLoading();
        if (onCreated)
            onCreated(); // also after the page has closed: the campaign exists now
    }
    // When this gives false the method must leave at once: closing the page and sending the signal
    // both use the page.
    if (!busy.end())
        co_return;
    if (!failure)
        close(true);
    emit submitFinished();
}
