#pragma once
// One order of the orders tab: the header (status and tags, number, client, card, time, cross-shop
// notes, amounts), the remark box, and while expanded the action bar, the remark panel and the
// garment lines with their chips, codes, photos and shelf chip; the pickup time strip closes it.
// The card holds no state of its own: it is built from one loaded order and asks its tab to act.

#include "orders_tab/order_list.h"

#include <QPointer>
#include <QWidget>

class OrdersTab;
class QVariantAnimation;
class QVBoxLayout;

// The header's arrow: half a turn while the card is expanded, turning over 200 ms.
class ExpandArrow : public QWidget {
public:
    ExpandArrow(int glyphPixels, QWidget *parent = nullptr);

    void setExpanded(bool expanded, bool animate);
    double turn() const { return m_turn; } // 0 collapsed, 0.5 expanded
    QVariantAnimation *animation() const { return m_animation; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_animation;
    int m_glyphPixels;
    double m_turn = 0;
};

class OrderCard : public QWidget {
    Q_OBJECT
public:
    OrderCard(OrdersTab *tab, OrderPtr order, QWidget *parent = nullptr);

    const OrderPtr &order() const { return m_order; }
    bool isExpanded() const { return m_expandable != nullptr; }
    // Builds or drops the expandable part (animated unless `animate` is false).
    void setExpanded(bool expanded, bool animate = true);
    QWidget *header() const { return m_header; }
    QWidget *expandablePart() const { return m_expandable; }
    ExpandArrow *arrow() const { return m_arrow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildRemarkBox();
    QWidget *buildActions();
    QWidget *buildRemarkPanel();
    QWidget *buildLines();
    QWidget *buildLineRow(const OrderLine &line);
    QWidget *buildExpandable();
    int font(double size) const;

    QPointer<OrdersTab> m_tab;
    OrderPtr m_order;
    bool m_large = false;
    bool m_mirror = false;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_header = nullptr;
    ExpandArrow *m_arrow = nullptr;
    QWidget *m_expandable = nullptr;
};
