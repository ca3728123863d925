/*
 * Builds the page's widgets and turns taps into changes of m_state. The fixed frame is made once,
 * while garment rows, rule tiles and slot tiles are thrown away and made again on each refresh, so
 * no widget in those lists may be kept across one. Handlers follow one pattern: change the state,
 * refresh, then show a refusal if there was one. Actions started from inside a rebuilt row or tile
 * are deferred to the event loop, because the refresh replaces the very widget that was tapped.
 * Slot tiles are found again by key through m_tiles, which is how the highlight after automatic
 * arranging scrolls to the first filled one.
 */
#include "shelving/shelf_assign_dialog.h"

// The dialog's widgets: the layout it builds once, and the garment rows, rule chips and slot
// tiles it builds again from its state on every refresh.

#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "ui/flow_layout.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QLatin1String kPrimary = pal::blue500;

// A frame that runs an action when tapped anywhere on it.
class TapFrame : public QFrame {
public:
    // The action may be empty; the frame then ignores taps. Rule tiles that do not fit and the
    // load-more tile during a load use this.
    explicit TapFrame(std::function<void()> onTap, QWidget *parent = nullptr) : QFrame(parent), m_onTap(std::move(onTap)) {}

protected:
    // Counts as a tap when the left button is released inside the frame, so dragging off it
    // cancels. The action runs from the event loop, not here, because it usually refreshes the
    // page and so replaces this frame while its handler would still be running. The lambda carries
    // its own copy of the action, and with the frame as context it is dropped if the frame is
    // destroyed first.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            QTimer::singleShot(0, this, [action = m_onTap] { action(); });
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// Number 12 gives "12" and the rule slot with id 12 gives "rule:12", so the two kinds cannot
// collide in m_tiles. A rule slot must have its ruleId set, as it is dereferenced unchecked.
QString slotKey(const ShelfAllocationEntry &slot)
{
    return slot.isRuleSlot() ? QStringLiteral("rule:") + *slot.ruleId : QString::number(slot.number);
}

QString buttonStyle(const QString &background, const QString &colour = QStringLiteral("white"))
{
    return FlatButtonStyle().colors(background, colour).disabled(pal::grey400, QStringLiteral("white")).sheet();
}

} // namespace

// ---- layout ---------------------------------------------------------------------------------

void ShelfAssignDialog::buildLayout()
{
    // Called from the constructor after m_onClearLines is set, since that decides whether one of
    // the buttons is made.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(wpx(16), hpx(10), wpx(16), hpx(10));
    root->setSpacing(hpx(8));

    // Title bar.
    auto *title = new QHBoxLayout;
    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setToolTip(QStringLiteral("返回"));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &ShelfAssignDialog::cancelAssign);
    title->addWidget(back);
    auto *heading = plainLabel(QStringLiteral("自定义挂架"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPixelSize(sppx(18));
    heading->setFont(bold);
    title->addWidget(heading);
    title->addStretch();
    // Without an action there is no button, which keeps the controls from reaching
    // clearSelectedAssignment, where the action is called without a test.
    if (m_onClearLines) {
        auto *clear = new QPushButton(QStringLiteral("选中不上架"), this);
        clear->setObjectName(QStringLiteral("clearSelectedButton"));
        clear->setStyleSheet(buttonStyle(pal::red600));
        connect(clear, &QPushButton::clicked, this, [this] { spawnGuarded(clearSelectedAssignment()); });
        title->addWidget(clear);
    }
    auto *rearrange = new QPushButton(QStringLiteral("重新安排"), this);
    rearrange->setObjectName(QStringLiteral("rearrangeButton"));
    rearrange->setStyleSheet(buttonStyle(pal::blueGrey400));
    // Changes just the page's own plan, so neither a confirmation nor a request is involved.
    connect(rearrange, &QPushButton::clicked, this, [this] {
        m_state.clearAllPieces();
        refresh();
    });
    title->addWidget(rearrange);
    auto *autoArrange = new QPushButton(QStringLiteral("自动安排"), this);
    autoArrange->setObjectName(QStringLiteral("autoArrangeButton"));
    autoArrange->setStyleSheet(buttonStyle(kPrimary));
    // With nothing ticked the whole order is arranged and the search field emptied; with ticked
    // lines just those are placed and the search stays. The order afterwards matters: refresh,
    // then the message, then the highlight from the event loop, once this handler has returned.
    connect(autoArrange, &QPushButton::clicked, this, [this] {
        std::optional<QString> message;
        if (m_state.selectedLineIds().isEmpty()) {
            message = m_state.autoArrangeAll();
            // Emptying the field would otherwise emit textChanged, whose handler runs a search on
            // empty text and refreshes in the middle of this action.
            m_search->blockSignals(true);
            m_search->clear();
            m_search->blockSignals(false);
        } else {
            message = m_state.autoAssignSelected();
            // Matched by its exact wording, so the text here and the one autoAssignSelected
            // returns must change together. This refusal ends the action without refresh or
            // highlight; other messages still get both.
            if (message && *message == QStringLiteral("请先在左侧勾选要自动上架的衣物")) {
                showAssignMessage(*message);
                return;
            }
        }
        refresh();
        if (message)
            showAssignMessage(*message);
        QTimer::singleShot(0, this, &ShelfAssignDialog::highlightFilledSlots);
    });
    title->addWidget(autoArrange);
    root->addLayout(title);

    // Body: garments, the "安排" control, shelves.
    auto *body = new QHBoxLayout;
    body->setSpacing(wpx(10));

    auto *garments = new QFrame(this);
    garments->setObjectName(QStringLiteral("garmentPanel"));
    // The #garmentPanel selector keeps the background and rounding on the panel; a bare rule would
    // pass on to the widgets inside it.
    garments->setStyleSheet(QStringLiteral("#garmentPanel{background:white;border-radius:8px;}"));
    auto *garmentLayout = new QVBoxLayout(garments);
    auto *garmentHeader = new QHBoxLayout;
    auto *garmentTitle = plainLabel(QStringLiteral("衣物"), garments);
    QFont headerFont = garmentTitle->font();
    headerFont.setBold(true);
    garmentTitle->setFont(headerFont);
    garmentHeader->addWidget(garmentTitle);
    garmentHeader->addStretch();
    m_clearSelection = new QPushButton(QStringLiteral("清空选中"), garments);
    m_clearSelection->setObjectName(QStringLiteral("clearSelectionLink"));
    m_clearSelection->setFlat(true);
    m_clearSelection->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;}").arg(QLatin1String(kPrimary)));
    connect(m_clearSelection, &QPushButton::clicked, this, [this] {
        m_state.clearSelection();
        refresh();
    });
    garmentHeader->addWidget(m_clearSelection);
    m_selectAll = new QPushButton(QStringLiteral("全选"), garments);
    m_selectAll->setObjectName(QStringLiteral("selectAllChip"));
    m_selectAll->setStyleSheet("QPushButton{border:1px solid @blue200;border-radius:12px;padding:3px 12px;color:%1;background:@blue50;}"_qss
                                   .arg(QLatin1String(kPrimary)));
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        m_state.toggleSelectAll();
        refresh();
    });
    garmentHeader->addWidget(m_selectAll);
    garmentLayout->addLayout(garmentHeader);
    auto *garmentScroll = new QScrollArea(garments);
    // The container follows the width of the scroll area, so the rows fill the panel and just the
    // height scrolls when there are many.
    garmentScroll->setWidgetResizable(true);
    garmentScroll->setFrameShape(QFrame::NoFrame);
    auto *garmentContainer = new QWidget;
    m_garmentRows = new QVBoxLayout(garmentContainer);
    m_garmentRows->setContentsMargins(0, 0, 0, 0);
    m_garmentRows->setSpacing(hpx(6));
    garmentScroll->setWidget(garmentContainer);
    garmentLayout->addWidget(garmentScroll);
    // Stretch 2 here against 3 for the shelves: of 1000 px left beside the middle column, about
    // 400 go to the garments and 600 to the shelves.
    body->addWidget(garments, 2);

    auto *middle = new QVBoxLayout;
    middle->addStretch();
    m_assign = new QToolButton(this);
    m_assign->setObjectName(QStringLiteral("assignButton"));
    m_assign->setText(QStringLiteral("→"));
    m_assign->setToolTip(QStringLiteral("安排"));
    m_assign->setFixedSize(rpx(56), rpx(56));
    // The refresh comes before the message and also runs on refusal, so the widgets match the
    // state either way.
    connect(m_assign, &QToolButton::clicked, this, [this] {
        const auto refusal = m_state.assignSelectedToTarget();
        refresh();
        if (refusal)
            showAssignMessage(*refusal);
    });
    middle->addWidget(m_assign, 0, Qt::AlignHCenter);
    m_assignLabel = plainLabel(QStringLiteral("安排"), this);
    middle->addWidget(m_assignLabel, 0, Qt::AlignHCenter);
    middle->addStretch();
    body->addLayout(middle);

    auto *shelves = new QFrame(this);
    shelves->setObjectName(QStringLiteral("shelfPanel"));
    shelves->setStyleSheet(QStringLiteral("#shelfPanel{background:white;border-radius:8px;}"));
    auto *shelfLayout = new QVBoxLayout(shelves);
    m_ruleArea = new QWidget(shelves);
    m_ruleArea->setObjectName(QStringLiteral("ruleArea"));
    // The layout is installed through its parent argument and no pointer is kept; rebuildRules
    // gets it back with m_ruleArea->layout() and relies on it being there.
    new FlowLayout(m_ruleArea, wpx(8));
    shelfLayout->addWidget(m_ruleArea);
    m_rulesToggle = new QPushButton(shelves);
    m_rulesToggle->setObjectName(QStringLiteral("rulesToggle"));
    m_rulesToggle->setFlat(true);
    // The choice is kept in the state, not in the button, because rebuildRules derives both the
    // button text and the height limit from it.
    connect(m_rulesToggle, &QPushButton::clicked, this, [this] {
        m_state.rulesExpanded = !m_state.rulesExpanded;
        refresh();
    });
    shelfLayout->addWidget(m_rulesToggle, 0, Qt::AlignLeft);

    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(shelves);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("输入货架号，点「搜索」"));
    m_search->setClearButtonEnabled(true);
    // A hint for on-screen keyboards, not a filter: a hardware keyboard or a paste can still enter
    // other characters, which then reach runSearch.
    m_search->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_search, &QLineEdit::returnPressed, this, &ShelfAssignDialog::runSearch);
    // Emptying the field, by its clear button or by deleting, runs the search at once. Other text
    // waits for Enter or the search button, so typing "12" does not search for 1 on the way.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.trimmed().isEmpty())
            runSearch();
    });
    searchRow->addWidget(m_search, 1);
    auto *searchButton = new QPushButton(QStringLiteral("搜索"), shelves);
    searchButton->setObjectName(QStringLiteral("searchButton"));
    searchButton->setStyleSheet(buttonStyle(kPrimary));
    connect(searchButton, &QPushButton::clicked, this, &ShelfAssignDialog::runSearch);
    searchRow->addWidget(searchButton);
    m_addShelf = new QPushButton(QStringLiteral("新增"), shelves);
    m_addShelf->setObjectName(QStringLiteral("addShelfButton"));
    m_addShelf->setStyleSheet(buttonStyle(pal::green600));
    connect(m_addShelf, &QPushButton::clicked, this, [this] {
        const auto refusal = m_state.addNextFreeShelf();
        refresh();
        if (refusal)
            showAssignMessage(*refusal);
    });
    searchRow->addWidget(m_addShelf);
    shelfLayout->addLayout(searchRow);

    m_slotScroll = new QScrollArea(shelves);
    m_slotScroll->setObjectName(QStringLiteral("slotList"));
    m_slotScroll->setWidgetResizable(true);
    m_slotScroll->setFrameShape(QFrame::NoFrame);
    auto *slotContainer = new QWidget;
    m_slotRows = new QVBoxLayout(slotContainer);
    m_slotRows->setContentsMargins(0, 0, wpx(6), 0);
    m_slotRows->setSpacing(hpx(10));
    m_slotScroll->setWidget(slotContainer);
    // Both signals are needed. valueChanged reports scrolling, while rangeChanged reports that
    // tiles or the window size have changed the range, which can bring the end of the list near
    // without the position moving.
    connect(m_slotScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ShelfAssignDialog::onGridScroll);
    connect(m_slotScroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ShelfAssignDialog::onGridScroll);
    shelfLayout->addWidget(m_slotScroll, 1);
    body->addWidget(shelves, 3);
    root->addLayout(body, 1);

    // Bottom bar.
    auto *bottom = new QHBoxLayout;
    auto *hint = plainLabel(QStringLiteral("提示：勾选左侧衣物 → 点右侧格架 → 点「安排」即可分配；未分配衣物可点「自动安排」一键分配；确认后空格架自动回收；无格架的时候请搜索添加"), this);
    hint->setWordWrap(true);
    hint->setStyleSheet("color:@grey600;"_qss);
    bottom->addWidget(hint, 1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setStyleSheet(buttonStyle(pal::blueGrey50, pal::blueGrey800));
    connect(cancel, &QPushButton::clicked, this, &ShelfAssignDialog::cancelAssign);
    bottom->addWidget(cancel);
    auto *confirm = new QPushButton(QStringLiteral("确定"), this);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setStyleSheet(buttonStyle(kPrimary));
    connect(confirm, &QPushButton::clicked, this, &ShelfAssignDialog::confirmAssign);
    bottom->addWidget(confirm);
    root->addLayout(bottom);

    // Child of the page but in no layout, so it floats over the content and resizeEvent gives it
    // its place. Until this line m_message is null, which is why resizeEvent tests it.
    m_message = plainLabel(QString(), this);
    m_message->setObjectName(QStringLiteral("assignMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setStyleSheet(QStringLiteral("background:rgba(33,33,33,220);color:white;border-radius:6px;padding:6px 16px;"));
    m_message->hide();
}

// ---- refresh --------------------------------------------------------------------------------

void ShelfAssignDialog::refresh()
{
    // A closed page is left as it is, so a late timer or coroutine may call this without harm.
    if (m_closed)
        return;
    rebuildGarments();
    rebuildRules();
    rebuildSlots();
    // Readiness changes the look and the "ready" property, but the button is not disabled: a tap
    // that comes too early still reaches assignSelectedToTarget, whose refusal text can then be
    // shown.
    const bool ready = m_state.readyToPlace();
    // The radius rpx(28) is half of the rpx(56) side fixed in buildLayout, which makes the button
    // round. The two numbers have to change together.
    m_assign->setStyleSheet(QStringLiteral("QToolButton{background:%1;color:white;border:none;border-radius:%2px;font-size:%3px;}")
                                .arg(ready ? QLatin1String(kPrimary) : QLatin1String(pal::grey400))
                                .arg(rpx(28))
                                .arg(sppx(22)));
    m_assign->setProperty("ready", ready);
    m_addShelf->setEnabled(!m_state.newShelfDisabled());
    // Emitted last, so that a listener finds the new rows and tiles in place.
    emit refreshed();
}

void ShelfAssignDialog::rebuildGarments()
{
    clearLayout(m_garmentRows);
    const bool all = m_state.allTicked();
    m_selectAll->setText(all ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    const int ticked = int(m_state.selectedLineIds().size());
    // With all lines ticked the other button already reads "取消全选", so this link would double it.
    // Of three lines, it shows for one or two ticked and hides for none or three.
    m_clearSelection->setVisible(ticked > 0 && !all);
    for (const Json &line : m_state.inputs().orderLines) {
        const QString id = textAt(line, "id");
        // The id is captured by value, because the handler runs long after the loop's reference to
        // the line has ended.
        auto *row = new TapFrame([this, id] {
            m_state.toggleLineSelection(id);
            refresh();
        });
        row->setObjectName(QStringLiteral("garmentRow_") + id);
        const int left = m_state.unplacedOf(id);
        // Anything below 1 counts as placed, so a negative remainder is treated like 0.
        const bool placed = left < 1;
        // Id and colour go in through one arg() call, which replaces both in a single pass: a
        // percent sign inside the id is not taken for a placeholder. The id is also part of the
        // selector, so it must match the object name set above.
        row->setStyleSheet(QStringLiteral("#garmentRow_%1{background:%2;border-radius:6px;}")
                               .arg(id, placed ? QString(pal::grey200) : QString(pal::grey50)));
        auto *layout = new QHBoxLayout(row);
        auto *tick = new QCheckBox(row);
        tick->setObjectName(QStringLiteral("tick_") + id);
        tick->setChecked(m_state.selectedLineIds().contains(id));
        // clicked is not emitted by setChecked, so rebuilding the rows cannot toggle the line
        // again. The change is deferred because the refresh replaces this check box, and the timer
        // belongs to the dialog so that it outlives the row. The box accepts its own mouse
        // release, so the surrounding TapFrame does not toggle a second time.
        connect(tick, &QCheckBox::clicked, this, [this, id] {
            QTimer::singleShot(0, this, [this, id] {
                m_state.toggleLineSelection(id);
                refresh();
            });
        });
        layout->addWidget(tick);
        auto *texts = new QVBoxLayout;
        const QString name = textAt(line, "product_name", QStringLiteral("未知"));
        // A line without a quantity counts as one piece, and one without a name is shown as "未知".
        const int quantity = intAt(line, "quantity", 1);
        auto *nameLabel = plainLabel(name + QStringLiteral(" ×") + QString::number(quantity), row);
        if (placed)
            nameLabel->setStyleSheet("color:@grey500;"_qss);
        texts->addWidget(nameLabel);
        const QString colour = textAt(line, "color");
        if (!colour.isEmpty()) {
            auto *colourLabel = plainLabel(colour, row);
            colourLabel->setStyleSheet("color:@grey500;font-size:%1px;"_qss.arg(sppx(12)));
            texts->addWidget(colourLabel);
        }
        layout->addLayout(texts, 1);
        QLabel *status;
        // With 2 pieces left the label reads "未分配 2"; with none left it tells where the line has
        // been placed.
        if (placed) {
            status = plainLabel(m_state.linePlacesText(id), row);
            status->setStyleSheet("background:@green50;color:@green800;border-radius:10px;padding:2px 8px;"_qss);
        } else {
            status = plainLabel(QStringLiteral("未分配 ") + QString::number(left), row);
            status->setStyleSheet("color:@orange800;"_qss);
        }
        status->setObjectName(QStringLiteral("status_") + id);
        layout->addWidget(status);
        m_garmentRows->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay together at the top instead of spreading
    // out.
    m_garmentRows->addStretch();
}

void ShelfAssignDialog::rebuildRules()
{
    auto *flow = m_ruleArea->layout();
    clearLayout(flow);
    const Json &rules = m_state.enabledRules();
    m_ruleArea->setVisible(!rules.empty());
    // Goes with the height limit at the end of this method: up to three rules nothing is clipped,
    // so there is nothing to expand.
    m_rulesToggle->setVisible(rules.size() > 3);
    m_rulesToggle->setText(m_state.rulesExpanded ? QStringLiteral("收起规则") : QStringLiteral("展开全部规则"));
    const int tileHeight = hpx(64);
    for (int i = 0; i < int(rules.size()); ++i) {
        const Json &rule = rules[size_t(i)];
        const bool chosen = m_state.chosenRuleIndex() == i;
        const bool compatible = m_state.isRuleCompatible(rule);
        // A tile refers to its rule by position in enabledRules(), the same index
        // chosenRuleIndex() is compared with. An incompatible rule gets an empty action and a
        // disabled frame, so it shows but cannot be chosen.
        auto *tile = new TapFrame(compatible ? std::function<void()>([this, i] {
                                      m_state.chooseRuleTile(i);
                                      refresh();
                                  })
                                             : std::function<void()>());
        tile->setObjectName(QStringLiteral("ruleTile_%1").arg(i));
        tile->setEnabled(compatible);
        tile->setFixedHeight(tileHeight);
        tile->setMinimumWidth(wpx(120));
        tile->setStyleSheet(QStringLiteral("#ruleTile_%1{background:%2;border:%3px solid %4;border-radius:8px;}")
                                .arg(i)
                                .arg(compatible ? QString(pal::blueGreyL97) : QString(pal::grey200))
                                .arg(chosen ? 2 : 1)
                                .arg(chosen ? QLatin1String(kPrimary) : QLatin1String(pal::blueGrey100)));
        auto *layout = new QVBoxLayout(tile);
        layout->setContentsMargins(wpx(8), hpx(4), wpx(8), hpx(4));
        layout->setSpacing(0);
        const QString name = textAt(rule, "short_name", textAt(rule, "name"));
        auto *nameLabel = plainLabel((chosen ? QStringLiteral("✓ ") : QString()) + name, tile);
        if (chosen) {
            QFont font = nameLabel->font();
            font.setBold(true);
            nameLabel->setFont(font);
        }
        if (!compatible)
            nameLabel->setStyleSheet("color:@grey500;"_qss);
        layout->addWidget(nameLabel);
        // Just an explicit false means that no numbers are assigned; a missing or non-boolean
        // value counts as numbered. The type is tested first because get<bool>() throws on another
        // type.
        const bool noNumbers = rule.contains("auto_assign") && rule["auto_assign"].is_boolean() &&
                               !rule["auto_assign"].get<bool>();
        // Missing bounds fall back to 1 and 9999: a rule with just a start of 100 reads
        // "100~9999号".
        const QString range = noNumbers ? QStringLiteral("不分配格架")
                                        : QString::number(intAt(rule, "position_start", 1)) + QStringLiteral("~") +
                                              QString::number(intAt(rule, "position_end", 9999)) + QStringLiteral("号");
        auto *rangeLabel = plainLabel(range, tile);
        rangeLabel->setStyleSheet("color:@blueGrey500;font-size:%1px;"_qss.arg(sppx(12)));
        layout->addWidget(rangeLabel);
        // Absent and empty limits are left out, so the chip holds one value, or both as
        // "style/stuff", and is not made at all when neither is set.
        QStringList limits;
        if (const auto style = optionalTextAt(rule, "style"); style && !style->isEmpty())
            limits << *style;
        if (const auto stuff = optionalTextAt(rule, "stuff"); stuff && !stuff->isEmpty())
            limits << *stuff;
        if (!limits.isEmpty()) {
            auto *chip = plainLabel(limits.join(QLatin1Char('/')), tile);
            chip->setStyleSheet("background:@orange50;color:@orange900;border-radius:6px;padding:0 4px;font-size:%1px;"_qss.arg(sppx(11)));
            layout->addWidget(chip, 0, Qt::AlignLeft);
        }
        flow->addWidget(tile);
    }
    // Collapsed, two rows of tiles show and the rest is clipped.
    const int spacing = wpx(8);
    // If hpx(64) gives 64 and wpx(8) gives 8, the collapsed height is 2 * 64 + 8 = 136.
    // QWIDGETSIZE_MAX lifts the limit; it also applies to three rules or fewer, since no toggle is
    // shown then to open a clipped area.
    m_ruleArea->setMaximumHeight(m_state.rulesExpanded || rules.size() <= 3 ? QWIDGETSIZE_MAX : 2 * tileHeight + spacing);
}

// Builds one tile and, as a side effect, registers it in m_tiles under its key, so rebuildSlots
// must have emptied that table before.
QWidget *ShelfAssignDialog::makeSlotTile(const ShelfAllocationEntry &slot)
{
    // The handlers capture this copy instead of the reference, as the state's entries may have
    // moved or gone by the time a button is tapped.
    const ShelfAllocationEntry copy = slot;
    auto *tile = new TapFrame([this, copy] {
        m_state.chooseTarget(copy);
        refresh();
    });
    const QString key = slotKey(slot);
    // Tiles share one object name, so a single selector styles them; the slotKey property tells
    // them apart.
    tile->setObjectName(QStringLiteral("slotTile"));
    tile->setProperty("slotKey", key);
    const bool target = m_state.isTarget(slot);
    const bool lit = m_state.highlighted.contains(slot.number);
    const int own = slot.pieces();
    QString background = QString(pal::grey100);
    // The first match wins: highlighted, target, other orders' pieces, this order's pieces, empty.
    // A target that also holds foreign pieces is therefore blue, and green while the highlight
    // lasts.
    if (lit)
        background = QString(pal::green100);
    else if (target)
        background = QString(pal::blue100);
    else if (slot.occupiedCount > 0)
        background = QString(pal::orange100);
    else if (!slot.items.isEmpty())
        background = QString(pal::blueGrey100);
    // The id in the selector is needed: QLabel is a QFrame too, so a plain QFrame rule would draw
    // this border around each label in the tile.
    tile->setStyleSheet(QStringLiteral("QFrame#slotTile{background:%1;border:%2px solid %3;border-radius:8px;}")
                            .arg(background)
                            .arg(lit || target ? 3 : 1)
                            .arg(lit ? QString(pal::green600) : target ? QLatin1String(kPrimary) : QString(pal::grey300)));
    tile->setProperty("highlighted", lit);
    tile->setProperty("target", target);
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(wpx(10), hpx(8), wpx(10), hpx(8));
    auto *header = new QHBoxLayout;
    // The mark follows the target alone, so the chosen slot can still be told while the highlight
    // colour covers its blue.
    auto *mark = plainLabel(target ? QStringLiteral("✔") : QStringLiteral("●"), tile);
    mark->setStyleSheet(QStringLiteral("color:%1;").arg(target ? QLatin1String(kPrimary) : QLatin1String(pal::grey400)));
    header->addWidget(mark);
    const QString titleText = slot.isRuleSlot() ? (slot.ruleName && !slot.ruleName->isEmpty() ? *slot.ruleName : QStringLiteral("规则挂架"))
                                                : QString::number(slot.number) + QStringLiteral("号格架");
    auto *title = plainLabel(titleText, tile);
    title->setObjectName(QStringLiteral("slotTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    // Room for two lines: with a line spacing of 20 px the limit is 42. A longer rule name is
    // clipped instead of stretching the header.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    header->addWidget(title, 1);
    auto badge = [tile, header](const QString &text, const QString &colour) {
        auto *label = plainLabel(text, tile);
        label->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:6px;padding:1px 6px;font-size:%2px;")
                                 .arg(colour)
                                 .arg(sppx(11)));
        header->addWidget(label);
    };
    // The badges do not exclude each other. A numbered slot with pieces of this order and of
    // others gets both "已有衣物" and "占用", while a rule slot shows "规则" and never "占用".
    if (slot.isRuleSlot())
        badge(QStringLiteral("规则"), pal::deepPurple400);
    if (slot.occupiedCount > 0)
        badge(QStringLiteral("已有衣物"), pal::orange600);
    if (!slot.isRuleSlot() && !slot.items.isEmpty())
        badge(QStringLiteral("占用"), pal::blueGrey600);
    // The second number is the total, not the others' share: 3 own pieces and 2 foreign ones read
    // "本单3件 · 架上5件". With just the 2 foreign ones it is "已挂2件", and an empty slot shows "0件".
    QString count;
    if (slot.occupiedCount > 0 && own > 0)
        count = QStringLiteral("本单%1件 · 架上%2件").arg(own).arg(slot.occupiedCount + own);
    else if (slot.occupiedCount > 0)
        count = QStringLiteral("已挂%1件").arg(slot.occupiedCount);
    else
        count = QStringLiteral("%1件").arg(own);
    auto *countLabel = plainLabel(count, tile);
    countLabel->setObjectName(QStringLiteral("slotCount"));
    header->addWidget(countLabel);
    // Offered just when neither this order nor another has pieces in the slot, the same test as
    // for the "空" label below.
    if (slot.items.isEmpty() && slot.occupiedCount == 0) {
        auto *remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("deleteSlot"));
        remove->setText(QStringLiteral("✕"));
        remove->setToolTip(QStringLiteral("删除空格架"));
        remove->setAutoRaise(true);
        connect(remove, &QToolButton::clicked, this, [this, copy] {
            // Deferred, because the refresh replaces the tile this button sits in while its
            // clicked signal is still being delivered. The dialog is the context, so the call does
            // not depend on the button surviving.
            QTimer::singleShot(0, this, [this, copy] {
                m_state.deleteEmptySlot(copy);
                refresh();
            });
        });
        header->addWidget(remove);
    }
    layout->addLayout(header);
    if (slot.items.isEmpty() && slot.occupiedCount == 0) {
        auto *empty = plainLabel(QStringLiteral("空"), tile);
        QFont italic = empty->font();
        italic.setItalic(true);
        empty->setFont(italic);
        empty->setStyleSheet("color:@grey500;"_qss);
        layout->addWidget(empty);
    }
    for (int i = 0; i < slot.items.size(); ++i) {
        const ShelfAllocationItem &item = slot.items[i];
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(item.productName + QStringLiteral(" ×") + QString::number(item.quantity), tile), 1);
        auto *out = new QToolButton(tile);
        out->setObjectName(QStringLiteral("removePiece"));
        out->setText(QStringLiteral("移出"));
        out->setToolTip(QStringLiteral("移出"));
        // The index counts within copy.items, so slot copy and index have to be passed on
        // together. One tap takes out one piece, not the whole row.
        connect(out, &QToolButton::clicked, this, [this, copy, i] {
            QTimer::singleShot(0, this, [this, copy, i] {
                m_state.removeOnePiece(copy, i);
                refresh();
            });
        });
        row->addWidget(out);
        layout->addLayout(row);
    }
    // Pieces of other orders are listed for information and get no remove button, since the page
    // edits this order's plan alone.
    if (slot.occupiedCount > 0) {
        auto *others = plainLabel(own > 0 ? QStringLiteral("其他订单") : QStringLiteral("已有其他订单的衣物，可继续挂入"), tile);
        others->setObjectName(QStringLiteral("othersLabel"));
        others->setStyleSheet("color:@orange900;font-size:%1px;"_qss.arg(sppx(12)));
        layout->addWidget(others);
        for (const OccupiedLine &line : slot.occupiedLines) {
            layout->addWidget(plainLabel(line.productName + QStringLiteral(" ×") + QString::number(line.quantity), tile));
            QStringList parts;
            if (!line.clientName.isEmpty())
                parts << line.clientName;
            // An order number ending in 1234 appears as "单号 …1234"; one with fewer than four
            // characters is left out. If the client name is missing as well, no detail line is
            // made.
            if (line.orderNumber.size() >= 4)
                parts << QStringLiteral("单号 …") + line.orderNumber.right(4);
            if (!parts.isEmpty()) {
                auto *detail = plainLabel(parts.join(QStringLiteral(" · ")), tile);
                detail->setObjectName(QStringLiteral("occupiedDetail"));
                detail->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(11)));
                layout->addWidget(detail);
            }
        }
    }
    // Stored as a QPointer, so a lookup gives null instead of a dangling pointer once the tile has
    // been destroyed.
    m_tiles.insert(key, tile);
    return tile;
}

void ShelfAssignDialog::rebuildSlots()
{
    clearLayout(m_slotRows);
    // Emptied together with the rows, so that a slot no longer visible cannot be looked up.
    m_tiles.clear();
    const auto shownSlots = m_state.visibleSlots();
    // The text depends on the reason: a search focus without shelves, or a plan that has no slots
    // yet.
    if (shownSlots.isEmpty()) {
        auto *empty = plainLabel(m_state.searchFocus() ? QStringLiteral("该范围内暂无货架") : QStringLiteral("暂无格架，点击「新增」添加"));
        empty->setObjectName(QStringLiteral("emptySlots"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet("color:@grey500;"_qss);
        m_slotRows->addWidget(empty);
    }
    for (const ShelfAllocationEntry *slot : shownSlots)
        m_slotRows->addWidget(makeSlotTile(*slot));
    // During a load the tile has no action, so tapping it again cannot ask for another page.
    // loadOccupiedLines refreshes when it starts and when it ends, which switches the tile between
    // its two texts.
    if (m_state.hasMoreToLoad()) {
        const bool loading = m_state.loadsInFlight > 0;
        auto *more = new TapFrame(loading ? std::function<void()>() : std::function<void()>([this] { loadNextGridPage(); }));
        more->setObjectName(QStringLiteral("loadMoreTile"));
        auto *layout = new QHBoxLayout(more);
        auto *label = plainLabel(loading ? QStringLiteral("⟳ 正在加载更多格架…")
                                         : QStringLiteral("继续下滑加载更多格架（还有 %1 个）").arg(m_state.remainingToPage()),
                                 more);
        label->setObjectName(QStringLiteral("loadMoreText"));
        label->setStyleSheet("color:@grey600;"_qss);
        layout->addWidget(label, 0, Qt::AlignCenter);
        m_slotRows->addWidget(more);
    }
    m_slotRows->addStretch();
    // Size the list to its new tiles now, so that scrolling to a tile sees where it really is.
    m_slotRows->activate();
    // Already set in buildLayout; setting it again makes the scroll area refit its content and
    // scroll range at once.
    m_slotScroll->setWidgetResizable(true);
}

QWidget *ShelfAssignDialog::slotTile(const QString &key) const
{
    // A key without a tile yields a default QPointer, so the caller gets null and has to test for
    // it.
    return m_tiles.value(key).data();
}

void ShelfAssignDialog::highlightFilledSlots()
{
    // Runs from the event loop after the automatic arranging, and the page may have closed in
    // between.
    if (m_closed)
        return;
    QList<const ShelfAllocationEntry *> filled;
    for (const ShelfAllocationEntry *slot : m_state.visibleSlots())
        if (!slot->items.isEmpty())
            filled << slot;
    if (filled.isEmpty())
        return;
    // Taken as a key and not as a widget, because the refresh below replaces the tiles and the new
    // one must be looked up.
    const QString firstKey = slotKey(*filled.first());
    m_state.highlighted.clear();
    for (const ShelfAllocationEntry *slot : std::as_const(filled))
        m_state.highlighted.insert(slot->number);
    refresh();
    // Starting a running timer restarts it, so a second arranging gets its full two seconds. The
    // timeout handler from the constructor then clears the set and refreshes.
    m_highlightTimer->start(2000);
    // Bring the first filled tile to the top, unless it is the first tile already.
    QWidget *tile = slotTile(firstKey);
    // indexOf gives 0 for the first tile and -1 for one not in the list; neither needs scrolling.
    if (!tile || m_slotRows->indexOf(tile) <= 0)
        return;
    scrollToSlot(firstKey, 10);
}

// The 10 passed by highlightFilledSlots is matched here to make the first try immediate; later
// ones come 50 ms apart. Counting down from 10 to 0 gives up to eleven tries in about half a
// second, and the last one scrolls with whatever geometry there is.
void ShelfAssignDialog::scrollToSlot(const QString &key, int triesLeft)
{
    // The new tiles get their places once the list has been laid out; until then ask again.
    QTimer::singleShot(triesLeft == 10 ? 0 : 50, this, [this, key, triesLeft] {
        // Looked up afresh on each try, since a refresh in between may have replaced the tile.
        QWidget *target = slotTile(key);
        if (!target || m_closed)
            return;
        QScrollBar *bar = m_slotScroll->verticalScrollBar();
        // The caller has ruled out the first tile, so a y of 0 means the list is not laid out yet.
        // A maximum of 0 means there is no scroll range so far.
        if ((target->y() <= 0 || bar->maximum() <= 0) && triesLeft > 0) {
            scrollToSlot(key, triesLeft - 1);
            return;
        }
        // No start value is set, so the movement begins at the current position. It changes the
        // bar's value, which also triggers onGridScroll and may load the next page when it ends
        // near the bottom.
        auto *animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(400);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        // A tile at y = 900 with a maximum of 600 stops at 600: tiles near the end come into view
        // but cannot reach the top.
        animation->setEndValue(std::clamp(target->y(), 0, bar->maximum()));
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}
