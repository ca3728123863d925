#include "orgs/org_cards_state.h"

#include "admin/admin_readers.h"
#include "core/lenient_json.h"
#include "server/format_error.h"
#include "ui/palette.h"

namespace {

const QColor kGreen(pal::green700);
const QColor kGrey(pal::grey500);
const QColor kRed(pal::red700);
const QColor kBlue(pal::blue700);
const QColor kPurple(pal::purple700);

QString money(double amount) { return QString::number(amount, 'f', 2); }

} // namespace

bool isActiveRow(const Json &row) { return orgText(row, "status") == QStringLiteral("正常"); }

OrgCardsOrg readOrgCardsOrg(const Json &org)
{
    OrgCardsOrg out;
    out.id = orgText(org, "id");
    out.name = orgText(org, "name");
    out.numberPrefix = orgText(org, "number_prefix");
    out.billingMode = orgText(org, "billing_mode", QStringLiteral("per_card"));
    out.paymentMode = orgText(org, "payment_mode");
    out.phone = orgText(org, "phone").trimmed();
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
    const Json &total = valueAt(reply, "total");
    if (total.is_number_integer())
        return static_cast<int>(total.get<qint64>());
    if (total.is_string())
        if (auto whole = parseWholeText(QString::fromStdString(total.get<std::string>())))
            return static_cast<int>(*whole);
    return fallback;
}

QStringList activeOrgCardIds(const Json &cards)
{
    QStringList ids;
    for (const Json &card : cards)
        if (isActiveRow(card))
            ids << orgIdText(card);
    return ids;
}

void OrgCardsPageState::apply(const OrgCardsLoad &load)
{
    Json loaded = orgCardsOfReply(load.cardsReply);
    const int total = orgCardsTotal(load.cardsReply, static_cast<int>(loaded.size()));
    QStringList kept;
    for (const QString &id : selected) {
        bool found = false;
        for (const Json &card : loaded)
            found = found || orgIdText(card) == id;
        if (found)
            kept << id;
    }
    cards = std::move(loaded);
    totalCount = total;
    cardTypes = load.cardTypes.is_array() ? load.cardTypes : Json::array();
    account = load.account;
    selected = kept;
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
    const Json &acc = account ? *account : none;
    QList<OrgTagText> chips;
    chips << OrgTagText{org.orgAccountMode() ? QStringLiteral("组织账户") : QStringLiteral("按卡扣费"), kPurple};
    chips << OrgTagText{org.postpaid() ? QStringLiteral("后付款（月结）") : QStringLiteral("预付款"), kBlue};
    if (org.postpaid()) {
        const double debt = orgMoney(acc, "debt");
        chips << OrgTagText{QStringLiteral("未结欠款 ¥") + money(debt), debt > 0 ? kRed : kGrey};
    } else {
        chips << OrgTagText{QStringLiteral("账户余额 ¥") + money(orgMoney(acc, "funds")), kGreen};
    }
    chips << OrgTagText{QStringLiteral("有效卡 ") + QString::number(activeCount) + QStringLiteral(" 张（容量 9999）"), kGreen};
    return chips;
}

QString orgDiscountText(double discount)
{
    return QStringLiteral("折扣 ") + QString::number(discount * 10, 'f', 1) + QStringLiteral("折");
}

QStringList orgCardCaptions(const Json &card, bool orgAccountMode)
{
    QStringList out;
    auto addIfFilled = [&](const QString &label, const char *key) {
        const QString value = orgText(card, key);
        if (!value.isEmpty())
            out << label + value;
    };
    addIfFilled(QStringLiteral("持卡人: "), "client_name");
    addIfFilled(QStringLiteral("手机: "), "client_phone");
    addIfFilled(QStringLiteral("卡种: "), "name");
    out << orgDiscountText(orgMoney(card, "discount"));
    if (orgAccountMode) {
        const double cap = orgMoney(card, "quota_amount");
        QString usage = QStringLiteral("本年已用 ¥") + money(orgMoney(card, "quota_used"));
        usage += cap > 0 ? QStringLiteral(" / 上限 ¥") + money(cap) : QStringLiteral("未设年上限");
        out << usage;
    } else {
        out << QStringLiteral("余额 ¥") + money(orgMoney(card, "funds"));
    }
    const QString expiry = orgText(card, "expired_at");
    if (expiry.size() >= 10)
        out << QStringLiteral("有效期至 ") + expiry.left(10);
    return out;
}

QStringList orgCardTypeCaptions(const Json &cardType)
{
    QStringList out;
    out << orgDiscountText(orgMoney(cardType, "discount"));
    const double minimum = orgMoney(cardType, "minimum_funds");
    if (minimum > 0)
        out << QStringLiteral("起充 ¥") + money(minimum);
    out << QStringLiteral("有效期 ") + orgText(cardType, "valid_days", QStringLiteral("0")) + QStringLiteral(" 天");
    out << QStringLiteral("已发卡 ") + orgText(cardType, "card_count", QStringLiteral("0")) + QStringLiteral(" 张");
    return out;
}

bool canSetCardHolderOnce(const Json &card, const QString &orgPhone)
{
    const QString phone = orgPhone.trimmed();
    return !phone.isEmpty() && orgText(card, "client_phone").trimmed() == phone;
}
