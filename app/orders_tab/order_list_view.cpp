#include "orders_tab/order_list_view.h"

#include "orders_tab/order_card.h"

#include "ui/screen_adapt.h"

#include <QHash>

OrderListView::OrderListView(CardFactory factory, QWidget *footer, QWidget *parent)
    : LazyRowList([this](int index) { return m_cardFactory(m_orders[size_t(index)], viewport()); }, parent),
      m_cardFactory(std::move(factory))
{
    // Before the first card is measured: about a collapsed card of one client row and one amount.
    setFirstGuess(hpx(110));
    setRowMargins(QMargins(wpx(8), 0, wpx(8), hpx(8)));
    // An expanded card is tall: a viewport's worth either side keeps a scroll step from building.
    setLookAhead(1.0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The tab's background shows between and behind the cards.
    viewport()->setAutoFillBackground(false);
    setFooterShown(false);
    setFooter(footer);
}

OrderListView::~OrderListView() = default;

void OrderListView::setOrders(const std::vector<OrderPtr> &orders, bool showFooter)
{
    std::vector<int> previous(orders.size(), -1);
    // A page appended keeps every row before it: those are matched without a look-up.
    size_t same = 0;
    while (same < orders.size() && same < m_orders.size() && orders[same].get() == m_orders[same].get())
        ++same;
    for (size_t i = 0; i < same; ++i)
        previous[i] = int(i);
    QHash<const Order *, int> earlier;
    for (size_t i = same; i < m_orders.size(); ++i)
        earlier.insert(m_orders[i].get(), int(i));
    for (size_t i = same; i < orders.size(); ++i)
        previous[i] = earlier.value(orders[i].get(), -1);
    m_orders = orders;
    setFooterShown(showFooter);
    setRows(previous);
}

std::vector<OrderCard *> OrderListView::cards() const
{
    std::vector<OrderCard *> built;
    for (QWidget *row : builtRows())
        built.push_back(static_cast<OrderCard *>(row));
    return built;
}

OrderCard *OrderListView::cardFor(const QString &orderId) const
{
    for (int i = 0; i < rowCount(); ++i)
        if (QWidget *row = rowWidget(i); row && m_orders[size_t(i)]->id == orderId)
            return static_cast<OrderCard *>(row);
    return nullptr;
}

void OrderListView::forgetHeight(const QString &orderId)
{
    for (int i = 0; i < rowCount(); ++i)
        if (m_orders[size_t(i)]->id == orderId)
            LazyRowList::forgetHeight(i);
}

bool OrderListView::isTypical(QWidget *row) const { return !static_cast<OrderCard *>(row)->isExpanded(); }
