#pragma once
// The tabs of the home screen and the pages behind them. The first five tabs always hold the
// indices 0 to 4; the assistant and management tabs appear only when allowed, the personal page
// is last. Subsystems put their page in through HomePageRegistry (see home_page_registrations.cpp);
// a tab without a registered page shows an empty page with its title.

#include "ui/lazy_indexed_stack.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

class AppScope;

struct HomeTab {
    QString label;    // a Chinese word, one blank, an English word
    QString icon;     // a glyph
    QString routeKey;
    bool operator==(const HomeTab &) const = default;
};

std::vector<HomeTab> buildHomeTabs(bool isAdmin, bool assistant);

// What a page builder may take from the shell: the composition root (null in bare tests).
struct HomePageEnv {
    AppScope *scope = nullptr;
};

using HomePageFactory = std::function<QWidget *(const HomePageEnv &env)>;

class HomePageRegistry {
public:
    static HomePageRegistry &instance();
    void setPage(const QString &routeKey, HomePageFactory factory);
    void removePage(const QString &routeKey);
    HomePageFactory page(const QString &routeKey) const;

private:
    std::map<QString, HomePageFactory> m_pages;
};

// Registers the pages of the subsystems that are built; called once by the home shell.
void registerHomePages();

// One builder per tab, in tab order, under the same conditions as buildHomeTabs.
std::vector<PageBuilder> buildHomePages(bool isAdmin, bool assistant, const HomePageEnv &env);

// The empty page of a tab whose subsystem has no page yet.
QWidget *buildPlaceholderPage(const QString &title);
