#pragma once
// The right-hand panel of the picker's garment page: the style chips of the chosen category (or,
// while searching, a bar reporting the search) above a grid of product tiles. It keeps no state
// of its own; the picker hands it what to show and rebuilds it when that changes.

#include "catalogue/catalog_models.h"
#include "core/json.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class FlowLayout;
class PickerProductsNotifier;
class QLabel;
class QPushButton;
class QStackedWidget;
class TileGridView;

class ProductStyleSearch : public QWidget {
    Q_OBJECT
public:
    // Watches the picker products only for their loading and error states.
    explicit ProductStyleSearch(PickerProductsNotifier *products, QWidget *parent = nullptr);

    // Everything it shows; `products` are indexes into `all`, in display order.
    void setContent(const Json &styles, std::optional<qint64> selectedStyleId,
                    const std::vector<PickerProduct> *all, std::vector<int> products,
                    std::optional<QString> selectedProductId, const QString &searchText);
    void setElderMode(bool elder);

    std::function<void(qint64 styleId)> onStyle;
    std::function<void(const PickerProduct &product)> onProduct;
    std::function<void()> onClearSearch;

    // For tests and the picker: what is on screen.
    TileGridView *grid() const { return m_grid; }
    int shownCount() const { return int(m_rows.size()); }
    const PickerProduct *shownProduct(int index) const;
    QString messageText() const;     // the centred message, empty when the grid shows
    QString searchBarText() const;   // the search bar's text, empty when it is hidden
    QList<QPushButton *> styleChips() const;
    bool isShowingGrid() const;
    bool isShowingLoading() const;
    // Columns for a product area width: width / 200, held between 2 and 5.
    static int columnsFor(int width);

private:
    void refreshArea();
    void setMessageLook(bool error);
    void paintProduct(QPainter &painter, int index, const QRect &rect, bool hovered);

    PickerProductsNotifier *m_products;
    const std::vector<PickerProduct> *m_all = nullptr;
    std::vector<int> m_rows;
    std::optional<QString> m_selectedId;
    std::optional<qint64> m_selectedStyle;
    QString m_search;
    Json m_styles = Json::array();
    bool m_elder = false;
    bool m_messageStyled = false;
    bool m_messageIsError = false;

    QWidget *m_searchBar = nullptr;
    QWidget *m_styleRow = nullptr;
    FlowLayout *m_styleChips = nullptr;
    QLabel *m_searchLabel = nullptr;
    QLabel *m_countPill = nullptr;
    QStackedWidget *m_area = nullptr;
    QWidget *m_loading = nullptr;
    QLabel *m_message = nullptr;
    TileGridView *m_grid = nullptr;
};
