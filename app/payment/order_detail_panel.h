#pragma once
// The left column of the payment page, "订单详情": one table row per garment of the order detail
// with its prices before and after adjustment and card discount, the priced extra services, the
// line's amount, its garment codes and, while a shelf plan exists, the planned positions. It
// only shows. The rules are the free functions; the widgets are built from them.

#include "core/json.h"
#include "shelving/shelf_models.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class OrderPaymentDialogState;
class PrintService;
class QVBoxLayout;

// What a row needs beyond its line map.
struct OrderDetailContext {
    double cardDiscount = 1;              // a rate from 0 to 1
    bool metered = false;                 // no card discount on any line
    bool garmentBarcodes = false;         // the printer settings' garment barcode switch
    QList<ShelfAllocationEntry> shelfPlan; // empty: no plan, no "挂架号" column
    bool largePrint = false;

    bool withPlan() const { return !shelfPlan.isEmpty(); }
};

// The page's state as the panel reads it.
OrderDetailContext orderDetailContextOf(const OrderPaymentDialogState &state, bool garmentBarcodes);

struct OrderDetailColumn {
    QString title;
    int share = 1;
    Qt::Alignment alignment;
};
// The header's columns in order; "挂架号" only with a plan, the item column 3 shares or 2 then.
QList<OrderDetailColumn> orderDetailColumns(bool withPlan);

struct OrderDetailCell {
    QString text;
    bool highlighted = false;
    bool bold = false;
};

// The texts of one row, as buildOrderDetailRow draws them.
struct OrderDetailRowData {
    QString productName;
    QStringList garmentCodes;
    QString attributes;                    // empty: no attribute line
    QString quantity;
    std::optional<OrderDetailCell> shelves; // with a plan only
    OrderDetailCell price;
    OrderDetailCell adjusted;
    OrderDetailCell discounted;
    OrderDetailCell surcharges;
    OrderDetailCell amount;
};
OrderDetailRowData orderDetailRowData(const Json &line, const OrderDetailContext &context);

// The plan's positions holding a piece of the line, in plan order, each once, joined by ", ".
// A slot managed by a shelf rule has no number: it is named by its rule ("规则挂架" when the rule
// has no name). Empty without a plan or when no slot holds the line.
QString lineAllocatedShelves(const QList<ShelfAllocationEntry> &plan, const QString &lineId);
// Extra-service name -> price of the line's "surcharges" (prices above 0 only, the last of a name).
QHash<QString, double> lineSurchargePrices(const Json &line);
// Adds the entries of one attribute value ("、", "，" or "," between them), a priced one with "¥"
// and its price.
void appendLineAttributes(const Json &value, const QHash<QString, double> &prices, QStringList &list);
// The brand, then colour, details, parts and effects, joined by " · "; empty when there are none.
QString lineAttributeText(const Json &line);
// A price as the attribute line writes it: whole without decimals, else its shortest form.
QString attributePriceText(double price);

// One table row of `line`.
QWidget *buildOrderDetailRow(const Json &line, const OrderDetailContext &context, QWidget *parent = nullptr);
// The title and the table of `lines`; null when there are none (no title, no table).
QWidget *buildOrderDetailPanel(const std::optional<Json> &lines, const OrderDetailContext &context,
                               QWidget *parent = nullptr);

// The section in the page's details slot: rebuilds the panel whenever what it shows changes
// (the detail arriving, the plan edited, the barcode switch turned) and hides itself while the
// order has no lines, so the promotions column beside it keeps its half.
class OrderDetailSection : public QWidget {
    Q_OBJECT
public:
    // `printing` (may be null: no codes) gives the garment barcode switch.
    OrderDetailSection(OrderPaymentDialogState *state, PrintService *printing, QWidget *parent = nullptr);

    QWidget *panel() const { return m_panel; }

private:
    void refresh();

    QPointer<OrderPaymentDialogState> m_state;
    QPointer<PrintService> m_printing;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_panel = nullptr;
    Json m_shown; // what the panel was last built from
};
