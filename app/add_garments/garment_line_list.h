#pragma once
// The left half of the add-garments page: every cart line in the page's order, the line open in
// the editor marked, "添加" and "拍照收衣" in the header, "修改" and "删除" on each row, and the
// running total below. A view only: the page hands it the lines and the selection and every tap
// goes to a page action. Rows are painted as they scroll into view, so long carts stay cheap.

#include "intake/cart_line.h"

#include <QListView>
#include <QWidget>

#include <functional>
#include <optional>

class GarmentLineModel;
class GarmentLineDelegate;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;

// What a row shows of a line; read once per change of the line.
struct GarmentRowTexts {
    QString title;    // "1. 白衬衫"
    QString color;    // "颜色: 红色", or empty
    QString quantity; // "x2", or empty for a quantity of 1
    QString amount;   // formatMoney of "actualAmount"
    QStringList attributes; // "细节: …", "配饰: …", "洗后效果: …" where not empty
    QString remark;
    double actualAmount = 0;

    bool operator==(const GarmentRowTexts &) const = default;
};
GarmentRowTexts garmentRowTexts(const Json &line, int position);
// "合计" of the footer: the sum of "actualAmount" (missing: 0), unrounded.
double garmentLinesTotal(const CartLines &lines);

struct GarmentLineListActions {
    std::function<void()> add;
    std::function<void()> photo; // none: "拍照收衣" is not shown
    std::function<void(int)> select;
    std::function<void(int)> edit;
    std::function<void(int)> remove;
};

class GarmentLineList : public QWidget {
    Q_OBJECT
public:
    GarmentLineList(GarmentLineListActions actions, bool largePrint, QWidget *parent = nullptr);
    ~GarmentLineList() override;

    // The page's lines and selection; rows whose texts did not change are not touched.
    void setLines(const CartLines &lines, std::optional<int> selected) { setLines(lines, {}, selected); }
    // The same for the lines in two parts, as the page holds them (the first part listed first).
    void setLines(const CartLines &first, const CartLines &second, std::optional<int> selected);

    // What the list shows, for tests.
    QString headerText() const;
    QString footerText() const;
    bool showsEmptyText() const;
    QString emptyText() const;
    int rowCount() const;
    const GarmentRowTexts &row(int position) const;
    std::optional<int> markedRow() const;
    bool isFading() const; // the selection mark is still fading in
    QListView *view() const { return m_view; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *photoButton() const { return m_photo; }
    // In the view's viewport coordinates, after scrolling the row into view.
    QRect rowRect(int position);
    QRect editButtonRect(int position);
    QRect deleteButtonRect(int position);

private:
    GarmentLineListActions m_actions;
    const bool m_largePrint;
    GarmentLineModel *m_model = nullptr;
    GarmentLineDelegate *m_delegate = nullptr;
    QListView *m_view = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_total = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_photo = nullptr;
    QVariantAnimation *m_fade = nullptr;
};
