/*
 * Builds two dialogs in which a user ticks categories or products, and the coroutines that open
 * them and wait for the answer. Each picker holds its own selection list as the one source of
 * truth: clicks change the list, and the ticks, the count and the clear button are then set from
 * it. A shared header and footer give both the same buttons. The footer closes the overlay entry
 * with the list on confirm or with an empty std::any on cancel, and that value is what the waiting
 * coroutine returns.
 */
#include "coupons/campaign_scope_pickers.h"

#include "ui/flow_layout.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Removes the value if it is there, else appends it, so the list keeps the order of ticking. From
// [A, B], toggling A gives [B], and toggling it again gives [B, A].
void toggleIn(QStringList &selection, const QString &value)
{
    if (!selection.removeOne(value))
        selection << value;
}

// Hands the clear button back through the reference parameter and leaves it unconnected, as each
// picker has its own work to do on a click. The pointer must be set before the picker first
// refreshes, because refreshing enables or disables the button.
QWidget *pickerHeader(const QString &title, QPushButton *&clear, const CouponSizes &sizes, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeCouponTitle(title, 16, sizes, bar), 1);
    clear = makeCouponButton(QStringLiteral("清空"), QStringLiteral("pickerClear"), std::nullopt, sizes, bar);
    row->addWidget(clear);
    return bar;
}

// "已选 n 个…", "取消" and "确定"; the buttons close the dialog with none or the selection.
QWidget *pickerFooter(QWidget *picker, QLabel *&count, std::function<QStringList()> selection, const CouponSizes &sizes)
{
    // The count label starts empty and goes back through the reference; the picker writes its text
    // on each refresh.
    auto *bar = new QWidget(picker);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    count = namedLabel(QStringLiteral("pickerCount"), QString(), bar, "color:@grey700;font-size:%1px;"_qss.arg(sizes.body()));
    row->addWidget(count, 1);
    auto *cancel = makeCouponButton(QStringLiteral("取消"), QStringLiteral("pickerCancel"), std::nullopt, sizes, bar);
    auto *confirm = makeCouponButton(QStringLiteral("确定"), QStringLiteral("pickerConfirm"), QColor(pal::teal700), sizes, bar);
    // An empty std::any carries no list, which keeps a cancel apart from a confirmed empty
    // selection. Nothing happens when the picker is not inside an overlay.
    QObject::connect(cancel, &QPushButton::clicked, picker, [picker] {
        if (Overlay *overlay = Overlay::of(picker))
            overlay->dismissContaining(picker, std::any{});
    });
    // The selection is fetched through the function at the moment of the click, so it includes
    // changes made after the footer was built. The std::any must hold exactly a QStringList, the
    // type that the two show functions ask the overlay for.
    QObject::connect(confirm, &QPushButton::clicked, picker, [picker, selection] {
        if (Overlay *overlay = Overlay::of(picker))
            overlay->dismissContaining(picker, std::any(selection()));
    });
    row->addWidget(cancel);
    row->addWidget(confirm);
    return bar;
}

QString chipSheet(const CouponSizes &sizes)
{
    return "QPushButton{border:1px solid @grey300;background:white;color:@grey800;border-radius:%1px;padding:4px 12px;"
           "font-size:%2px;}QPushButton:checked{border:1.5px solid @orange700;background:@orange50;color:@orange900;"
           "font-weight:700;}"_qss.arg(rpx(14)).arg(sizes.body());
}

} // namespace

// Reads the options just while building the chips and keeps no reference to them. The header and
// the footer set m_clear and m_count, so refresh() has to come last; it also lights the chips of
// the initial selection.
CampaignCategoryPicker::CampaignCategoryPicker(const std::vector<CampaignCategoryOption> &options, QStringList selection,
                                               const CouponSizes &sizes, QWidget *parent)
    : QWidget(parent), m_selection(std::move(selection))
{
    setObjectName(QStringLiteral("campaignCategoryPicker"));
    setMinimumWidth(wpx(520));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(18), hpx(14), wpx(18), hpx(14));
    column->addWidget(pickerHeader(QStringLiteral("选择分类"), m_clear, sizes, this));
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_selection.clear();
        refresh();
    });
    column->addWidget(wrappedLabel(QStringLiteral("不选 = 不限分类；勾了只对所选分类生效（大类、中类都能勾）"), this,
                                   "color:@grey600;font-size:%1px;"_qss.arg(sizes.caption())));
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(hpx(280));
    auto *content = new QWidget(scroll);
    auto *list = new QVBoxLayout(content);
    const QString sheet = chipSheet(sizes);
    // Makes a chip for either level of the tree and records it for refresh(). The outer lambda
    // captures by reference, which is fine as it is used only within this constructor; the click
    // handler outlives it and so copies the value.
    auto chip = [&](const QString &value, QWidget *parentWidget) {
        auto *b = new QPushButton(value, parentWidget);
        b->setObjectName(QStringLiteral("categoryChip"));
        b->setCheckable(true);
        b->setStyleSheet(sheet);
        connect(b, &QPushButton::clicked, this, [this, value] { toggle(value); });
        // The list just points at the chips; their parent widgets own them.
        m_chips.push_back(b);
        return b;
    };
    // Both levels toggle independently: ticking a top category adds its own value and leaves its
    // children as they were.
    for (const CampaignCategoryOption &top : options) {
        auto *topRow = new QHBoxLayout;
        topRow->addWidget(chip(top.value, content));
        topRow->addStretch(1);
        list->addLayout(topRow);
        // Skips the indented block, so that a category without children leaves no empty widget in
        // the column.
        if (top.children.empty())
            continue;
        auto *children = new QWidget(content);
        auto *flow = new FlowLayout(children, wpx(6));
        flow->setContentsMargins(wpx(24), 0, 0, 0);
        for (const CampaignCategoryOption &child : top.children)
            flow->addWidget(chip(child.value, children));
        list->addWidget(children);
    }
    list->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    column->addWidget(pickerFooter(this, m_count, [this] { return m_selection; }, sizes));
    refresh();
}

void CampaignCategoryPicker::toggle(const QString &value)
{
    toggleIn(m_selection, value);
    refresh();
}

// Sets the chips from the selection, matching by the button text, which is the category value
// itself; changing the shown text would break the match. setChecked does not emit clicked, so this
// does not call toggle() again. The count is that of the selection, so a selected value without a
// chip is counted too.
void CampaignCategoryPicker::refresh()
{
    for (QPushButton *b : m_chips)
        b->setChecked(m_selection.contains(b->text()));
    m_clear->setEnabled(!m_selection.isEmpty());
    m_count->setText(QStringLiteral("已选 %1 个分类").arg(m_selection.size()));
}

// m_onlySelected is worked out from m_categories and not from the parameter, which has been moved
// from by then. This depends on m_categories being declared before m_onlySelected in the class.
CampaignProductPicker::CampaignProductPicker(const std::vector<CampaignProductOption> &options, QStringList selection,
                                             QStringList campaignCategories, const CouponSizes &sizes, QWidget *parent)
    : QWidget(parent), m_options(options), m_selection(std::move(selection)), m_categories(std::move(campaignCategories)),
      m_onlySelected(!m_categories.isEmpty())
{
    setObjectName(QStringLiteral("campaignProductPicker"));
    setMinimumWidth(wpx(560));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(18), hpx(14), wpx(18), hpx(14));
    column->addWidget(pickerHeader(QStringLiteral("选择商品"), m_clear, sizes, this));
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_selection.clear();
        refilter();
    });
    auto *filters = new QHBoxLayout;
    // Without campaign categories there is nothing to narrow by, so the box is left out and the
    // filter starts off.
    if (!m_categories.isEmpty()) {
        auto *only = new PosCheckBox(QStringLiteral("只看已选分类的商品"), this);
        only->setObjectName(QStringLiteral("productOnlySelected"));
        // Ticked before the signal is connected. The other way round, the toggled signal would run
        // refilter() while m_list is still null.
        only->setChecked(m_onlySelected);
        connect(only, &QCheckBox::toggled, this, &CampaignProductPicker::setOnlySelectedCategories);
        filters->addWidget(only);
    }
    PosTextFieldOptions fieldOptions;
    fieldOptions.placeholder = QStringLiteral("搜索商品名称");
    fieldOptions.keyboardType = KeyboardKind::Text;
    auto *search = new PosTextField(nullptr, fieldOptions, this);
    search->setObjectName(QStringLiteral("productSearch"));
    connect(search->controller(), &TextController::textChanged, this, [this](const QString &text) { setSearch(text); });
    filters->addWidget(search, 1);
    column->addLayout(filters);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("productList"));
    m_list->setMinimumHeight(hpx(300));
    m_list->setUniformItemSizes(true);
    m_list->setStyleSheet(QStringLiteral("QListWidget{font-size:%1px;}").arg(sizes.body()));
    // Adds one row per option in the same order. refilter() finds the option of a row by its
    // index, so the rows must not be sorted, inserted or removed later.
    for (const CampaignProductOption &p : m_options) {
        QString text = p.label;
        // The second line appears only with a category: label Tea, category Drinks and stuff Hot
        // give "Tea" over "Drinks / Hot". Without a category, stuff is not shown either.
        if (!p.category.isEmpty())
            text += QLatin1Char('\n') + p.category + (p.stuff.isEmpty() ? QString() : QStringLiteral(" / ") + p.stuff);
        auto *item = new QListWidgetItem(text, m_list);
        item->setData(Qt::UserRole, p.value);
        // Leaves out Qt::ItemIsSelectable, so a row can be ticked but not highlighted as a
        // selection.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(m_selection.contains(p.value) ? Qt::Checked : Qt::Unchecked);
    }
    // Connected after the rows are filled, so the initial ticks do not pass through here. The
    // signal also reports changes other than a tick, hence the check that keeps a value from
    // entering the selection twice.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        const QString value = item->data(Qt::UserRole).toString();
        const bool ticked = item->checkState() == Qt::Checked;
        if (ticked && !m_selection.contains(value))
            m_selection << value;
        else if (!ticked)
            m_selection.removeAll(value);
        // Ticking has no effect on which rows pass the filter, so the count is enough and the list
        // is not filtered again.
        refreshCount();
    });
    column->addWidget(m_list, 1);
    m_none = namedLabel(QStringLiteral("productNone"), QStringLiteral("没有匹配的商品"), this,
                        "color:@grey600;font-size:%1px;"_qss.arg(sizes.body()));
    m_none->setAlignment(Qt::AlignCenter);
    column->addWidget(m_none);
    column->addWidget(pickerFooter(this, m_count, [this] { return m_selection; }, sizes));
    refilter();
}

void CampaignProductPicker::setSearch(const QString &text)
{
    m_search = text.trimmed();
    refilter();
}

void CampaignProductPicker::setOnlySelectedCategories(bool on)
{
    m_onlySelected = on;
    refilter();
}

// Reads the hidden flags left by the last refilter() and does not evaluate the filter again.
QStringList CampaignProductPicker::shownValues() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        if (!m_list->item(i)->isHidden())
            out << m_list->item(i)->data(Qt::UserRole).toString();
    return out;
}

// Hides the rows that fail the filter and sets the ticks again from the selection. Rows are hidden
// and not removed, so products ticked earlier stay selected: with five ticked and two of them in
// view, the count still says five.
void CampaignProductPicker::refilter()
{
    // setCheckState below would emit itemChanged for each changed row and run the tick handler in
    // the middle of the loop; the ticks here follow the selection and must not edit it.
    const QSignalBlocker block(m_list);
    int shown = 0;
    for (int i = 0; i < m_list->count(); ++i) {
        const CampaignProductOption &p = m_options[static_cast<size_t>(i)];
        const bool passes = campaignProductMatches(p, m_categories, m_onlySelected, m_search);
        QListWidgetItem *item = m_list->item(i);
        item->setHidden(!passes);
        item->setCheckState(m_selection.contains(p.value) ? Qt::Checked : Qt::Unchecked);
        shown += passes ? 1 : 0;
    }
    // Either the list or the text of no match is shown, so the empty list leaves no blank box.
    m_none->setVisible(shown == 0);
    m_list->setVisible(shown > 0);
    refreshCount();
}

void CampaignProductPicker::refreshCount()
{
    m_clear->setEnabled(!m_selection.isEmpty());
    m_count->setText(QStringLiteral("已选 %1 个商品").arg(m_selection.size()));
}

// Returns none both without an overlay and on cancel, so a caller cannot tell the two apart. A
// confirmed empty list comes back as a list with no entries.
QCoro::Task<std::optional<QStringList>> showCampaignCategoryPicker(Overlay *overlay,
                                                                   const std::vector<CampaignCategoryOption> &options,
                                                                   QStringList selection, CouponSizes sizes)
{
    if (!overlay)
        co_return std::nullopt;
    auto *picker = new CampaignCategoryPicker(options, std::move(selection), sizes);
    DialogOptions dialog;
    auto shown = overlay->showDialogFor<QStringList>(new DialogFrame(picker), dialog);
    co_return co_await shown;
}

QCoro::Task<std::optional<QStringList>> showCampaignProductPicker(Overlay *overlay,
                                                                  const std::vector<CampaignProductOption> &options,
                                                                  QStringList selection, QStringList campaignCategories,
                                                                  CouponSizes sizes)
{
    if (!overlay)
        co_return std::nullopt;
    // The picker copies the options, since its filter needs them for as long as the dialog is
    // open; the caller's vector is not read after the co_await.
    auto *picker = new CampaignProductPicker(options, std::move(selection), std::move(campaignCategories), sizes);
    DialogOptions dialog;
    auto shown = overlay->showDialogFor<QStringList>(new DialogFrame(picker), dialog);
    co_return co_await shown;
}
