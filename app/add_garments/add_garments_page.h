#pragma once
// "收衣": the full-screen page on which the cashier collects the garments of one intake for the
// selected member card. It works on its own copy of the intake tab's cart: garments come from the
// garment picker or photo intake, each line is priced by the cart's pricer, the editor on the
// right changes the selected line, carts can be put aside in the stash slots, and "完成" hands the
// whole cart back. The payable total follows on the customer's pole display.
//
// The cart and its rules are an AddGarmentsState; the page asks the cashier, runs the actions
// on the state and hands it to its four views after every change.

#include "add_garments/add_garments_state.h"
#include "catalogue/garment_picker_rules.h"
#include "core/json.h"
#include "core/load_tags.h"
#include "intake/cart_line.h"
#include "intake/stash_slots.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AddGarmentsBottomBar;
class AddGarmentsTopBar;
class CameraServices;
class CatalogProviders;
class CollectDynamicSortNotifier;
class CurrentShopProvider;
class GarmentLineEditor;
class GarmentLineList;
class TextController;
struct PickerProduct;

// What the page uses of its neighbours. The two openers are seams: unset, they open the real
// garment picker and photo intake over the page's window.
struct AddGarmentsEnv {
    CatalogProviders *catalogue = nullptr; // required
    CollectDynamicSortNotifier *dynamicSort = nullptr;
    CameraServices *camera = nullptr; // none: photo intake gives nothing
    CurrentShopProvider *shop = nullptr;
    std::function<QCoro::Task<std::optional<PickedGarment>>(QWidget *host, Json card, std::optional<Json> line,
                                                            bool largePrint)>
        pickGarment;
    std::function<QCoro::Task<std::optional<Json>>(QWidget *host, bool largePrint)> takePhotos;
};

class AddGarmentsPage : public QWidget {
    Q_OBJECT
public:
    // card: the selected card's map; lines: the intake tab's cart (copied); largePrint: the
    // large-print mode at the moment of opening, kept for the page's life.
    AddGarmentsPage(AddGarmentsEnv env, Json card, CartLines lines, bool largePrint, QWidget *parent = nullptr);
    ~AddGarmentsPage() override;

    // Shows the page over the whole window of `host` and waits: the complete cart after "完成",
    // none after "返回" or "取消并返回".
    static QCoro::Task<std::optional<CartLines>> open(QWidget *host, AddGarmentsEnv env, Json card, CartLines lines,
                                                      bool largePrint);
    QCoro::Task<std::optional<CartLines>> result();
    bool isClosed() const { return m_closed; }

    const AddGarmentsState &state() const { return m_state; }
    CartLines allLines() const { return m_state.allLines(); }
    std::optional<Json> selectedLine() const { return m_state.selectedLine(); }
    std::optional<PickerProduct> selectedProduct() const { return m_state.selectedProduct(); }
    const CartLines &existingLines() const { return m_state.existing(); }
    const CartLines &addedLines() const { return m_state.added(); }
    std::optional<int> selectedPosition() const { return m_state.selected(); }
    const StashSlots &stashSlots() const { return m_state.stash; }
    double priceAdjustment() const { return m_state.adjustment; }
    bool fixedPrice() const { return m_state.fixedPrice; }
    bool fineWash() const { return m_state.fineWash; }
    bool addOneByOne() const { return m_state.addOneByOne; }
    bool isRefreshing() const { return m_refreshing; }
    TextController &quantityText() const { return *m_quantityText; }
    TextController &unitPriceText() const { return *m_priceText; }
    TextController &remarkText() const { return *m_remarkText; }

    // Page actions (the views call them; tests may too).
    void selectLine(int position);
    bool commitPriceEdit();
    bool applyAdjustment(double amount);
    void rebuildSelectedLine();
    void toggleFineWash(bool on);
    void setFixedPrice(bool on);
    void incrementQuantity() { stepQuantity(1); }
    void addFive() { stepQuantity(5); }
    void decrementQuantity();
    void toggleAddOneByOne();
    void addCopiesOfSelected(int count);
    void removeSelectedAddedLine();
    QCoro::Task<> addPicked(std::optional<int> position);
    QCoro::Task<> addFromPhotos();
    QCoro::Task<> deleteLine(int position);
    QCoro::Task<> clearLines();
    void updatePoleDisplay();
    bool anyLineBelowGuide(const CartLines &lines);
    void finish();
    void closePage(std::optional<CartLines> lines);
    QCoro::Task<> refreshBaseData();
    void loadStash();
    QCoro::Task<bool> persistStash(); // false: not stored (logged)
    QCoro::Task<> saveStash();
    QCoro::Task<> switchStash(int position);
    QCoro::Task<> deleteStash(int position);
    QCoro::Task<bool> showConfirmDialog(QString title, QString message, QString icon, QString confirmLabel,
                                        QColor color);
    void showToast(const QString &text);

    // The views, for tests.
    AddGarmentsTopBar *topBar() const { return m_topBar; }
    AddGarmentsBottomBar *bottomBar() const { return m_bottomBar; }
    GarmentLineList *lineList() const { return m_list; }
    GarmentLineEditor *editor() const { return m_editor; }
    int editorWidth() const;

signals:
    void closed();
    void linesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool alive() const { return !m_closed; }
    void stepQuantity(int step); // one more line each, or a larger quantity
    void refresh(); // hands the state to the four views
    void refreshEditor();
    void setPriceText(const QString &text); // the page's own text: not typed by the cashier
    void setPriceTextLater(std::function<bool()> stillWanted, std::function<double()> amount);
    void productsChanged();
    Json shopMap() const;

    AddGarmentsEnv m_env;
    AddGarmentsState m_state;
    const bool m_largePrint;
    TextController *m_quantityText;
    TextController *m_priceText;
    TextController *m_remarkText;
    bool m_closing = false;
    bool m_refreshing = false;
    bool m_closed = false;
    bool m_loadingEditor = false;
    bool m_priceTyped = false; // the price field holds text the cashier typed, not yet committed
    LoadTags m_selections; // a later selection supersedes; a shifted position keeps its tag
    std::optional<CartLines> m_result;

    AddGarmentsTopBar *m_topBar = nullptr;
    AddGarmentsBottomBar *m_bottomBar = nullptr;
    GarmentLineList *m_list = nullptr;
    GarmentLineEditor *m_editor = nullptr;
};

// The public entry of the intake tab: opens the page above `host` and gives the cart to keep.
QCoro::Task<std::optional<CartLines>> openAddGarmentsPage(QWidget *host, AddGarmentsEnv env, Json card,
                                                          CartLines lines, bool largePrint);
