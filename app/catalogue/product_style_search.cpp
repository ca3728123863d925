/*
 * Shows product tiles beneath either a row of style chips or a global search bar, and reports
 * choices through callbacks without changing the selection itself. The owner passes in the whole
 * picture through setContent, which rebuilds what changed and then calls refreshArea. That method
 * picks the page to show, a busy bar, a message or the grid, and also runs whenever the products
 * notifier signals a change. Products are not copied: the rows are positions in a list the owner
 * keeps, and shownProduct turns a tile index into a product for both painting and tapping.
 */
#include "catalogue/product_style_search.h"

#include "catalogue/catalog_providers.h"
#include "catalogue/garment_picker_rules.h"
#include "catalogue/option_picker_rules.h"
#include "catalogue/picker_icons.h"
#include "catalogue/tile_grid_view.h"
#include "core/json_fields.h"
#include "server/api_error.h"
#include "ui/flow_layout.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kSearchBlue(pal::blue500);
const QColor kSearchLightBlue(pal::blue50);
const QColor kSearchDarkBlue(pal::blue900);
const QColor kNearBlack(pal::grey900);

// Writes a colour as style sheet text with the opacity as a fraction from 0 to 1, which lets a
// chip be tinted with a pale form of its swatch.
QString rgba(QColor c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

int ProductStyleSearch::columnsFor(int width)
{
    // Aims at tiles about 200 pixels wide: a width of 900 gives 4 columns, while 300 would give 1
    // and is held at 2. It uses no members, so the grid can take it as a plain function.
    return std::clamp(width / 200, 2, 5);
}

// Builds both headers and the three pages once; later calls only switch and refill them. A null
// notifier is accepted and is treated as a state with no loading and no error.
ProductStyleSearch::ProductStyleSearch(PickerProductsNotifier *products, QWidget *parent)
    : QWidget(parent), m_products(products)
{
    setObjectName(QStringLiteral("productStyleSearch"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Only one of the style row and the search bar shows; the hidden one takes no room.
    m_styleRow = new QWidget(this);
    auto *styleLayout = new QHBoxLayout(m_styleRow);
    styleLayout->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    auto *styleLabel = new QLabel(QStringLiteral("款式："), m_styleRow);
    styleLabel->setStyleSheet(QStringLiteral("font-weight:bold;"));
    styleLayout->addWidget(styleLabel, 0, Qt::AlignTop);
    auto *chipHost = new QWidget(m_styleRow);
    m_styleChips = new FlowLayout(chipHost, 6);
    styleLayout->addWidget(chipHost, 1);
    layout->addWidget(m_styleRow);

    auto *searchBar = new QWidget(this);
    m_searchBar = searchBar;
    searchBar->setObjectName(QStringLiteral("searchBar"));
    searchBar->setStyleSheet("#searchBar{background:@blue50;}"_qss);
    auto *searchLayout = new QHBoxLayout(searchBar);
    searchLayout->setContentsMargins(wpx(12), hpx(6), wpx(12), hpx(6));
    auto *searchIcon = new QLabel(searchBar);
    searchIcon->setPixmap(pickerIcon(PickerIcon::search, sppx(18), QColor(pal::blue700)));
    searchLayout->addWidget(searchIcon);
    auto *searchCaption = new QLabel(QStringLiteral("全局搜索结果: "), searchBar);
    searchCaption->setStyleSheet("color:@blue900;"_qss);
    searchLayout->addWidget(searchCaption);
    m_searchLabel = new QLabel(searchBar);
    // The label shows what was typed into the search. Plain text keeps input such as "<b>" visible
    // as typed, where a QLabel would otherwise detect and format it.
    m_searchLabel->setTextFormat(Qt::PlainText);
    m_searchLabel->setStyleSheet("color:@blue700;font-weight:bold;"_qss);
    searchLayout->addWidget(m_searchLabel);
    m_countPill = new QLabel(searchBar);
    m_countPill->setTextFormat(Qt::PlainText);
    m_countPill->setStyleSheet("background:@blue500;color:white;border-radius:9px;padding:2px 8px;"_qss);
    m_countPill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    searchLayout->addWidget(m_countPill, 0, Qt::AlignVCenter);
    searchLayout->addStretch(1);
    auto *clear = new QPushButton(QStringLiteral("清除搜索"), searchBar);
    clear->setIcon(pickerIcon(PickerIcon::close, sppx(16), QColor(pal::blue700)));
    clear->setObjectName(QStringLiteral("clearSearch"));
    // The callback is looked up at the click, so the owner may set it after construction, and an
    // unset one makes the button do nothing.
    connect(clear, &QPushButton::clicked, this, [this] {
        if (onClearSearch)
            onClearSearch();
    });
    searchLayout->addWidget(clear);
    searchBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    searchBar->hide();
    layout->addWidget(searchBar);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background:@grey300;border:none;"_qss);
    layout->addWidget(divider);

    m_area = new QStackedWidget(this);
    m_loading = new QWidget(m_area);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    auto *bar = new QProgressBar(m_loading);
    // An equal minimum and maximum of 0 puts the bar in its busy state, as there is no progress
    // figure to show.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(wpx(160));
    loadingLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_area->addWidget(m_loading);
    m_message = new QLabel(m_area);
    m_message->setObjectName(QStringLiteral("productAreaMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_area->addWidget(m_message);
    m_grid = new TileGridView(m_area);
    m_grid->setObjectName(QStringLiteral("productGrid"));
    m_grid->columnsFor = &ProductStyleSearch::columnsFor;
    // Fewer than 4 columns is also the point at which paintProduct goes over to smaller fonts, so
    // the two limits belong together.
    m_grid->aspectFor = [](int columns) { return columns < 4 ? 1.05 : 1.15; };
    m_grid->paintTile = [this](QPainter &p, int i, const QRect &r, bool hovered) { paintProduct(p, i, r, hovered); };
    // The product is looked up at the moment of the tap, and a tile that no longer leads to one is
    // ignored.
    m_grid->onTap = [this](int index, const QPoint &, const QSize &) {
        if (const PickerProduct *p = shownProduct(index); p && onProduct)
            onProduct(*p);
    };
    m_area->addWidget(m_grid);
    layout->addWidget(m_area, 1);

    if (m_products)
        connect(m_products, &PickerProductsNotifier::changed, this, &ProductStyleSearch::refreshArea);
    // Picks a page at once, so the widget shows the right one even before the first setContent.
    refreshArea();
}

void ProductStyleSearch::setElderMode(bool elder)
{
    // Only the product tiles depend on this flag, so repainting the grid is enough and the chips
    // stay as they are.
    m_elder = elder;
    m_grid->refresh();
}

// Takes over the full display state. The list behind `all` is borrowed and must stay alive while
// this widget uses it; `products` holds row numbers into that list, in tile order. A null list is
// allowed and leaves the tiles without products.
void ProductStyleSearch::setContent(const Json &styles, std::optional<qint64> selectedStyleId,
                                    const std::vector<PickerProduct> *all, std::vector<int> products,
                                    std::optional<QString> selectedProductId, const QString &searchText)
{
    // Both change checks have to come before the members are overwritten. They spare the chips a
    // rebuild when only the products or the search differ.
    const bool stylesChanged = styles != m_styles || selectedStyleId != m_selectedStyle;
    // Anything other than an array is kept as an empty one, so the chip loop has nothing to go
    // through.
    m_styles = styles.is_array() ? styles : Json::array();
    m_selectedStyle = selectedStyleId;
    m_all = all;
    const bool rowsChanged = products != m_rows;
    m_rows = std::move(products);
    m_selectedId = std::move(selectedProductId);
    m_search = searchText;

    if (stylesChanged) {
        m_styleChips->clear();
        for (const Json &style : m_styles) {
            const qint64 id = jsonWholeAt(style, "id");
            const QString name = stringAt(style, "name");
            // An empty selection equals no id, so no chip is marked before a style is chosen.
            const bool selected = m_selectedStyle == id;
            auto *chip = new QPushButton(name, m_styleChips->parentWidget());
            chip->setObjectName(QStringLiteral("styleChip"));
            chip->setProperty("styleId", id);
            chip->setCheckable(true);
            chip->setChecked(selected);
            QString background = selected ? QString(pal::blue50) : QString(pal::grey100);
            QString colour = selected ? QString(pal::blue700) : QString(pal::grey900);
            // A style named after a colour gets a chip in that tint, stronger when selected. Blue
            // 0x2196F3 has a luminance of about 0.29 and counts as dark: its own colour serves as
            // text until the chip is selected, then near-black does. Yellow 0xFFEB3B, at about
            // 0.81, would be hard to read on its pale tint, so its text is near-black, and blue
            // when selected.
            if (const auto swatch = colorSwatchFor(name)) {
                background = rgba(*swatch, selected ? 0.4 : 0.1);
                const bool dark = relativeLuminance(*swatch) < 0.5;
                colour = selected ? (dark ? QString(pal::grey900) : QString(pal::blue700))
                                  : (dark ? swatch->name() : QString(pal::grey900));
            }
            chip->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;"
                                               "border-radius:14px;padding:4px 12px;%4}")
                                    .arg(background, colour,
                                         selected ? QString(pal::blue500) : QString(pal::grey300),
                                         selected ? QStringLiteral("font-weight:bold;") : QString()));
            // The id is captured by value because the loop variable is gone by the time of a
            // click.
            connect(chip, &QPushButton::clicked, this, [this, id] {
                if (onStyle)
                    onStyle(id);
            });
            m_styleChips->addWidget(chip);
        }
    }
    // The search text alone decides which header shows: any text brings up the search bar and
    // hides the style chips.
    m_styleRow->setVisible(m_search.isEmpty());
    m_searchBar->setVisible(!m_search.isEmpty());
    m_searchLabel->setText(QStringLiteral("\"") + m_search + QStringLiteral("\""));
    m_countPill->setText(QString::number(m_rows.size()) + QStringLiteral(" 项"));
    // A new set of rows starts at the top. When only the selection changed, the cashier keeps the
    // scroll position.
    if (rowsChanged)
        m_grid->scrollToTop();
    m_grid->setCount(int(m_rows.size()));
    // Comes last because refreshArea reads the rows, the search text and the selected style set
    // above.
    refreshArea();
}

void ProductStyleSearch::setMessageLook(bool error)
{
    // Applying a style sheet makes Qt work out the widget's style again, so a repeated look is
    // skipped. The second flag lets the first call through even if the error flag already has the
    // wanted value.
    if (m_messageIsError == error && m_messageStyled)
        return;
    m_messageStyled = true;
    m_messageIsError = error;
    m_message->setStyleSheet(error ? "color:@red600;"_qss : "color:@grey500;"_qss);
}

// The checks run in order of precedence: loading hides rows that are still held, an error hides
// them too, and the message about an empty result appears only when neither applies. This method
// changes the page and the message but not the rows.
void ProductStyleSearch::refreshArea()
{
    // By reference: the state holds the whole product list.
    static const AsyncValue<std::vector<PickerProduct>> none{false, std::nullopt, nullptr};
    const AsyncValue<std::vector<PickerProduct>> &state = m_products ? m_products->state() : none;
    if (state.loading) {
        m_area->setCurrentWidget(m_loading);
        return;
    }
    if (state.error) {
        m_message->setText(QStringLiteral("加载失败: ") + errorText(state.error));
        setMessageLook(true);
        m_area->setCurrentWidget(m_message);
        return;
    }
    if (!m_rows.empty()) {
        m_area->setCurrentWidget(m_grid);
        // The count may be unchanged while the product data or the selection differs, so the tiles
        // are asked to refresh in any case.
        m_grid->refresh();
        return;
    }
    setMessageLook(false);
    // The search is tested first because it covers all styles: with a search text and no chosen
    // style, asking the cashier to pick a style would mislead.
    if (!m_search.isEmpty())
        m_message->setText(QStringLiteral("未找相关产品 \"") + m_search + QStringLiteral("\""));
    else if (!m_selectedStyle)
        m_message->setText(QStringLiteral("请先选择款式"));
    else
        m_message->setText(QStringLiteral("该组合下暂无产品"));
    m_area->setCurrentWidget(m_message);
}

// Goes from tile to row to product: with rows {4, 7}, tile 1 gives the product at position 7. Both
// steps are range-checked, since the borrowed list can become shorter than the rows expect, and
// null is returned then. The pointer leads into the owner's list, so it should be used at once and
// not kept.
const PickerProduct *ProductStyleSearch::shownProduct(int index) const
{
    if (!m_all || index < 0 || index >= int(m_rows.size()))
        return nullptr;
    const int row = m_rows[size_t(index)];
    return row >= 0 && size_t(row) < m_all->size() ? &(*m_all)[size_t(row)] : nullptr;
}

// Gives the text only while the message page is the current one; otherwise the label may still
// hold an earlier message.
QString ProductStyleSearch::messageText() const
{
    return m_area->currentWidget() == m_message ? m_message->text() : QString();
}

QString ProductStyleSearch::searchBarText() const
{
    // Goes by the search text and not by the bar's visibility, which Qt reports as false while a
    // parent is hidden.
    return !m_search.isEmpty() ? QStringLiteral("全局搜索结果: ") + m_searchLabel->text() + QLatin1Char(' ') + m_countPill->text()
                                         : QString();
}

// Reads the chips back from the layout, so they come in the order of the styles.
QList<QPushButton *> ProductStyleSearch::styleChips() const
{
    QList<QPushButton *> out;
    for (int i = 0; i < m_styleChips->count(); ++i)
        if (auto *b = qobject_cast<QPushButton *>(m_styleChips->itemAt(i)->widget()))
            out << b;
    return out;
}

bool ProductStyleSearch::isShowingGrid() const
{
    return m_area->currentWidget() == m_grid;
}

bool ProductStyleSearch::isShowingLoading() const
{
    return m_area->currentWidget() == m_loading;
}

// Paints one tile in two steps, the box with its colours and then the name above the price,
// centred as one block. A tile without a product stays unpainted.
void ProductStyleSearch::paintProduct(QPainter &p, int index, const QRect &rect, bool hovered)
{
    const PickerProduct *product = shownProduct(index);
    if (!product)
        return;
    const bool selected = m_selectedId && *m_selectedId == product->id;
    const bool compact = m_grid->columns() < 4;
    const auto swatch = colorSwatchFor(product->name);
    QColor fill = Qt::white, edge(0xE0, 0xE0, 0xE0), nameColour = kNearBlack;
    qreal border = selected ? (m_elder ? 4 : 2.5) : 1.5;
    // A name that suggests a colour tints the tile with it at 20% opacity, and the tint stays when
    // the tile is selected. Selection then shows in the border and the name colour, while a tile
    // without a swatch changes its fill as well.
    if (swatch) {
        fill = *swatch;
        fill.setAlphaF(0.2);
        edge = selected ? kSearchBlue : *swatch;
        nameColour = selected ? kSearchDarkBlue : kNearBlack;
    } else if (selected) {
        fill = kSearchLightBlue;
        edge = kSearchBlue;
        nameColour = kSearchDarkBlue;
    }
    // Runs after the swatch and selection colours on purpose, as elder mode replaces the border
    // and name colours of a selected tile in both cases.
    if (selected && m_elder) {
        edge = QColor(pal::cyanL28);
        nameColour = QColor(pal::greyL7);
    }
    if (hovered && !selected)
        fill = fill.darker(104);
    // A pen is centred on its path, so half the border would fall outside the tile. Moving the box
    // in by that half, 1.25 for a border of 2.5, keeps the stroke inside.
    const QRectF box = QRectF(rect).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setPen(QPen(edge, border));
    p.setBrush(fill);
    p.drawRoundedRect(box, rpx(10), rpx(10));

    QFont nameFont = p.font();
    nameFont.setPixelSize(sppx(m_elder ? 20 : (compact ? 14 : 16)));
    nameFont.setBold(true);
    QFont priceFont = p.font();
    priceFont.setPixelSize(sppx(m_elder ? 18 : (compact ? 13 : 14)));
    const QFontMetricsF nm(nameFont), pm(priceFont);
    const QRectF inner = box.adjusted(8, 6, -8, -6);
    // The name gets up to two lines but gives way to the price. With lines of 20, a price of 16
    // and an inner height of 50, it gets min(40, 50 - 16 - 4) = 30.
    const qreal nameHeight = std::min(nm.height() * 2, inner.height() - pm.height() - 4);
    // The spare height is split evenly above and below; the lower bound of 0 keeps the block from
    // starting above the inner area when there is none.
    const qreal top = inner.top() + std::max<qreal>(0, (inner.height() - nameHeight - pm.height() - 4) / 2);
    QString name = product->name;
    // A name longer than two lines is cut with an ellipsis. The limit is one average character
    // short of two full widths because wrapping can leave a gap at the end of the first line.
    if (nm.horizontalAdvance(name) > inner.width() * 2)
        name = nm.elidedText(name, Qt::ElideRight, inner.width() * 2 - nm.averageCharWidth());
    p.setFont(nameFont);
    p.setPen(nameColour);
    // Wrapping at any character makes use of both lines even for a name with no spaces to break
    // at.
    p.drawText(QRectF(inner.left(), top, inner.width(), nameHeight), Qt::AlignCenter | Qt::TextWrapAnywhere, name);
    p.setFont(priceFont);
    p.setPen(m_elder ? kSearchDarkBlue : QColor(pal::red400));
    p.drawText(QRectF(inner.left(), top + nameHeight + 4, inner.width(), pm.height()), Qt::AlignCenter,
               formatMoney(product->price));
}
