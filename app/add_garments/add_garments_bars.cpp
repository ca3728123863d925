/*
 * Builds the two bars around the garment list as plain Qt widgets. Data flows in through setSlots
 * and setLines, which the page calls after a change, and clicks flow out through the std::function
 * actions given to the constructors. The bars keep a copy of what they were last given: the top
 * bar uses it to skip needless rebuilds of the chips, the bottom bar to decide whether leaving
 * needs a question. That question is a coroutine that waits on an overlay dialog, so the bar may
 * be gone by the time the answer arrives.
 */
#include "add_garments/add_garments_bars.h"

#include "core/clock.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the stash chips and the stash button. chipLabels() cuts this text plus one space off a
// chip, so the chip text must go on starting with exactly that.
const QString kStashGlyph = QStringLiteral("⬇");

// Reads a line's piece count from loosely typed JSON. A line that is not an object, a missing or
// null "quantity" and a text that is no whole number count as 1 piece; a stored 0 stays 0.
long long quantityOf(const Json &line)
{
    if (!line.is_object())
        return 1;
    const auto it = line.find("quantity");
    if (it == line.end() || it->is_null())
        return 1;
    if (it->is_number_integer())
        return it->get<long long>();
    // Integers were handled above, so this is a fraction. The cast cuts towards zero: 2.9 counts
    // as 2 pieces.
    if (it->is_number())
        return static_cast<long long>(it->get<double>());
    // What is left, such as the text "3", goes through its text form; text that does not parse
    // gives 1.
    return parseWholeText(jsonTextForm(*it)).value_or(1);
}

// A line that is not an object adds no money, though quantityOf still counts it as one piece.
double amountOf(const Json &line)
{
    return line.is_object() ? lenientDoubleAt(line, "actualAmount") : 0.0;
}

// Fills one style template for the bottom bar's buttons and those of its cancel dialog. The first
// arg call replaces %1 to %3 together; each later one fills the lowest number still open, so
// radius, vertical padding, horizontal padding and font size must stay in this order.
QString buttonStyle(const QString &background, const QString &color, const QString &border, int font, bool large)
{
    return "QPushButton{background:%1;color:%2;border:%3;border-radius:%4px;padding:%5px %6px;"
                          "font-size:%7px;font-weight:600;}"
                          "QPushButton:disabled{background:@greyL90;color:@tealGreyL66;border:none;}"_qss
        .arg(background, color, border)
        .arg(rpx(8))
        .arg(large ? hpx(14) : hpx(9))
        .arg(large ? wpx(22) : wpx(16))
        .arg(font);
}

} // namespace

// ---- top bar ---------------------------------------------------------------------------------

AddGarmentsTopBar::AddGarmentsTopBar(AddGarmentsTopBarActions actions, bool largePrint, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_largePrint(largePrint)
{
    // The style sheet below selects the bar by this name, which keeps the border off the child
    // widgets. Renaming one without the other loses the style.
    setObjectName(QStringLiteral("addGarmentsTopBar"));
    // A QWidget subclass does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#addGarmentsTopBar{background:white;border-bottom:1px solid @tealGreyL882_1;}"_qss);
    // The normal height is a fixed 56 pixels; only the large print height is scaled to the screen.
    setFixedHeight(m_largePrint ? hpx(144) : 56);
    const int font = m_largePrint ? sppx(24) : sppx(17);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(wpx(8), 0, wpx(12), 0);
    row->setSpacing(wpx(8));
    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("addGarmentsBack"));
    m_back->setText(QStringLiteral("←"));
    m_back->setToolTip(QStringLiteral("返回"));
    m_back->setAutoRaise(true);
    m_back->setStyleSheet("QToolButton{font-size:%1px;color:@tealGreyL20;border:none;padding:4px 10px;}"_qss
                              .arg(font + 4));
    // Actions are tested at the moment of the click, because calling an empty std::function throws
    // std::bad_function_call.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_actions.back)
            m_actions.back();
    });
    row->addWidget(m_back);
    auto *title = new QLabel(QStringLiteral("收衣"), this);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet("font-size:%1px;font-weight:700;color:@tealGreyL14;"_qss.arg(font));
    row->addWidget(title);
    row->addSpacing(wpx(16));
    // The chips get a layout of their own, so setSlots can add and drop them without disturbing
    // the title on the left or the stretch and reload button on the right.
    m_chips = new QHBoxLayout;
    m_chips->setSpacing(wpx(6));
    row->addLayout(m_chips);
    row->addStretch(1);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("addGarmentsRefresh"));
    m_refresh->setText(QStringLiteral("⟳"));
    m_refresh->setToolTip(QStringLiteral("强制刷新分类"));
    m_refresh->setAutoRaise(true);
    m_refresh->setStyleSheet("QToolButton{font-size:%1px;color:@tealGreyL20;border:none;padding:4px 10px;}"_qss
                                 .arg(font + 4));
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        if (m_actions.refresh)
            m_actions.refresh();
    });
    row->addWidget(m_refresh);
}

void AddGarmentsTopBar::setSlots(const StashSlots &stash)
{
    // Rebuilt only when the stash change: the chips are few, but every keystroke rebuilds the page.
    bool same = stash.size() == m_slots.size();
    // The test of same comes first in the condition: it ends the loop at the first difference and
    // keeps i inside m_slots when the two sizes differ. Slots are compared by save time and item
    // count, not by their items.
    for (size_t i = 0; same && i < stash.size(); ++i)
        same = stash[i].savedAt == m_slots[i].savedAt && stash[i].itemCount() == m_slots[i].itemCount();
    // Compares "chips are shown" with "there are slots to show". Two unchanged slots with their
    // chips give true == true and return; an empty stash on a fresh bar gives false == false and
    // returns too.
    if (same && !m_chipWidgets.isEmpty() == !stash.empty())
        return;
    m_slots = stash;
    // Hiding takes the old chip out of the row at once, while the widget itself lives until
    // control is back in the event loop.
    for (QWidget *chip : m_chipWidgets) {
        chip->hide();
        chip->deleteLater(); // the click that led here may still be on its way out of the chip
    }
    m_chipWidgets.clear();
    // Taken once before the loop, so the labels of one rebuild are all worked out against the same
    // moment.
    const QDateTime now = Clock::current().now();
    const int font = m_largePrint ? sppx(20) : sppx(14);
    for (size_t i = 0; i < stash.size(); ++i) {
        // The handlers capture this position by value and hand it to the page. It stays right
        // because a slot added or removed changes the size compared above and so renews the chips
        // with their numbers.
        const int index = int(i);
        auto *frame = new QWidget(this);
        // The number makes the name unique, so the selector below styles just this frame; chip()
        // and chipClose() find their buttons through names numbered the same way.
        frame->setObjectName(QStringLiteral("stashChipFrame%1").arg(index));
        frame->setAttribute(Qt::WA_StyledBackground);
        frame->setStyleSheet("#stashChipFrame%1{background:@orange50;border:1px solid @orange300;"_qss
                                            "border-radius:%2px;}"
                                 .arg(index)
                                 .arg(rpx(14)));
        frame->setFixedHeight(m_largePrint ? hpx(64) : 36);
        auto *chipRow = new QHBoxLayout(frame);
        chipRow->setContentsMargins(wpx(8), 2, wpx(4), 2);
        chipRow->setSpacing(2);
        auto *chip = new QPushButton(kStashGlyph + QLatin1Char(' ') + formatSavedAt(stash[i].savedAt, now), frame);
        chip->setObjectName(QStringLiteral("stashChip%1").arg(index));
        chip->setFlat(true);
        chip->setStyleSheet("QPushButton{border:none;color:@orange900;font-size:%1px;padding:2px 4px;}"_qss
                                .arg(font));
        connect(chip, &QPushButton::clicked, this, [this, index] {
            if (m_actions.switchStash)
                m_actions.switchStash(index);
        });
        auto *close = new QToolButton(frame);
        close->setObjectName(QStringLiteral("stashChipClose%1").arg(index));
        close->setText(QStringLiteral("✕"));
        close->setAutoRaise(true);
        close->setStyleSheet("QToolButton{border:none;color:@deepOrange900;font-size:%1px;padding:2px 4px;}"_qss
                                 .arg(font - 2));
        // Closing a chip removes nothing here. The page decides, and the chip goes away when
        // setSlots next receives the shorter list.
        connect(close, &QToolButton::clicked, this, [this, index] {
            if (m_actions.deleteStash)
                m_actions.deleteStash(index);
        });
        chipRow->addWidget(chip);
        chipRow->addWidget(close);
        m_chips->addWidget(frame);
        m_chipWidgets.append(frame);
    }
}

QStringList AddGarmentsTopBar::chipLabels() const
{
    // Strips the glyph and the space that setSlots put in front: a chip reading "⬇ abc" gives
    // "abc", since the glyph is one QChar long and two are cut.
    QStringList labels;
    for (int i = 0; i < m_chipWidgets.size(); ++i)
        if (QPushButton *button = chip(i))
            labels << button->text().mid(kStashGlyph.size() + 1);
    return labels;
}

QPushButton *AddGarmentsTopBar::chip(int index) const
{
    // Searches inside the frame at that position, so chips replaced earlier but not yet deleted
    // are not found. An index out of range gives null.
    if (index < 0 || index >= m_chipWidgets.size())
        return nullptr;
    return m_chipWidgets[index]->findChild<QPushButton *>(QStringLiteral("stashChip%1").arg(index));
}

QToolButton *AddGarmentsTopBar::chipClose(int index) const
{
    if (index < 0 || index >= m_chipWidgets.size())
        return nullptr;
    return m_chipWidgets[index]->findChild<QToolButton *>(QStringLiteral("stashChipClose%1").arg(index));
}

// ---- bottom bar ------------------------------------------------------------------------------

CartSummary cartSummary(const CartLines &existing, const CartLines &added)
{
    // Example: one existing line with quantity 2 and amount 30, and two added lines, one with
    // quantity 3 and amount 45, one without quantity and amount 10. That gives 6 pieces, amount 85
    // and 3 lines, of which 4 pieces and 2 lines are added.
    CartSummary s;
    for (const CartLines *lines : {&existing, &added}) {
        for (const Json &line : *lines) {
            s.pieces += quantityOf(line);
            s.amount += amountOf(line);
            ++s.lines;
        }
    }
    // The added lines are counted a second time on their own: cancel() asks when addedLines is
    // above zero and names addedPieces in its question.
    for (const Json &line : added)
        s.addedPieces += quantityOf(line);
    s.addedLines = int(added.size());
    return s;
}

AddGarmentsBottomBar::AddGarmentsBottomBar(AddGarmentsBottomBarActions actions, bool largePrint, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_largePrint(largePrint)
{
    setObjectName(QStringLiteral("addGarmentsBottomBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#addGarmentsBottomBar{background:white;border-top:1px solid @tealGreyL882_1;}"_qss);
    const int font = m_largePrint ? sppx(22) : sppx(15);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(wpx(14), m_largePrint ? hpx(12) : hpx(8), wpx(14), m_largePrint ? hpx(12) : hpx(8));
    row->setSpacing(wpx(10));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("addGarmentsSummary"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setStyleSheet("font-size:%1px;color:@tealGreyL20;font-weight:600;"_qss.arg(font));
    row->addWidget(m_text);
    row->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("✖ 清空"), this);
    m_clear->setObjectName(QStringLiteral("addGarmentsClear"));
    m_clear->setStyleSheet(buttonStyle(QStringLiteral("white"), QString(pal::red700),
                                       "1px solid @red200"_qss, font, m_largePrint));
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_actions.clear)
            m_actions.clear();
    });
    m_stash = new QPushButton(kStashGlyph + QStringLiteral(" 暂存"), this);
    m_stash->setObjectName(QStringLiteral("addGarmentsStash"));
    m_stash->setStyleSheet(buttonStyle(QStringLiteral("white"), QString(pal::orange900),
                                       "1px solid @orange300"_qss, font, m_largePrint));
    connect(m_stash, &QPushButton::clicked, this, [this] {
        if (m_actions.stash)
            m_actions.stash();
    });
    m_cancel = new QPushButton(QStringLiteral("取消并返回"), this);
    m_cancel->setObjectName(QStringLiteral("addGarmentsCancel"));
    m_cancel->setFlat(true);
    m_cancel->setStyleSheet(buttonStyle(QStringLiteral("transparent"), QString(pal::tealGreyL32),
                                        QStringLiteral("none"), font, m_largePrint));
    // cancel() is a coroutine while a click handler returns nothing, so the task is handed to
    // spawnGuarded. The other buttons call their action directly.
    connect(m_cancel, &QPushButton::clicked, this, [this] { spawnGuarded(cancel()); });
    m_finish = new QPushButton(this);
    m_finish->setObjectName(QStringLiteral("addGarmentsFinish"));
    m_finish->setStyleSheet(buttonStyle(QString(pal::teal600), QStringLiteral("white"), QStringLiteral("none"),
                                        font, m_largePrint));
    connect(m_finish, &QPushButton::clicked, this, [this] {
        if (m_actions.finish)
            m_actions.finish();
    });
    row->addWidget(m_clear);
    row->addWidget(m_stash);
    row->addWidget(m_cancel);
    row->addWidget(m_finish);
    // Puts the bar in its empty state before the page sends lines: the prompt text, clear and
    // stash disabled, and a count of 0 on the finish button, which stays enabled.
    setLines({}, {});
}

void AddGarmentsBottomBar::setLines(const CartLines &existing, const CartLines &added)
{
    // Kept as a member because cancel() later reads the added counts from it; the bar does not
    // hold the lines themselves.
    m_summary = cartSummary(existing, added);
    // Tests lines, not pieces, so a cart whose lines have quantity 0 still shows a total and can
    // be cleared or stashed.
    if (m_summary.lines == 0)
        m_text->setText(QStringLiteral("请先点选衣物"));
    else
        m_text->setText(QStringLiteral("合计: ") + QString::number(m_summary.pieces) + QStringLiteral(" 件    金额: ")
                        + formatMoney(m_summary.amount));
    m_clear->setEnabled(m_summary.lines > 0);
    m_stash->setEnabled(m_summary.lines > 0);
    // The button counts lines while the text counts pieces: one line with quantity 5 shows 5 in
    // the total and 1 here.
    m_finish->setText(QStringLiteral("完成 (") + QString::number(m_summary.lines) + QStringLiteral("例)"));
}

QString AddGarmentsBottomBar::summaryText() const
{
    return m_text->text();
}

QCoro::Task<> AddGarmentsBottomBar::cancel()
{
    // The bar can be destroyed while the dialog is open, so members may be touched after the wait
    // only once self has been tested.
    QPointer<AddGarmentsBottomBar> self(this);
    if (m_summary.addedLines == 0) { // nothing added on this visit: nothing to lose
        if (m_actions.cancel)
            m_actions.cancel();
        co_return;
    }
    // Without an overlay the question cannot be asked, and the page then stays open rather than
    // dropping the added lines.
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    const int font = m_largePrint ? sppx(20) : sppx(14);
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("cancelGarmentsDialog"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#cancelGarmentsDialog{background:white;border-radius:%1px;}").arg(rpx(14)));
    box->setMinimumWidth(m_largePrint ? wpx(460) : wpx(360));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(wpx(22), hpx(18), wpx(22), hpx(16));
    layout->setSpacing(hpx(10));
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(QStringLiteral("⚠"), box);
    icon->setStyleSheet("font-size:%1px;color:@orange700;"_qss.arg(font + 12));
    auto *title = new QLabel(QStringLiteral("确认取消？"), box);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet("font-size:%1px;font-weight:700;color:@tealGreyL14;"_qss.arg(font + 3));
    head->addWidget(icon);
    head->addWidget(title, 1);
    layout->addLayout(head);
    // The number is fixed when the question is built, and counts pieces: one added line with
    // quantity 3 reads as 3.
    auto *text = new QLabel(QStringLiteral("您刚刚添加的 ") + QString::number(m_summary.addedPieces)
                                + QStringLiteral(" 件衣物将不会保存。"),
                            box);
    text->setObjectName(QStringLiteral("cancelGarmentsText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet("font-size:%1px;color:@tealGreyL32;"_qss.arg(font));
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *keep = new QPushButton(QStringLiteral("不，继续添加"), box);
    keep->setObjectName(QStringLiteral("cancelGarmentsKeep"));
    keep->setFlat(true);
    keep->setStyleSheet(buttonStyle(QStringLiteral("transparent"), QString(pal::teal600), QStringLiteral("none"),
                                    font, m_largePrint));
    auto *drop = new QPushButton(QStringLiteral("确认放弃"), box);
    drop->setObjectName(QStringLiteral("cancelGarmentsDrop"));
    drop->setStyleSheet(buttonStyle(QString(pal::red700), QStringLiteral("white"), QStringLiteral("none"), font,
                                    m_largePrint));
    buttons->addWidget(keep);
    buttons->addWidget(drop);
    layout->addLayout(buttons);
    // The overlay may go before a click is delivered, so the handlers test a guarded pointer.
    // Using box as the connection context ends them together with the dialog.
    QPointer<Overlay> guard(overlay);
    // Each button passes itself, which tells the overlay which dialog to dismiss, along with the
    // answer the wait below receives.
    connect(keep, &QPushButton::clicked, box, [guard, keep] {
        if (guard)
            guard->dismissContaining(keep, false);
    });
    connect(drop, &QPushButton::clicked, box, [guard, drop] {
        if (guard)
            guard->dismissContaining(drop, true);
    });
    DialogOptions options;
    options.tag = QStringLiteral("cancelGarments");
    auto shown = overlay->showDialog(box, options);
    const std::optional<bool> answer = co_await shown;
    // An empty answer, from a dialog that ended without either button, also differs from true and
    // counts as staying. self must be tested before m_actions is read.
    if (!self || answer != true)
        co_return;
    if (m_actions.cancel)
        m_actions.cancel();
}
