/*
 * Builds the product form and turns its input into a ProductEditResult. m_form is the state behind
 * it: the combos and the unit field write to it as the user changes them, while the four text
 * controllers are read in submit(). Choosing a style changes which stuffs are possible, so
 * syncCategoryControls() refills both combos from m_form. submit() validates the collected form
 * and either shows the failure or closes the page with the result.
 */
#include "admin/product_edit_page.h"

#include "backoffice/backoffice_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Selects the whole unit text on a tap, so that typing replaces it.
class SelectAllOnTap : public QObject {
public:
    using QObject::QObject;
    // The filter sees the release before the line edit does. Selecting at once could be undone by
    // the edit's own mouse handling, so it is put off to the next turn of the event loop;
    // returning false lets the edit have the event. With the edit as context, the timer does
    // nothing once the edit is destroyed.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            if (auto *edit = qobject_cast<QLineEdit *>(watched))
                QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
        return false;
    }
};

// The field works on the controller it is given, so submit() can read the controllers and no
// pointer to the field has to be kept.
PosTextField *formField(QWidget *parent, TextController *controller, const char *name, const QString &hint, KeyboardKind kind)
{
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = kind;
    auto *field = new PosTextField(controller, options, parent);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

} // namespace

// The controllers take their first text from m_form, which works because m_form is declared before
// them in the class; members are initialised in that order. isNew changes only the title and the
// submit button's text, while the prefilled values come from product.
ProductEditPage::ProductEditPage(bool isNew, std::optional<Json> product, QStringList styleOptions,
                                 QMap<QString, QStringList> stuffOptionsByStyle, QWidget *parent)
    : QWidget(parent), m_form(ProductEditForm::init(product, styleOptions, stuffOptionsByStyle)),
      m_name(new TextController(m_form.name, this)), m_price(new TextController(m_form.price, this)),
      m_advPrice(new TextController(m_form.advPrice, this)), m_eta(new TextController(m_form.etaHours, this))
{
    setObjectName(QStringLiteral("productEditPage"));
    setStyleSheet("#productEditPage{background:@greyL967_1;}"_qss);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget(this);
    bar->setStyleSheet(QStringLiteral("background:white;"));
    auto *barRow = new QHBoxLayout(bar);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("productBack"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] { if (Overlay *o = Overlay::of(this)) o->closePage(this); });
    barRow->addWidget(back);
    barRow->addWidget(makeTitle(isNew ? QStringLiteral("新增产品") : QStringLiteral("编辑产品"), 17, bar));
    barRow->addStretch(1);
    outer->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Has no parent yet; scroll->setWidget() near the end takes ownership of it with the fields
    // inside.
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(wpx(120), hpx(16), wpx(120), hpx(16));
    column->setSpacing(hpx(8));
    // Captures locals by reference, so it must not be stored or called after the constructor has
    // returned.
    auto addLabelled = [&](const QString &label, QWidget *field) {
        auto *caption = new QLabel(label, body);
        caption->setStyleSheet("font-size:%1px;color:@blueGrey700;"_qss.arg(sppx(13)));
        column->addWidget(caption);
        column->addWidget(field);
    };
    addLabelled(QStringLiteral("产品名称 *"), formField(body, m_name, "productName", QStringLiteral("长度 ≤ 64"), KeyboardKind::Text));
    addLabelled(QStringLiteral("价格 *"), formField(body, m_price, "productPrice", QStringLiteral(">= 0，最多 2 位小数，最大 999999"), KeyboardKind::Decimal));
    addLabelled(QStringLiteral("精洗价格"), formField(body, m_advPrice, "productAdvPrice", QStringLiteral("可留空，留空时与价格一致"), KeyboardKind::Decimal));
    addLabelled(QStringLiteral("洗涤时长（小时）"), formField(body, m_eta, "productEta", QStringLiteral("0 ~ 8760"), KeyboardKind::Decimal));

    auto *unitRow = new QWidget(body);
    auto *unitLine = new QHBoxLayout(unitRow);
    unitLine->setContentsMargins(0, 0, 0, 0);
    m_unit = new QLineEdit(m_form.unit, unitRow);
    m_unit->setObjectName(QStringLiteral("productUnit"));
    m_unit->setPlaceholderText(QStringLiteral("可手填，最多 5 字"));
    m_unit->installEventFilter(new SelectAllOnTap(m_unit));
    // Setting the filtered text emits textChanged again, and that inner call stores it in m_form;
    // the outer call returns without storing. This comes to rest only if filterUnitInput() leaves
    // its own output unchanged, so a change to that rule has to keep this.
    connect(m_unit, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString filtered = filterUnitInput(text);
        if (filtered != text) {
            m_unit->setText(filtered);
            return;
        }
        m_form.unit = filtered;
    });
    auto *menuButton = new QToolButton(unitRow);
    menuButton->setObjectName(QStringLiteral("productUnitMenu"));
    menuButton->setText(QStringLiteral("▾"));
    menuButton->setToolTip(QStringLiteral("选择常用单位"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(menuButton);
    // A unit picked here goes through setText() and so through the same filter as typed text; the
    // menu needs no write to m_form of its own.
    for (const QString &unit : commonProductUnits())
        menu->addAction(unit, this, [this, unit] {
            m_unit->setText(unit);
            m_unit->setCursorPosition(unit.size());
        });
    menuButton->setMenu(menu);
    unitLine->addWidget(m_unit, 1);
    unitLine->addWidget(menuButton);
    addLabelled(QStringLiteral("单位"), unitRow);
    column->addWidget(new CaptionText(QStringLiteral("可直接输入，或点右侧箭头选常用单位"), std::nullopt, body));

    m_style = new QComboBox(body);
    m_style->setObjectName(QStringLiteral("productStyle"));
    addLabelled(QStringLiteral("大类"), m_style);
    m_styleHelp = new CaptionText(QStringLiteral("暂无分类数据，可先返回刷新分类"), std::nullopt, body);
    m_styleHelp->setObjectName(QStringLiteral("productStyleHelp"));
    column->addWidget(m_styleHelp);
    m_stuff = new QComboBox(body);
    m_stuff->setObjectName(QStringLiteral("productStuff"));
    addLabelled(QStringLiteral("小类"), m_stuff);
    m_stuffHelp = new CaptionText(QStringLiteral("当前大类无可选小类"), std::nullopt, body);
    m_stuffHelp->setObjectName(QStringLiteral("productStuffHelp"));
    column->addWidget(m_stuffHelp);
    // A new style can make the chosen stuff invalid, so the form decides first and both combos are
    // then refilled from it. activated is not emitted by that refill, so there is no loop.
    connect(m_style, &QComboBox::activated, this, [this](int index) {
        m_form.chooseStyle(m_style->itemText(index));
        syncCategoryControls();
    });
    connect(m_stuff, &QComboBox::activated, this, [this](int index) {
        m_form.stuff = m_stuff->itemText(index);
    });

    auto *buttons = new QHBoxLayout;
    auto *cancel = makeButton(QStringLiteral("取消"), QStringLiteral("productCancel"), std::nullopt, body);
    auto *submitButton = makeButton(isNew ? QStringLiteral("新增") : QStringLiteral("更新"), QStringLiteral("productSubmit"),
                                    QColor(pal::cyan800), body);
    connect(cancel, &QPushButton::clicked, this, [this] { if (Overlay *o = Overlay::of(this)) o->closePage(this); });
    connect(submitButton, &QPushButton::clicked, this, [this] { submit(); });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(submitButton, 1);
    column->addSpacing(hpx(12));
    column->addLayout(buttons);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    // Needs both combos and both help captions, so it runs once they all exist.
    syncCategoryControls();
}

void ProductEditPage::syncCategoryControls()
{
    const QStringList styles = m_form.productStyleOptions();
    m_style->clear();
    m_style->addItems(styles);
    // QComboBox selects the first entry by itself when items are added to an empty one, so the
    // index has to be set after addItems(). Without this the combo would show a style while m_form
    // has none. -1 leaves it blank, and indexOf() gives the same for a style that is not in the
    // list.
    m_style->setCurrentIndex(m_form.style ? static_cast<int>(styles.indexOf(*m_form.style)) : -1);
    m_styleHelp->setVisible(styles.isEmpty());
    const QStringList stuffs = m_form.productStuffOptions();
    m_stuff->clear();
    m_stuff->addItems(stuffs);
    m_stuff->setCurrentIndex(m_form.stuff ? static_cast<int>(stuffs.indexOf(*m_form.stuff)) : -1);
    m_stuffHelp->setVisible(stuffs.isEmpty());
}

// Style and stuff are already in m_form through their handlers; only the typed texts are collected
// here.
void ProductEditPage::submit()
{
    m_form.name = m_name->text();
    m_form.price = m_price->text();
    m_form.advPrice = m_advPrice->text();
    m_form.etaHours = m_eta->text();
    m_form.unit = m_unit->text();
    auto outcome = validateProductForm(m_form);
    // The outcome holds either a failure text or a ProductEditResult. On failure the page stays
    // open with the input untouched, so the user can correct it.
    if (auto *failure = std::get_if<QString>(&outcome)) {
        Overlay::toast(this, *failure);
        return;
    }
    if (Overlay *o = Overlay::of(this))
        o->closePage(this, std::get<ProductEditResult>(outcome));
}
