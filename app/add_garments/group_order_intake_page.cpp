/*
 * Shows an organisation's fixed-price garments beside the ones picked so far, and gives the
 * awaiting caller the resulting cart lines, or nothing when the page is cancelled. open() puts the
 * page in an overlay and suspends on result() until close() stores the outcome and emits closed.
 * In between, a search changes m_filtered, a list of indexes into m_garments, while taps and the
 * row buttons change m_selection. Each such change ends in refresh(), which rebuilds both columns
 * and the totals from that state. Rows are therefore short-lived, and the positions held by their
 * handlers fit only the state they were built from.
 */
#include "add_garments/group_order_intake_page.h"

#include "core/json_fields.h"
#include "intake/pricing.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A label of at most two lines, cut with an ellipsis.
QLabel *twoLineLabel(const QString &text, const QFont &font, int width, const QString &style, QWidget *parent)
{
    // The font is used only for measuring; the label draws with the font from its style sheet, so
    // the caller must pass one that matches it or runs larger. The description labels do the
    // latter: they measure with the name's font but draw two pixels smaller.
    const QFontMetrics metrics(font);
    // At a width of 200, text up to 400 px wide stays whole. Longer text is cut to 400 less two
    // average characters, since wrapping at a word boundary usually leaves some of the first line
    // unused.
    QString shown = text;
    // Eliding the whole text at twice the width approximates two wrapped lines.
    if (metrics.horizontalAdvance(text) > 2 * width)
        shown = metrics.elidedText(text, Qt::ElideRight, 2 * width - metrics.averageCharWidth() * 2);
    auto *label = plainLabel(shown, parent, style);
    label->setWordWrap(true);
    // Caps the label at two lines even if the estimate was wrong and the text wraps to a third;
    // the extra 4 px leaves a little slack.
    label->setMaximumHeight(metrics.lineSpacing() * 2 + 4);
    label->setToolTip(text);
    return label;
}

// Wraps content in a vertical scroll area that lets the pane behind it show through. The scroll
// area takes ownership of content in setWidget(), which is why callers create it without a parent.
QScrollArea *scrollOf(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    // Makes the content follow the viewport's width, so rows stretch across the column; with the
    // horizontal bar switched off, too wide a row would be clipped instead of scrolled.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"));
    // The object name lets the style rule match this widget alone. A bare background rule would
    // cascade to every label and button placed inside it.
    content->setObjectName(QStringLiteral("groupOrderScrollContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#groupOrderScrollContent{background:transparent;}"));
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QFrame *thinLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet("color:@tealGreyL904;"_qss);
    return line;
}

} // namespace

// Builds the fixed frame once: title bar, two scrolling columns and bottom bar. Headings, rows and
// totals start blank and are filled by the refresh() at the end, so they are written in one place
// only.
GroupOrderIntakePage::GroupOrderIntakePage(Json context, Json garments, QSet<QString> idsInCart, bool largePrint,
                                           QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_garments(readOrgGarments(garments))
    , m_idsInCart(std::move(idsInCart))
    , m_largePrint(largePrint)
    , m_searchText(new TextController(this))
{
    setObjectName(QStringLiteral("groupOrderPage"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the page's own background rule would have no effect.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#groupOrderPage{background:@greyL959_1;}"_qss);
    // Base size from which the other text sizes here are derived, such as font + 2 for the title.
    // rebuildLeft() and rebuildRight() compute the same value again, so a change must be made in
    // all three.
    const int font = m_largePrint ? sppx(21) : sppx(15);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Title bar.
    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("groupOrderTitleBar"));
    titleBar->setAttribute(Qt::WA_StyledBackground);
    titleBar->setStyleSheet("#groupOrderTitleBar{background:white;border-bottom:1px solid @tealGreyL882_1;}"_qss);
    auto *tb = new QHBoxLayout(titleBar);
    tb->setContentsMargins(wpx(8), hpx(6), wpx(12), hpx(6));
    auto *back = new QToolButton(titleBar);
    back->setObjectName(QStringLiteral("groupOrderBack"));
    back->setText(QStringLiteral("←"));
    back->setToolTip(QStringLiteral("返回"));
    back->setAutoRaise(true);
    back->setStyleSheet(QStringLiteral("QToolButton{font-size:%1px;border:none;padding:4px 10px;}").arg(font + 6));
    connect(back, &QToolButton::clicked, this, [this] { close(std::nullopt); });
    tb->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(plainLabel(QStringLiteral("团单收衣"), titleBar,
                                 "font-size:%1px;font-weight:700;color:@tealGreyL14;"_qss.arg(font + 2)));
    const QString org = textAt(m_context, "organization_name");
    // Without a name the label is left out altogether, so the title does not share the bar with a
    // blank second line.
    if (!org.isEmpty()) {
        auto *orgLabel = plainLabel(org, titleBar, "font-size:%1px;color:@tealGreyL45;"_qss.arg(font - 2));
        orgLabel->setObjectName(QStringLiteral("groupOrderOrganization"));
        titles->addWidget(orgLabel);
    }
    tb->addLayout(titles);
    tb->addStretch(1);
    layout->addWidget(titleBar);

    // Body: three fifths and two fifths.
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    auto *left = new QWidget(this);
    left->setObjectName(QStringLiteral("groupOrderLeft"));
    left->setAttribute(Qt::WA_StyledBackground);
    left->setStyleSheet(QStringLiteral("#groupOrderLeft{background:white;}"));
    auto *lc = new QVBoxLayout(left);
    lc->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(6));
    PosTextFieldOptions searchOptions;
    searchOptions.placeholder = QStringLiteral("搜索团单衣物（名称/编码）");
    searchOptions.keyboardType = KeyboardKind::Text;
    // Adjacent literals are joined before the suffix applies, so _qss covers both pieces although
    // it is written on the first. The two arg() calls then fill %1 with the font size and %2 with
    // the padding.
    searchOptions.styleSheet = "QLineEdit{font-size:%1px;padding:%2px;border:1px solid @tealGreyL804;"_qss
                                              "border-radius:8px;}"
                                   .arg(font)
                                   .arg(m_largePrint ? 10 : 6);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(plainLabel(QStringLiteral("⌕"), left, QStringLiteral("font-size:%1px;").arg(font)));
    m_search = new PosTextField(m_searchText, searchOptions, left);
    m_search->setObjectName(QStringLiteral("groupOrderSearch"));
    // Typing takes the same route as a direct call to setSearchText(), so the filter and the rows
    // cannot follow different texts.
    m_search->onChanged = [this](const QString &text) { setSearchText(text); };
    searchRow->addWidget(m_search, 1);
    lc->addLayout(searchRow);
    m_leftHeading = plainLabel(QString(), left, "font-size:%1px;font-weight:700;color:@tealGreyL20;"_qss.arg(font));
    lc->addWidget(m_leftHeading);
    auto *leftContent = new QWidget;
    m_leftRows = new QVBoxLayout(leftContent);
    m_leftRows->setContentsMargins(0, 0, 0, 0);
    m_leftRows->setSpacing(0);
    m_leftEmpty = plainLabel(QString(), leftContent, "font-size:%1px;color:@tealGreyL60;"_qss.arg(font));
    m_leftEmpty->setAlignment(Qt::AlignCenter);
    m_leftEmpty->setMinimumHeight(hpx(120));
    // The column keeps a fixed layout: the empty-state label first, the stretch last, and rows
    // inserted between them. The stretch pushes a short list to the top, and the rebuild relies on
    // it staying the last item.
    m_leftRows->addWidget(m_leftEmpty);
    m_leftRows->addStretch(1);
    lc->addWidget(scrollOf(leftContent, left), 1);
    // The stretch factors 3 and 2 give the columns 60% and 40% of the width. The rebuild methods
    // repeat these shares as 0.6 and 0.4 when they work out how much text fits, so both places
    // must change together.
    body->addWidget(left, 3);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet("color:@tealGreyL882_1;"_qss);
    body->addWidget(divider);
    auto *right = new QWidget(this);
    right->setObjectName(QStringLiteral("groupOrderRight"));
    right->setAttribute(Qt::WA_StyledBackground);
    right->setStyleSheet("#groupOrderRight{background:@greyL984;}"_qss);
    auto *rc = new QVBoxLayout(right);
    rc->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(6));
    m_rightHeading = plainLabel(QString(), right, "font-size:%1px;font-weight:700;color:@tealGreyL20;"_qss.arg(font));
    rc->addWidget(m_rightHeading);
    auto *rightContent = new QWidget;
    m_rightRows = new QVBoxLayout(rightContent);
    m_rightRows->setContentsMargins(0, 0, 0, 0);
    m_rightRows->setSpacing(0);
    m_rightEmpty = plainLabel(QStringLiteral("点击左侧衣物加入清单"), rightContent,
                              "font-size:%1px;color:@tealGreyL60;"_qss.arg(font));
    m_rightEmpty->setAlignment(Qt::AlignCenter);
    m_rightEmpty->setMinimumHeight(hpx(120));
    m_rightRows->addWidget(m_rightEmpty);
    m_rightRows->addStretch(1);
    rc->addWidget(scrollOf(rightContent, right), 1);
    body->addWidget(right, 2);
    layout->addLayout(body, 1);

    // Bottom bar.
    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("groupOrderBottom"));
    bottom->setAttribute(Qt::WA_StyledBackground);
    bottom->setStyleSheet("#groupOrderBottom{background:white;border-top:1px solid @tealGreyL882_1;}"_qss);
    auto *bb = new QHBoxLayout(bottom);
    bb->setContentsMargins(wpx(14), hpx(8), wpx(14), hpx(8));
    auto *totals = new QVBoxLayout;
    totals->setSpacing(0);
    m_totalQuantity = plainLabel(QString(), bottom, "font-size:%1px;color:@tealGreyL20;"_qss.arg(font));
    m_totalAmount = plainLabel(QString(), bottom, "font-size:%1px;color:@deepOrange800;font-weight:700;"_qss.arg(font + 3));
    totals->addWidget(m_totalQuantity);
    totals->addWidget(m_totalAmount);
    bb->addLayout(totals);
    bb->addStretch(1);
    // Holds what the two buttons share, including the greyed look used while confirming is
    // disabled. It is const, so the colours chosen for one button cannot leak into the other.
    const FlatButtonStyle buttonStyle = FlatButtonStyle()
                                            .radius(8)
                                            .padding(m_largePrint ? 14 : 9, m_largePrint ? 26 : 18)
                                            .font(font, 600)
                                            .disabled(pal::greyL90, pal::tealGreyL66);
    m_cancel = new QPushButton(QStringLiteral("取消"), bottom);
    m_cancel->setObjectName(QStringLiteral("groupOrderCancel"));
    m_cancel->setStyleSheet(
        buttonStyle.colors(QStringLiteral("white"), QString(pal::tealGreyL32), "1px solid @tealGreyL804"_qss).sheet());
    connect(m_cancel, &QPushButton::clicked, this, [this] { close(std::nullopt); });
    m_confirm = new QPushButton(QStringLiteral("加入清单"), bottom);
    m_confirm->setObjectName(QStringLiteral("groupOrderConfirm"));
    m_confirm->setStyleSheet(
        buttonStyle.colors(QString(pal::teal600), QStringLiteral("white"), QStringLiteral("none")).sheet());
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
    bb->addWidget(m_cancel);
    bb->addWidget(m_confirm);
    layout->addWidget(bottom);

    // The empty search text sets up the initial list. This must come before refresh(), which would
    // otherwise find m_filtered empty and show the no-match text; refresh() in turn needs all the
    // labels and buttons created above.
    m_filtered = filterOrgGarments(m_garments, QString());
    refresh();
}

// Runs the page from opening to closing. An empty optional means that no overlay was available,
// the user backed out, or the page was gone before its result could be read; the caller cannot
// tell these apart.
QCoro::Task<std::optional<CartLines>> GroupOrderIntakePage::open(QWidget *host, Json context, Json garments,
                                                                 QSet<QString> idsInCart, bool largePrint)
{
    // The overlay and the page can both be destroyed while this coroutine is suspended. QPointer
    // turns null in that case, which makes the check after the await meaningful; a raw pointer
    // would dangle.
    QPointer<Overlay> overlay = Overlay::forPages(host);
    if (!overlay)
        co_return std::nullopt;
    QPointer<GroupOrderIntakePage> page = new GroupOrderIntakePage(std::move(context), std::move(garments),
                                                                   std::move(idsInCart), largePrint, overlay->host());
    overlay->openPage(page);
    auto closing = page->result();
    std::optional<CartLines> outcome = co_await closing;
    if (overlay)
        overlay->closePage(page);
    co_return outcome;
}

QCoro::Task<std::optional<CartLines>> GroupOrderIntakePage::result()
{
    // Taken before suspending, because this may no longer be valid on resumption. Members are read
    // through self afterwards for the same reason.
    QPointer<GroupOrderIntakePage> self(this);
    // If the page has already closed, its signal has been emitted and will not come again, so
    // waiting would never end. The stored result is returned at once instead.
    if (!m_closed) {
        auto closing = qCoro(this, &GroupOrderIntakePage::closed);
        co_await closing;
    }
    co_return self ? self->m_result : std::nullopt;
}

bool GroupOrderIntakePage::eventFilter(QObject *watched, QEvent *event)
{
    // A garment row is one tap target.
    if (event->type() == QEvent::MouseButtonRelease) {
        // The cast pointer is only compared with the rows in the list, never dereferenced, so an
        // object that is not a row simply gives -1. The same holds for old rows awaiting deletion,
        // since they have left the list.
        const int row = int(m_garmentRows.indexOf(static_cast<QWidget *>(watched)));
        if (row >= 0) {
            tapGarment(row);
            // Returning true consumes the release, so the row widget does not handle it a second
            // time; all other events go on to the base class.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GroupOrderIntakePage::setSearchText(const QString &text)
{
    // The controller is written only when its text differs, so a call from the field with text it
    // already holds leaves the controller alone, while a call from code still updates the field's
    // text.
    if (m_searchText->text() != text)
        m_searchText->setText(text);
    // Only the visible list changes here. Picked garments stay in m_selection even when the search
    // hides their rows on the left.
    m_filtered = filterOrgGarments(m_garments, text);
    refresh();
}

void GroupOrderIntakePage::tapGarment(int position)
{
    if (position < 0 || position >= int(m_filtered.size()))
        return;
    // A row position is translated twice: position to m_filtered, then to m_garments. With
    // m_filtered = {0, 3, 5}, tapping row 1 picks m_garments[3]. Using the position directly on
    // m_garments would pick the wrong garment whenever a search is active.
    m_selection.tap(m_garments[size_t(m_filtered[size_t(position)])]);
    refresh();
}

// The entry is an index into m_selection.entries(), as captured by the row's button. It stays
// correct because refresh() replaces the buttons after each change.
void GroupOrderIntakePage::plus(int entry)
{
    m_selection.plus(entry);
    refresh();
}

void GroupOrderIntakePage::minus(int entry)
{
    m_selection.minus(entry);
    refresh();
}

void GroupOrderIntakePage::removeEntry(int entry)
{
    // Removing an entry can move later ones to lower indexes. The refresh that follows gives their
    // new buttons the new indexes; without it, a later tap could act on a neighbour.
    m_selection.remove(entry);
    refresh();
}

void GroupOrderIntakePage::confirm()
{
    // The button is already disabled for an empty selection, but this method can also be called
    // directly. The page then stays open instead of closing with an empty set of lines.
    if (m_selection.isEmpty())
        return;
    close(m_selection.cartLines());
}

// Single exit for confirming, cancelling and going back. The first call decides the outcome and
// later ones are ignored, so closed is emitted at most once.
void GroupOrderIntakePage::close(std::optional<CartLines> lines)
{
    if (m_closed)
        return;
    // The flag and the result must be set before the signal: emitting it can resume the waiting
    // coroutine straight away, and that reads m_result.
    m_closed = true;
    m_result = std::move(lines);
    hide();
    emit closed();
}

void GroupOrderIntakePage::refresh()
{
    // The left column is rebuilt even when only the selection changed, because the status text on
    // each garment row depends on it.
    rebuildLeft();
    rebuildRight();
    m_totalQuantity->setText(QStringLiteral("合计（") + QString::number(m_selection.totalQuantity()) + QStringLiteral(" 件）"));
    m_totalAmount->setText(formatMoney(m_selection.totalAmount()));
    m_confirm->setEnabled(!m_selection.isEmpty());
}

void GroupOrderIntakePage::rebuildLeft()
{
    // The tap that led here may come from one of these rows: they go once it has returned.
    for (QWidget *wrap : m_garmentWraps) {
        // Deletion waits for the event loop, so the old rows are hidden first; otherwise they
        // would keep their space in the layout next to the new ones until then.
        wrap->hide();
        wrap->deleteLater();
    }
    // Both lists are emptied at once, since their pointers will dangle after the deferred
    // deletion. Deleting a wrap also deletes the row inside it, so the rows need no deletion of
    // their own.
    m_garmentWraps.clear();
    m_garmentRows.clear();
    m_leftHeading->setText(QStringLiteral("团单固定价衣物（") + QString::number(m_filtered.size()) + QStringLiteral("）"));
    const bool none = m_filtered.empty();
    m_leftEmpty->setVisible(none);
    // Tells an organisation with no garments at all from a search that matched none. The text is
    // also set while rows exist, when the label is hidden.
    m_leftEmpty->setText(m_garments.empty() ? QStringLiteral("该组织暂无固定价衣物") : QStringLiteral("无匹配衣物"));
    const int font = m_largePrint ? sppx(21) : sppx(15);
    QFont nameFont;
    nameFont.setPixelSize(font);
    // The column's 60% share less room for the rest of the row, but at least 120. If wpx(160) is
    // 160, a page 1000 wide gives 440, while one 400 wide would give 80 and is raised to 120.
    const int textWidth = std::max(120, int(width() * 0.6) - wpx(160));
    for (int i = 0; i < int(m_filtered.size()); ++i) {
        // The loop index is the row's place in the filtered list and also goes into its object
        // name, so the same garment can carry a different name after a search.
        const OrgGarmentView &g = m_garments[size_t(m_filtered[size_t(i)])];
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("groupGarment%1").arg(i));
        row->setCursor(Qt::PointingHandCursor);
        row->installEventFilter(this);
        auto *rl = new QHBoxLayout(row);
        rl->setContentsMargins(wpx(6), hpx(8), wpx(6), hpx(8));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(twoLineLabel(g.name, nameFont, textWidth,
                                      "font-size:%1px;font-weight:600;color:@tealGreyL14;"_qss.arg(font), row));
        const QString description = g.description();
        if (!description.isEmpty())
            texts->addWidget(twoLineLabel(description, nameFont, textWidth,
                                          "font-size:%1px;color:@tealGreyL51;"_qss.arg(font - 2), row));
        rl->addLayout(texts, 1);
        auto *prices = new QVBoxLayout;
        prices->setSpacing(2);
        auto *price = plainLabel(formatMoney(g.price), row, "font-size:%1px;font-weight:700;color:@deepOrange800;"_qss.arg(font));
        price->setAlignment(Qt::AlignRight);
        const QString status = groupGarmentStatus(g, m_selection, m_idsInCart);
        // Grey is used when the status is just the group price type; any other status stands out
        // in orange.
        auto *statusLabel = plainLabel(status, row,
                                       QStringLiteral("font-size:%1px;color:%2;")
                                                   .arg(font - 3)
                                                   .arg(status == QString::fromUtf8(kPriceTypeGroup) ? QString(pal::tealGreyL60)
                                                                                                      : QString(pal::orange900)));
        statusLabel->setObjectName(QStringLiteral("groupGarmentStatus"));
        statusLabel->setAlignment(Qt::AlignRight);
        prices->addWidget(price);
        prices->addWidget(statusLabel);
        rl->addLayout(prices);
        rl->addWidget(plainLabel(QStringLiteral("⊕"), row, "font-size:%1px;color:@teal600;"_qss.arg(font + 6)));
        auto *wrap = new QWidget;
        auto *wl = new QVBoxLayout(wrap);
        wl->setContentsMargins(0, 0, 0, 0);
        wl->setSpacing(0);
        wl->addWidget(row);
        wl->addWidget(thinLine(wrap));
        // Inserts just before the stretch, which keeps the rows in order. With the label, three
        // old wraps awaiting deletion and the stretch, the count is 5, so the first new wrap goes
        // to index 4, after the hidden ones.
        m_leftRows->insertWidget(m_leftRows->count() - 1, wrap);
        m_garmentRows.append(row);
        m_garmentWraps.append(wrap);
    }
}

// Rebuilds the picked entries in the same way as the left column. Deferred deletion matters here
// too, because the click being handled may come from a button inside one of these rows.
void GroupOrderIntakePage::rebuildRight()
{
    for (QWidget *row : m_entryRows) {
        row->hide();
        row->deleteLater();
    }
    m_entryRows.clear();
    m_rightHeading->setText(QStringLiteral("已选清单（") + QString::number(m_selection.totalQuantity()) + QStringLiteral(" 件）"));
    m_rightEmpty->setVisible(m_selection.isEmpty());
    const int font = m_largePrint ? sppx(21) : sppx(15);
    const int step = m_largePrint ? 48 : 32;
    const QString stepStyle = "QPushButton{background:@teal50;color:@teal800;border:none;border-radius:6px;"_qss
                                             "font-size:%1px;font-weight:700;}"
                                  .arg(font + 2);
    QFont nameFont;
    nameFont.setPixelSize(font);
    const auto &entries = m_selection.entries();
    for (int i = 0; i < int(entries.size()); ++i) {
        const GroupSelectionEntry &entry = entries[size_t(i)];
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("groupEntry%1").arg(i));
        auto *bl = new QVBoxLayout(box);
        bl->setContentsMargins(wpx(4), hpx(8), wpx(4), hpx(8));
        bl->setSpacing(hpx(4));
        auto *top = new QHBoxLayout;
        top->addWidget(twoLineLabel(entry.garment.name, nameFont, std::max(100, int(width() * 0.4) - wpx(80)),
                                    "font-size:%1px;font-weight:600;color:@tealGreyL14;"_qss.arg(font), box),
                       1);
        auto *remove = new QPushButton(QStringLiteral("✕"), box);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setToolTip(QStringLiteral("移除"));
        remove->setFlat(true);
        remove->setStyleSheet("QPushButton{border:none;color:@tealGreyL63;font-size:%1px;}"_qss.arg(font));
        // The index is captured by value, since the loop variable is gone by the time of the
        // click. The minus and plus buttons below do the same.
        connect(remove, &QPushButton::clicked, this, [this, i] { removeEntry(i); });
        top->addWidget(remove, 0, Qt::AlignTop);
        bl->addLayout(top);
        auto *mid = new QHBoxLayout;
        mid->addWidget(plainLabel(QStringLiteral("团单价 ") + formatMoney(entry.garment.price), box,
                                  "font-size:%1px;color:@tealGreyL45;"_qss.arg(font - 2)));
        mid->addStretch(1);
        auto *minusButton = new QPushButton(QStringLiteral("−"), box);
        minusButton->setObjectName(QStringLiteral("minus"));
        minusButton->setFixedSize(step, step);
        minusButton->setStyleSheet(stepStyle);
        connect(minusButton, &QPushButton::clicked, this, [this, i] { minus(i); });
        auto *quantity = plainLabel(QString::number(entry.quantity), box,
                                    "font-size:%1px;font-weight:700;border:1px solid @tealGreyL804;border-radius:4px;"_qss
                                        .arg(font));
        quantity->setObjectName(QStringLiteral("quantity"));
        quantity->setAlignment(Qt::AlignCenter);
        quantity->setFixedSize(m_largePrint ? 72 : 48, step);
        auto *plusButton = new QPushButton(QStringLiteral("+"), box);
        plusButton->setObjectName(QStringLiteral("plus"));
        plusButton->setFixedSize(step, step);
        plusButton->setStyleSheet(stepStyle);
        connect(plusButton, &QPushButton::clicked, this, [this, i] { plus(i); });
        mid->addWidget(minusButton);
        mid->addWidget(quantity);
        mid->addWidget(plusButton);
        bl->addLayout(mid);
        // Rounding is applied to the product, not to the unit price: 12.5 at a quantity of 3 gives
        // 37.5 before formatting.
        auto *subtotal = plainLabel(QStringLiteral("小计 ") + formatMoney(roundMoney(entry.garment.price * entry.quantity)), box,
                                    "font-size:%1px;color:@deepOrange800;font-weight:600;"_qss.arg(font - 1));
        subtotal->setObjectName(QStringLiteral("subtotal"));
        subtotal->setAlignment(Qt::AlignRight);
        bl->addWidget(subtotal);
        bl->addWidget(thinLine(box));
        m_rightRows->insertWidget(m_rightRows->count() - 1, box);
        m_entryRows.append(box);
    }
}

QString GroupOrderIntakePage::leftHeading() const
{
    return m_leftHeading->text();
}

QString GroupOrderIntakePage::rightHeading() const
{
    return m_rightHeading->text();
}

QString GroupOrderIntakePage::leftEmptyText() const
{
    // Asks the data instead of the label: its text remains set while it is hidden, and isVisible()
    // would be false whenever the page itself is not shown.
    return m_filtered.empty() ? m_leftEmpty->text() : QString();
}

QString GroupOrderIntakePage::rightEmptyText() const
{
    return m_selection.isEmpty() ? m_rightEmpty->text() : QString();
}

QString GroupOrderIntakePage::totalText() const
{
    return m_totalQuantity->text() + QLatin1Char('\n') + m_totalAmount->text();
}

QString GroupOrderIntakePage::garmentStatus(int position) const
{
    if (position < 0 || position >= int(m_garmentRows.size()))
        return {};
    // Looks the label up by object name within this row, so the name given in rebuildLeft() must
    // stay the same; if it is not found, the result is an empty string.
    auto *label = m_garmentRows[position]->findChild<QLabel *>(QStringLiteral("groupGarmentStatus"));
    return label ? label->text() : QString();
}

QWidget *GroupOrderIntakePage::garmentRow(int position) const
{
    // The returned row lives only until the next refresh, so callers must fetch it again after a
    // tap, a search or a quantity change.
    return position >= 0 && position < int(m_garmentRows.size()) ? m_garmentRows[position] : nullptr;
}

QPushButton *GroupOrderIntakePage::entryButton(int entry, const QString &which) const
{
    if (entry < 0 || entry >= int(m_entryRows.size()))
        return nullptr;
    // The accepted names are those set in rebuildRight(): "remove", "minus" and "plus". Any other
    // name gives null, as does an entry out of range.
    return m_entryRows[entry]->findChild<QPushButton *>(which);
}

QString GroupOrderIntakePage::entrySubtotal(int entry) const
{
    if (entry < 0 || entry >= int(m_entryRows.size()))
        return {};
    auto *label = m_entryRows[entry]->findChild<QLabel *>(QStringLiteral("subtotal"));
    return label ? label->text() : QString();
}
