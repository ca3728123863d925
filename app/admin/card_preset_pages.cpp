/*
 * Manages card presets: a searchable list with a limit on their number, and a dialog that creates
 * or edits one. The list loads the presets once and filters them locally, while a successful save
 * or deletion makes it load again. The dialog keeps text, type, errors and bound categories in
 * members and rebuilds its form from them, so a rebuild loses no input. Saving validates a
 * snapshot of the fields first and then turns that same snapshot into the request body. The free
 * functions hold these rules without touching widgets, and a small tree widget picks the
 * categories.
 */
#include "admin/card_preset_pages.h"

#include "admin/catalogue_admin_api.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "catalogue/catalog_models.h"
#include "catalogue/catalog_providers.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "server/api_error.h"
#include "server/format_error.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Only this exact text selects the standard rules. Any other type, an empty one included, takes
// the count-card branch wherever this is asked.
bool isStandardCard(const QString &type) { return type == QStringLiteral("标准卡"); }

// Empty and unreadable text both give the fallback. Validation and the request body share these
// helpers, so an amount is checked as the same number that is sent.
double realOr(const QString &text, double fallback) { return parseDecimalText(text.trimmed()).value_or(fallback); }
long long wholeOr(const QString &text, long long fallback) { return parseWholeText(text.trimmed()).value_or(fallback); }

} // namespace

// Matches the trimmed search as a part of the name, ignoring case. A blank search returns the
// whole list, while a preset without a name disappears as soon as something is typed.
Json filterCardPresets(const Json &presets, const QString &search)
{
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return presets;
    Json out = Json::array();
    for (const Json &preset : presets)
        if (textFormOf(valueAt(preset, "name")).value_or(QString()).toLower().contains(needle))
            out.push_back(preset);
    return out;
}

// Builds the short captions under a preset's name: first the amounts for its type, then bound
// categories, remark and validity. The last three appear for either type, and only when they have
// something to show.
QStringList cardPresetChips(const Json &preset)
{
    QStringList chips;
    const bool standard = isStandardCard(textFormOf(valueAt(preset, "type")).value_or(QString()));
    auto amount = [&](const char *key) { return QString::number(numberAt(preset, key), 'f', 2); };
    if (standard) {
        // The stored discount is a factor, shown in tenths: 0.85 becomes "折扣 8.5折". Without a
        // discount the chip is left out.
        if (auto discount = optionalNumberAt(preset, "discount"))
            chips << QStringLiteral("折扣 ") + QString::number(*discount * 10, 'f', 1) + QStringLiteral("折");
        chips << QStringLiteral("最小充值 ¥") + amount("minimum_funds");
        chips << QStringLiteral("最小续费 ¥") + amount("minimum_recharge");
    } else {
        chips << QStringLiteral("最小开卡 ¥") + amount("minimum_funds");
        chips << QStringLiteral("免费次数 ") + QString::number(parseWholeText(textFormOf(valueAt(preset, "free_times")).value_or(QString())).value_or(0))
                     + QStringLiteral("次");
    }
    const Json &styles = valueAt(preset, "allowed_styles");
    if (styles.is_array() && !styles.empty()) {
        QStringList names;
        for (const Json &s : styles)
            names << textFormOf(s).value_or(QString());
        chips << QStringLiteral("绑定分类: ") + names.join(QStringLiteral("、"));
    }
    const QString remark = textOrEmptyTrimmed(valueAt(preset, "remark"));
    if (!remark.isEmpty())
        chips << remark;
    const QString days = textFormOf(valueAt(preset, "valid_days")).value_or(QString());
    // 0 means no time limit, so it gets no chip; 180 gives "有效期 180天".
    if (auto whole = parseWholeText(days); whole && *whole > 0)
        chips << QStringLiteral("有效期 ") + days.trimmed() + QStringLiteral("天");
    return chips;
}

// Turns the nested tree into a flat list with each parent ahead of its children. If A (id 1) holds
// B (id 2) and C (id 3) stands beside A, the result is A, B, C with parent ids null, 1 and null.
// CategoryTreeList rebuilds the levels from those ids.
Json flattenCategoryTree(const QList<Category> &categories)
{
    Json out = Json::array();
    // A std::function, because the lambda has to call itself by name; it captures that name by
    // reference.
    std::function<void(const QList<Category> &)> walk = [&](const QList<Category> &nodes) {
        for (const Category &node : nodes) {
            out.push_back({{"id", node.id}, {"name", node.name.toStdString()}, {"type", node.type.toStdString()},
                           {"parent_id", node.parentId ? Json(*node.parentId) : Json(nullptr)}, {"od", node.od}});
            walk(node.children);
        }
    };
    walk(categories);
    return out;
}

// An entry without a type is accepted too; one with a type other than "分类" is not offered for
// binding.
bool isBindableCategory(const Json &entry)
{
    const QString type = textFormOf(valueAt(entry, "type")).value_or(QString());
    return type.isEmpty() || type == QStringLiteral("分类");
}

// Returns one message per faulty field, under the same keys as the dialog's m_fields, so that
// render() can place each beside its input. An empty map means the preset may be saved. Fields
// that the chosen type does not use are not checked.
QMap<QString, QString> validateCardPreset(const QString &type, const CardPresetFields &f)
{
    QMap<QString, QString> errors;
    const QString name = f.name.trimmed();
    // The length is taken after trimming, and both limits are allowed: names of 3 and 15
    // characters pass, those of 2 and 16 do not.
    if (name.isEmpty())
        errors[QStringLiteral("name")] = QStringLiteral("请输入卡片名称");
    else if (name.size() < 3)
        errors[QStringLiteral("name")] = QStringLiteral("卡片名称至少3个字");
    else if (name.size() > 15)
        errors[QStringLiteral("name")] = QStringLiteral("卡片名称不能超过15个字");
    // Empty or unreadable text counts as 0 and passes, just as the body will send 0. Both ends are
    // allowed: 10000 passes and 10000.5 does not.
    auto amountRule = [&](const QString &key, const QString &text) {
        const double v = realOr(text, 0);
        if (v < 0 || v > 10000)
            errors[key] = QStringLiteral("必须在0-10000之间");
    };
    if (isStandardCard(type)) {
        // Unlike the amounts, a discount that is empty or unreadable is an error; otherwise the
        // body would quietly fall back to 1. Both 0.3 and 1 are accepted.
        const auto discount = parseDecimalText(f.discount.trimmed());
        if (!discount || *discount < 0.3 || *discount > 1)
            errors[QStringLiteral("discount")] = QStringLiteral("折扣必须在0.3～1之间");
        amountRule(QStringLiteral("minimum_funds"), f.minimumFunds);
        amountRule(QStringLiteral("minimum_recharge"), f.minimumRecharge);
        if (realOr(f.maximumBonusFunds, 0) < 0)
            errors[QStringLiteral("maximum_bonus_funds")] = QStringLiteral("不能为负数");
    } else {
        amountRule(QStringLiteral("minimum_funds"), f.minimumFunds);
        const long long free = wholeOr(f.freeTimes, 0);
        // A range message already set for this field is kept. With 10 free uses, an amount of 5 is
        // refused with "不得小于免费次数(10)", while 10 is accepted.
        if (!errors.contains(QStringLiteral("minimum_funds")) && realOr(f.minimumFunds, 0) < static_cast<double>(free))
            errors[QStringLiteral("minimum_funds")] = QStringLiteral("不得小于免费次数(") + QString::number(free) + QStringLiteral(")");
        if (free < 0)
            errors[QStringLiteral("free_times")] = QStringLiteral("不能为负数");
    }
    // Applies to both types; 0 or an empty field means the card does not expire.
    if (wholeOr(f.validDays, 0) < 0)
        errors[QStringLiteral("valid_days")] = QStringLiteral("不能为负数");
    return errors;
}

// Sends only what belongs to the type: discount and minimum recharge for a standard card, free
// uses and bound categories for a count card. Expects fields that validateCardPreset() has passed,
// because unreadable text is replaced by a fallback here without any message.
Json cardPresetBody(const QString &type, const CardPresetFields &f, bool enabled, const QStringList &allowedStyles)
{
    Json body = {{"name", f.name.trimmed().toStdString()}, {"type", type.toStdString()},
                 {"minimum_funds", realOr(f.minimumFunds, 0)}, {"valid_days", wholeOr(f.validDays, 0)}};
    const QString remark = f.remark.trimmed();
    // An emptied remark is sent as an explicit null, not left out of the body.
    body["remark"] = remark.isEmpty() ? Json(nullptr) : Json(remark.toStdString());
    body["status"] = enabled ? "正常" : "停用";
    if (isStandardCard(type)) {
        body["discount"] = realOr(f.discount, 1);
        body["minimum_recharge"] = realOr(f.minimumRecharge, 0);
    } else {
        body["free_times"] = wholeOr(f.freeTimes, 0);
        // With nothing ticked an empty array is sent, which stands for no binding.
        Json styles = Json::array();
        for (const QString &s : allowedStyles)
            styles.push_back(s.toStdString());
        body["allowed_styles"] = styles;
    }
    body["maximum_bonus_funds"] = realOr(f.maximumBonusFunds, 0);
    return body;
}

// --- tree --------------------------------------------------------------------------------------------

CategoryTreeList::CategoryTreeList(Json categories, QStringList selectedNames, std::function<void(QStringList)> onChanged,
                                   QWidget *parent)
    : QWidget(parent), m_categories(std::move(categories)), m_selected(std::move(selectedNames)), m_onChanged(std::move(onChanged))
{
    // The choice is kept as category names, not ids, matching the "allowed_styles" of a preset.
    // Entries that share a name are therefore ticked and cleared together.
    setObjectName(QStringLiteral("categoryTree"));
    new QVBoxLayout(this);
    layout()->setContentsMargins(6, 6, 6, 6);
    render();
}

// Adds the entries whose parent is parentId and calls itself for the children of each, so rows
// come out in tree order. A null parentId selects the roots. The path holds the ids from the root
// down to this level.
void CategoryTreeList::addLevel(QVBoxLayout *column, const Json &parentId, int level, QList<QString> path)
{
    for (const Json &entry : m_categories) {
        const Json &parent = valueAt(entry, "parent_id");
        // Ids are compared in their text form. Null is handled separately, so a root matches only
        // the call for the top level.
        const bool matches = parentId.is_null() ? parent.is_null() : (!parent.is_null() && textFormOf(parent) == textFormOf(parentId));
        if (!matches)
            continue;
        const QString id = textFormOf(valueAt(entry, "id")).value_or(QString());
        if (path.contains(id))
            continue; // a cycle in the server's data
        const QString name = textFormOf(valueAt(entry, "name")).value_or(QString());
        auto *box = new PosCheckBox(name, this);
        box->setObjectName(QStringLiteral("categoryTreeItem"));
        box->setChecked(m_selected.contains(name));
        box->setContentsMargins(40 * level, 0, 0, 0);
        auto *row = new QWidget(this);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(40 * level, 0, 0, 0);
        line->addWidget(box);
        line->addStretch(1);
        // clicked is sent for user actions and not for setChecked(), so drawing the boxes cannot
        // change the selection.
        connect(box, &QCheckBox::clicked, this, [this, name] {
            if (m_selected.contains(name))
                m_selected.removeAll(name);
            else
                m_selected.push_back(name);
            // The owner receives the complete list of names after each change, not just the one
            // that was clicked.
            if (m_onChanged)
                m_onChanged(m_selected);
            // Delayed so that the box being clicked is not cleared during its own signal. The
            // redraw also brings other boxes with the same name into step.
            QTimer::singleShot(0, this, [this] { render(); });
        });
        column->addWidget(row);
        // Each branch extends its own copy of the path, so an id blocks only its descendants and
        // not its siblings.
        QList<QString> deeper = path;
        deeper << id;
        addLevel(column, valueAt(entry, "id"), level + 1, deeper);
    }
}

void CategoryTreeList::render()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    clearLayout(column);
    // Drawing starts from entries with a null parent. Without one the tree would stay blank, so
    // the hint is shown instead, as it is for an empty list.
    bool hasRoot = false;
    for (const Json &entry : m_categories)
        hasRoot = hasRoot || valueAt(entry, "parent_id").is_null();
    if (!hasRoot) {
        column->addWidget(makeHint(QStringLiteral("暂无分类数据"), QStringLiteral("categoryTreeEmpty"), this));
        return;
    }
    addLevel(column, nullptr, 0, {});
    column->addStretch(1);
}

// --- dialog ------------------------------------------------------------------------------------------

CardPresetDialog::CardPresetDialog(AdminEnv env, std::optional<Json> preset, std::function<void()> onSaved, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_preset(std::move(preset)), m_onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("cardPresetDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#cardPresetDialog{background:white;border-radius:14px;}"));
    // The scaled width is used up to 960: a scaled 700 stays 700, while 1200 is cut to 960. A
    // scaled value of 0 or less gives 960.
    setFixedWidth(wpx(960) > 0 ? std::min(wpx(960), 960) : 960);
    const char *keys[] = {"name", "discount", "minimum_funds", "minimum_recharge", "free_times", "maximum_bonus_funds", "remark", "valid_days"};
    // Every field of both card types gets its controller once, owned by the dialog. render()
    // replaces only the inputs around them, so typed text survives a rebuild and a change of type.
    for (const char *key : keys)
        m_fields[QString::fromLatin1(key)] = new TextController(this);
    if (m_preset) {
        const Json &p = *m_preset;
        m_type = textFormOf(valueAt(p, "type")).value_or(QStringLiteral("标准卡"));
        // The second value is shown where the preset has none: a missing discount appears as 1, a
        // missing amount as 0.
        const std::pair<const char *, const char *> shown[] = {
            {"name", ""}, {"discount", "1"}, {"minimum_funds", "0"}, {"minimum_recharge", "0"}, {"free_times", "0"},
            {"valid_days", "0"}, {"maximum_bonus_funds", "0"}, {"remark", ""}};
        for (const auto &[key, fallback] : shown)
            m_fields[QString::fromLatin1(key)]->setText(textFormOf(valueAt(p, key)).value_or(QString::fromLatin1(fallback)));
        // Anything but "停用" counts as enabled, including a missing status.
        m_enabled = textFormOf(valueAt(p, "status")).value_or(QString()) != QStringLiteral("停用");
        const Json &styles = valueAt(p, "allowed_styles");
        if (styles.is_array())
            for (const Json &s : styles)
                m_allowedStyles << textFormOf(s).value_or(QString());
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(wpx(28), hpx(20), wpx(28), hpx(16));
    auto *bodyHost = new QWidget(this);
    // render() clears and refills this layout, so it must exist before the first call below.
    m_body = new QVBoxLayout(bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(bodyHost);
    render();
    spawnGuarded(loadPresetCategoryOptions());
}

// Takes a snapshot of the raw, untrimmed texts. The order must match the members of
// CardPresetFields, and a key that the constructor did not create would give a null controller
// here.
CardPresetFields CardPresetDialog::fields() const
{
    auto t = [this](const char *key) { return m_fields.value(QString::fromLatin1(key))->text(); };
    return {t("name"), t("discount"), t("minimum_funds"), t("minimum_recharge"), t("free_times"), t("maximum_bonus_funds"),
            t("remark"), t("valid_days")};
}

// Rebuilds the whole form from the members: the type decides the fields, m_errors supplies the
// messages, and the two flags decide about the ring and the buttons. Any change that affects more
// than one row goes through here.
void CardPresetDialog::render()
{
    clearLayout(m_body);
    m_body->addWidget(makeTitle(m_preset ? QStringLiteral("编辑预设卡") : QStringLiteral("新增预设卡"), 18));
    const bool standard = isStandardCard(m_type);
    // The type can be chosen only for a new preset. An existing one shows it as a locked label,
    // since the type decides which fields are valid.
    if (!m_preset) {
        auto *choice = new QWidget;
        auto *line = new QHBoxLayout(choice);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        for (const QString &kind : {QStringLiteral("标准卡"), QStringLiteral("计次卡")}) {
            auto *part = new QPushButton(kind, choice);
            part->setObjectName(QStringLiteral("presetType_") + kind);
            part->setCheckable(true);
            part->setChecked(kind == m_type);
            part->setStyleSheet(kind == m_type ? "QPushButton{background:@indigo400;color:white;border:1px solid @indigo400;padding:6px 18px;}"_qss
                                               : "QPushButton{background:white;color:@indigo400;border:1px solid @indigo400;padding:6px 18px;}"_qss);
            connect(part, &QPushButton::clicked, this, [this, kind] {
                m_type = kind;
                // Put off until the click has been handled, because render() clears the very
                // button that sent it.
                QTimer::singleShot(0, this, [this] { render(); });
            });
            line->addWidget(part);
        }
        line->addStretch(1);
        m_body->addWidget(new LabelledFieldRow(QStringLiteral("卡片类型"), choice, true));
    } else {
        auto *locked = new QLabel(QStringLiteral("🔒 ") + m_type);
        locked->setObjectName(QStringLiteral("presetTypeLocked"));
        locked->setStyleSheet("background:@grey200;border-radius:6px;padding:6px 12px;color:@grey700;"_qss);
        m_body->addWidget(new LabelledFieldRow(QStringLiteral("卡片类型"), locked, true));
    }
    // The key links an input to its controller and its error message, and also forms the object
    // names. A field without an error gets an empty text from value().
    auto field = [this](const QString &label, const char *key, const QString &hint, const QString &suffix, KeyboardKind kind) {
        const QString k = QString::fromLatin1(key);
        QWidget *box = makeFormField(m_fields.value(k), QStringLiteral("preset_") + k, hint, kind, suffix, m_errors.value(k),
                                     kind == KeyboardKind::Multiline ? 2 : 1, true, wpx(360), QStringLiteral("presetError_") + k);
        m_body->addWidget(new LabelledFieldRow(label, box, true));
    };
    field(QStringLiteral("卡片名称"), "name", QStringLiteral("请输入卡片名称"), QString(), KeyboardKind::Text);
    if (standard) {
        field(QStringLiteral("卡片折扣"), "discount", QStringLiteral("0.3 ~ 1.0"), QStringLiteral("(0.3~1)"), KeyboardKind::Decimal);
        field(QStringLiteral("最小充值"), "minimum_funds", QStringLiteral("0 ~ 10000"), QStringLiteral("元"), KeyboardKind::Decimal);
        field(QStringLiteral("最小续费"), "minimum_recharge", QStringLiteral("0 ~ 10000"), QStringLiteral("元"), KeyboardKind::Decimal);
        field(QStringLiteral("最大赠送金额"), "maximum_bonus_funds", QStringLiteral("0表示不限制"), QStringLiteral("元"), KeyboardKind::Decimal);
        m_body->addWidget(new CaptionText(QStringLiteral("开卡/充值时赠送金额不能超过此值，填0表示不限制")));
    } else {
        field(QStringLiteral("最小开卡金额"), "minimum_funds", QStringLiteral("不得小于免费次数"), QStringLiteral("元"), KeyboardKind::Decimal);
        field(QStringLiteral("免费次数"), "free_times", QStringLiteral("开卡赠送次数"), QStringLiteral("次"), KeyboardKind::Number);
        QWidget *bound = nullptr;
        // The ring stands in for the tree while categories load. After a failed load the tree is
        // built from the options held so far, and its own hint covers an empty list.
        if (m_categoriesLoading) {
            bound = new ProgressRing(wpx(20), QColor(pal::indigo400));
            bound->setObjectName(QStringLiteral("presetCategoriesLoading"));
        } else {
            auto *scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setMaximumHeight(hpx(240));
            scroll->setFixedWidth(wpx(420));
            scroll->setStyleSheet("QScrollArea{background:white;border:1px solid @grey300;border-radius:8px;}"_qss);
            // Ticks are written straight back to m_allowedStyles, so the next rebuild of the form
            // starts the new tree with the same selection.
            scroll->setWidget(new CategoryTreeList(m_categoryOptions, m_allowedStyles, [this](QStringList names) {
                m_allowedStyles = std::move(names);
            }));
            bound = scroll;
        }
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(bound);
        column->addWidget(new CaptionText(QStringLiteral("不选则不绑定分类")));
        m_body->addWidget(new LabelledFieldRow(QStringLiteral("绑定分类"), box, true));
    }
    field(QStringLiteral("有效期"), "valid_days", QStringLiteral("0表示不限制"), QStringLiteral("天"), KeyboardKind::Number);
    m_body->addWidget(new CaptionText(QStringLiteral("例：180天即开卡后180天后卡失效，填0长期有效")));
    field(QStringLiteral("备注"), "remark", QStringLiteral("可选"), QString(), KeyboardKind::Multiline);
    // A new preset has no status row and is saved with the initial value of m_enabled.
    if (m_preset) {
        auto *box = new QWidget;
        auto *line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        auto *toggle = new PosCheckBox;
        toggle->setObjectName(QStringLiteral("presetEnabled"));
        toggle->setChecked(m_enabled);
        auto *state = new QLabel(m_enabled ? QStringLiteral("正常") : QStringLiteral("停用"), box);
        state->setStyleSheet(m_enabled ? "color:@green700;"_qss : "color:@grey500;"_qss);
        // Changes the label's text in place, with no rebuild of the form.
        connect(toggle, &QCheckBox::toggled, this, [this, state](bool on) {
            m_enabled = on;
            state->setText(on ? QStringLiteral("正常") : QStringLiteral("停用"));
        });
        line->addWidget(toggle);
        line->addWidget(state);
        line->addStretch(1);
        m_body->addWidget(new LabelledFieldRow(QStringLiteral("状态"), box, true));
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = makeButton(QStringLiteral("取消"), QStringLiteral("presetCancel"));
    auto *save = makeButton(m_saving ? QStringLiteral("…") : (m_preset ? QStringLiteral("保存") : QStringLiteral("创建")),
                            QStringLiteral("presetSave"), QColor(pal::indigo400));
    // Both buttons are off while a save runs, so the dialog cannot be cancelled from here between
    // sending and answer.
    cancel->setEnabled(!m_saving);
    save->setEnabled(!m_saving);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    connect(save, &QPushButton::clicked, this, [this] { spawnGuarded(saveCardPreset()); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    m_body->addLayout(buttons);
}

// Loads the categories a count card can be bound to. A failure is not reported: the ring goes
// away, the options stay as they were, and the rest of the form remains usable.
QCoro::Task<> CardPresetDialog::loadPresetCategoryOptions()
{
    QPointer<CardPresetDialog> self(this);
    m_categoriesLoading = true;
    render();
    try {
        // Thrown inside the try so that a missing catalogue ends the same way as a failed load.
        if (!m_env.catalogue)
            throw std::runtime_error("catalogue unavailable");
        auto future = m_env.catalogue->catalogProvider().future();
        const CatalogAttributes attributes = co_await future;
        // The dialog can be closed during the wait, and members may not be touched after that. The
        // catch needs the same check, as an error can also arrive late.
        if (!self)
            co_return;
        // Only bindable entries are kept. The tree reaches children through their parents, so an
        // accepted child of a rejected entry does not appear.
        Json kept = Json::array();
        for (const Json &entry : flattenCategoryTree(attributes.categories))
            if (isBindableCategory(entry))
                kept.push_back(entry);
        m_categoryOptions = kept;
    } catch (...) {
        if (!self)
            co_return;
    }
    m_categoriesLoading = false;
    render();
    // Sent on success and on failure, once the ring is gone.
    emit categoriesLoaded();
}

// Validates, locks the form, sends a create or an update, and reports a failure. With errors it
// only redraws to show them, and nothing is sent.
QCoro::Task<> CardPresetDialog::saveCardPreset()
{
    if (m_saving)
        co_return;
    // One snapshot serves both the check and the body, so the values sent are the values that
    // passed.
    const CardPresetFields values = fields();
    // The map is replaced on each attempt, so messages of corrected fields vanish with the next
    // redraw.
    m_errors = validateCardPreset(m_type, values);
    if (!m_errors.isEmpty()) {
        render();
        co_return;
    }
    m_saving = true;
    // Draws the locked buttons before the request starts. No render() follows in this method; the
    // later redraw is left to the callback given to busy.
    render();
    ScreenBusy busy(this, m_saving, [this] { render(); });
    try {
        Json body = cardPresetBody(m_type, values, m_enabled, m_allowedStyles);
        CatalogueAdminApi api(m_env.client);
        // Just one branch of the conditional is evaluated, so the body is moved from only once.
        auto sent = m_preset ? api.updateSysCard(textFormOf(valueAt(*m_preset, "id")).value_or(QString()), std::move(body))
                             : api.createSysCard(std::move(body));
        auto save = saveAdminRecord(this, std::move(sent), !m_preset, m_onSaved);
        co_await save;
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("操作失败: "), error);
    }
    busy.end();
}

// --- list --------------------------------------------------------------------------------------------

CardPresetListPage::CardPresetListPage(AdminEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("cardPresetListPage"));
    m_search = new TextController(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    auto *header = new QHBoxLayout;
    header->addWidget(makeTitle(QStringLiteral("预设卡管理"), 17, this));
    header->addStretch(1);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("presetCounter"));
    header->addWidget(m_counter);
    m_add = makeButton(QStringLiteral("＋ 新增预设卡"), QStringLiteral("presetAdd"), QColor(pal::indigo400), this);
    connect(m_add, &QPushButton::clicked, this, [this] { spawnGuarded(openCardPresetDialog(std::nullopt)); });
    header->addWidget(m_add);
    column->addLayout(header);
    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("搜索卡片名称");
    options.keyboardType = KeyboardKind::Text;
    auto *search = new PosTextField(m_search, options, this);
    search->setObjectName(QStringLiteral("presetSearch"));
    column->addWidget(search);
    // Each keystroke filters the loaded presets again without a request. The handler runs
    // render(), which needs the counter, the add button and the list, so nothing may change the
    // text before those exist.
    connect(m_search, &TextController::textChanged, this, [this] { render(); });
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    m_list = new QVBoxLayout(inner);
    m_list->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
    render();
    // Loads from the event loop, once the constructor is done and the page can be placed and
    // connected.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadCardPresets()); });
}

// Fetches the presets and their count. Rows loaded earlier stay visible during a reload, and a
// failed request leaves them in place.
QCoro::Task<> CardPresetListPage::loadCardPresets()
{
    QPointer<CardPresetListPage> self(this);
    m_loading = true;
    render();
    ScreenBusy busy(this, m_loading, [this] { render(); });
    try {
        CatalogueAdminApi api(m_env.client);
        auto task = api.listSysCards();
        // The answer must stay a named local, because data and total below are references into it.
        const Json answer = co_await task;
        if (!self)
            co_return;
        const Json &data = valueAt(answer, "data");
        // If "data" is not an array, the previous list and count are kept.
        if (data.is_array()) {
            m_presets = mapsOfList(data);
            const Json &total = valueAt(answer, "total");
            // A missing total falls back to the number of presets received: 7 rows count as 7. A
            // total that is neither null nor a number is treated as a failed load.
            if (total.is_null())
                m_presetCount = static_cast<int>(m_presets.size());
            else if (total.is_number())
                m_presetCount = static_cast<int>(intOrZero(total));
            else
                throw FormatError("total");
        }
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("加载预设卡失败: "), error);
    }
    // Both outcomes arrive here. When end() returns false, the coroutine leaves without touching
    // the page.
    if (!busy.end())
        co_return;
    emit presetsLoaded();
}

QCoro::Task<> CardPresetListPage::openCardPresetDialog(std::optional<Json> preset)
{
    QPointer<CardPresetListPage> self(this);
    DialogOptions options;
    options.tag = QStringLiteral("cardPreset");
    // Holds its own copies of the environment and the preset, so building the dialog does not
    // depend on the page.
    std::function<QWidget *(std::function<void()>)> make = [env = m_env, preset](std::function<void()> saved) -> QWidget * {
        return new CardPresetDialog(env, preset, std::move(saved));
    };
    // Run after a save; the page may be closed by then, hence the check before loading.
    std::function<void()> reload = [self] {
        if (self)
            spawnGuarded(self->loadCardPresets());
    };
    auto shown = showSavingDialog(Overlay::of(this), options, make, reload);
    co_await shown;
}

QCoro::Task<> CardPresetListPage::deleteCardPreset(Json preset)
{
    QPointer<CardPresetListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    auto asked = confirmDeletion(overlay, QStringLiteral("确定删除预设卡「") + textFormOf(valueAt(preset, "name")).value_or(QString())
                                              + QStringLiteral("」吗？"));
    const bool yes = co_await asked;
    // The page is checked as well as the answer, because m_env is read right after this.
    if (!yes || !self)
        co_return;
    CatalogueAdminApi api(m_env.client);
    auto change = sendAdminChange(overlay, api.deleteSysCard(textFormOf(valueAt(preset, "id")).value_or(QString())),
                                  QStringLiteral("删除成功"), QStringLiteral("删除失败: "));
    const bool deleted = co_await change;
    // The list is loaded again only after a successful deletion and if the page still exists; a
    // failed one leaves the rows as they are.
    if (deleted && self) {
        auto reload = self->loadCardPresets();
        co_await reload;
    }
}

QWidget *CardPresetListPage::buildRow(const Json &preset)
{
    const QString type = textFormOf(valueAt(preset, "type")).value_or(QString());
    const QString status = textFormOf(valueAt(preset, "status")).value_or(QStringLiteral("正常"));
    // Only "停用" greys the row. A missing status is read as "正常", and an empty one is labelled so
    // below.
    const bool off = status == QStringLiteral("停用");
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("presetRow"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet("#presetRow{background:%1;border:1px solid @grey300;border-radius:10px;}"_qss
                            .arg(off ? QString(pal::grey100) : QStringLiteral("white")));
    auto *column = new QVBoxLayout(card);
    auto *top = new QHBoxLayout;
    const bool standard = isStandardCard(type);
    // An empty type is labelled "计次卡", in line with the count-card captions that cardPresetChips()
    // gives it.
    top->addWidget(makeTag(type.isEmpty() ? QStringLiteral("计次卡") : type, standard ? QColor(pal::blue50) : QColor(pal::orange50),
                           standard ? QColor(pal::blue700) : QColor(pal::orange800), card));
    top->addWidget(makeTag(status.isEmpty() ? QStringLiteral("正常") : status, off ? QColor(pal::grey200) : QColor(pal::green50),
                           off ? QColor(pal::grey500) : QColor(pal::green700), card));
    auto *name = new QLabel(textFormOf(valueAt(preset, "name")).value_or(QString()), card);
    name->setObjectName(QStringLiteral("presetName"));
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("font-weight:700;color:%1;").arg(off ? QString(pal::grey500) : QString(pal::grey900)));
    top->addWidget(name, 1);
    auto *edit = makeButton(QStringLiteral("✎"), QStringLiteral("presetEdit"), std::nullopt, card);
    edit->setToolTip(QStringLiteral("编辑"));
    auto *remove = makeButton(QStringLiteral("删"), QStringLiteral("presetDelete"), std::nullopt, card);
    remove->setToolTip(QStringLiteral("删除"));
    // Recolours the button by swapping one colour in its style sheet. This works only while
    // makeButton() writes teal800 there; with another colour the text is left unchanged and no
    // error appears.
    remove->setStyleSheet(remove->styleSheet().replace(QString(pal::teal800), QString(pal::red700)));
    // The preset is copied into the handler, because the filtered array that render() walks
    // through does not outlive that call.
    connect(edit, &QPushButton::clicked, this, [this, preset] { spawnGuarded(openCardPresetDialog(preset)); });
    connect(remove, &QPushButton::clicked, this, [this, preset] { spawnGuarded(deleteCardPreset(preset)); });
    top->addWidget(edit);
    top->addWidget(remove);
    column->addLayout(top);
    auto *chips = new QHBoxLayout;
    for (const QString &text : cardPresetChips(preset)) {
        auto *caption = new CaptionText(text, off ? QColor(pal::grey500) : QColor(pal::indigo400), card);
        caption->setObjectName(QStringLiteral("presetChip"));
        chips->addWidget(caption);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    return card;
}

// Redraws the counter, the add button and the rows. Rows are filtered by the current search text,
// but the counter and the limit use the full count, so searching never frees the add button.
void CardPresetListPage::render()
{
    m_counter->setText(QString::number(m_presetCount) + QStringLiteral("/") + QString::number(kPresetLimit));
    m_counter->setStyleSheet(m_presetCount >= kPresetLimit ? "color:@red700;"_qss : "color:@grey600;"_qss);
    const bool full = m_presetCount >= kPresetLimit;
    m_add->setText(full ? QStringLiteral("已达上限") : QStringLiteral("＋ 新增预设卡"));
    // Adding is also blocked during a load, when the count may be out of date.
    m_add->setEnabled(!m_loading && !full);
    clearLayout(m_list);
    // The ring appears only when there are no rows yet; a reload keeps the old rows on screen.
    if (m_loading && m_presets.empty()) {
        m_list->addWidget(new ProgressRing(wpx(32), QColor(pal::indigo400)), 0, Qt::AlignCenter);
        m_list->addStretch(1);
        return;
    }
    const Json shown = filterCardPresets(m_presets, m_search->text());
    if (shown.empty()) {
        // A blank search means there are no presets at all, so the hint invites adding one;
        // otherwise it says that nothing matched.
        m_list->addWidget(makeHint(m_search->text().trimmed().isEmpty() ? QStringLiteral("暂无预设卡，点击右上角新增")
                                                                       : QStringLiteral("无匹配结果"),
                                   QStringLiteral("presetEmpty")));
        m_list->addStretch(1);
        return;
    }
    for (const Json &preset : shown)
        m_list->addWidget(buildRow(preset));
    m_list->addStretch(1);
}
