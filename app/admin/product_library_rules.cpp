/*
 * Turns the catalogue tree, the product list and typed form text into option lists, filtered
 * lists, request bodies and checked answers. The functions keep no state between calls apart from
 * constant tables. For the form, the options from buildProductStyleOptions go into
 * ProductEditForm, its text is checked by validateProductForm, and the answer becomes a request in
 * productBody. For a batch change, one BatchForm is read by the check, the sentence and the body
 * builder, and the check has to pass before the body is built.
 */
#include "admin/product_library_rules.h"

#include "backoffice/backoffice_readers.h"
#include "catalogue/catalog_models.h"
#include "core/lenient_json.h"

#include <QRegularExpression>

#include <algorithm>

// An empty type counts as a class too, so nodes that carry no type still reach the options.
bool isClassCategory(const Category &node) { return node.type.isEmpty() || node.type == QStringLiteral("分类"); }

// A missing parent id and a parent id of 0 both mark a root.
bool isTopCategoryNode(const Category &node) { return !node.parentId || *node.parentId == 0; }

namespace {

// Works on its own copy, so the caller's node order stays as it was.
QList<Category> sortedByOd(QList<Category> nodes)
{
    // Higher od comes first and equal od falls back to the name: B(5), A(5), C(9) becomes C, A, B.
    // The stable sort keeps the incoming order for nodes equal in both, which decides whose
    // children win when two tops share a name.
    std::stable_sort(nodes.begin(), nodes.end(), [](const Category &a, const Category &b) {
        if (a.od != b.od)
            return a.od > b.od;
        return a.name < b.name;
    });
    return nodes;
}

QStringList distinctSorted(QStringList values)
{
    values.removeDuplicates();
    // A null QString equals an empty one, so this removes the blank texts of products without a
    // value.
    values.removeAll(QString());
    // QString's own comparison goes by character code, so Chinese names are not in pinyin order.
    std::sort(values.begin(), values.end());
    return values;
}

// The keyword has to arrive trimmed and in lower case; only the product's texts are lowered here.
// A hit in either the name or the pccode is enough.
bool matchesKeyword(const Json &product, const QString &keyword)
{
    if (keyword.isEmpty())
        return true;
    return textOrEmptyTrimmed(valueAt(product, "name")).toLower().contains(keyword)
           || textOrEmptyTrimmed(valueAt(product, "pccode")).toLower().contains(keyword);
}

} // namespace

// Reads two levels only: the top class nodes and their direct class children. Styles and the 小类
// under each keep the od order, so the first entry is also the default the form picks.
ProductStyleOptions buildProductStyleOptions(const QList<Category> &categories)
{
    ProductStyleOptions options;
    QList<Category> tops;
    for (const Category &node : categories)
        if (isClassCategory(node) && isTopCategoryNode(node))
            tops.push_back(node);
    for (const Category &node : sortedByOd(tops)) {
        const QString name = node.name.trimmed();
        // Names are compared after trimming. When two tops share a name, the one sorted first wins
        // and the children of the other are skipped with it, not merged.
        if (name.isEmpty() || options.styles.contains(name))
            continue;
        options.styles.push_back(name);
        QList<Category> children;
        for (const Category &child : node.children)
            if (isClassCategory(child))
                children.push_back(child);
        QStringList stuffs;
        for (const Category &child : sortedByOd(children)) {
            const QString childName = child.name.trimmed();
            if (!childName.isEmpty() && !stuffs.contains(childName))
                stuffs.push_back(childName);
        }
        // A style without usable children gets no entry, and a lookup with QMap::value then gives
        // an empty list.
        if (!stuffs.isEmpty())
            options.stuffsByStyle.insert(name, stuffs);
    }
    return options;
}

// An id that is present but has no text form gives an empty string, not none, so a caller has to
// test for blank text as well.
std::optional<QString> productIdText(const Json &product)
{
    if (!product.is_object() || !product.contains("id"))
        return std::nullopt;
    return textFormOf(product["id"]).value_or(QString());
}

QString hoursText(const Json &value) { return formatTrimmedDecimal(numFromAny(value)); }

// The conditions add up: a product must pass all of them, and the matches keep their order.
// Product texts are trimmed before comparing, the style and stuff filters are taken as given. With
// source "custom", style "上衣" and an empty search, only self-added products of 上衣 remain.
Json filterLibraryProducts(const Json &products, const QString &source, const QString &style, const QString &stuff,
                           const QString &search)
{
    const QString keyword = search.trimmed().toLower();
    Json out = Json::array();
    for (const Json &product : products) {
        const QString productSource = textOrEmptyTrimmed(valueAt(product, "source"));
        // Only "system" and "custom" narrow the list. A product with neither source text is seen
        // under "all" alone.
        if (source == QLatin1String("system") && productSource != QLatin1String("system"))
            continue;
        if (source == QLatin1String("custom") && productSource != QLatin1String("custom"))
            continue;
        if (style != kAllFilter && textOrEmptyTrimmed(valueAt(product, "style")) != style)
            continue;
        if (stuff != kAllFilter && textOrEmptyTrimmed(valueAt(product, "stuff")) != stuff)
            continue;
        if (!matchesKeyword(product, keyword))
            continue;
        out.push_back(product);
    }
    return out;
}

Json filterBatchProducts(const Json &products, const QString &style, const QString &stuff, const QString &search)
{
    // "all" matches neither source check, which switches that condition off.
    return filterLibraryProducts(products, QStringLiteral("all"), style, stuff, search);
}

// Built from the products and not from the catalogue tree, so each choice has at least one product
// behind it under the given style.
QStringList stuffChoices(const Json &products, const QString &styleFilter)
{
    QStringList values;
    for (const Json &product : products)
        if (styleFilter == kAllFilter || textOrEmptyTrimmed(valueAt(product, "style")) == styleFilter)
            values << textOrEmptyTrimmed(valueAt(product, "stuff"));
    return distinctSorted(values);
}

QStringList styleChoices(const Json &products)
{
    QStringList values;
    for (const Json &product : products)
        values << textOrEmptyTrimmed(valueAt(product, "style"));
    return distinctSorted(values);
}

// Accepts plain digits with at most two decimals: "12" and " 12.5 " pass, while "", ".5", "-1" and
// "12.345" are refused.
std::optional<QString> validateBatchValue(const BatchForm &form)
{
    // A status change and a reset send no number, so text left over in the value field must not
    // block them.
    if (form.target == QLatin1String("status") || form.mode == QLatin1String("reset"))
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^\\d+(\\.\\d{1,2})?$"));
    const QString value = form.value.trimmed();
    if (!pattern.match(value).hasMatch())
        return QStringLiteral("请输入有效的数值（最多 2 位小数）");
    // The pattern already keeps out a sign; this also refuses digits that cannot be turned into a
    // number.
    const auto number = parseDecimalText(value);
    if (!number || *number < 0)
        return QStringLiteral("请输入有效的非负数值");
    return std::nullopt;
}

// Price, increase, "10", percent and rounding give "价格上浮 10%，结果四舍五入". The value appears as typed,
// only trimmed, and a target or mode outside the tables adds no text.
QString describeProductBatchEdit(const BatchForm &form)
{
    if (form.target == QLatin1String("status"))
        return QStringLiteral("状态修改为「") + form.status + QStringLiteral("」");
    static const QMap<QString, QString> targets{{QStringLiteral("price"), QStringLiteral("价格")},
                                                {QStringLiteral("adv_price"), QStringLiteral("精洗价格")},
                                                {QStringLiteral("eta_hours"), QStringLiteral("洗涤时间")},
                                                {QStringLiteral("status"), QStringLiteral("状态")}};
    static const QMap<QString, QString> modes{{QStringLiteral("increase"), QStringLiteral("上浮")},
                                              {QStringLiteral("decrease"), QStringLiteral("下调")},
                                              {QStringLiteral("set"), QStringLiteral("修改为")},
                                              {QStringLiteral("reset"), QStringLiteral("恢复默认")}};
    QString text = targets.value(form.target) + modes.value(form.mode);
    if (form.mode != QLatin1String("reset"))
        text += QLatin1Char(' ') + form.value.trimmed() + (form.valueType == QLatin1String("percent") ? QStringLiteral("%") : QString());
    text += QStringLiteral("，") + (form.round ? QStringLiteral("结果四舍五入") : QStringLiteral("结果保留 2 位小数"));
    return text;
}

// The body holds either product_ids or filters, never both, depending on the scope. With both
// categories on __all__ and the search " 衬衫 ", filters is just {"keyword": "衬衫"}.
Json buildBatchBody(const BatchForm &form, const QStringList &selectedIds, const QString &styleFilter,
                    const QString &stuffFilter, const QString &search)
{
    Json body = {{"scope", form.scope.toStdString()}, {"target", form.target.toStdString()}, {"round", form.round}};
    if (form.scope == QLatin1String("selected")) {
        Json ids = Json::array();
        for (const QString &id : selectedIds)
            ids.push_back(id.toStdString());
        body["product_ids"] = ids;
    } else {
        // Stays an empty object when no filter is set, and the key is sent all the same.
        Json filters = Json::object();
        if (styleFilter != kAllFilter)
            filters["style"] = styleFilter.toStdString();
        if (stuffFilter != kAllFilter)
            filters["stuff"] = stuffFilter.toStdString();
        if (!search.trimmed().isEmpty())
            filters["keyword"] = search.trimmed().toStdString();
        body["filters"] = filters;
    }
    // A status change carries no mode or value, and a reset carries its mode without value and
    // value_type.
    if (form.target == QLatin1String("status")) {
        body["status"] = form.status.toStdString();
    } else {
        body["mode"] = form.mode.toStdString();
        if (form.mode != QLatin1String("reset")) {
            // Text that cannot be parsed would go out as 0, a real value for "set", which is why
            // validateBatchValue has to come first.
            body["value"] = parseDecimalText(form.value.trimmed()).value_or(0.0);
            body["value_type"] = form.valueType.toStdString();
        }
    }
    return body;
}

// An optional amount that was left blank is omitted from the body, so it is not sent as 0. Style
// and stuff are sent even when empty.
Json productBody(const ProductEditResult &result)
{
    Json body = {{"name", result.name.toStdString()}, {"price", result.price}};
    if (result.advPrice)
        body["adv_price"] = *result.advPrice;
    if (result.etaHours)
        body["eta_hours"] = *result.etaHours;
    body["unit"] = result.unit.toStdString();
    body["style"] = result.style.toStdString();
    body["stuff"] = result.stuff.toStdString();
    return body;
}

const QStringList &commonProductUnits()
{
    static const QStringList units{QStringLiteral("件"), QStringLiteral("个"), QStringLiteral("箱"), QStringLiteral("包"),
                                   QStringLiteral("双"), QStringLiteral("条"), QStringLiteral("副"), QStringLiteral("面"),
                                   QStringLiteral("匹"), QStringLiteral("平方"), QStringLiteral("套"), QStringLiteral("床"),
                                   QStringLiteral("张"), QStringLiteral("只"), QStringLiteral("顶"), QStringLiteral("米"),
                                   QStringLiteral("公斤"), QStringLiteral("斤")};
    return units;
}

// Amounts are kept as text while the form is open and are parsed only on validation. For an
// existing product style and stuff are always set, possibly to empty text, so the first style is
// picked by default only for a new one.
ProductEditForm ProductEditForm::init(const std::optional<Json> &product, const QStringList &styleOptions,
                                      const QMap<QString, QStringList> &stuffOptionsByStyle)
{
    ProductEditForm form;
    form.styleOptions = styleOptions;
    form.stuffOptionsByStyle = stuffOptionsByStyle;
    if (!product) {
        form.unit = QStringLiteral("件");
        form.etaHours = QStringLiteral("72");
    } else {
        form.name = textOrFallback(valueAt(*product, "name"), QString());
        form.price = formatProductAmountText(valueAt(*product, "price"));
        form.advPrice = formatProductAmountText(valueAt(*product, "adv_price"));
        form.etaHours = formatProductAmountText(valueAt(*product, "eta_hours"));
        form.unit = textOrFallback(valueAt(*product, "unit"), QStringLiteral("件"));
        form.style = textOrFallback(valueAt(*product, "style"), QString());
        form.stuff = textOrFallback(valueAt(*product, "stuff"), QString());
    }
    // Has to run last, because it reads the options, style and stuff filled in above.
    form.pickDefaultProductCategory();
    return form;
}

// The current style is added at the end when the catalogue does not list it, so an existing
// product keeps its value. Options 上衣, 裤子 with style "鞋" give 上衣, 裤子, 鞋.
QStringList ProductEditForm::productStyleOptions() const
{
    QStringList out;
    for (const QString &s : styleOptions)
        if (!out.contains(s))
            out << s;
    if (style) {
        const QString chosen = style->trimmed();
        if (!chosen.isEmpty() && !out.contains(chosen))
            out << chosen;
    }
    return out;
}

// Offers the 小类 of the chosen style, then the current one if it is not among them. Without a style
// only the current one is left.
QStringList ProductEditForm::productStuffOptions() const
{
    QStringList out;
    if (style && !style->trimmed().isEmpty())
        for (const QString &s : stuffOptionsByStyle.value(*style))
            if (!out.contains(s))
                out << s;
    if (stuff) {
        const QString chosen = stuff->trimmed();
        if (!chosen.isEmpty() && !out.contains(chosen))
            out << chosen;
    }
    return out;
}

// The style is settled first because the 小类 list depends on it. A style set to empty text counts
// as chosen and is left alone.
void ProductEditForm::pickDefaultProductCategory()
{
    if (!style) {
        const QStringList styles = productStyleOptions();
        if (!styles.isEmpty())
            style = styles.first();
    }
    const QStringList stuffs = productStuffOptions();
    if (!stuffs.isEmpty() && (!stuff || !stuffs.contains(*stuff)))
        stuff = stuffs.first();
}

// productStuffOptions adds the current 小类 to the new style's list, so a filled-in one is always
// found and kept. With "衬衫" chosen, a switch to a style offering only 长裤 lists 长裤, 衬衫 and stays on
// 衬衫; an unset or empty one becomes 长裤.
void ProductEditForm::chooseStyle(const QString &chosen)
{
    style = chosen;
    const QStringList stuffs = productStuffOptions();
    if (!stuffs.isEmpty() && (!stuff || !stuffs.contains(*stuff)))
        stuff = stuffs.first();
}

namespace {

// The value of an amount field, or the toast text of its refusal.
std::variant<double, QString> parseProductAmount(const QString &text, const QString &label, double maximum)
{
    const QString trimmed = text.trimmed();
    // Blank text is a refusal here, so optional fields are tested for blank before they are passed
    // in.
    if (trimmed.isEmpty())
        return label + QStringLiteral("不能为空");
    const auto value = parseDecimalText(trimmed);
    if (!value || *value < 0)
        return label + QStringLiteral("必须是非负数字");
    // The maximum itself is allowed: for 价格, 999999 passes and 999999.01 gives "价格不能超过 999999.00".
    if (*value > maximum)
        return label + QStringLiteral("不能超过 ") + QString::number(maximum, 'f', 2);
    return *value;
}

} // namespace

// Checks name, price, 精洗价格, hours and unit in that order and stops at the first refusal, so one
// toast names one field.
std::variant<ProductEditResult, QString> validateProductForm(const ProductEditForm &form)
{
    ProductEditResult result;
    result.name = form.name.trimmed();
    if (result.name.isEmpty())
        return QStringLiteral("产品名称不能为空");
    // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts
    // as two.
    if (result.name.size() > 64)
        return QStringLiteral("产品名称长度不能超过 64 个字符");
    auto price = parseProductAmount(form.price, QStringLiteral("价格"), 999999);
    if (auto *failure = std::get_if<QString>(&price))
        return *failure;
    result.price = std::get<double>(price);
    // Blank means not given: the optional stays empty and productBody leaves the key out. Typed
    // text must pass the same check as the price.
    if (!form.advPrice.trimmed().isEmpty()) {
        auto adv = parseProductAmount(form.advPrice, QStringLiteral("精洗价格"), 999999);
        if (auto *failure = std::get_if<QString>(&adv))
            return *failure;
        result.advPrice = std::get<double>(adv);
    }
    if (!form.etaHours.trimmed().isEmpty()) {
        auto eta = parseProductAmount(form.etaHours, QStringLiteral("洗涤时长"), 8760);
        if (auto *failure = std::get_if<QString>(&eta))
            return *failure;
        result.etaHours = std::get<double>(eta);
    }
    // A blank unit is no error and becomes 件, the same default a new form starts with.
    QString unit = form.unit.trimmed();
    if (unit.isEmpty())
        unit = QStringLiteral("件");
    if (unit.size() > 5)
        return QStringLiteral("单位长度不能超过 5 个字符");
    // The ends are already trimmed, so this catches whitespace inside the unit and control
    // characters.
    for (QChar c : unit)
        if (c.isSpace() || c.unicode() < 0x20)
            return QStringLiteral("单位不能包含空白或特殊字符");
    result.unit = unit;
    // An unset category and a blank one both end as empty text, and neither is refused.
    result.style = form.style.value_or(QString()).trimmed();
    result.stuff = form.stuff.value_or(QString()).trimmed();
    return result;
}

// Whitespace goes before the cut, so it does not use up the five places: "a b c d e f" becomes
// "abcde".
QString filterUnitInput(const QString &text)
{
    QString out;
    for (QChar c : text)
        if (!c.isSpace())
            out += c;
    return out.left(5);
}
