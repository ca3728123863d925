#pragma once
// The rules of "团单收衣": an organisation's fixed-price garments read leniently, the search over
// them, the selection with its quantities, its totals and the cart lines it returns.

#include "core/json.h"
#include "intake/cart_line.h"

#include <QSet>
#include <QString>

#include <vector>

inline constexpr const char *kPriceTypeGroup = "团单价";

// One garment of the organisation as the page reads it (every key leniently).
struct OrgGarmentView {
    QString id;
    QString name;
    double price = 0;
    QString unit;
    QString style;
    QString stuff;
    QString code;   // lower-cased, for the search only
    QString pccode; // lower-cased, for the search only

    static OrgGarmentView fromJson(const Json &json); // never throws
    // Style, stuff and "/" + unit, those not empty, joined by spaces.
    QString description() const;
};

std::vector<OrgGarmentView> readOrgGarments(const Json &products);

// Positions of the garments that pass the search: the trimmed, lower-cased keyword in the
// lower-cased name, code or pccode; all for an empty keyword; in the order received.
std::vector<int> filterOrgGarments(const std::vector<OrgGarmentView> &garments, const QString &searchText);

struct GroupSelectionEntry {
    OrgGarmentView garment;
    int quantity = 1;
};

class GroupSelection {
public:
    const std::vector<GroupSelectionEntry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }

    // A garment with an id raises its entry; one without always gets a new entry.
    void tap(const OrgGarmentView &garment);
    void plus(int entry);
    void minus(int entry); // at quantity 1 the entry goes
    void remove(int entry);
    bool contains(const QString &id) const; // an empty id is never contained

    int totalQuantity() const;
    double totalAmount() const; // summed, rounded once at the end
    CartLines cartLines() const;

private:
    std::vector<GroupSelectionEntry> m_entries;
};

// The status under a garment's price: "已在清单", "清单中已有 点此再加" or "团单价".
QString groupGarmentStatus(const OrgGarmentView &garment, const GroupSelection &selection, const QSet<QString> &idsInCart);
// The cart line of one entry, keys in the cart's order.
Json groupCartLine(const OrgGarmentView &garment, int quantity);
