#pragma once
// Lenient readers of the administration answers: server records stay plain JSON maps, and every
// value is read through these, so that a number sent as text or a missing key never fails a page.

#include "core/json.h"
#include "core/json_fields.h"
#include "core/loose_values.h" // parseIntLoose

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A number as a real; a text with every "," removed, trimmed and read as a real; else 0.
double numFromAny(const Json &value);
// A number cut toward zero; a text trimmed and read as a whole number (0 when it is not one).
qint64 intOrZero(const Json &value);
// The text form of a value (a whole real without ".0"), trimmed; "" for none.
QString textOrEmptyTrimmed(const Json &value);
QString textOrFallback(const Json &value, const QString &fallback);
// The text form of a value, untrimmed; none for null.
std::optional<QString> textFormOf(const Json &value);
// The first value under the keys that is present, not null and, for a text, not blank.
std::optional<Json> firstFilledValue(const Json &row, const QStringList &keys);
inline std::optional<Json> firstFilledValue(const Json &row, const QString &key)
{
    return firstFilledValue(row, QStringList{key});
}
// The trimmed text of the value, "-" when it is none or blank.
QString cellTextOrDash(const std::optional<Json> &value);
QString cellTextOrDash(const Json &row, const char *key);

// Two decimals, then without trailing zeros and a trailing point (12.5, 10, 0).
QString formatTrimmedDecimal(double value);
// The text a form field shows for a price-like value: numbers as formatTrimmedDecimal, none as "",
// a text that reads as a number likewise, any other text trimmed and unchanged.
QString formatProductAmountText(const Json &value);

// The failure text of an answer that reports no success: "reason", else "error", else "请求失败".
QString apiFailureText(const Json &answer);

// The readers of list answers of varying shape (searched up to 5 levels deep).
qint64 findTotalCount(const Json &answer, qint64 fallback);
Json findRecordList(const Json &answer, const QStringList &keys = {QStringLiteral("items"),
                                                                    QStringLiteral("legacyMembers"),
                                                                    QStringLiteral("list"), QStringLiteral("rows"),
                                                                    QStringLiteral("records"), QStringLiteral("data")});
Json findOrderRecordList(const Json &answer);

// The maps of a list (other entries dropped); an empty list for anything that is not a list.
Json mapsOfList(const Json &value);

// One page of a numbered list answer ({<listKey>: [...], "total", "page"}): its maps (other
// entries dropped), the total (the maps' count when absent) and the page (the one asked for when
// absent); nothing when the answer holds no such list.
struct NumberedPage {
    Json rows;
    qint64 total = 0;
    int page = 1;
};
std::optional<NumberedPage> numberedPage(const Json &answer, const char *listKey, int requested);

// Byte counts as "1.50MB", "1.5KB" or "12 B".
QString formatFileSize(qint64 bytes);
// An ISO date or date and time read; none when the text is no such value. A zone designator is
// honoured; without one the time is local.
std::optional<QDateTime> parseIsoDateTime(const QString &text);
// The date as written of an ISO value, "yyyy-MM-dd"; "-" for none or blank; unreadable unchanged.
QString formatLegacyDate(const Json &value);
// "yyyy-MM-dd HH:mm:ss" in local time of an ISO date and time; other text unchanged.
QString formatLogTime(const QString &text);

// A blank id where a request path needs one: the request would address the collection itself.
class MissingPathIdError : public std::invalid_argument {
public:
    MissingPathIdError() : std::invalid_argument("缺少记录编号，请求未发送") {}
};

// An id as one percent-encoded path segment (dots included); throws MissingPathIdError for a blank
// id and InvalidPathIdError for "." and "..", before any request is built.
QString adminPathSegment(const QString &id);
// A positive whole number read from an id value (number or text); none otherwise.
std::optional<qint64> positiveId(const Json &value);
