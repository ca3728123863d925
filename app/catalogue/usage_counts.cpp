/*
 * Turns stored JSON texts into custom values and usage counts, and builds from them the value
 * lists a picker offers. parseCustomOptions and parseUsageCounts read the texts;
 * customOptionsToText and UsageCounts::toText write them back. attributeOptionValues puts the
 * custom values before the catalogue names, which usageOrderedValues sorts by count when asked.
 * usageKeyOf and toggleAttributeValue both join parts with a comma, and usageOrderedValues splits
 * counted keys again to credit the parts.
 */
#include "catalogue/usage_counts.h"

#include "catalogue/option_picker_rules.h"
#include "core/debug_console.h"
#include "core/json_fields.h"

#include <QSet>

#include <algorithm>
#include <cmath>

QString customOptionLabel(const QString &kind)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("color"), QStringLiteral("颜色")},
        {QStringLiteral("detail"), QStringLiteral("细节/瑕疵")},
        {QStringLiteral("part"), QStringLiteral("配件")},
        {QStringLiteral("effect"), QStringLiteral("洗后效果")},
        {QStringLiteral("brand"), QStringLiteral("品牌")},
    };
    return labels.value(kind, kind);
}

std::optional<CustomOptions> parseCustomOptions(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // The false argument makes the parser return a discarded value for bad text instead of
    // throwing.
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    CustomOptions out;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().is_array())
            continue;
        QStringList values;
        for (const Json &element : it.value()) {
            const QString v = jsonWrittenText(element).trimmed();
            if (!v.isEmpty())
                values << v;
        }
        // A kind whose elements are all blank is still kept, with an empty list.
        out.insert(QString::fromStdString(it.key()), values);
    }
    return out;
}

QString customOptionsToText(const CustomOptions &options)
{
    Json json = Json::object();
    for (auto it = options.begin(); it != options.end(); ++it) {
        Json list = Json::array();
        for (const QString &v : it.value())
            list.push_back(v.toStdString());
        json[it.key().toStdString()] = std::move(list);
    }
    return QString::fromStdString(json.dump());
}

UsageCounts UsageCounts::bumped(const QString &key) const
{
    UsageCounts copy = *this;
    copy.set(key, count(key) + 1);
    return copy;
}

void UsageCounts::set(const QString &key, qint64 count)
{
    // A key keeps its first place in m_order however often its count is replaced, and is not
    // listed twice.
    if (!m_counts.contains(key))
        m_order << key;
    m_counts.insert(key, count);
}

QString UsageCounts::toText() const
{
    Json json = Json::object();
    for (const QString &key : m_order)
        json[key.toStdString()] = m_counts.value(key);
    return QString::fromStdString(json.dump());
}

namespace {

UsageCounts readUsageCounts(const QString &text)
{
    UsageCounts out;
    if (text.isEmpty())
        return out;
    const Json json = Json::parse(text.toStdString()); // throws with the parser's message
    if (!json.is_object())
        return out;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString key = QString::fromStdString(it.key()).trimmed();
        if (key.isEmpty())
            continue;
        qint64 count = 0;
        const Json &v = it.value();
        if (v.is_number_integer()) {
            count = v.get<qint64>();
        } else if (v.is_number()) {
            const double t = std::trunc(v.get<double>());
            // Fractions are cut, so 2.9 counts as 2. The upper bound stays below the qint64
            // maximum of about 9.22e18, because converting a larger double would be undefined; NaN
            // fails the comparison and gives 0.
            count = (t > 0 && t < 9e18) ? qint64(t) : 0;
        } else {
            bool ok = false;
            const qint64 parsed = jsonWrittenText(v).trimmed().toLongLong(&ok);
            count = ok ? parsed : 0;
        }
        // Keys that are equal after trimming share one entry, and the last positive count read for
        // them stands.
        if (count > 0)
            out.set(key, count);
    }
    return out;
}

} // namespace

UsageCounts parseUsageCounts(const QString &text)
{
    try {
        return readUsageCounts(text);
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("解析频次数据失败: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

QStringList catalogueValueNames(const Json &list)
{
    QStringList out;
    if (!list.is_array())
        return out;
    QSet<QString> seen;
    for (const Json &entry : list) {
        if (!entry.is_object())
            continue;
        const QString name = textAt(entry, "name").trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        out << name;
    }
    return out;
}

QStringList usageOrderedValues(const Json &list, const UsageCounts &usage)
{
    QStringList values = catalogueValueNames(list);
    QHash<QString, qint64> counts;
    // Catalogue values start at 0, so unused ones stay in the list, after the counted ones.
    for (const QString &v : values)
        counts.insert(v, 0);
    for (const QString &key : usage.keys()) {
        const qint64 c = usage.count(key);
        if (c <= 0)
            continue;
        // A key that is already a listed value takes the count whole; only other keys are split.
        // With red in the catalogue and the counts red 2 and red,blue 3, red ends at 5 and blue is
        // added with 3.
        if (counts.contains(key)) {
            counts[key] += c;
            continue;
        }
        for (const QString &part : splitMultiValue(key)) {
            if (!counts.contains(part)) {
                counts.insert(part, 0);
                values << part;
            }
            counts[part] += c;
        }
    }
    std::stable_sort(values.begin(), values.end(), [&](const QString &a, const QString &b) {
        const qint64 ca = counts.value(a), cb = counts.value(b);
        // Equal counts fall back to the text, so the order does not depend on where a value came
        // from.
        if (ca != cb)
            return ca > cb;
        return a < b;
    });
    return values;
}

QStringList attributeOptionValues(const QStringList &custom, const Json &list,
                                  const UsageCounts &usage, bool dynamicSort)
{
    QStringList out;
    QSet<QString> seen;
    auto add = [&](const QStringList &values) {
        for (const QString &v : values) {
            if (seen.contains(v))
                continue;
            seen.insert(v);
            out << v;
        }
    };
    // Custom values go in first, so a catalogue value with the same text does not move or repeat
    // them.
    add(custom);
    add(dynamicSort ? usageOrderedValues(list, usage) : catalogueValueNames(list));
    return out;
}

QString usageKeyOf(const QStringList &values)
{
    return values.join(QLatin1Char(','));
}

QString toggleAttributeValue(const QString &fieldText, const QString &value)
{
    const QStringList parts = splitMultiValue(value);
    if (parts.isEmpty())
        return fieldText;
    QStringList current = splitMultiValue(fieldText);
    const bool allPresent = std::all_of(parts.begin(), parts.end(),
                                        [&](const QString &p) { return current.contains(p); });
    // Only a complete match removes: with red,blue in the field, choosing blue leaves red, while
    // choosing blue,green gives red,blue,green.
    if (allPresent) {
        for (const QString &p : parts)
            current.removeAll(p);
    } else {
        for (const QString &p : parts)
            if (!current.contains(p))
                current << p;
    }
    return current.join(QLatin1Char(','));
}
