/*
 * Turns the former system's loosely typed JSON records into yes/no answers, display texts and the
 * values of an import form, and turns that form into a request body. fromRecord fills the form
 * from a member's record, applySuggestedImport overwrites it with the answer of the check, and
 * legacyImportBody parses the texts it then holds. Numbers stay text inside the form, so a
 * half-typed value can sit there until legacyImportBody either accepts it or returns the message
 * for the first value it refuses.
 */
#include "admin/legacy_rules.h"

#include "backoffice/backoffice_readers.h"
#include "core/lenient_json.h"
#include "ui/money_format.h"

#include <QRegularExpression>

#include <cmath>

// The flag may come as a boolean, a number or text, so each JSON type has its own test. A missing
// or unfilled flag, an array or an object counts as not imported. Text must be one of three words
// after trimming and lowercasing: " YES " counts, while "2" does not, although the number 2 does.
bool isLegacyMemberImported(const Json &row)
{
    const auto value = firstFilledValue(row, QStringLiteral("imported"));
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>()).trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
    }
    return false;
}

QString legacyMoneyText(const Json &value)
{
    // The dash stands for null and blank text only. A recorded zero is a real amount and goes on
    // to formatMoney.
    if (value.is_null() || (value.is_string() && textOrEmptyTrimmed(value).isEmpty()))
        return QStringLiteral("-");
    return formatMoney(numFromAny(value));
}

QString legacyNumberText(const Json &value)
{
    if (value.is_null() || (value.is_string() && textOrEmptyTrimmed(value).isEmpty()))
        return QStringLiteral("-");
    const double n = numFromAny(value);
    // Whole values read without decimals and others with two: 12 gives "12" and 12.5 gives
    // "12.50". The small tolerance keeps a rounding remainder such as 3.0000001 from reading as
    // "3.00".
    if (std::abs(n - std::trunc(n)) >= 1e-6)
        return QString::number(n, 'f', 2);
    return QString::number(static_cast<qint64>(std::trunc(n)));
}

bool isValidLegacyPhone(const QString &phone, bool allowInternational)
{
    // Mainland numbers are a 1 and ten more digits, 11 in all. The international form takes 6 to
    // 15 digits after an optional plus, so spaces or dashes inside the number fail both. Being
    // static, the patterns are compiled once.
    static const QRegularExpression mainland(QStringLiteral("^1\\d{10}$"));
    static const QRegularExpression international(QStringLiteral("^[+]?[0-9]{6,15}$"));
    return (allowInternational ? international : mainland).match(phone.trimmed()).hasMatch();
}

// The result is one of exactly three texts; blank input and any other wording become 未知.
QString normaliseSex(const Json &value)
{
    const QString text = textOrEmptyTrimmed(value);
    if (text == QStringLiteral("男") || text == QStringLiteral("女") || text == QStringLiteral("未知"))
        return text;
    return QStringLiteral("未知");
}

// Either sign is enough: the type marker inside the remark, or the character 次 anywhere in the old
// card number.
bool isLegacyCountCard(const Json &row)
{
    return textOrEmptyTrimmed(valueAt(row, "remark")).contains(QStringLiteral("类型:次卡"))
           || textOrEmptyTrimmed(valueAt(row, "legacy_card_no")).contains(QStringLiteral("次"));
}

LegacyImportFields LegacyImportFields::fromRecord(const Json &record)
{
    LegacyImportFields f;
    f.phone = textOrEmptyTrimmed(valueAt(record, "phone"));
    f.name = textOrEmptyTrimmed(valueAt(record, "name"));
    f.address = textOrEmptyTrimmed(valueAt(record, "address"));
    // The discount does not come from the record: a new form starts at 1.000, the highest value
    // legacyImportBody accepts. Birthdate and sex are not read either, so they stay empty and 未知
    // until a suggestion fills them.
    f.discount = QStringLiteral("1.000");
    f.totalBalance = QString::number(numFromAny(valueAt(record, "total_balance")), 'f', 2);
    f.totalActualRecharge = QString::number(numFromAny(valueAt(record, "total_actual_recharge")), 'f', 2);
    f.totalBonusRecharge = QString::number(numFromAny(valueAt(record, "total_bonus_recharge")), 'f', 2);
    f.points = QString::number(wholeAt(record, "points"));
    f.importNote = textOrEmptyTrimmed(valueAt(record, "import_note"));
    return f;
}

void LegacyImportFields::applySuggestedImport(const Json &suggestion, const QString &checkedPhone)
{
    const QString suggestedPhone = textOrEmptyTrimmed(valueAt(suggestion, "phone"));
    // The phone is the one field with a fallback: a suggestion without one keeps the number that
    // was checked.
    phone = suggestedPhone.isEmpty() ? checkedPhone : suggestedPhone;
    name = textOrEmptyTrimmed(valueAt(suggestion, "name"));
    address = textOrEmptyTrimmed(valueAt(suggestion, "address"));
    birthdate = textOrEmptyTrimmed(valueAt(suggestion, "birthdate"));
    importNote = textOrEmptyTrimmed(valueAt(suggestion, "import_note"));
    discount = QString::number(numFromAny(valueAt(suggestion, "discount")), 'f', 3);
    totalBalance = QString::number(numFromAny(valueAt(suggestion, "total_balance")), 'f', 2);
    totalActualRecharge = QString::number(numFromAny(valueAt(suggestion, "total_actual_recharge")), 'f', 2);
    totalBonusRecharge = QString::number(numFromAny(valueAt(suggestion, "total_bonus_recharge")), 'f', 2);
    points = QString::number(wholeAt(suggestion, "points"));
    sex = normaliseSex(valueAt(suggestion, "sex"));
}

// The checks run in the order id, discount, amounts, points, and the first failure ends the call
// with its message, so no partly filled body is returned. The form itself is left unchanged.
std::variant<Json, QString> legacyImportBody(const Json &record, const std::optional<Json> &matchedClient,
                                             const LegacyImportFields &f)
{
    const auto id = positiveId(valueAt(record, "id"));
    if (!id)
        return QStringLiteral("该记录缺少有效的 ID，无法导入");
    const auto discount = parseDecimalText(f.discount.trimmed());
    // The range is open at 0 and closed at 1: 0.85 and 1 pass, while 0 and 1.2 are refused.
    if (!discount || *discount <= 0 || *discount > 1)
        return QStringLiteral("新卡折扣必须大于 0 且不超过 1");
    // A blank amount means 0 and commas are dropped before parsing, so "1,200.50" becomes 1200.50.
    // An empty result means the text is no number, which is kept apart from a real 0.
    auto amount = [](const QString &text) -> std::optional<double> {
        QString t = text.trimmed();
        t.remove(QLatin1Char(','));
        if (t.isEmpty())
            return 0.0;
        return parseDecimalText(t);
    };
    const auto balance = amount(f.totalBalance);
    const auto actual = amount(f.totalActualRecharge);
    const auto bonus = amount(f.totalBonusRecharge);
    if (!balance || !actual || !bonus)
        return QStringLiteral("金额请填写有效的数字");
    QString pointsText = f.points.trimmed();
    pointsText.remove(QLatin1Char(','));
    // Points follow the same blank and comma rules as the amounts but must be whole: "1,000" is
    // read as 1000.
    const auto points = pointsText.isEmpty() ? std::optional<long long>(0) : parseWholeText(pointsText);
    if (!points)
        return QStringLiteral("积分必须是整数");
    Json body = {{"legacy_member_id", *id}};
    // The client_id key is present only when a client was matched, and it is sent as text, unlike
    // the numeric legacy_member_id.
    if (matchedClient)
        body["client_id"] = textOrEmptyTrimmed(valueAt(*matchedClient, "id")).toStdString();
    body["phone"] = f.phone.trimmed().toStdString();
    body["name"] = f.name.trimmed().toStdString();
    body["address"] = f.address.trimmed().toStdString();
    body["birthdate"] = f.birthdate.trimmed().toStdString();
    body["sex"] = f.sex.toStdString();
    body["discount"] = *discount;
    body["total_balance"] = *balance;
    body["total_actual_recharge"] = *actual;
    body["total_bonus_recharge"] = *bonus;
    body["points"] = *points;
    body["import_note"] = f.importNote.trimmed().toStdString();
    return body;
}
