/*
 * Shows the flows of one member card as a scrolling table that loads further pages near its end.
 * CardTransactionsPage asks the CardFlowsNotifier to load, and the notifier's changed signal leads
 * to render, which picks one of four body pages and passes the flows to CardFlowListModel.
 * CardFlowDelegate paints each row straight from the model's CardFlow and finds clicks by the same
 * rectangles it paints. A click travels back as a row number, which the page turns into a flow for
 * MemberCardDialogs. Sizes that depend on large print are kept as functions and run again when the
 * mode changes.
 */
#include "member_desk/card_transactions_page.h"

#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "member_desk/card_dialogs.h"
#include "members/discount_format.h"
#include "members/member_desk_rules.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Widths and height before scaling. The column headings and the delegate's column() both start
// from these widths, so a change here moves the headings and the painted cells together.
constexpr int kTypeWidth = 56;
constexpr int kAmountWidth = 120;
constexpr int kBalanceWidth = 130;
constexpr int kRowHeight = 64;

struct TypeLook {
    QString glyph;
    QLatin1String color;
};

// The type is matched by its exact text. An unknown type gets a grey bullet, so its row is still
// painted.
TypeLook typeLook(const QString &type)
{
    if (type == QStringLiteral("充值"))
        return {QStringLiteral("＋"), pal::green600};
    if (type == QStringLiteral("消费"))
        return {QStringLiteral("－"), pal::blue700};
    if (type == QStringLiteral("退款"))
        return {QStringLiteral("↺"), pal::orange700};
    if (type == QStringLiteral("调整"))
        return {QStringLiteral("⇄"), pal::purple600};
    return {QStringLiteral("•"), pal::grey500};
}

// A fall is written without a minus: -30 gives the text for 30. Its direction is carried by the
// `increase` flag of FlowAmountLine, from which paint takes the colour.
QString signedAmount(double amount)
{
    return amount > 0 ? QStringLiteral("+") + formatMoneyNoPrefix(amount) : formatMoneyNoPrefix(std::abs(amount));
}

} // namespace

// Gives one or two lines, funds before bonus, leaving out a part that is zero. Funds 100 with
// bonus 20 give two lines; funds 0 with bonus 20 give the bonus line alone.
QList<FlowAmountLine> flowAmountLines(const CardFlow &flow)
{
    QList<FlowAmountLine> lines;
    if (flow.funds != 0)
        lines << FlowAmountLine{signedAmount(flow.funds), flow.funds > 0, false};
    if (flow.bonusFunds != 0)
        lines << FlowAmountLine{QStringLiteral("赠: ") + signedAmount(flow.bonusFunds), flow.bonusFunds > 0, true};
    // Keeps the amount cell from being blank when both parts are zero. paint recognises this line
    // by its text to give it a neutral colour, so the two literals must stay equal.
    if (lines.isEmpty())
        lines << FlowAmountLine{QStringLiteral("0.00"), false, false};
    return lines;
}

// Takes the whole list known so far, not just the new page, and works out which rows to announce.
// When the held flows are the start of the new list, rows are appended and the view keeps those it
// has; otherwise the model is reset. The loading row after the last flow is added or removed as a
// row of its own.
void CardFlowListModel::show(const QList<CardFlow> &flows, bool hasMore)
{
    // The order of the tests matters: the size and emptiness checks come before first(), last()
    // and the index. With 20 flows held and 40 passed in, the ids at positions 0 and 19 are
    // compared.
    const bool extends = flows.size() >= m_flows.size() && !m_flows.isEmpty()
                         && flows.first().id == m_flows.first().id && flows[m_flows.size() - 1].id == m_flows.last().id;
    if (!extends) {
        beginResetModel();
        m_flows = flows;
        m_hasMore = hasMore;
        endResetModel();
        return;
    }
    // The loading row sits just behind the flows, at row 20 when 20 are held. It must go while
    // m_flows still has its old size, or the announced row number would not match rowCount.
    if (m_hasMore && !hasMore) {
        beginRemoveRows({}, static_cast<int>(m_flows.size()), static_cast<int>(m_flows.size()));
        m_hasMore = false;
        endRemoveRows();
    }
    // New flows go in front of a loading row that stays. From 20 to 40 flows, rows 20 to 39 are
    // inserted and the loading row moves from 20 to 40, so rowCount goes from 21 to 41.
    if (flows.size() > m_flows.size()) {
        const int first = static_cast<int>(m_flows.size());
        beginInsertRows({}, first, static_cast<int>(flows.size()) - 1);
        m_flows = flows;
        endInsertRows();
    }
    // Runs after the insertion, so that m_flows.size() is already the row behind the last new
    // flow.
    if (!m_hasMore && hasMore) {
        beginInsertRows({}, static_cast<int>(m_flows.size()), static_cast<int>(m_flows.size()));
        m_hasMore = true;
        endInsertRows();
    }
}

// A valid parent has no rows, as the list is flat. While more flows can be loaded, one extra row
// stands for the loading line.
int CardFlowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_flows.size()) + (m_hasMore ? 1 : 0);
}

// The delegate paints without these texts; they serve callers that ask the model by role, such as
// accessibility tools.
QVariant CardFlowListModel::data(const QModelIndex &index, int role) const
{
    const CardFlow *flow = flowAt(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return flow ? flow->content : QStringLiteral("加载中...");
    return {};
}

// Null marks the loading row as well as a row out of range, such as -1 from an invalid index. The
// pointer leads into m_flows and must not be kept past the next show(), which may replace the
// list.
const CardFlow *CardFlowListModel::flowAt(int row) const
{
    return row >= 0 && row < m_flows.size() ? &m_flows[row] : nullptr;
}

CardFlowDelegate::CardFlowDelegate(const CardFlowListModel *model, bool actions, double scale, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_actions(actions), m_scale(scale)
{
}

// The height does not depend on the row, which the view's setUniformItemSizes(true) requires.
QSize CardFlowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), hpx(kRowHeight * m_scale)};
}

// `which` runs from 0 to 4: type, content, operator, amount, balance. Three columns are fixed;
// content and operator share the rest 3 to 2, like the stretch factors of their headings. If the
// conversions changed nothing, a row 1000 wide at scale 1 would leave 694, split into 416 and 278,
// with edges at 0, 56, 472, 750, 870 and 1000.
QRect CardFlowDelegate::column(const QRect &row, int which) const
{
    const int type = wpx(kTypeWidth * m_scale);
    const int amount = wpx(kAmountWidth * m_scale);
    const int balance = wpx(kBalanceWidth * m_scale);
    const int free = std::max(0, row.width() - type - amount - balance);
    const int content = free * 3 / 5;
    const int who = free - content;
    // The sixth entry is the far edge of the last column. QRect::right() is left + width - 1,
    // hence the + 1.
    const int xs[] = {row.left(), row.left() + type, row.left() + type + content, row.left() + type + content + who,
                      row.left() + type + content + who + amount, row.right() + 1};
    return QRect(xs[which], row.top(), xs[which + 1] - xs[which], row.height()).adjusted(wpx(6), 0, -wpx(6), 0);
}

// Place of a button in the operator column: `which` 0 is undo, 1 is reprint. An empty rectangle
// means the flow does not offer it. paint and editorEvent both ask here, so a button reacts
// exactly where it is drawn.
QRect CardFlowDelegate::actionRect(const QRect &row, const CardFlow &flow, int which) const
{
    if (!m_actions)
        return {};
    const bool undo = canUndoFlow(flow);
    const bool reprint = canReprintFlow(flow);
    if ((which == 0 && !undo) || (which == 1 && !reprint))
        return {};
    const QRect who = column(row, 2);
    QFont font;
    font.setPixelSize(sppx(11 * m_scale));
    const QFontMetrics metrics(font);
    const int nameWidth = std::min(who.width() / 3, metrics.horizontalAdvance(flow.operatorName) + wpx(6));
    int x = who.left() + nameWidth;
    const int height = metrics.height() + hpx(6);
    const int y = who.top() + hpx(8);
    const QString undoText = QStringLiteral("误操作撤销");
    const int undoWidth = metrics.horizontalAdvance(undoText) + wpx(10);
    // Reprint follows undo if both are offered, and otherwise takes its place. With undo starting
    // at 524 and 70 wide and a gap of 4, reprint starts at 598; without undo it starts at 524.
    if (which == 1 && undo)
        x += undoWidth + wpx(4);
    const QString text = which == 0 ? undoText : QStringLiteral("补打小票");
    return QRect(x, y, metrics.horizontalAdvance(text) + wpx(10), height);
}

// Paints the whole row itself, without the base class, so no style drawing for hover or selection
// appears. Two text lines share `top` and `lineHeight` across the columns. Every way out must call
// restore() to match the save() at the start.
void CardFlowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect row = option.rect;
    painter->fillRect(row, QColor(pal::white));
    painter->setPen(QColor(pal::greyL935));
    painter->drawLine(row.bottomLeft(), row.bottomRight());
    const CardFlow *flow = m_model->flowAt(index.row());
    QFont base = option.font;
    // The row behind the last flow has no CardFlow; one centred line is painted for it.
    if (!flow) {
        base.setPixelSize(sppx(12 * m_scale));
        painter->setFont(base);
        painter->setPen(QColor(pal::blueGrey400));
        painter->drawText(row, Qt::AlignCenter, QStringLiteral("◌ 加载中..."));
        painter->restore();
        return;
    }
    const int top = row.top() + hpx(8);
    const int lineHeight = hpx(20 * m_scale);

    const TypeLook look = typeLook(flow->type);
    QFont icon = base;
    icon.setPixelSize(sppx(18 * m_scale));
    painter->setFont(icon);
    painter->setPen(QColor(look.color));
    painter->drawText(column(row, 0), Qt::AlignCenter, look.glyph);

    QFont bold = base;
    bold.setPixelSize(sppx(13 * m_scale));
    bold.setBold(true);
    QFont small = base;
    small.setPixelSize(sppx(11 * m_scale));
    const QRect content = column(row, 1);
    painter->setFont(bold);
    painter->setPen(QColor(pal::blueGrey900));
    painter->drawText(QRect(content.left(), top, content.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(bold).elidedText(flow->content, Qt::ElideRight, content.width()));
    painter->setFont(small);
    QString meta = formatFlowTime(flow->createdAt);
    QStringList tags;
    // Payment type and remark become small chips behind the time. An empty remark is skipped, as
    // it would give a chip without text.
    if (flow->paymentType)
        tags << *flow->paymentType;
    if (flow->remark && !flow->remark->isEmpty())
        tags << *flow->remark;
    int x = content.left();
    const QRect metaLine(x, top + lineHeight, content.width(), lineHeight);
    painter->setPen(QColor(pal::blueGrey500));
    painter->drawText(metaLine, Qt::AlignLeft | Qt::AlignVCenter, meta);
    x += QFontMetrics(small).horizontalAdvance(meta) + wpx(6);
    for (const QString &tag : tags) {
        const int width = QFontMetrics(small).horizontalAdvance(tag) + wpx(8);
        // The first chip that does not fit ends the loop, so a later one is dropped even if it is
        // shorter. With x at 168 and a chip 68 wide, the next chip starts at 240 after a gap of 4.
        if (x + width > content.right())
            break;
        const QRect chip(x, metaLine.top() + hpx(2), width, lineHeight - hpx(4));
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(pal::blueGrey50));
        painter->drawRoundedRect(chip, 4, 4);
        painter->setPen(QColor(pal::blueGrey700));
        painter->drawText(chip, Qt::AlignCenter, tag);
        x += width + wpx(4);
    }

    const QRect who = column(row, 2);
    painter->setFont(small);
    painter->setPen(QColor(pal::blueGrey800));
    painter->drawText(QRect(who.left(), top, who.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, flow->operatorName);
    for (int which = 0; which < 2; ++which) {
        const QRect button = actionRect(row, *flow, which);
        if (button.isEmpty())
            continue;
        painter->setPen(QColor(which == 0 ? pal::red600 : pal::blue700));
        // The chips leave a filled brush on the painter; without this reset the button outlines
        // would be filled with it.
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(button, 4, 4);
        painter->drawText(button, Qt::AlignCenter, which == 0 ? QStringLiteral("误操作撤销") : QStringLiteral("补打小票"));
    }
    if (flow->orderNumber) {
        painter->setPen(QColor(pal::blueGrey500));
        painter->drawText(QRect(who.left(), top + lineHeight, who.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("单号: ") + *flow->orderNumber);
    }

    const QRect amount = column(row, 3);
    int line = 0;
    // The first line is bold whichever part it shows, so a flow that changed the bonus alone has
    // its bonus line in bold. Funds are green when rising and red when falling, the bonus uses two
    // shades of orange, and the "0.00" line stays blue-grey.
    for (const FlowAmountLine &part : flowAmountLines(*flow)) {
        QLatin1String color = pal::blueGrey700;
        if (part.text != QLatin1String("0.00"))
            color = part.bonus ? (part.increase ? pal::orange600 : pal::deepOrange800) : (part.increase ? pal::green600 : pal::red600);
        painter->setFont(line == 0 ? bold : small);
        painter->setPen(QColor(color));
        painter->drawText(QRect(amount.left(), top + line * lineHeight, amount.width(), lineHeight),
                          Qt::AlignRight | Qt::AlignVCenter, part.text);
        ++line;
    }
    const QRect balance = column(row, 4);
    painter->setFont(bold);
    painter->setPen(QColor(pal::blueGrey900));
    painter->drawText(QRect(balance.left(), top, balance.width(), lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                      formatMoney(flow->fundsBalance));
    painter->setFont(small);
    painter->setPen(QColor(pal::blueGrey500));
    painter->drawText(QRect(balance.left(), top + lineHeight, balance.width(), lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                      QStringLiteral("赠: ") + formatMoney(flow->bonusFundsBalance));
    painter->restore();
}

// Acts on the release of the mouse and returns false for other events, leaving them to the view.
// Signals carry the row number, and the page looks up the flow again.
bool CardFlowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const CardFlow *flow = m_model->flowAt(index.row());
    if (!flow)
        return false;
    const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
    if (actionRect(option.rect, *flow, 0).contains(at)) {
        emit undoClicked(index.row());
        return true;
    }
    if (actionRect(option.rect, *flow, 1).contains(at)) {
        emit reprintClicked(index.row());
        return true;
    }
    return false;
}

// Builds all four body pages once; later changes switch between them. The notifier, the dialogs
// and the mode may each be null, which leaves out the matching connections or buttons. `card` has
// been moved into m_card, so the body must read the member.
CardTransactionsPage::CardTransactionsPage(MemberCard card, CardFlowsNotifier *flows, MemberCardDialogs *dialogs,
                                           ElderModeNotifier *elderMode, QWidget *parent)
    : QWidget(parent), m_card(std::move(card)), m_flows(flows), m_dialogs(dialogs), m_elderMode(elderMode)
{
    setObjectName(QStringLiteral("cardTransactionsPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#cardTransactionsPage{background:%1;border-radius:12px;}").arg(pal::white));
    // Every size that large print changes is set through `sized`, so that a change of the mode
    // while the page is open sets them again.
    const auto sized = [this](std::function<void(double scale)> apply) { m_sizes.push_back(std::move(apply)); };
    // Large print picks a second fixed size instead of multiplying: 900 x 600 becomes 1100 x 680,
    // not 1080 x 720.
    sized([this](double scale) { setFixedSize(wpx(scale > 1 ? 1100 : 900), hpx(scale > 1 ? 680 : 600)); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(wpx(20), hpx(16), wpx(20), hpx(12));
    layout->setSpacing(hpx(10));

    auto *titleRow = new QHBoxLayout;
    QLabel *icon = plainLabel(QStringLiteral("☰"), this);
    sized([icon](double scale) { icon->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;").arg(sppx(22 * scale)).arg(pal::blue700)); });
    titleRow->addWidget(icon);
    auto *titles = new QVBoxLayout;
    QLabel *title = namedLabel(QStringLiteral("flowsTitle"), QStringLiteral("会员卡交易流水"), this);
    QLabel *subtitle = plainLabel(QStringLiteral("查看该会员卡的所有充值、消费及余额变动记录"), this);
    sized([title, subtitle](double scale) {
        title->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(18 * scale)).arg(pal::blueGrey900));
        subtitle->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * scale)).arg(pal::blueGrey500));
    });
    titles->addWidget(title);
    titles->addWidget(subtitle);
    titleRow->addLayout(titles, 1);
    m_refresh = new QPushButton(QStringLiteral("⟳"), this);
    m_refresh->setObjectName(QStringLiteral("flowsRefresh"));
    m_refresh->setToolTip(QStringLiteral("刷新流水"));
    auto *close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("flowsClose"));
    for (QPushButton *b : {m_refresh, close}) {
        b->setFlat(true);
        sized([b](double scale) {
            b->setStyleSheet(QStringLiteral("font-size:%1px;border:none;color:%2;").arg(sppx(18 * scale)).arg(pal::blueGrey600));
        });
        titleRow->addWidget(b);
    }
    layout->addLayout(titleRow);
    connect(m_refresh, &QPushButton::clicked, this, &CardTransactionsPage::refresh);
    // The overlay is looked up at the click, because the page has not been placed in one while the
    // constructor runs.
    connect(close, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });

    auto *header = new QHBoxLayout;
    // A card name that is missing or only spaces gives way to the card type. The balance adds both
    // parts: funds 100 and bonus 20 show as 120.
    const QList<std::pair<QString, QString>> facts = {
        {QStringLiteral("卡号"), m_card.number},
        {QStringLiteral("持卡人"), m_card.clientName},
        {QStringLiteral("卡片名称"), m_card.name && !m_card.name->trimmed().isEmpty() ? *m_card.name : m_card.type},
        {QStringLiteral("当前余额"), formatMoney(m_card.funds + m_card.bonusFunds)},
    };
    for (qsizetype i = 0; i < facts.size(); ++i) {
        auto *cell = new QVBoxLayout;
        QLabel *label = plainLabel(QStringLiteral("◆ ") + facts[i].first, this);
        QLabel *value = namedLabel(QStringLiteral("flowsHeader%1").arg(i), facts[i].second, this);
        // The bold flag is tied to the position, so the balance must stay the fourth entry of
        // `facts`.
        sized([label, value, bold = i == 3](double scale) {
            label->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * scale)).arg(pal::blueGrey500));
            value->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;%3").arg(sppx(15 * scale)).arg(pal::blueGrey900)
                                     .arg(bold ? QStringLiteral("font-weight:bold;") : QString()));
        });
        cell->addWidget(label);
        cell->addWidget(value);
        header->addLayout(cell, 1);
    }
    layout->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(pal::greyL935));
    layout->addWidget(divider);

    // render() selects pages by number: 0 loading, 1 error, 2 empty, 3 table. The pages must
    // therefore be added in just this order.
    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);
    // Starts a page with a stretch and returns its layout; each caller adds a closing stretch
    // after its widgets, which centres them vertically.
    auto centred = [this](const QString &name) {
        auto *page = new QWidget(m_body);
        page->setObjectName(name);
        auto *l = new QVBoxLayout(page);
        l->addStretch(1);
        m_body->addWidget(page);
        return l;
    };
    QVBoxLayout *loading = centred(QStringLiteral("flowsLoading"));
    loading->addWidget(plainLabel(QStringLiteral("◌ 加载中..."), this), 0, Qt::AlignCenter);
    loading->addStretch(1);
    QVBoxLayout *error = centred(QStringLiteral("flowsError"));
    error->addWidget(plainLabel(QStringLiteral("⚠"), this), 0, Qt::AlignCenter);
    m_errorText = namedLabel(QStringLiteral("flowsErrorText"), QString(), this);
    error->addWidget(m_errorText, 0, Qt::AlignCenter);
    m_reload = new QPushButton(QStringLiteral("重新加载"), this);
    m_reload->setObjectName(QStringLiteral("flowsReload"));
    connect(m_reload, &QPushButton::clicked, this, &CardTransactionsPage::refresh);
    error->addWidget(m_reload, 0, Qt::AlignCenter);
    error->addStretch(1);
    QVBoxLayout *empty = centred(QStringLiteral("flowsEmpty"));
    empty->addWidget(plainLabel(QStringLiteral("▭"), this), 0, Qt::AlignCenter);
    empty->addWidget(plainLabel(QStringLiteral("暂无交易流水记录"), this), 0, Qt::AlignCenter);
    empty->addStretch(1);

    auto *tablePage = new QWidget(m_body);
    tablePage->setObjectName(QStringLiteral("flowsTable"));
    auto *tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    auto *columns = new QWidget(tablePage);
    columns->setObjectName(QStringLiteral("flowsColumns"));
    columns->setAttribute(Qt::WA_StyledBackground);
    sized([columns](double scale) {
        columns->setStyleSheet(QStringLiteral("#flowsColumns{background:%1;}QLabel{font-size:%2px;color:%3;font-weight:bold;}")
                                   .arg(pal::blueGrey50)
                                   .arg(sppx(12 * scale))
                                   .arg(pal::blueGrey600));
    });
    auto *columnRow = new QHBoxLayout(columns);
    // A positive `fixed` gives a column of set width, otherwise `flex` is its share of the rest.
    // The inner function copies `label` and `fixed`, as it runs again long after this local lambda
    // is gone.
    auto addHeading = [&](const QString &text, int fixed, int flex, Qt::Alignment align) {
        QLabel *label = plainLabel(text, columns);
        label->setAlignment(align | Qt::AlignVCenter);
        if (fixed > 0) {
            sized([label, fixed](double scale) { label->setFixedWidth(wpx(fixed * scale) - wpx(6)); });
            columnRow->addWidget(label);
        } else {
            addCell(columnRow, label, flex);
        }
    };
    addHeading(QStringLiteral("类型"), kTypeWidth, 0, Qt::AlignCenter);
    addHeading(QStringLiteral("详情内容"), 0, 3, Qt::AlignLeft);
    addHeading(QStringLiteral("操作人"), 0, 2, Qt::AlignLeft);
    addHeading(QStringLiteral("变动金额"), kAmountWidth, 0, Qt::AlignRight);
    addHeading(QStringLiteral("剩余余额"), kBalanceWidth, 0, Qt::AlignRight);
    tableLayout->addWidget(columns);
    m_model = new CardFlowListModel(this);
    // Without dialogs the delegate gets no actions, so the undo and reprint buttons are neither
    // painted nor clickable.
    m_delegate = new CardFlowDelegate(m_model, m_dialogs != nullptr, 1.0, this);
    m_table = new QListView(tablePage);
    m_table->setObjectName(QStringLiteral("flowsList"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_delegate);
    m_table->setUniformItemSizes(true);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // Makes the scroll bar count in pixels, on which the distance in loadMoreWhenAtEnd relies.
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setFrameShape(QFrame::NoFrame);
    tableLayout->addWidget(m_table, 1);
    auto *footer = new QHBoxLayout;
    m_footerCount = namedLabel(QStringLiteral("flowsFooterCount"), QString(), tablePage);
    m_footerMore = namedLabel(QStringLiteral("flowsFooterMore"), QString(), tablePage);
    sized([this](double scale) {
        for (QLabel *label : {m_footerCount, m_footerMore})
            label->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * scale)).arg(pal::blueGrey500));
        // The scale must be set before the reset, as the new layout asks the delegate for its row
        // height.
        m_delegate->setScale(scale);
        // Rows are laid out again at their new height.
        m_table->reset();
    });
    footer->addWidget(m_footerCount);
    footer->addStretch(1);
    footer->addWidget(m_footerMore);
    tableLayout->addLayout(footer);
    m_body->addWidget(tablePage);

    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &CardTransactionsPage::loadMoreWhenAtEnd);
    // The row may no longer hold a flow, so the lookup is checked. undoFlow takes the flow by
    // value, which lets its dialog outlast a change of the model's list.
    connect(m_delegate, &CardFlowDelegate::undoClicked, this, [this](int row) {
        if (const CardFlow *flow = m_model->flowAt(row); flow && m_dialogs)
            spawnGuarded(m_dialogs->undoFlow(this, m_flows, *flow));
    });
    connect(m_delegate, &CardFlowDelegate::reprintClicked, this, [this](int row) {
        if (const CardFlow *flow = m_model->flowAt(row); flow && m_dialogs)
            spawnGuarded(m_dialogs->reprintVoucher(this, m_card, *flow));
    });
    if (m_flows)
        connect(m_flows, &CardFlowsNotifier::changed, this, &CardTransactionsPage::render);
    if (m_elderMode)
        connect(m_elderMode, &ElderModeNotifier::changed, this, &CardTransactionsPage::applySizes);
    // Comes after the last `sized` call and after the model, delegate, table and footer exist,
    // since the stored functions use them.
    applySizes();
    render();
}

bool CardTransactionsPage::largePrint() const { return m_elderMode && m_elderMode->value(); }

// Each stored function computes from its base size, so repeated calls do not add up: a title of 18
// becomes 21.6 in large print and 18 again afterwards.
void CardTransactionsPage::applySizes()
{
    const double scale = largePrint() ? 1.2 : 1.0;
    for (const auto &apply : m_sizes)
        apply(scale);
}

// Finishes when the page is dismissed. Without a host or an overlay it returns before a page is
// created, so none is left without an owner.
QCoro::Task<> CardTransactionsPage::open(QWidget *host, MemberCard card, CardFlowsNotifier *flows,
                                         MemberCardDialogs *dialogs, ElderModeNotifier *elderMode)
{
    Overlay *overlay = host ? Overlay::of(host) : nullptr;
    if (!overlay)
        co_return;
    DialogOptions options;
    options.tag = QStringLiteral("card_transactions");
    auto shown = overlay->showDialog(new CardTransactionsPage(std::move(card), flows, dialogs, elderMode), options);
    co_await shown;
}

void CardTransactionsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the flag limits the automatic load
    // to the first.
    if (m_started)
        return;
    m_started = true;
    // After the first frame, as the page is drawn before its list arrives.
    QMetaObject::invokeMethod(this, &CardTransactionsPage::refresh, Qt::QueuedConnection);
}

// Shared by the first show, the refresh button and the reload button. The result does not return
// here but arrives through the notifier's changed signal, which calls render.
void CardTransactionsPage::refresh()
{
    if (m_flows)
        spawnGuarded(m_flows->loadCardFlows(true));
}

void CardTransactionsPage::loadMoreWhenAtEnd()
{
    QScrollBar *bar = m_table->verticalScrollBar();
    // Starts 200 pixels before the end: with a maximum of 1000, from 800 on. A maximum of 0 means
    // that the list does not overflow. Each scroll step within this zone asks again; neither
    // hasMore nor a running load is checked here.
    if (m_flows && bar->maximum() > 0 && bar->value() >= bar->maximum() - 200)
        spawnGuarded(m_flows->loadCardFlows(false));
}

// Rows take precedence over the status: once there are flows, the table stays up even while
// loading or after an error. The status decides the page only for an empty list.
void CardTransactionsPage::render()
{
    if (!m_flows)
        return;
    const CardFlowsState &state = m_flows->state();
    if (state.flows.isEmpty()) {
        if (state.status == CardFlowStatus::loading)
            m_body->setCurrentIndex(0);
        else if (state.status == CardFlowStatus::error) {
            m_errorText->setText(QStringLiteral("加载失败: ") + state.error.value_or(QString()));
            m_body->setCurrentIndex(1);
        } else
            m_body->setCurrentIndex(2);
        // Empties the model behind the other pages too, so that the next flows arrive through a
        // full reset.
        m_model->show({}, false);
        return;
    }
    m_model->show(state.flows, state.hasMore);
    m_footerCount->setText(QStringLiteral("共 %1 条记录 | 已加载 %2 条").arg(state.total).arg(state.flows.size()));
    m_footerMore->setText(state.hasMore ? QStringLiteral("滑动到底部加载更多...") : QStringLiteral("已加载全部流水"));
    m_body->setCurrentIndex(3);
}
