#pragma once
// Carts put aside on the add-garments page ("暂存"): up to three stash in KVStore under
// "add_item_stash_v1", a JSON list of {"savedAt", "items"}, newest first. The orders tab's
// restore to the stash writes the same key in the same form, so both go through these helpers.

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

inline constexpr const char *kStashSlotsKey = "add_item_stash_v1";
inline constexpr int kMaxStashSlots = 3;
// Where a stored stash that is no JSON list is kept: this key, else the first of "<key>_2",
// "<key>_3", ... that is free or already holds the same text.
inline constexpr const char *kUnreadableStashKey = "add_item_stash_v1_unreadable";

struct StashSlot {
    QString savedAt;          // local ISO-8601 without a zone; any stored value as its text
    std::optional<Json> items; // the saved cart lines (a JSON list)

    // Throws JsonReadError when "items" is there but not a list.
    static StashSlot fromJson(const Json &json);
    Json toJson() const;
    int itemCount() const { return items && items->is_array() ? int(items->size()) : 0; }
};

using StashSlots = std::vector<StashSlot>;

struct StashRead {
    StashSlots entries;
    // Set when a stored value exists but the store cannot give it (or the store is not open).
    // The stored text must then not be overwritten: it may hold parked carts.
    std::optional<QString> error;
    // Set when the stored text was no JSON list: it was moved to a backup key (and logged), and
    // the stash counts as empty, so that stashing works again and nothing is lost.
    std::optional<QString> setAside;
};

// The stored stash: an absent or empty key is an empty stash; every element that is a map with
// a list of items is a slot, other elements are skipped. A text that is no JSON list is moved
// aside first (when that fails, it stays and `error` is set). Never throws.
StashRead readStashSlots();
// Stores the whole list; gives the error text when the store refused it. Never throws.
std::optional<QString> writeStashSlots(const StashSlots &stash);
Json stashSlotsJson(const StashSlots &stash);

// A new newest slot; stash after the third are dropped.
void pushStashSlot(StashSlots &stash, StashSlot slot);

// A stored item made fit for the pricer again: fine wash is also read from a name ending in
// "-精洗" (and such a name then gets it), and absent quantity, remark, fixed price and adjustment
// take 1, "", false and 0. Any other value than a map is taken as an empty map.
Json normalizedStashItem(const Json &item);

// The chip label of a slot: "HH:mm" for today, "MM-dd HH:mm" for an earlier day, "" when the
// text is no date-time. A zone or UTC mark is converted to local time.
QString formatSavedAt(const QString &savedAt, const QDateTime &now);
