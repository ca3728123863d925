#pragma once
// The rules of the member desk that hold no widget: how a client's cards are grouped, ordered and
// summed, which card may be disabled or transferred, how dates and birthdays read, the client
// phone check, and what the card dialogs start with when they open.

#include "members/member_card.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct Shop;

// "共 3 张卡：旗舰店 2 张、门店未标注 1 张，其中 1 张已禁用", or "该档案下暂无会员卡".
QString cardSummaryText(const Client &client);
// 0 (this shop's cards) or 1 (other shops'): the section a client chosen from the matches opens on.
int initialCardSection(const Client &client, const QString &shopId);
// The client's cards of this shop (own) and all the others, each in the client's order.
QList<MemberCard> ownShopCards(const Client &client, const QString &shopId);
QList<MemberCard> otherShopCards(const Client &client, const QString &shopId);
// Usable cards before disabled ones; the usable card whose number is the search text comes first.
QList<MemberCard> orderCardsForDisplay(const QList<MemberCard> &cards, const QString &searchText);

bool canTransferCard(const MemberCard &card);
// Both balances below 0.000001 in magnitude.
bool isZeroBalanceCard(const MemberCard &card);
// The discount look of a tile: a type holding "永久", or a discount below 1.
bool hasDiscountLook(const MemberCard &card);
// The card's name, or its type when the name is absent or blank.
QString cardDisplayName(const MemberCard &card);

// The date part of a timestamp text; "--" for none.
QString formatCardDate(const std::optional<QString> &text);
// The date part of a stored birth date; empty for none.
QString birthDateText(const std::optional<QString> &text);

// The totals of the profile card over every card of the client.
struct ClientTotals {
    double consume = 0;
    double recharge = 0;
    double bonusRecharge = 0;
    long long points = 0;
    std::optional<long long> freeTimes; // only when a card is a count card
};
ClientTotals clientTotals(const Client &client);

// The phone check of the client edit dialog: an error text, or none.
std::optional<QString> validateClientPhone(const QString &phone, const QString &currentPhone);
// "请选择月-日" or "05-06".
QString monthDayText(const std::optional<QDate> &monthDay);
// The current year down to 1900.
QList<int> birthYearChoices(int currentYear);
// Days of the month in the year 2000 (29 for February).
int daysInMonth(int month);
// The birthday the client edit dialog starts with: the year text (empty for none or the
// placeholder 1926) and the month and day in the year 2000.
struct BirthdayFields {
    QString year;
    std::optional<QDate> monthDay;
};
BirthdayFields birthdayFields(const std::optional<QString> &birthdate);
// The birth date text to save, or the toast that refuses it.
struct BirthdateToSend {
    QString text;
    QString refusal; // empty when the text may be sent
};
BirthdateToSend birthdateToSend(const std::optional<QDate> &monthDay, const QString &yearText, int currentYear);

// Whether staff may type card amounts and discounts: the shop's "self_mod_card"; yes while no shop
// is chosen, so that card issue and recharge agree.
bool selfModCard(const std::optional<Shop> &shop);
// Two decimals, a trailing ".00" dropped: 12 -> "12", 12.5 -> "12.50".
QString moneyText2(double amount);

// What the card dialogs start with when they open.
// The recharge amount: the card's minimum renewal in the plain decimal form of a real ("200.0")
// when staff may not type amounts and it is above 0, else empty.
QString rechargeOpeningAmount(const MemberCard &card, bool selfModCard);
// The transfer's principal and bonus fields.
struct TransferOpening {
    QString principal;
    QString bonus;
};
TransferOpening transferOpening(const MemberCard &card);
// The withdrawal's bonus to keep: the bonus with two decimals when above 0, else empty.
QString withdrawOpeningKeepBonus(const MemberCard &card);
