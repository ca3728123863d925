#pragma once
// The full-screen page on which the cashier describes one garment for the cart: the product (by
// category and style, or by search), its colour, details and defects, parts, after-wash effects
// and brand. It honours count cards, warns about luxury brands, counts what is chosen, offers the
// shop's own values, and closes with a PickedGarment (or nothing, for the back button). The
// choices themselves live in GarmentPickerState; this class shows them and runs the loads.

#include "catalogue/catalog_models.h"
#include "catalogue/garment_picker_rules.h"
#include "catalogue/garment_picker_state.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class CatalogProviders;
class CollectDynamicSortNotifier;
class ElidedLabel;
class OptionPickerGrid;
class PosTextField;
class ProductStyleSearch;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QToolButton;
class TextController;
class TileGridView;

class GarmentPickerDialog : public QWidget {
    Q_OBJECT
public:
    // `card` is the intake tab's selected card map (null for none); `line` the cart line being
    // edited, or none when adding. `dynamicSort` may be null (ordering by use is then off).
    GarmentPickerDialog(CatalogProviders &catalog, CollectDynamicSortNotifier *dynamicSort, Json card,
                        std::optional<Json> line, bool elderMode, QWidget *parent = nullptr);
    ~GarmentPickerDialog() override;

    // Shows the page over the whole window of `host` and waits until it closes.
    static QCoro::Task<std::optional<PickedGarment>>
    open(QWidget *host, CatalogProviders &catalog, CollectDynamicSortNotifier *dynamicSort, Json card,
         std::optional<Json> line, bool elderMode);
    // Waits for the page to close (at once when it has).
    QCoro::Task<std::optional<PickedGarment>> result();
    bool isClosed() const { return m_closed; }

    // The operations of the page (the widgets call them; tests may too).
    // Loads the catalogue into the page; gives the text of a failure, which it has already
    // reported, or none when the page is ready (or closed meanwhile).
    QCoro::Task<std::optional<QString>> loadGarmentPicker();
    void selectCategory(qint64 id);
    void selectSubcategory(qint64 id);
    void searchProducts(const QString &text);
    void chooseProduct(const PickerProduct &product);
    void selectTab(int index);
    void refreshVisibleProducts();
    void selectBrand(const QString &name);
    void confirmGarmentChoice();
    QCoro::Task<> refreshCatalogManually();
    QCoro::Task<> addCustomOption(QString kind);
    void removeCustomOption(const QString &kind, const QString &value);
    void popDialog(std::optional<PickedGarment> result = std::nullopt);

    // What the page shows, for tests.
    GarmentPickerState &state() { return *m_state; }
    int currentTab() const;
    bool isLoading() const { return m_state->isLoading(); }
    bool isRefreshing() const { return m_state->isRefreshing(); }
    TileGridView *categoryColumn() const { return m_categoryColumn; }
    const Json &rootList() const { return m_state->rootList(); }
    bool hasCountBadge(const Json &root) const { return m_state->hasCountBadge(root); }
    ProductStyleSearch *productArea() const { return m_productArea; }
    OptionPickerGrid *grid(const QString &kind) const { return m_grids.value(kind); }
    QPushButton *confirmButton() const { return m_confirm; }
    QToolButton *backButton() const { return m_back; }
    QToolButton *refreshButton() const { return m_refresh; }
    PosTextField *searchField() const { return m_search; }
    TextController *field(const QString &kind) const { return m_state->field(kind); }
    QString bottomText() const; // the full name and the prices
    ElidedLabel *bottomName() const { return m_bottomName; }
    const std::optional<PickerProduct> &selectedProduct() const { return m_state->selectedProduct(); }
    std::optional<qint64> selectedCategoryId() const { return m_state->selectedCategoryId(); }
    std::optional<qint64> selectedSubcategoryId() const { return m_state->selectedSubcategoryId(); }
    const CustomOptions &customValues() const { return m_state->customValues(); }
    const UsageCounts &usage(const QString &kind) const { return m_state->usage(kind); }

signals:
    void closed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void initGarmentPicker();
    QCoro::Task<> startLoad();
    void onPickerProductsChanged();
    void onUsageChanged(const QString &kind);
    void setLoading(bool loading);
    void updateAttributeGrids();
    void updateBrandGrid();
    void updateBottomBar();
    void chooseAttribute(const QString &kind, const QString &value);
    void showPickerToast(const QString &text);
    QList<Brand> serverBrands();
    bool alive() const { return !m_closed; }
    void paintCategory(QPainter &painter, int index, const QRect &rect, bool hovered);

    CatalogProviders &m_catalog;
    GarmentPickerState *m_state = nullptr;
    const bool m_elder;
    bool m_initialised = false;
    bool m_closed = false;
    std::optional<PickedGarment> m_result;

    // Widgets
    QToolButton *m_back = nullptr;
    QToolButton *m_refresh = nullptr;
    PosTextField *m_search = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_body = nullptr;
    QStackedWidget *m_pages = nullptr;
    TileGridView *m_categoryColumn = nullptr;
    ProductStyleSearch *m_productArea = nullptr;
    QHash<QString, OptionPickerGrid *> m_grids;
    ElidedLabel *m_bottomName = nullptr;
    QLabel *m_bottomPrices = nullptr;
    QPushButton *m_confirm = nullptr;
};
