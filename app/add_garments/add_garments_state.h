#pragma once
// The cart of the "收衣" page without its widgets: the lines that were in the intake tab's cart
// and the ones added here, the selected line and its editor values (adjustment, fixed price,
// fine wash), the stash slots, and the rules the page applies to them (typed prices, guide
// prices, the pole amount). The page shows this state and asks the cashier; it never keeps a
// line of its own.

#include "catalogue/catalog_models.h"
#include "core/json.h"
#include "intake/cart_line.h"
#include "intake/stash_slots.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class CatalogProviders;
class CurrentShopProvider;
struct Shop;

// What a typed unit price asks of the selected line.
struct TypedPrice {
    enum Kind {
        keep,    // nothing to do
        restore, // the field shows the line's price again
        refuse,  // as restore, with the bad-price toast
        adjust,  // the line takes `adjustment`
    };
    Kind kind = keep;
    double adjustment = 0;
};

// The typed text of the unit price over a product price `base` and the line's `adjustment`:
// unreadable text restores, a negative or non-finite price is refused, a price within half a
// cent of the current one is kept, an empty field takes the adjustment off.
TypedPrice readTypedPrice(const QString &text, double base, double adjustment);

// The position still selected after the line at `removed` has gone (none when it was that one).
std::optional<int> selectionAfterRemoval(std::optional<int> selected, int removed);

// The amount the pole display shows for these lines: tag amounts less discounts, to the cent.
double poleAmount(const CartLines &existing, const CartLines &added);

extern const QString kBadUnitPriceText;

class AddGarmentsState {
public:
    // catalogue and shop may be null: no products (lines keep their stored amounts), no shop rules.
    AddGarmentsState(Json card, CartLines lines, CatalogProviders *catalogue, CurrentShopProvider *shop);
    ~AddGarmentsState();

    const Json &card() const { return m_card; }
    bool countCard() const;
    const Shop *shop() const;

    const CartLines &existing() const { return m_existing; }
    const CartLines &added() const { return m_added; }
    CartLines allLines() const;
    int lineCount() const { return int(m_existing.size() + m_added.size()); }
    const Json *lineAt(int position) const;

    std::optional<int> selected() const { return m_selected; }
    std::optional<Json> selectedLine() const;
    std::optional<PickerProduct> selectedProduct() const;
    double basePrice() const; // of the selected line, after fine wash
    QString productLabel() const; // "「name」" of the selected product

    // The product list and the pricer are read again on their next use.
    void productsChanged();
    void pricesChanged();
    const CartPricer &pricer() const;

    // Editor values of the selected line.
    double adjustment = 0;
    bool fixedPrice = false;
    bool fineWash = false;
    bool addOneByOne = true;

    // Selects a line and loads its editor values; none (and nothing changed) when its product
    // is not in the product list.
    std::optional<PickerProduct> select(int position);
    // The selected line priced again with the editor values; false when none is selected.
    bool rebuildSelected(long long quantity, const QString &remark);
    // Copies of the selected line as added lines; how many were built.
    int addCopiesOfSelected(int count);
    bool removeSelectedAdded();
    // A picker choice as a new line, or in place of the line at `position`; false when the
    // product is not known.
    bool addChoice(const Json &choice);
    bool replaceWithChoice(int position, const Json &choice);
    // Photo intake's results as added lines; how many matched a product.
    int addPhotoResults(const Json &results);
    void removeLine(int position);
    void clearLines();
    // The lines of a stash slot in place of the cart.
    void restoreStash(const Json &items);

    // Why the selected line may not take `amount` as its adjustment.
    std::optional<QString> adjustmentRefusal(double amount) const;
    // Why the selected line may not switch its fixed price to `on`.
    std::optional<QString> fixedPriceRefusal(bool on) const;
    // The first line of `lines` priced below its guide where the shop forbids it.
    std::optional<QString> belowGuideRefusal(const CartLines &lines) const;
    double poleAmount() const { return ::poleAmount(m_existing, m_added); }

    StashSlots stash;
    std::optional<QString> stashUnreadable; // the stored stash could not be read: never written

private:
    const QList<PickerProduct> &products() const;
    Json *mutableLineAt(int position);
    std::optional<PickerProduct> productOf(const Json &line) const;

    Json m_card;
    CatalogProviders *m_catalogue;
    CurrentShopProvider *m_shop;
    CartLines m_existing;
    CartLines m_added;
    std::optional<int> m_selected;
    mutable std::unique_ptr<CartPricer> m_pricer;
    mutable std::optional<QList<PickerProduct>> m_products;
};
