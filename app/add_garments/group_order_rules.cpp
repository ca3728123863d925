/*
 * Reads an organisation's products into garments, filters them by a keyword, and turns the
 * cashier's picks into cart lines. Json passes through one field table into OrgGarmentView values,
 * and the search then answers with positions in that list, so a position holds only while the list
 * is unchanged. GroupSelection keeps its own copy of each tapped garment with a quantity. Its
 * cartLines() hands the entries to groupCartLine(), which fixes the price and the amounts.
 */
#include "add_garments/group_order_rules.h"

#include "core/json_fields.h"
#include "core/json_record.h"
#include "intake/pricing.h"

namespace {

// Every text key reads the value's text form; a missing or null value is "".
template <QString OrgGarmentView::*Member, bool Lower>
void readText(const json_record::Value &in, OrgGarmentView &g)
{
    const QString text = textAt(in.object(), in.key());
    // Lower-casing at read time lets filterOrgGarments() compare these fields directly with its
    // lower-cased keyword.
    g.*Member = Lower ? text.toLower() : text;
}

template <QString OrgGarmentView::*Member>
Json writeText(const OrgGarmentView &g)
{
    return (g.*Member).toStdString();
}

// Built on the first call and shared by later ones. Since code and pccode are lower-cased on
// reading, writing a garment back gives the lower-cased text, not the text received.
const json_record::Table<OrgGarmentView> &orgGarmentTable()
{
    using V = OrgGarmentView;
    static const json_record::Table<V> table{"OrgGarment", json_record::raiseReadError, {
        json_record::hook<V>("id", readText<&V::id, false>, writeText<&V::id>),
        json_record::hook<V>("name", readText<&V::name, false>, writeText<&V::name>),
        json_record::lenientReal("price", &V::price),
        json_record::hook<V>("unit", readText<&V::unit, false>, writeText<&V::unit>),
        json_record::hook<V>("style", readText<&V::style, false>, writeText<&V::style>),
        json_record::hook<V>("stuff", readText<&V::stuff, false>, writeText<&V::stuff>),
        json_record::hook<V>("code", readText<&V::code, true>, writeText<&V::code>),
        json_record::hook<V>("pccode", readText<&V::pccode, true>, writeText<&V::pccode>),
    }};
    return table;
}

} // namespace

OrgGarmentView OrgGarmentView::fromJson(const Json &json)
{
    if (!json.is_object())
        return {};
    try {
        return json_record::read(orgGarmentTable(), json);
    } catch (const std::exception &) {
        // A failure in one field discards the whole garment, including fields already read, so the
        // caller gets an empty id and price 0.
        return {};
    }
}

QString OrgGarmentView::description() const
{
    QStringList parts;
    if (!style.isEmpty())
        parts << style;
    if (!stuff.isEmpty())
        parts << stuff;
    if (!unit.isEmpty())
        parts << QStringLiteral("/") + unit;
    return parts.join(QLatin1Char(' '));
}

std::vector<OrgGarmentView> readOrgGarments(const Json &products)
{
    std::vector<OrgGarmentView> out;
    if (!products.is_array())
        return out;
    // An unreadable product still takes its place as a blank garment, so position i here is
    // position i in products.
    for (const Json &product : products)
        out.push_back(OrgGarmentView::fromJson(product));
    return out;
}

std::vector<int> filterOrgGarments(const std::vector<OrgGarmentView> &garments, const QString &searchText)
{
    const QString keyword = searchText.trimmed().toLower();
    std::vector<int> out;
    for (int i = 0; i < int(garments.size()); ++i) {
        const OrgGarmentView &g = garments[size_t(i)];
        // The name keeps its case for display and is lowered only for this comparison. For
        // example, " AB1 " becomes "ab1" and finds the code "xab12".
        if (keyword.isEmpty() || g.name.toLower().contains(keyword) || g.code.contains(keyword)
            || g.pccode.contains(keyword))
            out.push_back(i);
    }
    return out;
}

void GroupSelection::tap(const OrgGarmentView &garment)
{
    // Garments without an id cannot be told apart, so merging them could mix different prices;
    // three taps on one give three entries of quantity 1.
    if (!garment.id.isEmpty()) {
        for (GroupSelectionEntry &entry : m_entries) {
            if (entry.garment.id == garment.id) {
                ++entry.quantity;
                return;
            }
        }
    }
    m_entries.push_back({garment, 1});
}

void GroupSelection::plus(int entry)
{
    if (entry >= 0 && entry < int(m_entries.size()))
        ++m_entries[size_t(entry)].quantity;
}

void GroupSelection::minus(int entry)
{
    if (entry < 0 || entry >= int(m_entries.size()))
        return;
    // Quantity 2 drops to 1, and at 1 the entry is erased. Later entries then move down one place,
    // so an index taken before the call may point elsewhere.
    if (m_entries[size_t(entry)].quantity > 1)
        --m_entries[size_t(entry)].quantity;
    else
        m_entries.erase(m_entries.begin() + entry);
}

void GroupSelection::remove(int entry)
{
    if (entry >= 0 && entry < int(m_entries.size()))
        m_entries.erase(m_entries.begin() + entry);
}

bool GroupSelection::contains(const QString &id) const
{
    if (id.isEmpty())
        return false;
    for (const GroupSelectionEntry &entry : m_entries)
        if (entry.garment.id == id)
            return true;
    return false;
}

int GroupSelection::totalQuantity() const
{
    int total = 0;
    for (const GroupSelectionEntry &entry : m_entries)
        total += entry.quantity;
    return total;
}

double GroupSelection::totalAmount() const
{
    double total = 0;
    for (const GroupSelectionEntry &entry : m_entries)
        total += entry.garment.price * entry.quantity;
    return roundMoney(total);
}

CartLines GroupSelection::cartLines() const
{
    CartLines lines;
    for (const GroupSelectionEntry &entry : m_entries)
        if (entry.quantity > 0)
            lines.push_back(groupCartLine(entry.garment, entry.quantity));
    return lines;
}

QString groupGarmentStatus(const OrgGarmentView &garment, const GroupSelection &selection, const QSet<QString> &idsInCart)
{
    // The current selection is checked before the cart, so a garment found in both shows "已在清单".
    if (selection.contains(garment.id))
        return QStringLiteral("已在清单");
    if (!garment.id.isEmpty() && idsInCart.contains(garment.id))
        return QStringLiteral("清单中已有 点此再加");
    return QString::fromUtf8(kPriceTypeGroup);
}

Json groupCartLine(const OrgGarmentView &garment, int quantity)
{
    // The unit price is rounded before multiplying, so the amount follows from the price on the
    // line: 12.5 at quantity 3 gives 37.5.
    const double unit = roundMoney(garment.price);
    const double amount = roundMoney(unit * quantity);
    Json line = Json::object();
    // openGroupOrder() in the intake page collects this key from the cart, which is how a later
    // opening recognises the garment as already there.
    line["id"] = garment.id.toStdString();
    line["name"] = garment.name.toStdString();
    line["is_adv_wash"] = false;
    line["base_price"] = unit;
    line["adjust_price"] = 0.0;
    line["price"] = unit;
    line["unit"] = garment.unit.toStdString();
    line["priceType"] = kPriceTypeGroup;
    line["is_free_times"] = false;
    line["is_fixed_price"] = true;
    line["quantity"] = quantity;
    line["color"] = "";
    line["details"] = "";
    line["parts"] = "";
    line["effects"] = "";
    // With no discount and no surcharges, tagAmount and actualAmount are the same figure.
    line["tagAmount"] = amount;
    line["discount"] = 0.0;
    line["actualAmount"] = amount;
    line["surcharges"] = Json::array();
    line["remark"] = "";
    return line;
}
