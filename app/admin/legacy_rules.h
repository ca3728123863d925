#pragma once
// The rules of the former system's member accounts: what counts as imported or as a count card,
// how their amounts read, and the import form's values and body.

#include "core/json.h"

#include <QString>

#include <optional>
#include <variant>

bool isLegacyMemberImported(const Json &row);
QString legacyMoneyText(const Json &value);
QString legacyNumberText(const Json &value);
bool isValidLegacyPhone(const QString &phone, bool allowInternational);
QString normaliseSex(const Json &value);
bool isLegacyCountCard(const Json &row);

// The import form's values; the answer of the check is merged into it.
struct LegacyImportFields {
    QString phone, name, address, birthdate, discount, totalBalance, totalActualRecharge, totalBonusRecharge, points, importNote;
    QString sex = QStringLiteral("未知");
    static LegacyImportFields fromRecord(const Json &record);
    // Sets every field from the check's suggestion: the server's answer is the form, so a key it
    // lacks empties its field (0 for the numbers), whatever the record held.
    void applySuggestedImport(const Json &suggestion, const QString &checkedPhone);
};
// The import body, or the text of the first value that cannot be sent as typed.
std::variant<Json, QString> legacyImportBody(const Json &record, const std::optional<Json> &matchedClient,
                                             const LegacyImportFields &fields);
