#pragma once
// The garment picker's two memories: custom attribute values the shop added (settings store) and
// how often products and attribute values were chosen (preferences store), with the value lists
// built from them.

#include "core/json.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

// Settings-store key of the custom values, a JSON object text kind -> list of texts.
inline constexpr const char *kCustomOptionsKey = "collect_custom_options_v1";

// Preferences-store keys of the usage maps.
inline constexpr const char *kColorUsageKey = "color_usage_counts";
inline constexpr const char *kDetailUsageKey = "detail_usage_counts";
inline constexpr const char *kPartUsageKey = "part_usage_counts";
inline constexpr const char *kEffectUsageKey = "effect_usage_counts";
inline constexpr const char *kProductUsageKey = "product_usage_counts";

// Label of a custom option kind ("color" -> "颜色"); any other kind is its own label.
QString customOptionLabel(const QString &kind);

// Kind -> values in the order added.
using CustomOptions = QMap<QString, QStringList>;

// Custom values from their stored text; none when the text is empty or not a JSON object.
// Members whose value is not an array are skipped; elements are trimmed, blanks dropped.
std::optional<CustomOptions> parseCustomOptions(const QString &text);
QString customOptionsToText(const CustomOptions &options);

// Text -> positive count, remembering the order in which keys were first seen.
class UsageCounts {
public:
    qint64 count(const QString &key) const { return m_counts.value(key, 0); }
    bool isEmpty() const { return m_order.isEmpty(); }
    const QStringList &keys() const { return m_order; }
    // A copy with the key's count raised by one.
    UsageCounts bumped(const QString &key) const;
    void set(const QString &key, qint64 count);
    QString toText() const; // the stored JSON object text
    bool operator==(const UsageCounts &other) const = default;

private:
    QHash<QString, qint64> m_counts;
    QStringList m_order;
};

// A stored usage text read into counts: numbers truncated, integer texts read, keys trimmed,
// only counts above 0 kept. A text that cannot be read gives no counts; the reason goes to the
// debug console after "解析频次数据失败: ".
UsageCounts parseUsageCounts(const QString &text);

// "name" of every map entry, trimmed, without blanks, each once, in list order.
QStringList catalogueValueNames(const Json &list);

// Catalogue values plus counted values (joined keys split into parts), by count descending, then
// by text ascending.
QStringList usageOrderedValues(const Json &list, const UsageCounts &usage);

// The values an attribute grid offers: the custom values first, then the catalogue values (by
// usage when dynamic sort is on); each text once.
QStringList attributeOptionValues(const QStringList &custom, const Json &list,
                                  const UsageCounts &usage, bool dynamicSort);

// The key under which a choice of several values is counted (the parts joined with ",").
QString usageKeyOf(const QStringList &values);

// The field text after choosing `value` in a multi-value grid: all of its parts present removes
// them, otherwise the missing ones are appended. Parts are rejoined with ",". A value without
// parts leaves the text unchanged.
QString toggleAttributeValue(const QString &fieldText, const QString &value);
