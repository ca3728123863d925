/*
 * Works out what the member desk shows and accepts, from client and card records that have already
 * been read. The functions send nothing and keep no changing state, so they can be called in any
 * order. Cards can be split by shop and each part then put in display order; an absent card list
 * is handled like an empty one. birthdayFields and birthdateToSend are the two directions of one
 * form and must agree on 1926 as the year that stands for none given.
 */
#include "members/member_desk_rules.h"

#include "core/money.h"
#include "server/session_models.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <utility>
#include <vector>

namespace {

const QString kDisabled = QStringLiteral("禁用");
const QString kNormal = QStringLiteral("正常");

// The text before the first "T" or blank that stands after the first character, if any.
std::optional<QString> beforeTimePart(const QString &text)
{
    // "T" is looked for first and wins even over an earlier blank. A separator at position 0 does
    // not count, so the returned part is never empty.
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t > 0)
        return text.left(t);
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space > 0)
        return text.left(space);
    return std::nullopt;
}

} // namespace

QString cardSummaryText(const Client &client)
{
    if (!client.cards || client.cards->isEmpty())
        return QStringLiteral("该档案下暂无会员卡");
    // A list of pairs and not a map, so that shops appear in the order of their first card. Cards
    // of shops A, B, A with one disabled give "共 3 张卡：A 2 张、B 1 张，其中 1 张已禁用".
    std::vector<std::pair<QString, int>> groups;
    int disabled = 0;
    for (const MemberCard &card : *client.cards) {
        // Trimmed before grouping, so names that differ only in outer blanks count as one shop,
        // and blank or missing names share one label.
        QString shop = card.shopName.value_or(QString()).trimmed();
        if (shop.isEmpty())
            shop = QStringLiteral("门店未标注");
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == shop; });
        if (it == groups.end())
            groups.emplace_back(shop, 1);
        else
            ++it->second;
        if (card.status == kDisabled)
            ++disabled;
    }
    QStringList parts;
    for (const auto &[shop, count] : groups)
        parts << shop + QLatin1Char(' ') + QString::number(count) + QStringLiteral(" 张");
    QString text = QStringLiteral("共 ") + QString::number(client.cards->size()) + QStringLiteral(" 张卡：")
                   + parts.join(QStringLiteral("、"));
    if (disabled > 0)
        text += QStringLiteral("，其中 ") + QString::number(disabled) + QStringLiteral(" 张已禁用");
    return text;
}

int initialCardSection(const Client &client, const QString &shopId)
{
    if (!client.cards || client.cards->isEmpty())
        return 0;
    bool otherEnabled = false;
    for (const MemberCard &card : *client.cards) {
        if (card.status == kDisabled)
            continue;
        if (card.shopId == shopId)
            return 0;
        // Only noted, not returned at once: a later enabled card of this shop still has to win.
        // The result is 1 only when every enabled card belongs to another shop; with all cards
        // disabled it is 0.
        otherEnabled = true;
    }
    return otherEnabled ? 1 : 0;
}

// Keeps disabled cards and the client's order. With otherShopCards it splits the list completely:
// each card lands in exactly one of the two.
QList<MemberCard> ownShopCards(const Client &client, const QString &shopId)
{
    QList<MemberCard> own;
    if (client.cards)
        for (const MemberCard &card : *client.cards)
            if (card.shopId == shopId)
                own << card;
    return own;
}

QList<MemberCard> otherShopCards(const Client &client, const QString &shopId)
{
    QList<MemberCard> other;
    if (client.cards)
        for (const MemberCard &card : *client.cards)
            if (card.shopId != shopId)
                other << card;
    return other;
}

// Puts disabled cards last and the searched card first, otherwise keeping the order. Usable A1,
// B2, C3 and disabled D4 with the search " c3 " give C3, A1, B2, D4. A disabled card whose number
// matches stays among the disabled.
QList<MemberCard> orderCardsForDisplay(const QList<MemberCard> &cards, const QString &searchText)
{
    QList<MemberCard> usable;
    QList<MemberCard> disabled;
    for (const MemberCard &card : cards)
        (card.status == kDisabled ? disabled : usable) << card;
    const QString wanted = searchText.trimmed().toUpper();
    if (!wanted.isEmpty()) {
        for (qsizetype i = 0; i < usable.size(); ++i) {
            if (usable[i].number.toUpper() == wanted) {
                if (i > 0)
                    usable.move(i, 0);
                break;
            }
        }
    }
    return usable + disabled;
}

bool canTransferCard(const MemberCard &card)
{
    // Any status other than the normal one blocks the transfer, including one unknown here,
    // whereas the lists above only single out the disabled status.
    if (card.status != kNormal)
        return false;
    if (card.type == QStringLiteral("标准卡"))
        return true;
    // A count card may move only once its free times are used up: 0 or a missing count passes, 3
    // does not.
    return card.isCountCard() && card.freeTimes.value_or(0) <= 0;
}

bool isZeroBalanceCard(const MemberCard &card)
{
    // The tolerance absorbs what double arithmetic leaves behind, such as 0.1 + 0.2 - 0.3. Because
    // of abs() a balance of -5 is not zero. Free times are not considered.
    return std::abs(card.funds) < 0.000001 && std::abs(card.bonusFunds) < 0.000001;
}

bool hasDiscountLook(const MemberCard &card)
{
    return card.type.contains(QStringLiteral("永久")) || card.discount < 1;
}

QString cardDisplayName(const MemberCard &card)
{
    const QString name = card.name.value_or(QString()).trimmed();
    return name.isEmpty() ? card.type : name;
}

QString formatCardDate(const std::optional<QString> &text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("--");
    if (auto date = beforeTimePart(trimmed))
        return *date;
    // Text without a time part is cut at ten characters whatever it holds; birthDateText cuts only
    // after a yyyy-MM-dd start and otherwise keeps the whole text.
    return trimmed.left(10);
}

QString birthDateText(const std::optional<QString> &text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return {};
    if (auto date = beforeTimePart(trimmed))
        return *date;
    static const QRegularExpression datePrefix(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}"));
    if (trimmed.size() > 10 && datePrefix.match(trimmed).hasMatch())
        return trimmed.left(10);
    return trimmed;
}

ClientTotals clientTotals(const Client &client)
{
    ClientTotals totals;
    if (!client.cards)
        return totals;
    long long freeTimes = 0;
    bool countCard = false;
    for (const MemberCard &card : *client.cards) {
        totals.consume += card.totalConsume;
        totals.recharge += card.totalRecharge;
        totals.bonusRecharge += card.totalBonusRecharge;
        totals.points += card.totalPoints;
        freeTimes += card.freeTimes.value_or(0);
        countCard = countCard || card.isCountCard();
    }
    // Free times are summed over all cards but reported only when at least one is a count card;
    // otherwise the field keeps its initial value.
    if (countCard)
        totals.freeTimes = freeTimes;
    return totals;
}

std::optional<QString> validateClientPhone(const QString &phone, const QString &currentPhone)
{
    const QString entered = phone.trimmed();
    if (entered.isEmpty())
        return QStringLiteral("手机号不能为空");
    static const QRegularExpression mobile(QStringLiteral("^1[0-9]{10}$"));
    // A stored number that does not fit the pattern is still accepted while unchanged, so other
    // details can be saved without replacing it. Emptiness is tested earlier and is refused even
    // when the stored number is empty too.
    if (entered != currentPhone.trimmed() && !mobile.match(entered).hasMatch())
        return QStringLiteral("手机号格式不正确，需为1开头的11位数字");
    return std::nullopt;
}

QString monthDayText(const std::optional<QDate> &monthDay)
{
    if (!monthDay)
        return QStringLiteral("请选择月-日");
    return QStringLiteral("%1-%2").arg(monthDay->month(), 2, 10, QLatin1Char('0')).arg(monthDay->day(), 2, 10, QLatin1Char('0'));
}

QList<int> birthYearChoices(int currentYear)
{
    QList<int> years;
    // Newest year first, both ends included; 1900 is also the lowest year birthdateToSend accepts.
    for (int year = currentYear; year >= 1900; --year)
        years << year;
    return years;
}

// 2000 is a leap year, so February gives 29. Months outside the range are clamped, 0 to January
// and 13 to December, which keeps the date valid.
int daysInMonth(int month) { return QDate(2000, std::clamp(month, 1, 12), 1).daysInMonth(); }

BirthdayFields birthdayFields(const std::optional<QString> &birthdate)
{
    BirthdayFields fields;
    const QString text = birthdate.value_or(QString()).trimmed();
    if (text.isEmpty())
        return fields;
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (time.isValid())
            date = time.date();
    }
    if (!date.isValid())
        return fields;
    if (date.year() != 1926)
        fields.year = QString::number(date.year());
    // The year 2000 is only a carrier: being a leap year, it can hold every month and day, 29
    // February included.
    fields.monthDay = QDate(2000, date.month(), date.day());
    return fields;
}

BirthdateToSend birthdateToSend(const std::optional<QDate> &monthDay, const QString &yearText, int currentYear)
{
    // Without a month and day there is neither a date nor an error, and a typed year is ignored.
    if (!monthDay)
        return {};
    int year = 1926;
    const QString typed = yearText.trimmed();
    if (!typed.isEmpty()) {
        // Digits only, because toInt alone would also take a sign, as in "+1990". A number too
        // large for int passes the pattern, but toInt then clears ok and the range message is
        // returned.
        static const QRegularExpression whole(QStringLiteral("^[0-9]+$"));
        bool ok = whole.match(typed).hasMatch();
        const int value = ok ? typed.toInt(&ok) : 0;
        if (!ok || value < 1900 || value > currentYear)
            return {{}, QStringLiteral("年份请输入 1900-") + QString::number(currentYear) + QStringLiteral(" 之间的数字")};
        year = value;
    }
    const QDate date(year, monthDay->month(), monthDay->day());
    // Catches 29 February in a common year: 1999 is refused, 1996 gives "1996-02-29".
    if (!date.isValid())
        return {{}, QStringLiteral("该年份下月日无效，请重新选择")};
    return {date.toString(QStringLiteral("yyyy-MM-dd")), {}};
}

// Having no shop counts as permission; only a shop with the flag off gives false.
bool selfModCard(const std::optional<Shop> &shop) { return !shop || shop->selfModCard; }

QString moneyText2(double amount)
{
    QString text = QString::number(roundHalfAwayFromZero(amount, 2), 'f', 2);
    // The sign has to go before the ".00" is cut, or -0.001 would end as "-0" instead of "0". Only
    // whole amounts lose their decimals: 12 gives "12", 12.5 gives "12.50".
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    if (text.endsWith(QLatin1String(".00")))
        text.chop(3);
    return text;
}

QString rechargeOpeningAmount(const MemberCard &card, bool mayTypeAmounts)
{
    if (mayTypeAmounts || !card.minimumRecharge || *card.minimumRecharge <= 0)
        return {};
    QString text = QString::number(*card.minimumRecharge, 'g', QLocale::FloatingPointShortest);
    // A whole minimum gets one decimal, 200 giving "200.0", while 99.5 stays as it is. Text in
    // exponent form is left alone, since ".0" after the exponent would no longer be a number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

TransferOpening transferOpening(const MemberCard &card) { return {moneyText2(card.funds), moneyText2(card.bonusFunds)}; }

QString withdrawOpeningKeepBonus(const MemberCard &card)
{
    // No bonus, or a negative one, opens the field empty. Otherwise both decimals stay, so 12
    // gives "12.00" where moneyText2 would give "12".
    if (card.bonusFunds <= 0)
        return {};
    return QString::number(roundHalfAwayFromZero(card.bonusFunds, 2), 'f', 2);
}
