#pragma once
// The controls that both tabs of the product library build alike: their combos and labelled
// fields, the header with its count, the scrolling body, the shared columns of a product row and
// what a tab shows in place of its table while the list loads, failed or is empty.

#include "core/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;
class TextController;

QComboBox *makeProductCombo(const char *name, QWidget *parent);
// Fills the combo with (label, value) entries without signals; the entry of `current` is chosen.
void fillProductCombo(QComboBox *combo, const QList<QPair<QString, QString>> &entries, const QString &current);
// "全部…" (kAllFilter) first, then every value.
QList<QPair<QString, QString>> choiceEntries(const QString &allLabel, const QStringList &values);
QWidget *labelledField(const QString &label, QWidget *field, QWidget *parent);
// The name/code search field with a caption below it.
QWidget *productSearchBox(TextController *controller, const char *name, const QString &caption, QWidget *parent);
// The tab's title and its count label (named `countName`); the caller adds its buttons.
QHBoxLayout *productTabHeader(const QString &title, const char *countName, QLabel **count, QWidget *tab);
// A scroll area at the end of `column`; the layout its rows go in.
QVBoxLayout *addProductScrollBody(QVBoxLayout *column, QWidget *tab);

// The header cells and the row cells from the name to the small category, shared by both tables.
void addProductHeaderCells(QHBoxLayout *line);
void addProductCells(QHBoxLayout *line, const Json &product, int nameLines);
QLabel *productStatusCell(const Json &product);

// What the list shows in place of its table; the object names start with `prefix`.
struct ProductListPlaceholder {
    const char *prefix;
    QString emptyText;
    QString noMatchText;
    bool stretch; // a stretch below the placeholder
};
// Adds the placeholder for the list's state to `body`; false when the table is to be drawn.
bool addProductListPlaceholder(QVBoxLayout *body, const ProductListPlaceholder &texts, bool loading,
                               const std::optional<QString> &error, bool empty, bool filteredEmpty,
                               const std::function<void()> &retry);
