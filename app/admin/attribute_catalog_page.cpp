/*
 * Lists garment attributes as cards and lets staff add, edit, delete or restore them. The page
 * asks the server for entries by type and keyword, narrows them locally to the priced ones, and
 * redraws chips and cards from its members. Editing opens a dialog that works on its own copy of
 * the entry and closes with true after a successful save. That answer, like a successful delete or
 * restore, first raises the catalogue refresh and then reloads the list. Server calls are
 * coroutines, so the code checks after a wait whether its widget still exists.
 */
#include "admin/attribute_catalog_page.h"

#include "admin/catalogue_admin_api.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_sizes.h"
#include "backoffice/backoffice_widgets.h"
#include "catalogue/garment_picker_rules.h" // formatPlainNumber
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "ui/elided_label.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/pull_refresh_area.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// The order here is the order of the chips in both the dialog and the page's filter row. The
// filter's "全部" is not a type; render() puts it in front.
const QStringList &attributeTypes()
{
    static const QStringList types{QStringLiteral("颜色"), QStringLiteral("细节"), QStringLiteral("配饰"), QStringLiteral("洗后效果")};
    return types;
}

// Callers take a result above 0 as "has a surcharge": the price tag, the priced-only filter and
// the dialog's surcharge field agree on that test.
double attributeItemPrice(const Json &entry)
{
    return jsonNumberAt(valueAt(entry, "extra"), "price");
}

bool isSystemAttributeItem(const Json &entry) { return textOrEmptyTrimmed(valueAt(entry, "source")) == QLatin1String("system"); }

// An edit carries the entry's "od" over so that saving does not change it; a new entry gets 0.
// "extra" is built afresh, not copied from the entry. A surcharge typed as " 3 " is trimmed first
// and becomes a price of 3.
Json attributeItemBody(const std::optional<Json> &entry, const QString &type, const QString &name, const QString &status,
                       const QString &surcharge)
{
    Json extra = Json::object();
    const QString text = surcharge.trimmed();
    if (!text.isEmpty())
        extra["price"] = parseDecimalText(text).value_or(0.0);
    Json body = {{"type", type.toStdString()}, {"name", name.trimmed().toStdString()}, {"status", status.toStdString()},
                 {"od", entry ? wholeAt(*entry, "od") : 0}, {"extra", extra}};
    return body;
}

// Without an entry the dialog starts as a new "颜色" item with status "正常". A price of 0 or less
// becomes an empty field, so saving it untouched sends no price at all.
AttributeEditState AttributeEditState::from(const std::optional<Json> &entry)
{
    AttributeEditState state;
    state.entry = entry;
    state.isSystem = entry && isSystemAttributeItem(*entry);
    state.type = entry ? textOrFallback(valueAt(*entry, "type"), QStringLiteral("颜色")) : QStringLiteral("颜色");
    state.status = entry ? textOrFallback(valueAt(*entry, "status"), QStringLiteral("正常")) : QStringLiteral("正常");
    state.name = entry ? textOrEmptyTrimmed(valueAt(*entry, "name")) : QString();
    const double price = entry ? attributeItemPrice(*entry) : 0;
    state.surcharge = price > 0 ? formatPlainNumber(price) : QString();
    return state;
}

namespace {

// The look depends on the selected argument, not on the button's own checked state, which a click
// flips. Callers therefore rebuild the chips after a choice instead of relying on the button to
// restyle itself.
QPushButton *chip(const QString &text, bool selected, bool enabled, const AdminSizes &sizes, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setEnabled(enabled);
    button->setCursor(Qt::PointingHandCursor);
    // Without large print the chip keeps the application's font size.
    const QString shape = sizes.large ? QStringLiteral("border-radius:20px;padding:8px 16px;font-size:%1px;").arg(sizes.body())
                                      : QStringLiteral("border-radius:14px;padding:4px 12px;");
    // Adjacent literals are joined into one before arg() runs, so the %1 standing in the last
    // piece is still filled with the shape.
    button->setStyleSheet(selected ? "QPushButton{border:1.5px solid @teal700;background:@teal50;color:@teal800;"_qss
                                                    "font-weight:700;%1}"
                                             .arg(shape)
                                   : "QPushButton{border:1px solid @grey300;background:white;color:@grey700;"_qss
                                                    "%1}QPushButton:disabled{color:@grey400;}"_qss.arg(shape));
    return button;
}

// Only large print changes anything here: it sets the font size and a minimum height of 44.
// Otherwise the button stays as makeButton built it.
QPushButton *sizedButton(const QString &text, const QString &name, std::optional<QColor> fill, const AdminSizes &sizes,
                         QWidget *parent)
{
    QPushButton *button = makeButton(text, name, fill, parent);
    if (sizes.large) {
        setStyleFontPx(button, sizes.button());
        button->setMinimumHeight(44);
    }
    return button;
}

QLabel *sizedTitle(const QString &text, const AdminSizes &sizes, QWidget *parent)
{
    QLabel *title = makeTitle(text, 17, parent);
    if (sizes.large)
        setStyleFontPx(title, sizes.title());
    return title;
}

QLabel *fieldLabel(const QString &text, const AdminSizes &sizes, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    if (sizes.large)
        label->setStyleSheet(QStringLiteral("font-size:%1px;").arg(sizes.body()));
    return label;
}

// Outside large print the style sheet is left unset, so the field keeps its default look.
PosTextFieldOptions fieldOptions(const QString &hint, KeyboardKind keyboard, const AdminSizes &sizes)
{
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = keyboard;
    if (sizes.large)
        options.styleSheet = QStringLiteral("font-size:%1px;padding:8px 8px;").arg(sizes.body());
    return options;
}

} // namespace

// --- dialog ------------------------------------------------------------------------------------------

AttributeEditDialog::AttributeEditDialog(AdminEnv env, AttributeEditState state, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_state(std::move(state)), m_name(new TextController(m_state.name, this)),
      m_surcharge(new TextController(m_state.surcharge, this))
{
    setObjectName(QStringLiteral("attributeEditDialog"));
    // A plain QWidget subclass paints a style sheet background only with this attribute. The
    // "#attributeEditDialog" selector keeps the white, rounded box from being applied to the child
    // widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#attributeEditDialog{background:white;border-radius:12px;}"));
    const AdminSizes sizes = AdminSizes::of(m_env.elder);
    setMinimumWidth(sizes.width(460, 620));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    column->addWidget(sizedTitle(m_state.entry ? QStringLiteral("编辑分类") : QStringLiteral("新增分类"), sizes, this));
    column->addWidget(fieldLabel(QStringLiteral("类型"), sizes, this));
    // The two chip rows are created once as empty hosts. A layout built with a widget as its
    // parent installs itself there, which is how renderChips() finds it again through layout().
    m_typeChips = new QWidget(this);
    new QHBoxLayout(m_typeChips);
    column->addWidget(m_typeChips);
    column->addWidget(fieldLabel(m_state.isSystem ? QStringLiteral("名称（系统项不可改）") : QStringLiteral("名称"), sizes, this));
    PosTextFieldOptions nameOptions = fieldOptions(QStringLiteral("如：荧光粉 / 血渍 / 帽子"), KeyboardKind::Text, sizes);
    // A system entry keeps its name, but its surcharge and status stay editable. The locked name
    // still goes into the saved body.
    nameOptions.enabled = !m_state.isSystem;
    auto *name = new PosTextField(m_name, nameOptions, this);
    name->setObjectName(QStringLiteral("attributeName"));
    column->addWidget(name);
    column->addWidget(fieldLabel(QStringLiteral("加价（元，留空=不加价）"), sizes, this));
    auto *price = new PosTextField(m_surcharge, fieldOptions(QStringLiteral("如：3"), KeyboardKind::Decimal, sizes), this);
    price->setObjectName(QStringLiteral("attributeSurcharge"));
    column->addWidget(price);
    column->addWidget(fieldLabel(QStringLiteral("状态"), sizes, this));
    m_statusChips = new QWidget(this);
    new QHBoxLayout(m_statusChips);
    column->addWidget(m_statusChips);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = sizedButton(QStringLiteral("取消"), QStringLiteral("attributeCancel"), std::nullopt, sizes, this);
    auto *save = sizedButton(QStringLiteral("保存"), QStringLiteral("attributeSave"), QColor(pal::teal700), sizes, this);
    // Closing with false is what editAttributeItem() reads as "nothing changed", so a cancel
    // causes neither a refresh nor a reload.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this, false);
    });
    connect(save, &QPushButton::clicked, this, [this] { spawnGuarded(saveAttributeItem()); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    renderChips();
}

// Redraws both chip rows from m_state, which holds the choice until the save. Type and status are
// not read back from the buttons.
void AttributeEditDialog::renderChips()
{
    auto *types = static_cast<QHBoxLayout *>(m_typeChips->layout());
    clearLayout(types);
    const AdminSizes sizes = AdminSizes::of(m_env.elder);
    for (const QString &type : attributeTypes()) {
        // The type can be chosen only while adding; for an existing entry these chips are
        // disabled. The status chips below stay enabled in both cases.
        auto *c = chip(type, type == m_state.type, !m_state.entry, sizes, m_typeChips);
        c->setObjectName(QStringLiteral("attributeTypeChip"));
        connect(c, &QPushButton::clicked, this, [this, type] {
            m_state.type = type;
            // The rebuild waits for the next turn of the event loop, because clearing the row now
            // would remove the chip whose click is still being handled. With this as the context
            // object, the call is dropped if the dialog goes first.
            QTimer::singleShot(0, this, [this] { renderChips(); });
        });
        types->addWidget(c);
    }
    types->addStretch(1);
    auto *statuses = static_cast<QHBoxLayout *>(m_statusChips->layout());
    clearLayout(statuses);
    for (const QString &status : {QStringLiteral("正常"), QStringLiteral("停用")}) {
        auto *c = chip(status, status == m_state.status, true, sizes, m_statusChips);
        c->setObjectName(QStringLiteral("attributeStatusChip"));
        connect(c, &QPushButton::clicked, this, [this, status] {
            m_state.status = status;
            QTimer::singleShot(0, this, [this] { renderChips(); });
        });
        statuses->addWidget(c);
    }
    statuses->addStretch(1);
}

// Checks the name, sends an update or a create depending on whether there is an entry, and closes
// the dialog with true. On failure the dialog stays open with its text, so the user can try again.
QCoro::Task<> AttributeEditDialog::saveAttributeItem()
{
    // Both pointers are taken before the first wait. After it the dialog or the overlay may be
    // gone, and a QPointer then reads as null.
    QPointer<AttributeEditDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // A second click while a request is under way ends here, so one entry is not sent twice.
    if (m_saving)
        co_return;
    const QString name = m_name->text().trimmed();
    // This check comes before m_saving is set, so leaving here needs no clean-up.
    if (name.isEmpty()) {
        overlay->showToast(QStringLiteral("请输入名称"));
        co_return;
    }
    // The body is taken from the fields before the wait; typing during the request does not alter
    // what is sent.
    Json body = attributeItemBody(m_state.entry, m_state.type, name, m_state.status, m_surcharge->text());
    m_saving = true;
    ScreenBusy busy(this, m_saving);
    try {
        CatalogueAdminApi api(m_env.client);
        if (m_state.entry) {
            // An entry without a usable id is rejected inside the try, so it is reported through
            // the same handler as a failed request and nothing is sent.
            const auto id = positiveId(valueAt(*m_state.entry, "id"));
            if (!id)
                throw InvalidParamsError(QStringLiteral("缺少分类 ID"));
            auto task = api.updateCategory(*id, std::move(body));
            co_await task;
        } else {
            auto task = api.createCategory(std::move(body));
            co_await task;
        }
        // The true passed here is the answer that editAttributeItem() is waiting for.
        if (self && overlay)
            overlay->dismissContaining(self, true);
    } catch (const std::exception &error) {
        busy.fail(QString(), error);
    }
    busy.end();
}

// --- page --------------------------------------------------------------------------------------------

AttributeCatalogPage::AttributeCatalogPage(AdminEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("attributeCatalogPage"));
    // The search text belongs to the page and not to m_controls, so it survives when
    // buildControls() replaces the controls.
    m_search = new TextController(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(16), hpx(10), wpx(16), hpx(10));
    buildControls();
    // The notifier may be null; then the sizes are simply not followed. When it fires,
    // buildControls() has to run first, because render() fills the chip row and list body that it
    // creates.
    if (m_env.elder)
        connect(m_env.elder, &ElderModeNotifier::changed, this, [this] {
            buildControls();
            render();
        });
    render();
    // The first load starts from the event loop, after the constructor has returned, so the
    // creator can place the page and connect to itemsLoaded before the request begins.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadAttributeItems()); });
}

// Replaces the whole control block with a new one in the current sizes. What must outlast this
// lives in page members: the entries, the type filter, the keyword, the priced-only flag and the
// search text.
void AttributeCatalogPage::buildControls()
{
    const AdminSizes sizes = AdminSizes::of(m_env.elder);
    discardWidget(m_controls);
    m_controls = new QWidget(this);
    auto *column = new QVBoxLayout(m_controls);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    header->addWidget(sizedTitle(QStringLiteral("分类管理"), sizes, m_controls));
    header->addStretch(1);
    auto *refresh = sizedButton(QStringLiteral("⟳ 刷新"), QStringLiteral("attributeRefresh"), std::nullopt, sizes, m_controls);
    auto *add = sizedButton(QStringLiteral("＋ 新增"), QStringLiteral("attributeAdd"), QColor(pal::purple800), sizes, m_controls);
    connect(refresh, &QPushButton::clicked, this, [this] { spawnGuarded(loadAttributeItems()); });
    connect(add, &QPushButton::clicked, this, [this] { spawnGuarded(editAttributeItem(std::nullopt)); });
    header->addWidget(refresh);
    header->addWidget(add);
    column->addLayout(header);
    auto *searchRow = new QHBoxLayout;
    auto *search = new PosTextField(m_search, fieldOptions(QStringLiteral("搜索名称"), KeyboardKind::Text, sizes), m_controls);
    search->setObjectName(QStringLiteral("attributeSearch"));
    // Typing alone does not search. The keyword changes on submit or on the query button, so a
    // plain refresh repeats the last submitted keyword even if the field shows something newer.
    search->onSubmitted = [this](const QString &text) {
        m_keyword = text.trimmed();
        spawnGuarded(loadAttributeItems());
    };
    auto *query = sizedButton(QStringLiteral("查询"), QStringLiteral("attributeQuery"), std::nullopt, sizes, m_controls);
    connect(query, &QPushButton::clicked, this, [this] {
        m_keyword = m_search->text().trimmed();
        spawnGuarded(loadAttributeItems());
    });
    searchRow->addWidget(search, 1);
    searchRow->addWidget(query);
    column->addLayout(searchRow);
    m_chips = new QWidget(m_controls);
    new QHBoxLayout(m_chips);
    column->addWidget(m_chips);
    auto *priced = new PosCheckBox(QStringLiteral("已设价格"), m_controls);
    priced->setObjectName(QStringLiteral("attributePricedOnly"));
    if (sizes.large)
        priced->setBoxSide(24);
    // The state is restored before the handler is connected. In the other order a restored tick
    // would run render() while m_priced and m_body still point at the discarded controls.
    priced->setChecked(m_pricedOnly);
    connect(priced, &QCheckBox::toggled, this, [this](bool on) {
        m_pricedOnly = on;
        render();
    });
    m_priced = priced;
    column->addWidget(priced);
    auto *scroll = new PullRefreshArea(m_controls);
    scroll->setObjectName(QStringLiteral("attributeList"));
    scroll->onRefresh = [this] { spawnGuarded(loadAttributeItems()); };
    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    // The cast holds because the constructor installed a QVBoxLayout on the page before its first
    // call here.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_controls, 1);
    // On a mode change the page is already visible, and a child created then starts out hidden.
    m_controls->show();
}

// The priced-only filter works on the entries already loaded, so toggling it needs no request;
// type and keyword go to the server instead. With prices 0, 3 and 0 the ticked box leaves one
// entry.
Json AttributeCatalogPage::shownEntries() const
{
    Json out = Json::array();
    for (const Json &entry : m_entries)
        if (!m_pricedOnly || attributeItemPrice(entry) > 0)
            out.push_back(entry);
    return out;
}

// Shows the ring, fetches the entries for the current type and keyword, and draws the result.
// Overlapping calls are allowed: each takes a tag at its start, and an answer whose tag is no
// longer live is dropped.
QCoro::Task<> AttributeCatalogPage::loadAttributeItems()
{
    const LoadTag tag = m_tags.begin();
    QPointer<AttributeCatalogPage> self(this);
    m_loading = true;
    render();
    Json items;
    // The failure is kept and not shown in the catch, because the check below must come first.
    // Otherwise a load that has been replaced could still put up its error.
    std::exception_ptr failure;
    try {
        CatalogueAdminApi api(m_env.client);
        auto task = api.listCategories(m_typeFilter, m_keyword);
        items = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    // A later load (another type or keyword) owns the page: this answer is for a list no longer asked for.
    if (!self || !tag.live())
        co_return;
    // An outdated load returns above without clearing the flag, so the ring stays until the newer
    // load is done.
    m_loading = false;
    // After a failure m_entries is untouched, and the render below brings the previous list back.
    if (failure)
        showFailure(Overlay::of(this), QStringLiteral("加载失败："), failure);
    else
        m_entries = std::move(items);
    render();
    // Sent after a failed load as well, so it means that loading has ended, not that it succeeded.
    emit itemsLoaded();
}

// Opens the dialog for an entry, or for a new one when given nullopt, and waits until it closes.
QCoro::Task<> AttributeCatalogPage::editAttributeItem(std::optional<Json> entry)
{
    QPointer<AttributeCatalogPage> self(this);
    Overlay *overlay = Overlay::of(this);
    // A copy, because the page may be gone when the dialog closes while the catalogue refresh
    // still has to be raised.
    AdminEnv env = m_env;
    DialogOptions options;
    options.tag = QStringLiteral("attributeEdit");
    auto shown = overlay->showDialogFor<bool>(new AttributeEditDialog(env, AttributeEditState::from(entry)), options);
    const auto answer = co_await shown;
    // A dialog closed without any answer counts as cancelled.
    if (!answer.value_or(false))
        co_return;
    env.bumpCatalogRefresh();
    if (self) {
        auto reload = self->loadAttributeItems();
        co_await reload;
    }
}

// Asks first, then deletes, and reloads last. A refusal or a failed request returns early, so the
// catalogue refresh is raised only after the server has accepted the deletion.
QCoro::Task<> AttributeCatalogPage::deleteAttributeItem(Json entry)
{
    QPointer<AttributeCatalogPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    AdminEnv env = m_env;
    ConfirmOptions options;
    options.title = QStringLiteral("删除「") + textOrEmptyTrimmed(valueAt(entry, "name")) + QStringLiteral("」？");
    options.text = QStringLiteral("已被订单使用过的项不能删除，可改为「停用」");
    options.confirmText = QStringLiteral("删除");
    options.destructive = true;
    auto asked = overlay->showConfirmDialog(options);
    const bool yes = co_await asked;
    if (!yes)
        co_return;
    try {
        const auto id = positiveId(valueAt(entry, "id"));
        if (!id)
            throw InvalidParamsError(QStringLiteral("缺少分类 ID"));
        CatalogueAdminApi api(env.client);
        auto task = api.deleteCategory(*id);
        co_await task;
    } catch (const std::exception &error) {
        showFailure(overlay, QString(), error);
        co_return;
    }
    if (overlay)
        overlay->showToast(QStringLiteral("已删除"));
    env.bumpCatalogRefresh();
    // The page may have been closed during the request; the refresh above does not depend on it,
    // but the reload does.
    if (self) {
        auto reload = self->loadAttributeItems();
        co_await reload;
    }
}

// Follows the same steps as the deletion but asks no question first. buildCard() offers it only
// for system entries marked as adjusted.
QCoro::Task<> AttributeCatalogPage::restoreAttributeItem(Json entry)
{
    QPointer<AttributeCatalogPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    AdminEnv env = m_env;
    try {
        const auto id = positiveId(valueAt(entry, "id"));
        if (!id)
            throw InvalidParamsError(QStringLiteral("缺少分类 ID"));
        CatalogueAdminApi api(env.client);
        auto task = api.restoreCategory(*id);
        co_await task;
    } catch (const std::exception &error) {
        showFailure(overlay, QString(), error);
        co_return;
    }
    if (overlay)
        overlay->showToast(QStringLiteral("已恢复默认"));
    env.bumpCatalogRefresh();
    if (self) {
        auto reload = self->loadAttributeItems();
        co_await reload;
    }
}

QWidget *AttributeCatalogPage::buildCard(const Json &entry)
{
    const AdminSizes sizes = AdminSizes::of(m_env.elder);
    // Any status other than "正常" greys the card and adds the "已停用" tag; a missing status counts as
    // "正常".
    const bool off = textOrFallback(valueAt(entry, "status"), QStringLiteral("正常")) != QStringLiteral("正常");
    const bool system = isSystemAttributeItem(entry);
    const bool adjusted = flagAt(entry, "adjusted");
    const double price = attributeItemPrice(entry);
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("attributeCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet("#attributeCard{background:white;border:1px solid @grey300;border-radius:10px;}"_qss);
    auto *column = new QVBoxLayout(card);
    // At most two lines, cut with an ellipsis.
    auto *name = new ElidedLabel(2, card);
    name->setObjectName(QStringLiteral("attributeCardName"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPixelSize(sizes.text(15, 20));
    name->setFont(nameFont);
    name->setTextColor(QColor(off ? pal::grey500 : pal::grey900));
    name->setText(textOrEmptyTrimmed(valueAt(entry, "name")));
    column->addWidget(name);
    auto *tags = new QHBoxLayout;
    // Returns the label so that the price tag can replace the object name it shares with the
    // others. The tag keeps its normal font unless large print is on.
    auto tag = [&](const QString &text, QLatin1String fill, QLatin1String textColor) {
        QLabel *label = makeTag(text, QColor(fill), QColor(textColor), card);
        label->setObjectName(QStringLiteral("attributeTag"));
        if (sizes.large)
            setStyleFontPx(label, sizes.text(11, 15));
        tags->addWidget(label);
        return label;
    };
    tag(textOrEmptyTrimmed(valueAt(entry, "type")), pal::grey100, pal::grey600);
    if (price > 0)
        tag(QStringLiteral("+¥") + formatPlainNumber(price), pal::orange50, pal::orange800)->setObjectName(QStringLiteral("attributePriceTag"));
    if (system)
        tag(QStringLiteral("系统"), pal::blue50, pal::blue700);
    else
        tag(QStringLiteral("本店自有"), pal::orange50, pal::orange800);
    if (adjusted)
        tag(QStringLiteral("已改"), pal::purple50, pal::purple700);
    if (off)
        tag(QStringLiteral("已停用"), pal::red50, pal::red700);
    tags->addStretch(1);
    column->addLayout(tags);
    auto *actions = new QHBoxLayout;
    auto *edit = sizedButton(QStringLiteral("编辑"), QStringLiteral("attributeEdit"), std::nullopt, sizes, card);
    // The handler keeps its own copy of the entry, since the array that render() loops over is
    // gone by the time of a click.
    connect(edit, &QPushButton::clicked, this, [this, entry] { spawnGuarded(editAttributeItem(entry)); });
    actions->addWidget(edit);
    // A system entry can be reset once it has been adjusted, but gets no delete button. The shop's
    // own entries are the reverse: they can be deleted and have no default to return to.
    if (system && adjusted) {
        auto *restore = sizedButton(QStringLiteral("恢复默认"), QStringLiteral("attributeRestore"), std::nullopt, sizes, card);
        connect(restore, &QPushButton::clicked, this, [this, entry] { spawnGuarded(restoreAttributeItem(entry)); });
        actions->addWidget(restore);
    }
    if (!system) {
        auto *remove = sizedButton(QStringLiteral("删除"), QStringLiteral("attributeDelete"), std::nullopt, sizes, card);
        // Setting a style sheet replaces the one sizedButton() applied, so the font size has to be
        // given again here.
        remove->setStyleSheet("QPushButton{background:@red50;color:@red700;border:none;border-radius:6px;padding:4px 10px;"_qss +
                              QStringLiteral("font-size:%1px;}").arg(sizes.button()));
        connect(remove, &QPushButton::clicked, this, [this, entry] { spawnGuarded(deleteAttributeItem(entry)); });
        actions->addWidget(remove);
    }
    actions->addStretch(1);
    column->addLayout(actions);
    return card;
}

// Redraws the filter chips and then the body, which shows one of three things: the ring, an empty
// hint or the card grid. It keeps nothing of its own and may be called after any change of the
// page's members.
void AttributeCatalogPage::render()
{
    const AdminSizes sizes = AdminSizes::of(m_env.elder);
    auto *chips = static_cast<QHBoxLayout *>(m_chips->layout());
    clearLayout(chips);
    QStringList labels{QStringLiteral("全部")};
    labels << attributeTypes();
    for (const QString &label : labels) {
        // An empty filter stands for all types. m_typeFilter starts empty, so "全部" is the chip
        // selected at first.
        const QString value = label == QStringLiteral("全部") ? QString() : label;
        auto *c = chip(label, value == m_typeFilter, true, sizes, m_chips);
        c->setObjectName(QStringLiteral("attributeFilterChip"));
        connect(c, &QPushButton::clicked, this, [this, value] {
            m_typeFilter = value;
            spawnGuarded(loadAttributeItems());
        });
        chips->addWidget(c);
    }
    chips->addStretch(1);
    const QString checkFont = sizes.large ? QStringLiteral("font-size:%1px;").arg(sizes.body()) : QString();
    m_priced->setStyleSheet(m_pricedOnly ? "font-weight:700;color:@teal800;"_qss + checkFont : checkFont);
    clearLayout(m_body);
    // Loading takes precedence even when older entries are still held, so the list is hidden until
    // the request ends.
    if (m_loading) {
        m_body->addWidget(new ProgressRing(sizes.width(32, 44), QColor(pal::purple800)), 0, Qt::AlignCenter);
        m_body->addStretch(1);
        return;
    }
    const Json shown = shownEntries();
    if (shown.empty()) {
        QLabel *hint = makeHint(m_pricedOnly ? QStringLiteral("没有已设加价的项") : QStringLiteral("暂无数据"), QStringLiteral("attributeEmpty"));
        if (sizes.large)
            setStyleFontPx(hint, sizes.body());
        m_body->addWidget(hint);
        m_body->addStretch(1);
        return;
    }
    auto *gridHost = new QWidget;
    auto *grid = new QGridLayout(gridHost);
    grid->setSpacing(10);
    // At least two columns are used, and the inner max keeps the divisor above zero. If a card
    // takes 230, a page 1000 wide gets 4 columns, while one 400 wide still gets 2.
    const int columns = std::max(2, width() / std::max(1, sizes.width(230, 320)));
    int i = 0;
    for (const Json &entry : shown) {
        // Fills row by row: with 4 columns, entry 5 (counted from 0) lands in row 1, column 1.
        grid->addWidget(buildCard(entry), i / columns, i % columns);
        ++i;
    }
    m_body->addWidget(gridHost);
    m_body->addStretch(1);
}
