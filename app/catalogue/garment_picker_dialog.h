#pragma once
// The full-screen page on which the cashier describes one garment for the cart: the product (by
// category and style, or by search), its colour, details and defects, parts, after-wash effects
// and brand. It honours count cards, warns about luxury brands, counts what is chosen, offers the
// shop's own values, and closes with a PickedGarment (or nothing, for the back button).

#include "catalogue/catalog_models.h"
#include "catalogue/garment_picker_rules.h"
#include "catalogue/usage_counts.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class CatalogProviders;
class CollectDynamicSortNotifier;
class OptionPickerGrid;
class PosTextField;
class ProductStyleSearch;
class QLabel;
class QProgressBar;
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
    QCoro::Task<bool> loadGarmentPicker();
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
    int currentTab() const;
    bool isLoading() const { return m_loading; }
    bool isRefreshing() const { return m_refreshing; }
    TileGridView *categoryColumn() const { return m_categoryColumn; }
    const Json &rootList() const { return m_roots; }
    bool hasCountBadge(const Json &root) const;
    ProductStyleSearch *productArea() const { return m_productArea; }
    OptionPickerGrid *grid(const QString &kind) const { return m_grids.value(kind); }
    QPushButton *confirmButton() const { return m_confirm; }
    QToolButton *backButton() const { return m_back; }
    QToolButton *refreshButton() const { return m_refresh; }
    PosTextField *searchField() const { return m_search; }
    TextController *field(const QString &kind) const; // "color", "detail", "part", "effect", "brand"
    QString bottomText() const;
    const std::optional<PickerProduct> &selectedProduct() const { return m_selected; }
    std::optional<qint64> selectedCategoryId() const { return m_categoryId; }
    std::optional<qint64> selectedSubcategoryId() const { return m_subcategoryId; }
    const CustomOptions &customValues() const { return m_custom; }
    const UsageCounts &usage(const QString &kind) const; // kinds above and "product"

signals:
    void closed();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void initGarmentPicker();
    void loadCustomOptions();
    void persistCustomOptions();
    void loadUsageCounts();
    void bumpProductUsage(const PickerProduct &product);
    void bumpAttributeUsage(const QString &kind, const QStringList &values);
    void onPickerProductsChanged();
    void takeProducts(const std::vector<PickerProduct> &products);
    // The loaded catalogue into the page state; false when the edited line's product is gone
    // (the page has then closed).
    bool applyLoadedCatalogue(const CatalogAttributeMaps &maps, const std::vector<PickerProduct> &products);
    void updateAttributeGrids();
    void updateBrandGrid();
    void updateBottomBar();
    void updateBody();
    void chooseAttribute(const QString &kind, const QString &value);
    void showPickerToast(const QString &text);
    QCoro::Task<std::optional<QString>> showCustomOptionInput(QString title, QString hint);
    QCoro::Task<> showLuxuryWarning(Brand brand);
    bool dynamicSortOn() const;
    bool alive() const { return !m_closed; }
    Json findTreeEntry(qint64 id) const;
    void paintCategory(QPainter &painter, int index, const QRect &rect, bool hovered);

    CatalogProviders &m_catalog;
    QPointer<CollectDynamicSortNotifier> m_dynamicSort;
    const Json m_card;
    const std::optional<Json> m_line;
    const bool m_elder;
    const bool m_countCard;

    // Page state
    Json m_tree = Json::array();
    Json m_roots = Json::array();
    Json m_subcategories = Json::array();
    Json m_colors = Json::array(), m_details = Json::array(), m_parts = Json::array(),
         m_effects = Json::array();
    std::optional<qint64> m_categoryId, m_subcategoryId;
    CustomOptions m_custom;
    QHash<QString, UsageCounts> m_usage;
    ProductIndex m_index;
    CountCardView m_countView;
    bool m_orderDirty = true;
    bool m_orderedWithDynamic = false;
    std::optional<PickerProduct> m_selected;
    QString m_searchText;
    bool m_loading = true;
    bool m_refreshing = false;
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
    QHash<QString, TextController *> m_fields;
    TextController *m_searchController = nullptr;
    QLabel *m_bottomName = nullptr;
    QLabel *m_bottomPrices = nullptr;
    QPushButton *m_confirm = nullptr;
};
