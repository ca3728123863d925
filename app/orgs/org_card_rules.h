#pragma once
// The input rules of the organisation card dialogs: the card type form, the holder phone, the
// card numbers of a binding and its preview rows, the renewal days and the annual cap, and the
// figures of the reconciliation summary. No widgets here.

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// --- card type ---------------------------------------------------------------------------------------

struct OrgCardTypeFields {
    QString name, discount, minimumFunds, minimumRecharge, validDays, remark;
};
// The fields a card type map fills (missing or null values give the first texts of a new type).
OrgCardTypeFields orgCardTypeFieldsOf(const Json *cardType);
// The first refusal of a save attempt (the toast), none when the fields may be sent.
std::optional<QString> validateOrgCardType(const OrgCardTypeFields &fields);
// The request body, keys in order; call only after validateOrgCardType passed.
Json orgCardTypeBody(const OrgCardTypeFields &fields);

// --- one-time holder ---------------------------------------------------------------------------------

// 6 to 20 ASCII digits after trimming.
bool isValidHolderPhone(const QString &phone);
// The name the holder dialog starts with: the card's holder name unless it is the placeholder.
QString initialHolderName(const Json &card);

// --- binding existing cards ----------------------------------------------------------------------------

// The distinct numbers of the field in the order they first occur, split at white space, commas
// and semicolons (ASCII and full-width).
QStringList parseCardNumbers(const QString &text);
// Two decimals, then a trailing ".00" removed, or else one trailing "0" (85, 8.5, 8.55).
QString shortDecimalText(double value);
// The local date "yyyy-MM-dd" of an ISO date or date-time; "无" when missing or unreadable.
QString bindDateText(const Json &value);
// True only for the JSON value true under "bindable".
bool isBindableItem(const Json &item);
// The maps among the preview reply's "items" and the texts of its "numbers".
Json bindPreviewItems(const Json &reply);
QStringList bindPreviewNumbers(const Json &reply);
// The three lines of a preview row: the holder line (name and phone joined by " · "), the
// balance and discount line, and the renewal and expiry line.
struct BindPreviewLines {
    QString number;
    QString holder;
    QString tag; // "可绑入" or the reason
    QString money;
    QString renewal;
};
BindPreviewLines bindPreviewLines(const Json &item);
// The label of a card type in the binding's drop-down.
QString bindCardTypeLabel(const Json &cardType);
// The whole number of "updated" (0 when missing or unreadable).
qint64 boundCount(const Json &reply);

// --- batch renewal and annual cap ---------------------------------------------------------------------

// The days of a renewal: a whole number after trimming; 0 for anything else.
qint64 renewalDays(const QString &text);
// The cap of the annual cap dialog: a real number after trimming; -1 when unreadable.
double annualCapAmount(const QString &text);

// --- reconciliation summary ---------------------------------------------------------------------------

struct OrgReportRow {
    QString label;
    QString value;
    bool gapBefore = false;
};
// The rows of the summary in order, and its closing note.
QList<OrgReportRow> orgReportRows(const Json &report);
QString orgReportNote(const Json &report);
