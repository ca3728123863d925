/*
 * Turns the server's JSON records into what an organisation's cards page shows: a plain
 * organisation record, the page's state, and finished chip and caption texts. The replies of one
 * load go into OrgCardsPageState::apply, which filters the cards, carries the selection over and
 * recounts. The text builders keep no state: they get a record, and where needed the billing mode
 * or an active count, as arguments. Only a card list of the wrong type is refused; the other
 * readers fall back to defaults.
 */
#include "orgs/org_cards_state.h"

#include "backoffice/backoffice_readers.h"
#include "core/lenient_json.h"
#include "server/format_error.h"
#include "ui/palette.h"

namespace {

const QColor kStateGreen(pal::green700);
const QColor kStateGrey(pal::grey500);
const QColor kStateRed(pal::red700);
const QColor kBlue(pal::blue700);
const QColor kStatePurple(pal::purple700);

QString stateMoney(double amount) { return QString::number(amount, 'f', 2); }

} // namespace

bool isActiveRow(const Json &row) { return textAt(row, "status") == QStringLiteral("正常"); }

OrgCardsOrg readOrgCardsOrg(const Json &org)
{
    OrgCardsOrg out;
    out.id = textAt(org, "id");
    out.name = textAt(org, "name");
    out.numberPrefix = textAt(org, "number_prefix");
    out.billingMode = textAt(org, "billing_mode", QStringLiteral("per_card"));
    out.paymentMode = textAt(org, "payment_mode");
    out.phone = textAt(org, "phone").trimmed();
    return out;
}

Json orgCardsOfReply(const Json &reply)
{
    const Json &cards = valueAt(reply, "cards");
    Json out = Json::array();
    if (cards.is_null())
        return out;
    if (!cards.is_array())
        throw FormatError("cards");
    for (const Json &card : cards)
        if (card.is_object())
            out.push_back(card);
    return out;
}

int orgCardsTotal(const Json &reply, int fallback)
{
    // A missing or non-whole total gives the fallback; apply passes the number of loaded cards, so
    // 20 cards without a total count as 20.
    return static_cast<int>(parseWholeText(textAt(reply, "total")).value_or(fallback));
}

QStringList activeOrgCardIds(const Json &cards)
{
    QStringList ids;
    for (const Json &card : cards)
        if (isActiveRow(card))
            ids << textAt(card, "id");
    return ids;
}

void OrgCardsPageState::apply(const OrgCardsLoad &load)
{
    // Reading the reply comes before any member is written. orgCardsOfReply throws for a list of
    // the wrong type, and the old cards, selection and counts then stay as they were.
    Json loaded = orgCardsOfReply(load.cardsReply);
    const int total = orgCardsTotal(load.cardsReply, static_cast<int>(loaded.size()));
    QStringList kept;
    // Walks the old selection rather than the cards, so the ticking order survives. With B, A, C
    // ticked and only A and B loaded, the result is B, A.
    for (const QString &id : selected) {
        bool found = false;
        for (const Json &card : loaded)
            found = found || textAt(card, "id") == id;
        if (found)
            kept << id;
    }
    cards = std::move(loaded);
    totalCount = total;
    cardTypes = load.cardTypes.is_array() ? load.cardTypes : Json::array();
    account = load.account;
    selected = kept;
    // A keyword load holds just the matching cards, so counting them would shrink the active
    // figure; the count of the last unfiltered load is kept instead.
    if (load.keyword.isEmpty())
        activeCount = static_cast<int>(activeOrgCardIds(cards).size());
}

void OrgCardsPageState::setSelected(const QString &id, bool on)
{
    if (on && !selected.contains(id))
        selected << id;
    else if (!on)
        selected.removeAll(id);
}

QList<OrgTagText> orgAccountChips(const OrgCardsOrg &org, const std::optional<Json> &account, int activeCount)
{
    const Json none = Json::object();
    // Without an account the amounts are read from an empty object. acc is a reference, so none
    // has to live as long as it is used.
    const Json &acc = account ? *account : none;
    QList<OrgTagText> chips;
    chips << OrgTagText{org.orgAccountMode() ? QStringLiteral("组织账户") : QStringLiteral("按卡扣费"), kStatePurple};
    chips << OrgTagText{org.postpaid() ? QStringLiteral("后付款（月结）") : QStringLiteral("预付款"), kBlue};
    if (org.postpaid()) {
        const double debt = numberAt(acc, "debt");
        chips << OrgTagText{QStringLiteral("未结欠款 ¥") + stateMoney(debt), debt > 0 ? kStateRed : kStateGrey};
    } else {
        chips << OrgTagText{QStringLiteral("账户余额 ¥") + stateMoney(numberAt(acc, "funds")), kStateGreen};
    }
    chips << OrgTagText{QStringLiteral("有效卡 ") + QString::number(activeCount) + QStringLiteral(" 张（容量 9999）"), kStateGreen};
    return chips;
}

QString orgDiscountText(double discount)
{
    // The factor is scaled to tenths with one decimal: 0.85 becomes 8.5 and 1 becomes 10.0.
    return QStringLiteral("折扣 ") + QString::number(discount * 10, 'f', 1) + QStringLiteral("折");
}

QStringList orgCardCaptions(const Json &card, bool orgAccountMode)
{
    QStringList out;
    auto addIfFilled = [&](const QString &label, const char *key) {
        const QString value = textAt(card, key);
        if (!value.isEmpty())
            out << label + value;
    };
    addIfFilled(QStringLiteral("持卡人: "), "client_name");
    addIfFilled(QStringLiteral("手机: "), "client_phone");
    addIfFilled(QStringLiteral("卡种: "), "name");
    out << orgDiscountText(numberAt(card, "discount"));
    // In organisation account mode the card shows its use for the year against its cap, since the
    // money is not on the card; otherwise it shows its own balance. A cap of 0 or less reads as no
    // cap.
    if (orgAccountMode) {
        const double cap = numberAt(card, "quota_amount");
        QString usage = QStringLiteral("本年已用 ¥") + stateMoney(numberAt(card, "quota_used"));
        usage += cap > 0 ? QStringLiteral(" / 上限 ¥") + stateMoney(cap) : QStringLiteral("未设年上限");
        out << usage;
    } else {
        out << QStringLiteral("余额 ¥") + stateMoney(numberAt(card, "funds"));
    }
    const QString expiry = textAt(card, "expired_at");
    // Keeps the first 10 characters, the day part of a timestamp; anything shorter is left out
    // rather than shown cut.
    if (expiry.size() >= 10)
        out << QStringLiteral("有效期至 ") + expiry.left(10);
    return out;
}

QStringList orgCardTypeCaptions(const Json &cardType)
{
    QStringList out;
    out << orgDiscountText(numberAt(cardType, "discount"));
    const double minimum = numberAt(cardType, "minimum_funds");
    if (minimum > 0)
        out << QStringLiteral("起充 ¥") + stateMoney(minimum);
    out << QStringLiteral("有效期 ") + textAt(cardType, "valid_days", QStringLiteral("0")) + QStringLiteral(" 天");
    out << QStringLiteral("已发卡 ") + textAt(cardType, "card_count", QStringLiteral("0")) + QStringLiteral(" 张");
    return out;
}

bool canSetCardHolderOnce(const Json &card, const QString &orgPhone)
{
    // An organisation without a phone must give false here, because a card without a phone would
    // otherwise compare equal to it.
    const QString phone = orgPhone.trimmed();
    return !phone.isEmpty() && textAt(card, "client_phone").trimmed() == phone;
}
