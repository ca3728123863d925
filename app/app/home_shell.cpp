/*
 * Lays out the side rail and the content card and brings both in line with the injected state in
 * one pass, rebuild(). The constructor, refresh() and the change signals of shop, tab index and
 * large-font mode all end there. A tap on the rail writes the shared index, whose signal runs
 * rebuild(), which reads the index back. Rail and page stack each have a string key of what they
 * were built from and are replaced when it differs, so a change of tab or shop can keep the pages
 * already built. Pointers and callbacks in the deps may be null.
 */
#include "app/home_shell.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "embedding/window_manager.h"
#include "core/display_flags.h"
#include "core/json_fields.h"
#include "server/current_shop_provider.h"
#include "app/home_providers.h"
#include "ui/card_shadow.h"
#include "ui/lazy_indexed_stack.h"
#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "app/side_nav_rail.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

double layoutScale()
{
    // A height of 1080 gives 1.35; 720 gives 0.9, raised to 1.0; 1440 gives 1.8, cut to 1.5.
    return std::clamp(ScreenAdapt::instance().screenSize().height() / 800.0, 1.0, 1.5);
}

HomeShell::HomeShell(HomeShellDeps deps, QWidget *parent) : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("homeShell"));
    // A plain QWidget subclass paints a style sheet background only with this attribute; without
    // it the #homeShell rule in rebuild() would show nothing.
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Must come before rebuild() below, which looks the page factories up while it fills the
    // stack.
    registerHomePages();
    if (m_deps.currentShop)
        bindMoneyFormatToCurrentShop(m_deps.currentShop);

    m_row = new QHBoxLayout(this);
    m_row->setSpacing(0);
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("homeContentCard"));
    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);

    auto *f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    f11->setContext(Qt::WindowShortcut);
    connect(f11, &QShortcut::activated, this, &HomeShell::toggleFullScreen);

    if (m_deps.currentShop)
        connect(m_deps.currentShop, &CurrentShopProvider::changed, this, &HomeShell::rebuild);
    if (m_deps.tabIndex)
        connect(m_deps.tabIndex, &HomeTabIndexProvider::changed, this, &HomeShell::rebuild);
    if (m_deps.elderMode)
        connect(m_deps.elderMode, &ElderModeNotifier::changed, this, &HomeShell::rebuild);
    rebuild();
}

void HomeShell::refresh() { rebuild(); }

void HomeShell::rebuild()
{
    const bool large = m_deps.elderMode && m_deps.elderMode->value();
    const std::optional<Shop> shop = m_deps.currentShop ? m_deps.currentShop->value() : std::nullopt;
    const bool isAdmin = m_deps.userRole && m_deps.userRole() == QStringLiteral("admin");
    const bool assistant = shop && shop->shopSettings && flagAt(*shop->shopSettings, "assistant");

    m_tabs = buildHomeTabs(isAdmin, assistant);
    m_assistantIndex = -1;
    QStringList keys;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        keys << m_tabs[i].routeKey;
        if (m_assistantIndex < 0 && m_tabs[i].routeKey == QStringLiteral("assistant"))
            m_assistantIndex = static_cast<int>(i);
    }
    const int count = static_cast<int>(m_tabs.size());
    m_selected = m_deps.tabIndex ? m_deps.tabIndex->value() : 0;
    // A stored index can outlast its tab: with eight tabs and 7 selected, losing the assistant and
    // manage tabs leaves six, so 5 is shown. The shared index keeps its value.
    if (m_selected >= count)
        m_selected = count - 1;
    const QString title = shop ? shop->name : QStringLiteral("--");
    const double scale = layoutScale();

    // The rail is made again only when what it shows changes; a new selection animates.
    const QString railKey = QStringList{keys.join(u'|'), title, large ? QStringLiteral("L") : QStringLiteral("N"),
                                        QString::number(scale)}.join(u'\n');
    if (m_rail && railKey == m_railKey) {
        m_rail->setSelectedIndex(m_selected);
    } else {
        if (m_rail) {
            m_row->removeWidget(m_rail);
            // deleteLater, because rebuild() can be running inside this rail's own tabChosen
            // callback.
            m_rail->deleteLater();
        }
        m_rail = new SideNavRail(m_tabs, m_selected, title, scale, large,
                                 {.tabChosen = [this](int index) { onHomeTabSelected(index); },
                                  .close = [this] { closeMainWindow(); },
                                  .titleTapped = [this] { toggleFullScreen(); }},
                                 this);
        m_railKey = railKey;
    }

    // The stack is keyed by the tab set: another set builds every page anew. A change of the
    // large-font mode keeps the built pages (and what is typed on them); they watch the mode
    // and lay themselves out again.
    const QString key = keys.join(u'|');
    if (!m_stack || key != m_stackKey) {
        if (m_stack) {
            m_card->layout()->removeWidget(m_stack);
            m_stack->deleteLater();
        }
        m_stack = new LazyIndexedStack(m_card);
        m_stack->setObjectName(QStringLiteral("homeStack"));
        m_card->layout()->addWidget(m_stack);
        m_stackKey = key;
        m_stackLarge = large;
        m_stack->setIndex(m_selected); // so that only the shown page gets built
        m_stack->setBuilders(buildHomePages(isAdmin, assistant, m_deps.pageEnv));
    }
    m_stack->setIndex(m_selected);

    // takeAt() gives up the layout item, not the widget in it, so this clears the old spacing and
    // leaves rail and card alive. Filling the row anew keeps the order rail, gap, card after a
    // rail was replaced.
    while (m_row->count() > 0)
        delete m_row->takeAt(0);
    // At scale 1.35 the margin is 24 (24.3 rounded) and the gap below is 22 (21.6 rounded).
    const int margin = static_cast<int>(std::lround(18 * scale));
    m_row->setContentsMargins(margin, 0, margin, 0);
    m_row->addWidget(m_rail);
    m_row->addSpacing(static_cast<int>(std::lround(16 * scale)));
    m_row->addWidget(m_card, 1);

    // A style sheet set again, even the same one, polishes every page under it anew: their
    // palettes and the style's cached pictures of them with it, on every change of tab.
    auto restyle = [](QWidget *widget, const QString &sheet) {
        if (widget->styleSheet() != sheet)
            widget->setStyleSheet(sheet);
    };
    if (large) {
        restyle(this, QStringLiteral("#homeShell{background:white;}"));
        restyle(m_card, QStringLiteral("#homeContentCard{background:white;border:none;border-radius:0px;}"));
        CardShadow::detach(m_card);
    } else {
        restyle(this, "#homeShell{background:@greyL945_1;}"_qss);
        restyle(m_card, QStringLiteral("#homeContentCard{background:white;border:none;border-radius:%1px;}")
                            .arg(std::lround(20 * scale)));
        CardShadow::attach(m_card, {24.0, QPointF(0, 6), QColor(pal::cyanL16A16), 20 * scale});
    }

    const bool conveyor = (m_selected == 0 || m_selected == 1) && m_deps.conveyorFloatEnabled
                          && m_deps.conveyorFloatEnabled() && m_deps.conveyorButton;
    // m_conveyor is a QPointer, so the delete below also nulls it and a later pass can make a new
    // button. An existing one is kept across passes.
    if (conveyor && !m_conveyor)
        m_conveyor = m_deps.conveyorButton(m_card);
    else if (!conveyor && m_conveyor)
        delete m_conveyor.data();
    placeConveyorButton();
}

void HomeShell::placeConveyorButton()
{
    if (!m_conveyor)
        return;
    // A real change of parent hides a widget, hence show() below; raise() puts it over the page
    // stack, which shares the card.
    m_conveyor->setParent(m_card);
    m_conveyor->adjustSize();
    // Bottom-left over the intake and pickup tabs, in logical pixels whatever the screen's scale.
    m_conveyor->setFixedWidth(kConveyorButtonWidth);
    // In a card 700 high, a button 40 high goes to y = 700 - 16 - 40 = 644. The position is
    // absolute, so a resize has to work it out again.
    m_conveyor->move(kConveyorButtonInset, m_card->height() - kConveyorButtonInset - m_conveyor->height());
    m_conveyor->show();
    m_conveyor->raise();
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeConveyorButton();
}

void HomeShell::onHomeTabSelected(int index)
{
    // The signal runs rebuild() before set() returns, so m_tabs may be a new list by the next
    // line; the bounds check is made against that list.
    if (m_deps.tabIndex)
        m_deps.tabIndex->set(index);
    if (index >= 0 && index < static_cast<int>(m_tabs.size()) && m_deps.routeKey)
        m_deps.routeKey->set(m_tabs[static_cast<size_t>(index)].routeKey);
    // A tap on the tab already selected gets here too, as set() then merely sends no signal.
    if (index == m_assistantIndex && m_deps.ensureAssistantSession)
        m_deps.ensureAssistantSession();
}

void HomeShell::toggleFullScreen()
{
    if (!m_deps.windowManager)
        return;
    // An exception must not leave this slot, since Qt does not support throwing through signal
    // delivery.
    try {
        m_deps.windowManager->setFullScreen(!m_deps.windowManager->isFullScreen());
    } catch (...) {
        // The window stays as it was.
        debugConsole(QStringLiteral("full screen toggle failed: ") + exceptionText(std::current_exception()));
    }
}

void HomeShell::closeMainWindow()
{
    if (m_deps.windowManager)
        m_deps.windowManager->close();
}

void HomeShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken at the first show alone; taking it on later ones would pull it from the field
    // in use.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
    placeConveyorButton();
}

void HomeShell::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F11 && event->modifiers() == Qt::NoModifier) {
        toggleFullScreen();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
