/*
 * Shows the support screen: a tab with the shop's tickets, a tab to pick a category and read its
 * standard answers, and the dialogs to file a ticket or chat about one. The state sits in the
 * page's members; actions and loads change them and then call render(), which rebuilds both tabs
 * from them. Server calls go through one shared service inside coroutines. The page can be
 * destroyed while a coroutine waits, so those that use members after a co_await first test a
 * QPointer to the page. Filing a ticket starts from the dialog's signal, and the dialog closes
 * only after success.
 */
#include "support/support_page.h"

#include "core/error_handlers.h"
#include "support/support_widgets.h"
#include "support/ticket_chat_dialog.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kAccent(pal::teal500);

// Empties a layout for the next render. Widgets go through deleteLater because render() can run
// inside a signal of one of them, such as the category combo's activated; deleting the sender at
// once would pull it away while it is still emitting.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *child = item->layout())
            clearLayout(child);
        // Deleting the item of a widget leaves the widget alone, which is why that is released
        // separately. For a nested layout the item is the layout itself, so this frees it once its
        // own contents are gone.
        delete item;
    }
}

QWidget *centred(QWidget *parent, QWidget *child)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    // The child is moved into the box, so callers may pass one that has no parent yet, as
    // renderCreate does.
    child->setParent(box);
    layout->addWidget(child, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return box;
}

QWidget *loadingBox(QWidget *parent, const QString &name)
{
    auto *ring = new ProgressRing(32, kAccent);
    ring->setObjectName(name);
    return centred(parent, ring);
}

QLabel *centredText(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, parent, "color:@tealGreyL51;"_qss);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QFrame *infoCard(const QString &heading, const QString &text, QWidget *parent)
{
    QFrame *card = supportCard(parent);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(plainLabel(heading, card, "font-weight:600;color:@tealGreyL15;"_qss));
    layout->addWidget(plainLabel(text, card, "color:@tealGreyL406;"_qss));
    return card;
}

// The description cut to three lines with an ellipsis.
QString elideLines(const QString &text, const QFontMetrics &metrics, int width, int lines)
{
    QString rest = text;
    QStringList out;
    // Each pass takes the longest run of characters that fits the width or ends at a line break,
    // so a line can break inside a word. With room for 10 equal characters and 45 to show in three
    // lines, two passes take 20 and the third elides the remaining 25.
    for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
        int fit = 0;
        while (fit < rest.size() && rest.at(fit) != QLatin1Char('\n') &&
               metrics.horizontalAdvance(rest.left(fit + 1)) <= width)
            ++fit;
        // A character wider than the limit is still taken; otherwise the pass would add an empty
        // line and get no further.
        if (fit == 0)
            fit = 1;
        if (i == lines - 1 && fit < rest.size()) {
            // When the line stopped for lack of width, the 20 extra characters make the text too
            // long on purpose, which gives elidedText a reason to add the ellipsis. simplified()
            // turns line breaks into spaces, so the result stays on one line.
            out << metrics.elidedText(rest.left(fit + 20).simplified(), Qt::ElideRight, width);
            rest.clear();
            break;
        }
        out << rest.left(fit);
        rest = rest.mid(fit);
        // The break that ended this line is dropped here, since join() puts one back between the
        // lines.
        if (rest.startsWith(QLatin1Char('\n')))
            rest = rest.mid(1);
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

// --- NewTicketDialog ---------------------------------------------------------------------------

NewTicketDialog::NewTicketDialog(const QString &categoryLabel, const QString &qnaId, const QString &qnaText,
                                 QWidget *parent)
    : QWidget(parent), m_qnaId(qnaId)
{
    setObjectName(QStringLiteral("newTicketDialog"));
    setFixedWidth(wpx(520));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QWidget#newTicketDialog{background:white;border-radius:14px;}"
                                 "QLineEdit,QPlainTextEdit{border:1px solid @tealGreyL833;border-radius:8px;padding:6px;}"_qss);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(QStringLiteral("提交新工单"), this, QStringLiteral("font-size:18px;font-weight:600;")));
    auto *category = plainLabel(QStringLiteral("当前分类：") + categoryLabel, this, "color:@tealGreyL29;"_qss);
    category->setObjectName(QStringLiteral("dialogCategory"));
    layout->addWidget(category);
    if (!qnaId.isEmpty()) {
        auto *linked = plainLabel(QStringLiteral("关联问答：") + qnaText, this, "color:@tealGreyL29;"_qss);
        linked->setObjectName(QStringLiteral("dialogLinkedQna"));
        layout->addWidget(linked);
    }
    layout->addWidget(plainLabel(QStringLiteral("工单标题"), this, QStringLiteral("font-weight:600;")));
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("ticketTitleInput"));
    m_title->setPlaceholderText(QStringLiteral("一句话概括你的问题"));
    // The limit 30 appears again in the counter below and in submitTicket's check, and the
    // description's 500 is likewise repeated there; change each pair together.
    m_title->setMaxLength(30);
    layout->addWidget(m_title);
    auto *titleCounter = plainLabel(QStringLiteral("0/30"), this, "color:@tealGreyL63;font-size:12px;"_qss);
    titleCounter->setAlignment(Qt::AlignRight);
    connect(m_title, &QLineEdit::textChanged, titleCounter,
            [titleCounter](const QString &text) { titleCounter->setText(QStringLiteral("%1/30").arg(text.size())); });
    layout->addWidget(titleCounter);
    layout->addWidget(plainLabel(QStringLiteral("问题说明"), this, QStringLiteral("font-weight:600;")));
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("ticketDescriptionInput"));
    m_description->setPlaceholderText(QStringLiteral("把遇到的问题、时间点、期望处理方式写清楚"));
    // Room for five lines plus 16 pixels: a line spacing of 18 gives 106.
    m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 5 + 16);
    layout->addWidget(m_description);
    auto *descriptionCounter = plainLabel(QString(), this, "color:@tealGreyL63;font-size:12px;"_qss);
    descriptionCounter->setAlignment(Qt::AlignRight);
    limitPlainText(m_description, 500, descriptionCounter);
    layout->addWidget(descriptionCounter);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = supportButton(QStringLiteral("取消"), SupportButtonKind::text, this);
    m_cancel->setObjectName(QStringLiteral("cancelTicketButton"));
    m_submit = supportButton(QStringLiteral("确认提交"), SupportButtonKind::filled, this);
    m_submit->setObjectName(QStringLiteral("submitTicketButton"));
    actions->addWidget(m_cancel);
    actions->addWidget(m_submit);
    layout->addLayout(actions);
    // The false ends the wait in openNewTicketDialog, which then shows no success message. The
    // overlay is looked up at the click because the dialog is created before any overlay holds it.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (Overlay *overlay = Overlay::of(this))
            overlay->dismissContaining(this, std::any(false));
    });
    // The dialog checks and sends nothing itself. It only asks, and stays open with its text until
    // submitTicket closes it, so a refused or failed attempt can be corrected and sent again.
    connect(m_submit, &QPushButton::clicked, this, &NewTicketDialog::submitRequested);
}

// Called from the page's render(), so the buttons follow the page's own flag. The copy kept here
// is what eventFilter reads.
void NewTicketDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_submit->setText(submitting ? QStringLiteral("提交中...") : QStringLiteral("确认提交"));
    m_submit->setEnabled(!submitting);
    m_cancel->setEnabled(!submitting);
}

// The filter is installed on show, not in the constructor, because the dialog is created without a
// parent. Showing it again does no harm: Qt keeps a single entry for a filter installed twice on
// the same object.
void NewTicketDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The overlay's layer closes the dialog on a tap outside; while a submission runs, that tap
    // (and Escape) is swallowed here.
    if (parentWidget())
        parentWidget()->installEventFilter(this);
}

bool NewTicketDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the event before the parent sees it. While a submission runs this
    // holds back every key press that reaches the parent, not just Escape; other events, such as
    // resizing and painting, pass through.
    if (watched == parentWidget() && m_submitting &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        return true;
    return QWidget::eventFilter(watched, event);
}

// --- SupportPage -------------------------------------------------------------------------------

SupportPage::SupportPage(std::function<ApiClient *()> client, QWidget *parent)
    : QWidget(parent), m_client(std::move(client))
{
    setObjectName(QStringLiteral("supportPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("QWidget#supportPage{background:@greyL963_1;}"_qss);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    m_banner = plainLabel(QString(), this);
    m_banner->setObjectName(QStringLiteral("supportBanner"));
    layout->addWidget(m_banner);

    auto *tabs = new QFrame(this);
    tabs->setObjectName(QStringLiteral("supportTabs"));
    tabs->setStyleSheet("QFrame#supportTabs{background:@tealGreyL916;border-radius:10px;}"_qss);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(4, 4, 4, 4);
    tabRow->setSpacing(4);
    auto *listSegment = new QWidget(tabs);
    auto *listRow = new QHBoxLayout(listSegment);
    listRow->setContentsMargins(0, 0, 0, 0);
    m_listTab = new QPushButton(QStringLiteral("工单列表"), listSegment);
    m_listTab->setObjectName(QStringLiteral("listTabButton"));
    auto *refresh = new QToolButton(listSegment);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setText(QStringLiteral("⟳"));
    refresh->setToolTip(QStringLiteral("刷新"));
    refresh->setAutoRaise(true);
    auto *refreshText = plainLabel(QStringLiteral("刷新"), listSegment, "color:@tealGreyL57;font-size:12px;"_qss);
    refreshText->setWordWrap(false);
    listRow->addWidget(m_listTab, 1);
    listRow->addWidget(refresh);
    listRow->addWidget(refreshText);
    m_createTab = new QPushButton(QStringLiteral("新增工单"), tabs);
    m_createTab->setObjectName(QStringLiteral("createTabButton"));
    tabRow->addWidget(listSegment, 1);
    tabRow->addWidget(m_createTab, 1);
    layout->addWidget(tabs);

    m_stack = new QStackedWidget(this);
    m_listPage = new QWidget(m_stack);
    // A layout constructed with a widget installs itself there, so no pointer is kept; renderList
    // and renderCreate fetch it again through layout().
    new QVBoxLayout(m_listPage);
    m_createPage = new QWidget(m_stack);
    new QVBoxLayout(m_createPage);
    m_listPage->layout()->setContentsMargins(0, 0, 0, 0);
    m_createPage->layout()->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_listPage);
    m_stack->addWidget(m_createPage);
    layout->addWidget(m_stack, 1);

    connect(m_listTab, &QPushButton::clicked, this, [this] { setTab(SupportTab::list); });
    connect(m_createTab, &QPushButton::clicked, this, [this] { setTab(SupportTab::create); });
    connect(refresh, &QToolButton::clicked, this, [this] { spawnGuarded(refreshSupportPage()); });

    // render() uses the banner, the tabs, the stack and both page layouts, so it has to come after
    // all of them. The stateChanged it emits here is too early for a caller to have connected.
    render();
    // The constructor does not wait for the loads; it returns with progress rings showing, and the
    // results arrive through later renders.
    spawnGuarded(refreshSupportPage());
}

SupportPage::~SupportPage() = default;

SupportTicketService &SupportPage::service()
{
    // Created on first use and then kept, so the page's loads and the chat dialog share one
    // service. It receives the function that yields the client, not a client pointer.
    if (!m_service)
        m_service = std::make_unique<SupportTicketService>(m_client);
    return *m_service;
}

void SupportPage::setTab(SupportTab tab)
{
    // Switching tabs loads nothing; it redraws from what the members already hold.
    m_tab = tab;
    render();
}

// The list answer and the category answer both carry this pair, so the one that arrives last wins.
// Nothing is redrawn here: both callers render after clearing their loading flag.
void SupportPage::applyTicketCounters(int limit, bool canCreate)
{
    m_openTicketLimit = limit;
    m_canCreateTicket = canCreate;
}

// Rebuilds both tabs, the hidden one too. Whatever should survive a render must be kept in a
// member: the chosen category does, while scroll positions start again at the top. stateChanged
// comes last so that listeners find finished widgets; a directly connected slot that called
// render() again would recurse without end.
void SupportPage::render()
{
    renderBanner();
    const QString on = "QPushButton{background:white;border:1px solid @tealGreyL833;border-radius:8px;padding:8px;"_qss
                                      "font-weight:600;color:@tealGreyL15;}"_qss;
    const QString off = "QPushButton{background:transparent;border:none;padding:8px;color:@tealGreyL406;}"_qss;
    m_listTab->setStyleSheet(m_tab == SupportTab::list ? on : off);
    m_createTab->setStyleSheet(m_tab == SupportTab::create ? on : off);
    renderList();
    renderCreate();
    m_stack->setCurrentWidget(m_tab == SupportTab::list ? m_listPage : m_createPage);
    // The open dialog is not rebuilt, so the typed text survives; only its buttons are brought in
    // line with the submission state.
    if (m_dialog)
        m_dialog->setSubmitting(m_submitting);
    emit stateChanged();
}

void SupportPage::renderBanner()
{
    // An error wins over a notice. Code that sets one clears the other, and a successful reload
    // clears neither, so a message stays until a later action replaces or removes it.
    if (!m_bannerError.isEmpty()) {
        m_banner->setText(m_bannerError);
        m_banner->setStyleSheet("QLabel{background:@warmGreyL95;color:@redL41;border-radius:8px;padding:10px;}"_qss);
        m_banner->show();
    } else if (!m_bannerNotice.isEmpty()) {
        m_banner->setText(m_bannerNotice);
        m_banner->setStyleSheet("QLabel{background:@sageGreyL93;color:@greenL30;border-radius:8px;padding:10px;}"_qss);
        m_banner->show();
    } else {
        m_banner->clear();
        m_banner->hide();
    }
}

void SupportPage::renderList()
{
    auto *layout = m_listPage->layout();
    clearLayout(layout);
    // Loading is tested first, so the ring replaces the old rows during a reload although
    // m_tickets still holds them. If the reload fails, those tickets are shown again.
    if (m_listLoading) {
        layout->addWidget(loadingBox(m_listPage, QStringLiteral("listLoading")));
        return;
    }
    if (m_tickets.isEmpty()) {
        auto *box = new QWidget(m_listPage);
        auto *column = new QVBoxLayout(box);
        column->addStretch(1);
        column->addWidget(centredText(QStringLiteral("还没有工单"), box));
        column->addWidget(centredText(QStringLiteral("如果标准问答无法解决你的问题，可以到“新增工单”里提交人工处理。"), box));
        column->addStretch(1);
        layout->addWidget(box);
        return;
    }
    auto *scroll = new QScrollArea(m_listPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("ticketList"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(10);
    for (const SupportTicket &ticket : m_tickets) {
        QFrame *row = supportCard(content);
        // The parts of all rows share the same object names; this property is what tells one
        // ticket's row from another's.
        row->setProperty("ticketId", ticket.id);
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(16, 12, 16, 10);
        rowLayout->setSpacing(6);
        auto *first = new QHBoxLayout;
        auto *number = plainLabel(ticket.ticketNo, row, "font-weight:800;color:@tealGreyL15;"_qss);
        number->setWordWrap(false);
        auto *title = plainLabel(QStringLiteral("  :  ") + ticket.title, row, "font-weight:600;color:@tealGreyL15;"_qss);
        title->setObjectName(QStringLiteral("ticketTitle"));
        first->addWidget(number);
        first->addWidget(title, 1);
        QLabel *status = supportPill(ticket.status, QColor(pal::teal50), QColor(pal::teal800), row);
        status->setObjectName(QStringLiteral("ticketStatus"));
        first->addWidget(status);
        rowLayout->addLayout(first);
        auto *divider = new QFrame(row);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet("color:@tealGreyL904;"_qss);
        rowLayout->addWidget(divider);
        auto *pillRow = new QHBoxLayout;
        pillRow->addWidget(supportPill(ticket.categoryPathLabel, QColor(pal::blueGreyL959_1), QColor(pal::blueL39), row));
        pillRow->addStretch(1);
        rowLayout->addLayout(pillRow);
        auto *description = plainLabel(QString(), row, "color:@tealGreyL29;"_qss);
        description->setWordWrap(false);
        // elideLines has already placed the line breaks, so word wrap is off; wrapping again could
        // push the text past three lines. The width is a fixed scaled value because the new row
        // has not been laid out and has no usable width yet.
        description->setText(elideLines(ticket.description, description->fontMetrics(), wpx(820), 3));
        rowLayout->addWidget(description);
        QString times = QStringLiteral("提交：") + formatTicketTime(ticket.createdAt);
        // A missing update time drops this part altogether, while a missing creation time shows as
        // "-" above.
        if (ticket.updatedAt)
            times += QStringLiteral("    最后跟进：") + formatTicketTime(ticket.updatedAt);
        auto *timeLine = plainLabel(times, row, "color:@tealGreyL57;font-size:12px;"_qss);
        timeLine->setObjectName(QStringLiteral("ticketTimes"));
        rowLayout->addWidget(timeLine);
        auto *actionRow = new QHBoxLayout;
        actionRow->addStretch(1);
        QPushButton *open = supportButton(QStringLiteral("查看与追加消息"), SupportButtonKind::text, row);
        open->setObjectName(QStringLiteral("openChatButton"));
        actionRow->addWidget(open);
        rowLayout->addLayout(actionRow);
        // The ticket is captured by value: a reload replaces m_tickets, and a reference into the
        // old list would dangle by the time of the click.
        connect(open, &QPushButton::clicked, this, [this, ticket] { spawnGuarded(openTicketChat(ticket)); });
        column->addWidget(row);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    // QScrollArea::setWidget switches autoFillBackground on, so it must be turned off after that
    // call, or the content would cover the page colour.
    content->setAutoFillBackground(false);
    layout->addWidget(scroll);
}

void SupportPage::renderCreate()
{
    auto *layout = m_createPage->layout();
    clearLayout(layout);
    if (m_categoriesLoading) {
        layout->addWidget(loadingBox(m_createPage, QStringLiteral("categoriesLoading")));
        return;
    }
    // The error has to be tested before the empty list. A failed load also empties m_categories,
    // so in the other order the user would read that there are no categories instead of why
    // loading failed.
    if (!m_categoriesError.isEmpty()) {
        layout->addWidget(centred(m_createPage, centredText(m_categoriesError, nullptr)));
        return;
    }
    if (m_categories.isEmpty()) {
        layout->addWidget(centred(m_createPage, centredText(QStringLiteral("暂无可选分类"), nullptr)));
        return;
    }
    auto *scroll = new QScrollArea(m_createPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("createContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(12);

    QFrame *categoryCard = supportCard(content);
    auto *categoryLayout = new QVBoxLayout(categoryCard);
    categoryLayout->setContentsMargins(16, 14, 16, 14);
    categoryLayout->addWidget(plainLabel(QStringLiteral("工单分类"), categoryCard, QStringLiteral("font-weight:600;")));
    auto *combo = new QComboBox(categoryCard);
    combo->setObjectName(QStringLiteral("categoryCombo"));
    combo->setPlaceholderText(QStringLiteral("请选择工单分类"));
    for (const TicketCategory &category : m_categories)
        combo->addItem(category.pathLabel, category.id);
    // The combo is new on every render, so the choice is restored from the member. Index -1 shows
    // the placeholder; findData also returns -1 for an id that is no longer in the list.
    combo->setCurrentIndex(m_selectedCategoryId.isEmpty() ? -1 : combo->findData(m_selectedCategoryId));
    categoryLayout->addWidget(combo);
    categoryLayout->addWidget(plainLabel(QStringLiteral("请先手动选择分类，系统才会展示对应的标准问答。"), categoryCard,
                                         "color:@tealGreyL57;font-size:12px;"_qss));
    // activated reports a user's choice only, and also fires when the same entry is picked again,
    // which reloads its answers. The id is read out before the call because selectTicketCategory
    // renders and thereby discards this combo.
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        spawnGuarded(selectTicketCategory(combo->itemData(index).toString()));
    });
    column->addWidget(categoryCard);

    if (m_selectedCategoryId.isEmpty()) {
        column->addWidget(infoCard(QStringLiteral("先选择一个分类"),
                                   QStringLiteral("你选完分类后，这里才会显示对应的标准问答和提单入口。"), content));
    } else {
        // Loading is tested before emptiness, since m_qnas is cleared when a load starts and would
        // otherwise be announced as a category without answers.
        if (m_qnasLoading) {
            auto *ring = new ProgressRing(28, kAccent, content);
            ring->setObjectName(QStringLiteral("qnasLoading"));
            column->addWidget(ring, 0, Qt::AlignCenter);
        } else if (m_qnas.isEmpty()) {
            column->addWidget(infoCard(QStringLiteral("该分类暂无标准问答"), QStringLiteral("可直接提交人工工单。"), content));
        } else {
            for (const TicketQna &qna : m_qnas) {
                QFrame *card = supportCard(content);
                card->setProperty("qnaId", qna.id);
                auto *cardLayout = new QVBoxLayout(card);
                cardLayout->setContentsMargins(16, 12, 16, 12);
                cardLayout->addWidget(plainLabel(qna.categoryPathLabel, card, "color:@tealGreyL57;font-size:12px;"_qss));
                cardLayout->addWidget(plainLabel(qna.question, card, "font-weight:600;color:@tealGreyL15;"_qss));
                cardLayout->addWidget(plainLabel(qna.answer, card, "color:@tealGreyL29;"_qss));
                auto *row = new QHBoxLayout;
                row->addStretch(1);
                QPushButton *unsolved = supportButton(QStringLiteral("这个答案没解决"), SupportButtonKind::tonal, card);
                unsolved->setObjectName(QStringLiteral("qnaUnsolvedButton"));
                // This button and the one in the last card follow the same flag, and
                // openNewTicketDialog tests it once more.
                unsolved->setEnabled(m_canCreateTicket);
                // Captured by value because m_qnas is replaced on the next load. The id travels
                // with the ticket; the question is only displayed in the dialog.
                connect(unsolved, &QPushButton::clicked, this,
                        [this, qna] { spawnGuarded(openNewTicketDialog(qna.id, qna.question)); });
                row->addWidget(unsolved);
                cardLayout->addLayout(row);
                column->addWidget(card);
            }
        }
        // This card appears whenever a category is chosen, even while answers load or when there
        // are none, so filing a ticket does not depend on them.
        QFrame *still = supportCard(content);
        auto *stillLayout = new QVBoxLayout(still);
        stillLayout->setContentsMargins(16, 14, 16, 14);
        stillLayout->addWidget(plainLabel(QStringLiteral("仍然没解决？"), still, QStringLiteral("font-weight:600;")));
        auto *capText = plainLabel(QStringLiteral("提交后会进入人工处理流程。为了避免重复，占用中的工单最多 %1 个。"
                                                  "如果有已经解决问题的工单，建议先关闭它们再提交新工单。")
                                       .arg(m_openTicketLimit),
                                   still, "color:@tealGreyL29;"_qss);
        capText->setObjectName(QStringLiteral("ticketCapText"));
        stillLayout->addWidget(capText);
        QPushButton *create = supportButton(m_canCreateTicket ? QStringLiteral("提交新工单") : QStringLiteral("已达到进行中工单上限"),
                                            SupportButtonKind::filled, still);
        create->setObjectName(QStringLiteral("newTicketButton"));
        create->setEnabled(m_canCreateTicket);
        connect(create, &QPushButton::clicked, this, [this] { spawnGuarded(openNewTicketDialog()); });
        stillLayout->addWidget(create, 0, Qt::AlignLeft);
        column->addWidget(still);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    layout->addWidget(scroll);
}

// A QCoro task starts running when it is called, so both requests are under way before the first
// co_await, and the total wait is that of the slower one. Each load handles its own errors, so a
// failure in one does not stop the other.
QCoro::Task<> SupportPage::refreshSupportPage()
{
    auto categories = loadTicketCategories();
    auto tickets = reloadTickets();
    co_await categories;
    co_await tickets;
}

QCoro::Task<> SupportPage::reloadTickets()
{
    // The QPointer lives in the coroutine frame and turns null when the page is destroyed, so it
    // can be tested after the wait when `this` no longer can.
    QPointer<SupportPage> self(this);
    m_listLoading = true;
    render();
    try {
        auto load = service().listTickets();
        TicketListResult result = co_await load;
        if (!self)
            co_return;
        m_tickets = result.tickets;
        applyTicketCounters(result.openTicketLimit, result.canCreateTicket);
    } catch (...) {
        // The wait can end with an exception after the page is gone too, so the failure path needs
        // the same test before it touches a member.
        if (!self)
            co_return;
        // std::current_exception() is only set inside the handler, so the text is made here and
        // kept in a member for the render below.
        m_bannerError = ticketErrorText(std::current_exception(), QStringLiteral("加载工单列表失败"));
        m_bannerNotice.clear();
    }
    // Success and failure meet here; a path that skipped this would leave the ring turning for
    // good.
    m_listLoading = false;
    render();
}

QCoro::Task<> SupportPage::loadTicketCategories()
{
    QPointer<SupportPage> self(this);
    m_categoriesLoading = true;
    m_categoriesError.clear();
    render();
    try {
        auto load = service().listCategories();
        TicketCategoriesResult result = co_await load;
        if (!self)
            co_return;
        m_categories = result.categories;
        // The selection and its answers belong to the previous category list, so a refresh drops
        // them and the user picks a category again.
        m_selectedCategoryId.clear();
        m_qnas.clear();
        applyTicketCounters(result.openTicketLimit, result.canCreateTicket);
    } catch (...) {
        if (!self)
            co_return;
        // Unlike the other loads, this failure is shown in the tab itself and not in the banner,
        // because without categories the tab has nothing else to offer.
        m_categoriesError = ticketErrorText(std::current_exception(), QStringLiteral("加载工单分类失败"));
        m_categories.clear();
        m_qnas.clear();
        m_selectedCategoryId.clear();
    }
    m_categoriesLoading = false;
    render();
}

// The id is taken by value so that the coroutine frame owns a copy; a reference could dangle once
// the coroutine is suspended. Old answers are cleared before the first render so that they never
// show under the new category. An empty id loads nothing and brings back the hint to choose one.
QCoro::Task<> SupportPage::selectTicketCategory(QString categoryId)
{
    m_selectedCategoryId = categoryId;
    m_qnas.clear();
    render();
    if (!categoryId.isEmpty())
        co_await loadTicketQnas(categoryId);
}

QCoro::Task<> SupportPage::loadTicketQnas(QString categoryId)
{
    QPointer<SupportPage> self(this);
    m_qnasLoading = true;
    m_qnas.clear();
    render();
    try {
        auto load = service().listQnas(categoryId);
        QList<TicketQna> qnas = co_await load;
        if (!self)
            co_return;
        m_qnas = qnas;
    } catch (...) {
        if (!self)
            co_return;
        // The failure goes to the banner, so the category combo and the card for filing a ticket
        // stay in place.
        m_bannerError = ticketErrorText(std::current_exception(), QStringLiteral("加载标准问答失败"));
        m_bannerNotice.clear();
        m_qnas.clear();
    }
    m_qnasLoading = false;
    render();
}

QCoro::Task<> SupportPage::openNewTicketDialog(QString qnaId, QString qnaText)
{
    // The buttons are already disabled at the limit, but this function does not rely on its
    // callers. With a limit of 2 the banner names 2 as the most tickets that can be in progress.
    if (!m_canCreateTicket) {
        m_bannerError = QStringLiteral("你当前最多只能同时提交 %1 个处理中工单").arg(m_openTicketLimit);
        m_bannerNotice.clear();
        render();
        co_return;
    }
    if (m_selectedCategoryId.isEmpty()) {
        m_bannerError = QStringLiteral("请先选择工单分类");
        m_bannerNotice.clear();
        render();
        co_return;
    }
    // Tested before the dialog is created, since a dialog without a parent or an overlay to hold
    // it would never be freed.
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    // This text remains if the selected id matches no loaded category.
    QString label = QStringLiteral("请选择工单分类");
    for (const TicketCategory &category : m_categories)
        if (category.id == m_selectedCategoryId)
            label = category.pathLabel;
    auto *dialog = new NewTicketDialog(label, qnaId, qnaText);
    m_dialog = dialog;
    connect(dialog, &NewTicketDialog::submitRequested, this, [this] { spawnGuarded(submitTicket()); });
    QPointer<SupportPage> self(this);
    DialogOptions options;
    options.tag = QStringLiteral("newTicket");
    auto shown = overlay->showDialog(dialog, options);
    // Waits for as long as the dialog is open. Cancel yields false and a successful submitTicket
    // yields true; a close that carries no value counts as not submitted.
    const std::optional<bool> result = co_await shown;
    if (!self)
        co_return;
    m_dialog = nullptr;
    if (result.value_or(false))
        showTicketSnack(this, QStringLiteral("工单已提交"));
}

QCoro::Task<> SupportPage::submitTicket()
{
    QPointer<NewTicketDialog> dialog = m_dialog;
    // A second request during a running submission is dropped here, so a double click cannot file
    // the ticket twice.
    if (!dialog || m_submitting)
        co_return;
    const QString title = dialog->titleInput()->text().trimmed();
    const QString description = dialog->descriptionInput()->toPlainText().trimmed();
    // The first failed check decides the message, and the dialog stays open. Both texts are
    // already trimmed, so a title of spaces counts as missing. size() counts UTF-16 units, so an
    // emoji outside the basic plane uses two of the 30.
    QString refusal;
    if (title.isEmpty())
        refusal = QStringLiteral("请输入工单标题");
    else if (title.size() > 30)
        refusal = QStringLiteral("工单标题不能超过 30 个字");
    else if (description.isEmpty())
        refusal = QStringLiteral("请输入问题说明");
    else if (description.size() > 500)
        refusal = QStringLiteral("工单描述不能超过 500 个字");
    if (!refusal.isEmpty()) {
        showTicketSnack(this, refusal);
        co_return;
    }
    QPointer<SupportPage> self(this);
    // Set and rendered before the request goes out, which disables the dialog's buttons and makes
    // it ignore taps outside.
    m_submitting = true;
    m_bannerError.clear();
    m_bannerNotice.clear();
    render();
    // Copied before the wait because the dialog may be gone afterwards. An empty id is sent as no
    // value at all, meaning a ticket without a linked answer.
    const QString qnaId = dialog->qnaId();
    try {
        auto create = service().createTicket(m_selectedCategoryId, title, description,
                                              qnaId.isEmpty() ? std::nullopt : std::optional<QString>(qnaId));
        co_await create;
        if (!self)
            co_return;
        // The list and the counters are renewed before success is shown. reloadTickets catches its
        // own errors, so a failed reload does not reach the handler below and the ticket is still
        // reported as submitted.
        co_await reloadTickets();
        if (!self)
            co_return;
        // The page is completed first and the dialog closed after it: passing true ends the wait
        // in openNewTicketDialog, which shows the success message. The return skips the lines
        // after the handler, whose work is already done here.
        m_tab = SupportTab::list;
        m_bannerNotice = QStringLiteral("工单已提交");
        m_bannerError.clear();
        m_submitting = false;
        render();
        // The QPointer is tested again because the dialog may have been destroyed during either
        // wait.
        if (dialog)
            if (Overlay *overlay = Overlay::of(dialog))
                overlay->dismissContaining(dialog, std::any(true));
        co_return;
    } catch (...) {
        if (!self)
            co_return;
        m_bannerError = ticketErrorText(std::current_exception(), QStringLiteral("工单提交失败"));
        m_bannerNotice.clear();
        // The dialog is still open over the page with the user's text in it, so the banner's
        // message is repeated as a snack.
        showTicketSnack(this, m_bannerError);
    }
    m_submitting = false;
    render();
}

QCoro::Task<> SupportPage::openTicketChat(SupportTicket ticket)
{
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    auto *chat = new TicketChatDialog(service(), ticket);
    // An assigned picker replaces the chat's own; an empty one must not be copied over it.
    if (pickTicketImage)
        chat->pickTicketImage = pickTicketImage;
    m_chat = chat;
    QPointer<SupportPage> self(this);
    DialogOptions options;
    options.tag = QStringLiteral("ticketChat");
    auto shown = overlay->showDialog(chat, options);
    // The list is reloaded once the chat has closed, so that the ticket's status and last
    // follow-up can catch up. The page is the timer's context object, so the reload is dropped if
    // the page is destroyed first.
    co_await shown;
    if (!self)
        co_return;
    // On the next turn of the event loop: a dialog also ends when its window is being torn
    // down, and then the page must not rebuild itself.
    QTimer::singleShot(0, this, [this] { spawnGuarded(reloadTickets()); });
}

SupportPage *openSupportPage(std::function<ApiClient *()> client, QWidget *parent)
{
    auto *window = new QWidget(parent, Qt::Window);
    // Closing deletes the window and the page inside it, so the returned pointer is good only
    // until then. The Qt::Window flag makes it a separate window although the parent still owns
    // it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("支持 · 客服工单 / 常见问题"));
    window->resize(1024, 768);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both dialogs need this overlay; without one, openNewTicketDialog and openTicketChat return
    // without showing anything.
    Overlay::install(window);
    auto *page = new SupportPage(std::move(client), window);
    layout->addWidget(page);
    window->show();
    return page;
}
