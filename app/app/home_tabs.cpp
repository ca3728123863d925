/*
 * Defines the tab list and turns it into page builders that run later. buildHomePages() goes
 * through the same list that buildHomeTabs() returns, so builder i belongs to tab i. Each builder
 * carries its own copy of the factory, the environment and the title, and so touches neither the
 * registry nor the list when the page is finally made.
 */
#include "app/home_tabs.h"

#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QLabel>
#include <QVBoxLayout>

std::vector<HomeTab> buildHomeTabs(bool isAdmin, bool assistant)
{
    std::vector<HomeTab> tabs{
        {QStringLiteral("收衣 Intake"), QStringLiteral("✚"), QStringLiteral("intake")},
        {QStringLiteral("取衣 Pickup"), QStringLiteral("⇥"), QStringLiteral("pickup")},
        {QStringLiteral("上架 Shelving"), QStringLiteral("☰"), QStringLiteral("shelving")},
        {QStringLiteral("订单 Orders"), QStringLiteral("▤"), QStringLiteral("orders")},
        {QStringLiteral("储值 Recharge"), QStringLiteral("¥"), QStringLiteral("recharge")},
    };
    // The optional tabs shift the tail: with both flags manage is 6 and profile 7, for an admin
    // without the assistant they are 5 and 6. Positions past 4 are therefore found by routeKey.
    if (assistant)
        tabs.push_back({QStringLiteral("助手 Assistant"), QStringLiteral("☏"), QStringLiteral("assistant")});
    if (isAdmin)
        tabs.push_back({QStringLiteral("管理 Operation"), QStringLiteral("⚙"), QStringLiteral("manage")});
    tabs.push_back({QStringLiteral("我的 Me"), QStringLiteral("☺"), QStringLiteral("profile")});
    return tabs;
}

HomePageRegistry &HomePageRegistry::instance()
{
    static HomePageRegistry registry;
    return registry;
}

void HomePageRegistry::setPage(const QString &routeKey, HomePageFactory factory)
{
    m_pages[routeKey] = std::move(factory);
}

void HomePageRegistry::removePage(const QString &routeKey) { m_pages.erase(routeKey); }

HomePageFactory HomePageRegistry::page(const QString &routeKey) const
{
    auto it = m_pages.find(routeKey);
    // An unknown key gives an empty function, which the caller must test before calling.
    return it == m_pages.end() ? HomePageFactory{} : it->second;
}

QWidget *buildPlaceholderPage(const QString &title)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("placeholderPage"));
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(title, page);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("font-size:%1px;font-weight:700;color:@tealGreyL65;"_qss.arg(sppx(24)));
    layout->addWidget(label);
    return page;
}

std::vector<PageBuilder> buildHomePages(bool isAdmin, bool assistant, const HomePageEnv &env)
{
    std::vector<PageBuilder> builders;
    for (const HomeTab &tab : buildHomeTabs(isAdmin, assistant)) {
        // Looked up now, not when the page is built: a later setPage() does not reach builders
        // already made.
        HomePageFactory factory = HomePageRegistry::instance().page(tab.routeKey);
        const QString title = tab.label;
        builders.push_back([factory, env, title]() -> QWidget * {
            if (factory) {
                // A factory may return null; the placeholder then takes the page's place.
                if (QWidget *page = factory(env))
                    return page;
            }
            return buildPlaceholderPage(title);
        });
    }
    return builders;
}
