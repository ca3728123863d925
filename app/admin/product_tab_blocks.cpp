/*
 * Builds widgets for the product tabs and hands back the parts a caller goes on filling: a combo,
 * the count label, the layout for the rows. The functions keep no state of their own; what a tab
 * knows, such as its filter, its loading flag or its error, comes in as arguments on each call.
 * Header cells and row cells come from two functions that share one set of column widths, so a
 * change to one needs the same change in the other. For the body, a caller first asks for a
 * placeholder and draws its table only when the answer is false.
 */
#include "admin/product_tab_blocks.h"

#include "admin/product_library_rules.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/lenient_json.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

QComboBox *makeProductCombo(const char *name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    return combo;
}

void fillProductCombo(QComboBox *combo, const QList<QPair<QString, QString>> &entries, const QString &current)
{
    // Clearing and refilling change the current index, which would emit currentIndexChanged and
    // run a connected handler on a half-filled combo. The blocker lasts to the end of the
    // function, so the final selection is silent too.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto &entry : entries)
        combo->addItem(entry.first, entry.second);
    // findData gives -1 for a value that is not among the entries, and the combo then falls back
    // to its first entry. With entries all, A, B, a current of B selects index 2, while C gives -1
    // and selects 0. The caller's own filter value is not changed by this.
    combo->setCurrentIndex(std::max(0, combo->findData(current)));
}

QList<QPair<QString, QString>> choiceEntries(const QString &allLabel, const QStringList &values)
{
    QList<QPair<QString, QString>> entries{{allLabel, kAllFilter}};
    // The value serves as label and as data, so the combo's current data can be compared with the
    // product's text directly.
    for (const QString &v : values)
        entries.push_back({v, v});
    return entries;
}

QWidget *labelledField(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new CaptionText(label, std::nullopt, box));
    // The layout is installed on the box, so adding the field makes the box its parent, whatever
    // parent it was created with.
    column->addWidget(field);
    return box;
}

QWidget *productSearchBox(TextController *controller, const char *name, const QString &caption, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("按名称/编码搜索");
    options.keyboardType = KeyboardKind::Text;
    auto *field = new PosTextField(controller, options, box);
    field->setObjectName(QString::fromLatin1(name));
    column->addWidget(field);
    column->addWidget(new CaptionText(caption, std::nullopt, box));
    return box;
}

QHBoxLayout *productTabHeader(const QString &title, const char *countName, QLabel **count, QWidget *tab)
{
    // The layout has no parent yet: the caller must add it to one. The count pointer is written
    // through without a check, so it must not be null.
    auto *header = new QHBoxLayout;
    header->addWidget(makeTitle(title, 17, tab));
    *count = new QLabel(tab);
    (*count)->setObjectName(QString::fromLatin1(countName));
    (*count)->setStyleSheet("color:@grey600;"_qss);
    header->addWidget(*count);
    header->addStretch(1);
    return header;
}

QVBoxLayout *addProductScrollBody(QVBoxLayout *column, QWidget *tab)
{
    auto *scroll = new QScrollArea(tab);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The body has its layout before it is handed over, as QScrollArea requires, and from here the
    // scroll area owns it.
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    return rows;
}

void addProductHeaderCells(QHBoxLayout *line)
{
    // Name, width share and alignment per column. The shares 13, 8, 8, 8, 7, 8, 8 and their order
    // must equal those in addProductCells, or titles and values no longer line up.
    const QList<std::tuple<QString, int, CellAlign>> headers{
        {QStringLiteral("名称"), 13, CellAlign::Left}, {QStringLiteral("编码"), 8, CellAlign::Left},
        {QStringLiteral("价格"), 8, CellAlign::Right}, {QStringLiteral("精洗价"), 8, CellAlign::Right},
        {QStringLiteral("洗涤时长"), 7, CellAlign::Right}, {QStringLiteral("大类"), 8, CellAlign::Left},
        {QStringLiteral("小类"), 8, CellAlign::Left}};
    for (const auto &[text, flex, align] : headers)
        addCell(line, buildTableCell(text, align, true), flex);
}

void addProductCells(QHBoxLayout *line, const Json &product, int nameLines)
{
    addCell(line, buildTableCell(cellTextOrDash(product, "name"), CellAlign::Left, false, std::nullopt, nameLines), 13);
    addCell(line, buildTableCell(cellTextOrDash(product, "pccode")), 8);
    addCell(line, buildTableCell(formatMoney(numFromAny(valueAt(product, "price"))), CellAlign::Right), 8);
    addCell(line, buildTableCell(formatMoney(numFromAny(valueAt(product, "adv_price"))), CellAlign::Right), 8);
    addCell(line, buildTableCell(hoursText(valueAt(product, "eta_hours")), CellAlign::Right), 7);
    addCell(line, buildTableCell(cellTextOrDash(product, "style")), 8);
    addCell(line, buildTableCell(cellTextOrDash(product, "stuff")), 8);
}

QLabel *productStatusCell(const Json &product)
{
    // Only the exact text 正常 is green. A missing status shows "-" in orange like every other
    // value.
    const QString status = textOrEmptyTrimmed(valueAt(product, "status"));
    return buildTableCell(status.isEmpty() ? QStringLiteral("-") : status, CellAlign::Center, false,
                          status == QStringLiteral("正常") ? QColor(pal::green700) : QColor(pal::orange800));
}

bool addProductListPlaceholder(QVBoxLayout *body, const ProductListPlaceholder &texts, bool loading,
                               const std::optional<QString> &error, bool empty, bool filteredEmpty,
                               const std::function<void()> &retry)
{
    const QString prefix = QString::fromLatin1(texts.prefix);
    // The order decides what wins. Loading and failure count only while no rows are held, so a
    // refresh or a failed refresh over an existing list leaves the table in view. An empty list is
    // tested before an empty filter result, since it would also filter to nothing.
    if (loading && empty) {
        body->addWidget(new ProgressRing(wpx(32), QColor(pal::cyan800)), 0, Qt::AlignCenter);
    } else if (error && empty) {
        body->addWidget(makeHint(QStringLiteral("加载失败: ") + *error, prefix + QStringLiteral("Error")));
        auto *again = makeButton(QStringLiteral("重试"), prefix + QStringLiteral("Retry"));
        // The button is the context object, so the connection ends with it, and the connection
        // keeps its own copy of the callback.
        QObject::connect(again, &QPushButton::clicked, again, retry);
        body->addWidget(again, 0, Qt::AlignCenter);
    } else if (empty) {
        body->addWidget(makeHint(texts.emptyText, prefix + QStringLiteral("Empty")));
    } else if (filteredEmpty) {
        body->addWidget(makeHint(texts.noMatchText, prefix + QStringLiteral("NoMatch")));
    } else {
        return false;
    }
    if (texts.stretch)
        body->addStretch(1);
    return true;
}
