/*
 * Shows the garments of an order as a scrolling list of painted rows, with a count above and a
 * total below. setLines turns the JSON lines into row texts and stores them in the model; the
 * delegate measures, caches and paints the rows from those texts. Clicks take the other way: the
 * delegate compares the position with the areas it painted and calls select, edit or remove, which
 * pass the row number to the caller's actions. A click does not move the mark by itself; that
 * happens when setLines is given another selected row. The delegate's viewWidth must match the
 * viewport before rows are measured, so both resizing and setLines set it.
 */
#include "add_garments/garment_line_list.h"

#include "core/lenient_json.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <vector>

namespace {

// A line that is no object and a key that is missing both give an empty text, so callers need only
// test for empty.
QString textOf(const Json &line, const char *key)
{
    if (!line.is_object())
        return {};
    const auto it = line.find(key);
    return it == line.end() ? QString() : jsonTextForm(*it);
}

// Up to maxLines lines of `text` wrapped at `width`; the last one cut with an ellipsis when
// text is left over.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList out;
    // No text or no room gives no lines at all, and the loop below needs a positive width.
    if (text.isEmpty() || width <= 0)
        return out;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks inside a word when no word boundary fits, so a long run without spaces does not stick
    // out of the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // Index just past the last character laid out. If it is short of the text's end after the
    // loop, something was left over.
    int consumed = 0;
    // Ends at the line limit or when the layout has no text left, whichever comes first.
    while (out.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        out << text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (consumed < text.size() && !out.isEmpty()) {
        const QFontMetrics metrics(font);
        const int last = int(out.size()) - 1;
        const int start = consumed - int(out[last].size());
        // Hands elidedText everything from the start of the last line, since a line that already
        // fits would get no ellipsis. With 50 characters, lines of 20 and a limit of 2, consumed
        // is 40 and start is 40 − 20 = 20, so characters 20 to 49 are cut to the width.
        out[last] = metrics.elidedText(text.mid(start), Qt::ElideRight, width);
    }
    return out;
}

// Cached layout of a row, valid for the width it was measured at. The initial −1 matches no view
// width, so a default-constructed value means "not measured yet".
struct RowGeometry {
    int width = -1;
    int height = 0;
    std::vector<QStringList> blocks; // attributes, then the remark
};

// Keeps a row's texts next to their cached layout, so that replacing the row discards both.
struct Row {
    GarmentRowTexts texts;
    RowGeometry geometry;
};

} // namespace

// Prepares everything the row shows as finished text, so painting needs no JSON and setLines can
// compare old and new rows. The position counts from 0 and the title from 1. A line that is no
// object still gives a row, with only its number and a zero amount.
GarmentRowTexts garmentRowTexts(const Json &line, int position)
{
    GarmentRowTexts t;
    t.title = QString::number(position + 1) + QStringLiteral(". ") + textOf(line, "name");
    const QString color = textOf(line, "color");
    if (!color.isEmpty())
        t.color = QStringLiteral("颜色: ") + color;
    // A whole number is taken as it is, a fraction is cut (2.9 becomes 2), and any other value is
    // parsed from its text form. Missing, null or unreadable values count as 1.
    long long quantity = 1;
    if (line.is_object()) {
        const auto it = line.find("quantity");
        if (it != line.end() && it->is_number())
            quantity = it->is_number_integer() ? it->get<long long>() : static_cast<long long>(it->get<double>());
        else if (it != line.end() && !it->is_null())
            quantity = parseWholeText(jsonTextForm(*it)).value_or(1);
    }
    // A single piece shows no count, and neither does zero or less.
    if (quantity > 1)
        t.quantity = QStringLiteral("x") + QString::number(quantity);
    // Kept as a number beside its text, because setLines adds it up for the footer.
    t.actualAmount = line.is_object() ? lenientDoubleAt(line, "actualAmount") : 0.0;
    t.amount = formatMoney(t.actualAmount);
    // The order here is the order of the blocks in the row; attributes without a value are left
    // out.
    static const std::pair<const char *, const char *> attributes[] = {
        {"details", "细节"}, {"parts", "配饰"}, {"effects", "洗后效果"}};
    for (const auto &[key, label] : attributes) {
        const QString value = textOf(line, key);
        if (!value.isEmpty())
            t.attributes << QString::fromUtf8(label) + QStringLiteral(": ") + value;
    }
    t.remark = textOf(line, "remark");
    return t;
}

// Reads the same field in the same way as garmentRowTexts, so its sum agrees with the footer for
// the same lines.
double garmentLinesTotal(const CartLines &lines)
{
    double total = 0;
    for (const Json &line : lines)
        if (line.is_object())
            total += lenientDoubleAt(line, "actualAmount");
    return total;
}

// ---- model and delegate ----------------------------------------------------------------------

class GarmentLineModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // A flat list has no children, so a valid parent must report 0 rows.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only the title is offered through the role interface; the delegate reads the other texts
        // straight from rows.
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        return rows[size_t(index.row())].texts.title;
    }

    // Replaces every row; views are told to lay out afresh.
    void resetRows(std::vector<Row> replacement)
    {
        beginResetModel();
        rows = std::move(replacement);
        endResetModel();
    }

    // Changed in place by setLines, which then has to emit dataChanged itself, and by the
    // delegate, which stores measured layouts in it.
    std::vector<Row> rows;
    // Changing it sends no model signal, so whoever sets it must repaint the viewport.
    std::optional<int> selected;
    std::optional<int> previous; // fading out
    double fade = 1;             // 0..1: how far the new selection has faded in
};

// Measures, paints and hit-tests rows with one set of helpers for padding, gap and buttons. That
// keeps the clickable areas on the painted ones; a change to a helper moves both together.
class GarmentLineDelegate : public QStyledItemDelegate {
public:
    GarmentLineDelegate(GarmentLineModel *model, bool large, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_large(large)
    {
        // Measuring and painting must use the same fonts, or the text would no longer fit the
        // height worked out for it.
        m_titleFont.setPixelSize(large ? sppx(22) : sppx(16));
        m_titleFont.setBold(true);
        m_textFont.setPixelSize(large ? sppx(19) : sppx(13));
        m_amountFont.setPixelSize(large ? sppx(22) : sppx(16));
        m_amountFont.setBold(true);
        m_buttonFont.setPixelSize(large ? sppx(19) : sppx(13));
    }

    // Each callback may be left empty; editorEvent tests it before the call.
    std::function<void(int)> select;
    std::function<void(int)> edit;
    std::function<void(int)> remove;
    // A starting value until setLines or the first resize puts in the viewport's width.
    int viewWidth = 300;

    int padding() const { return m_large ? 16 : 12; }
    int gap() const { return m_large ? 0 : 4; }
    int buttonHeight() const { return m_large ? 44 : 28; }
    int buttonWidth() const { return m_large ? 96 : 64; }

    // Returns the row's layout, measuring only when the width has changed since the last time. It
    // is const but writes the cache through the model pointer. The reference lasts until the row
    // is replaced or measured again, and a change of text is not noticed here: setLines must reset
    // the geometry.
    const RowGeometry &geometry(int row) const
    {
        Row &r = m_model->rows[size_t(row)];
        const int width = viewWidth;
        if (r.geometry.width == width)
            return r.geometry;
        RowGeometry g;
        g.width = width;
        // Takes padding and gap off both sides, with a floor of 40. In normal print a view of 300
        // leaves 300 − 24 − 8 = 268.
        const int textWidth = std::max(40, width - 2 * padding() - 2 * gap());
        const QFontMetrics titleMetrics(m_titleFont);
        const QFontMetrics textMetrics(m_textFont);
        // The first line is as high as the taller of the title and amount fonts, the same value
        // paint uses as lineHeight.
        int height = gap() + padding() + std::max(titleMetrics.height(), QFontMetrics(m_amountFont).height());
        for (const QString &attribute : r.texts.attributes) {
            // Each attribute adds one block and the remark follows them; paint tells the remark by
            // this order.
            g.blocks.push_back(wrappedLines(attribute, m_textFont, textWidth, 2));
            height += 4 + int(g.blocks.back().size()) * textMetrics.height();
        }
        if (!r.texts.remark.isEmpty()) {
            g.blocks.push_back(wrappedLines(r.texts.remark, m_textFont, textWidth, 2));
            height += 4 + int(g.blocks.back().size()) * textMetrics.height();
        }
        // Adds 6 pixels above the buttons and the lower margins. In normal print a row without
        // attributes or remark is 4 + 12 + first line + 6 + 28 + 12 + 4, that is 66 plus the first
        // line.
        height += 6 + buttonHeight() + padding() + gap();
        g.height = height;
        r.geometry = std::move(g);
        return r.geometry;
    }

    QRect cardRect(const QRect &rowRect) const { return rowRect.adjusted(gap(), gap(), -gap(), -gap()); }
    // Places the button in the lower right corner of the card. The +1 is needed because
    // QRect::right() is the last pixel inside. In normal print a row of 300 by 100 has a card
    // ending at 295, so the button starts at 295 − 12 − 64 + 1 = 220 and covers 220 to 283.
    QRect deleteRect(const QRect &rowRect) const
    {
        const QRect card = cardRect(rowRect);
        return QRect(card.right() - padding() - buttonWidth() + 1, card.bottom() - padding() - buttonHeight() + 1,
                     buttonWidth(), buttonHeight());
    }
    // One button width and 8 pixels to the left: with the delete button at 220, this one starts at
    // 148 and ends at 211.
    QRect editRect(const QRect &rowRect) const { return deleteRect(rowRect).translated(-(buttonWidth() + 8), 0); }

    // Called by the view during layout. After a change of width this is where the rows get
    // measured again.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return QSize(viewWidth, geometry(index.row()).height);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        const Row &r = m_model->rows[size_t(row)];
        const RowGeometry &g = geometry(row);
        // The painter is shared with the view's other rows, so the pen, font and brush set here
        // must be undone by the restore at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect card = cardRect(option.rect);
        const QColor accent(pal::teal600);
        // Strength of the mark from 0 to 1. The two rows fade in opposite directions: at a fade of
        // 0.25 the new row has 0.25 and the one before it 0.75.
        double mark = 0;
        if (m_model->selected == row)
            mark = m_model->fade;
        else if (m_model->previous == row)
            mark = 1 - m_model->fade;
        if (m_large) {
            painter->fillRect(card, Qt::white);
            painter->fillRect(QRect(card.left(), card.bottom(), card.width(), 1), QColor(pal::tealGreyL882_1));
            // Large print does not use the fade: the bar appears on the new row and goes from the
            // old one at once.
            if (m_model->selected == row)
                painter->fillRect(QRect(card.left(), card.top(), 8, card.height()), accent);
        } else {
            QColor background = Qt::white;
            if (mark > 0) {
                const QColor tint(pal::teal50);
                // Blends white into the tint, channel by channel. A tint channel of 0.8 at half
                // strength gives 1 − 0.2 × 0.5 = 0.9.
                background = QColor::fromRgbF(1 - (1 - tint.redF()) * mark, 1 - (1 - tint.greenF()) * mark,
                                              1 - (1 - tint.blueF()) * mark);
            }
            QPainterPath path;
            // The half-pixel inset puts a one-pixel antialiased outline on whole pixels; without
            // it the line would blur over two.
            path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            painter->fillPath(path, background);
            QColor frame = accent;
            // The frame fades through its opacity, while a row without a mark gets a thin grey
            // frame instead.
            frame.setAlphaF(mark);
            painter->setPen(QPen(mark > 0 ? frame : QColor(pal::tealGreyL904), mark > 0 ? 2 : 1));
            painter->drawPath(path);
        }
        // In large print the text starts 8 pixels further in, clear of the accent bar.
        const int left = card.left() + padding() + (m_large ? 8 : 0);
        const int right = card.right() - padding();
        int y = card.top() + padding();
        // First line: title and colour at the left, quantity and amount at the right.
        const QFontMetrics amountMetrics(m_amountFont);
        // Measured first, because the amount is shown in full and quantity, colour and title share
        // what is left.
        const int amountWidth = amountMetrics.horizontalAdvance(r.texts.amount);
        const QFontMetrics textMetrics(m_textFont);
        // Includes the space towards the amount: the text is drawn in a box 6 pixels narrower than
        // this width.
        const int quantityWidth = r.texts.quantity.isEmpty() ? 0 : textMetrics.horizontalAdvance(r.texts.quantity) + 10;
        const int lineHeight = std::max(QFontMetrics(m_titleFont).height(), amountMetrics.height());
        painter->setFont(m_amountFont);
        painter->setPen(QColor(pal::deepOrange800));
        painter->drawText(QRect(right - amountWidth, y, amountWidth + 1, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                          r.texts.amount);
        if (quantityWidth) {
            painter->setFont(m_textFont);
            painter->setPen(QColor(pal::tealGreyL32));
            painter->drawText(QRect(right - amountWidth - quantityWidth, y, quantityWidth - 6, lineHeight),
                              Qt::AlignRight | Qt::AlignVCenter, r.texts.quantity);
        }
        // What remains for title and colour, with 12 pixels kept free before the quantity.
        int titleRoom = right - amountWidth - quantityWidth - 12 - left;
        const QFontMetrics titleMetrics(m_titleFont);
        int colorWidth = r.texts.color.isEmpty() ? 0 : textMetrics.horizontalAdvance(r.texts.color) + 12;
        // The colour may take at most half of the room, including its 12-pixel lead. With 200
        // free, a colour needing 130 is cut to 100 and the title gets the other 100.
        colorWidth = std::min(colorWidth, titleRoom / 2);
        // The floor of 10 keeps the width positive when a long amount leaves hardly any room.
        const QString title = titleMetrics.elidedText(r.texts.title, Qt::ElideRight, std::max(10, titleRoom - colorWidth));
        painter->setFont(m_titleFont);
        painter->setPen(QColor(pal::tealGreyL14));
        // Measured after shortening, so that the colour follows directly behind the title as
        // drawn.
        const int titleWidth = titleMetrics.horizontalAdvance(title);
        painter->drawText(QRect(left, y, titleWidth + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (colorWidth) {
            painter->setFont(m_textFont);
            painter->setPen(QColor(pal::tealGreyL39));
            painter->drawText(QRect(left + titleWidth + 12, y, colorWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                              textMetrics.elidedText(r.texts.color, Qt::ElideRight, colorWidth - 12));
        }
        y += lineHeight;
        painter->setFont(m_textFont);
        for (size_t b = 0; b < g.blocks.size(); ++b) {
            // geometry adds the attributes first, so a block at or past their number is the
            // remark.
            const bool remark = b >= size_t(r.texts.attributes.size());
            painter->setPen(remark ? QColor(pal::brown400) : QColor(pal::tealGreyL32));
            // Repeats the spacing of geometry, 4 pixels above a block and one text height for each
            // line. Both places must change together, or the text would run into the buttons.
            y += 4;
            for (const QString &text : g.blocks[b]) {
                painter->drawText(QRect(left, y, right - left, textMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                  text);
                y += textMetrics.height();
            }
        }
        // Row actions.
        painter->setFont(m_buttonFont);
        // The buttons are only drawn, so rows need no child widgets. editorEvent uses the same
        // rectangles to find out which one was hit.
        const auto button = [&](const QRect &rect, const QString &text, const QColor &color) {
            painter->setPen(QPen(color, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            painter->drawText(rect, Qt::AlignCenter, text);
        };
        button(editRect(option.rect), QStringLiteral("✎ 修改"), QColor(pal::teal700));
        button(deleteRect(option.rect), QStringLiteral("✖ 删除"), QColor(pal::red700));
        painter->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // Press and double-click are claimed but do nothing; the action comes with the release.
        if (event->type() != QEvent::MouseButtonRelease)
            return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const int row = index.row();
        // Position and option.rect are both in viewport coordinates, so they can be compared
        // directly.
        const QPoint at = mouse->position().toPoint();
        // The buttons are tested first because they lie inside the row; a release anywhere else in
        // it selects the row.
        if (editRect(option.rect).contains(at)) {
            if (edit)
                edit(row);
        } else if (deleteRect(option.rect).contains(at)) {
            if (remove)
                remove(row);
        } else if (select) {
            select(row);
        }
        return true;
    }

private:
    GarmentLineModel *m_model;
    bool m_large;
    QFont m_titleFont;
    QFont m_textFont;
    QFont m_amountFont;
    QFont m_buttonFont;
};

namespace {

// Keeps the delegate's width in step with the viewport, so rows wrap to what is shown.
class GarmentListView : public QListView {
public:
    GarmentListView(GarmentLineDelegate *delegate, QWidget *parent) : QListView(parent), m_delegate(delegate) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // Set before the base class handles the event, since that may already lay out rows with
        // the delegate's width.
        m_delegate->viewWidth = viewport()->width();
        QListView::resizeEvent(event);
        // Row heights depend on the width through wrapping, so the view has to ask for the size
        // hints again.
        doItemsLayout();
    }

private:
    GarmentLineDelegate *m_delegate;
};

QPushButton *headerButton(const QString &text, const QString &name, bool large, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setStyleSheet("QPushButton{background:@teal600;color:white;border:none;border-radius:%1px;"_qss
                                         "padding:%2px %3px;font-size:%4px;font-weight:600;}"
                              .arg(rpx(8))
                              .arg(large ? hpx(12) : hpx(6))
                              .arg(large ? wpx(20) : wpx(14))
                              .arg(large ? sppx(22) : sppx(14)));
    return button;
}

} // namespace

// ---- the list --------------------------------------------------------------------------------

GarmentLineList::GarmentLineList(GarmentLineListActions actions, bool largePrint, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_largePrint(largePrint)
{
    setObjectName(QStringLiteral("garmentLineList"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#garmentLineList{background:white;border-radius:%1px;}").arg(rpx(12)));
    const int font = m_largePrint ? sppx(22) : sppx(16);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(wpx(10), hpx(8), wpx(10), hpx(8));
    layout->setSpacing(hpx(6));

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(QStringLiteral("▤"), this);
    icon->setStyleSheet(QStringLiteral("font-size:%1px;").arg(font + 2));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("garmentListTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet("font-size:%1px;font-weight:700;color:@tealGreyL14;"_qss.arg(font));
    header->addWidget(icon);
    header->addWidget(m_title);
    header->addStretch(1);
    // The button exists only if the action was given at construction, which is why its handler
    // calls the action without a test. The add button is always there and tests when pressed.
    if (m_actions.photo) {
        m_photo = headerButton(QStringLiteral("◉ 拍照收衣"), QStringLiteral("garmentListPhoto"), m_largePrint, this);
        connect(m_photo, &QPushButton::clicked, this, [this] { m_actions.photo(); });
        header->addWidget(m_photo);
    }
    m_add = headerButton(QStringLiteral("＋ 添加"), QStringLiteral("garmentListAdd"), m_largePrint, this);
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_actions.add)
            m_actions.add();
    });
    header->addWidget(m_add);
    layout->addLayout(header);

    m_body = new QStackedWidget(this);
    m_empty = new QLabel(QStringLiteral("暂无衣物\n点击右上角「添加」开始收衣"), m_body);
    m_empty->setObjectName(QStringLiteral("garmentListEmpty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet("font-size:%1px;color:@tealGreyL60;"_qss.arg(font - 1));
    m_model = new GarmentLineModel(this);
    m_delegate = new GarmentLineDelegate(m_model, m_largePrint, this);
    // These callbacks link the delegate's row numbers to the caller's actions; an action left
    // empty is skipped.
    m_delegate->select = [this](int row) {
        if (m_actions.select)
            m_actions.select(row);
    };
    m_delegate->edit = [this](int row) {
        if (m_actions.edit)
            m_actions.edit(row);
    };
    m_delegate->remove = [this](int row) {
        if (m_actions.remove)
            m_actions.remove(row);
    };
    auto *view = new GarmentListView(m_delegate, m_body);
    m_view = view;
    m_view->setObjectName(QStringLiteral("garmentListView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    // Rows differ in height with their attributes and remark. Uniform sizes would give them all
    // the height of one.
    m_view->setUniformItemSizes(false);
    // Scrolls smoothly over tall rows, and makes the scroll value that setLines saves and restores
    // a pixel position.
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own selection is off: the mark comes from the model's selected row, which
    // setLines sets and the delegate paints.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setResizeMode(QListView::Adjust);
    m_view->verticalScrollBar()->setSingleStep(24);
    m_view->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    m_body->addWidget(m_empty);
    m_body->addWidget(m_view);
    layout->addWidget(m_body, 1);

    auto *footer = new QHBoxLayout;
    auto *sum = new QLabel(QStringLiteral("合计:"), this);
    sum->setStyleSheet("font-size:%1px;color:@tealGreyL20;font-weight:600;"_qss.arg(font));
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("garmentListTotal"));
    m_total->setTextFormat(Qt::PlainText);
    m_total->setStyleSheet("font-size:%1px;color:@deepOrange800;font-weight:700;"_qss.arg(font + 2));
    footer->addWidget(sum);
    footer->addStretch(1);
    footer->addWidget(m_total);
    layout->addLayout(footer);

    // One animation serves both the row that gains the mark and the row that loses it, since the
    // delegate derives the two strengths from the same fade.
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(150);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_model->fade = value.toDouble();
        // A repaint is enough, because the fade changes colours and no row heights.
        m_view->viewport()->update();
    });
    // Fills title, total and the empty text in the same way as later updates. It comes last
    // because it uses the view, the delegate and the labels created above.
    setLines({}, std::nullopt);
}

GarmentLineList::~GarmentLineList() = default;

// Shows both groups as one list with continuous numbers, and the selected row and the callbacks
// count in the same way. With 3 lines in the first group, the first line of the second is row 3
// and is titled "4.". Refreshing with unchanged lines and the same selection leaves the rows and
// the fade alone.
void GarmentLineList::setLines(const CartLines &first, const CartLines &second, std::optional<int> selected)
{
    const int count = int(first.size() + second.size());
    std::vector<GarmentRowTexts> texts;
    texts.reserve(size_t(count));
    double total = 0;
    for (const CartLines *lines : {&first, &second}) {
        for (const Json &line : *lines) {
            texts.push_back(garmentRowTexts(line, int(texts.size())));
            total += texts.back().actualAmount;
        }
    }
    // An index outside the combined list means no selection, so the code below can use it without
    // another check.
    if (selected && (*selected < 0 || *selected >= count))
        selected.reset();

    // Must be right before the rows are laid out below, even if no resize event has set it yet.
    m_delegate->viewWidth = m_view->viewport()->width();
    if (count != int(m_model->rows.size())) {
        // A model reset can move the view, so the position is saved first and put back afterwards;
        // the scroll bar keeps the value within its range.
        const int scroll = m_view->verticalScrollBar()->value();
        std::vector<Row> rows;
        rows.reserve(texts.size());
        // The empty geometry marks each new row as not measured.
        for (GarmentRowTexts &t : texts)
            rows.push_back(Row{std::move(t), {}});
        m_model->resetRows(std::move(rows));
        m_view->verticalScrollBar()->setValue(scroll);
    } else {
        // With the same number of rows only the changed ones are touched, so an edit to one
        // garment keeps the cached layouts of the others.
        bool relayout = false;
        for (int i = 0; i < count; ++i) {
            Row &row = m_model->rows[size_t(i)];
            if (row.texts == texts[size_t(i)])
                continue;
            // Must be compared before the move below overwrites the old texts. Only attributes and
            // remark affect the height; title, colour, quantity and amount share the first line.
            const bool sameShape = row.texts.attributes == texts[size_t(i)].attributes
                                   && row.texts.remark == texts[size_t(i)].remark;
            row.texts = std::move(texts[size_t(i)]);
            if (!sameShape) {
                // The cache is keyed by width alone, so a change of text has to clear it by hand.
                row.geometry = {};
                relayout = true;
            }
            const QModelIndex index = m_model->index(i);
            emit m_model->dataChanged(index, index);
        }
        // Done once after the loop, however many rows changed their shape.
        if (relayout)
            m_view->doItemsLayout();
    }
    // The old mark moves to previous before selected is overwritten, and the fade goes to 0 so
    // that the new row does not flash at full strength. stop comes first because start does
    // nothing on an animation that is still running.
    if (selected != m_model->selected) {
        m_model->previous = m_model->selected;
        m_model->selected = selected;
        m_model->fade = 0;
        m_fade->stop();
        m_fade->start();
        // Scrolls only when the selection changes, so a plain refresh does not pull the list away
        // from where the user left it.
        if (selected)
            m_view->scrollTo(m_model->index(*selected));
        m_view->viewport()->update();
    }

    m_title->setText(QStringLiteral("已收 (") + QString::number(count) + QStringLiteral("例)"));
    m_total->setText(formatMoney(total));
    // The cast gives both branches of the conditional a common type, QWidget.
    m_body->setCurrentWidget(count == 0 ? static_cast<QWidget *>(m_empty) : m_view);
}

QString GarmentLineList::headerText() const
{
    return m_title->text();
}

QString GarmentLineList::footerText() const
{
    // Repeats the caption of the footer label made in the constructor, so a change of wording has
    // to be made in both places.
    return QStringLiteral("合计: ") + m_total->text();
}

bool GarmentLineList::showsEmptyText() const
{
    return m_body->currentWidget() == m_empty;
}

QString GarmentLineList::emptyText() const
{
    return m_empty->text();
}

int GarmentLineList::rowCount() const
{
    return int(m_model->rows.size());
}

const GarmentRowTexts &GarmentLineList::row(int position) const
{
    // at() throws std::out_of_range for a position outside the list; a negative one becomes a huge
    // index and throws as well.
    return m_model->rows.at(size_t(position)).texts;
}

std::optional<int> GarmentLineList::markedRow() const
{
    return m_model->selected;
}

bool GarmentLineList::isFading() const
{
    return m_fade->state() == QAbstractAnimation::Running;
}

QRect GarmentLineList::rowRect(int position)
{
    const QModelIndex index = m_model->index(position);
    // Scrolling comes first because visualRect depends on the scroll position. The result is in
    // viewport coordinates, and the call may therefore move the list.
    m_view->scrollTo(index);
    return m_view->visualRect(index);
}

QRect GarmentLineList::editButtonRect(int position)
{
    // Takes the rectangle from the same helper that editorEvent tests, so a click at its centre
    // hits the button.
    return m_delegate->editRect(rowRect(position));
}

QRect GarmentLineList::deleteButtonRect(int position)
{
    return m_delegate->deleteRect(rowRect(position));
}
