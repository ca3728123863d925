#pragma once
// The administration pages over the fake server: a shop, a real client, the catalogue providers,
// a window with the overlay, and helpers to click buttons by name and read what is shown.

#include "backoffice/backoffice_env.h"
#include "catalogue/catalog_providers.h"
#include "core/data_version.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>

class Overlay;

class AdminFixture {
public:
    AdminFixture();
    ~AdminFixture();

    // Shows the page in the window (filling it).
    template <class Page> Page *show(Page *page)
    {
        page->setParent(window.get());
        page->setGeometry(window->rect());
        page->show();
        return page;
    }
    // The visible buttons under `root` with that object name, in creation order.
    static QList<QPushButton *> buttons(QWidget *root, const QString &name);
    static QPushButton *button(QWidget *root, const QString &name, int index = 0);
    static void click(QWidget *root, const QString &name, int index = 0);
    // Types into the line edit of the PosTextField with that name.
    static void type(QWidget *root, const QString &name, const QString &text);
    QString toast() const;
    QWidget *topDialog() const;
    // Texts of every visible label under `root`.
    static QStringList labels(QWidget *root);
    void screenshot(QWidget *widget, const QString &name);
    void clearShop();
    // The JSON body of the last request of that method to the route; null when there is none.
    Json lastBody(const QByteArray &method, const QString &route) const;
    // The sentence of the confirmation dialog on top; empty when there is none.
    QString confirmText() const;
    // Waits for the confirmation dialog and presses its confirm button.
    void confirm();

    std::unique_ptr<TempHome> home;
    fake::FakeServer server;
    CurrentShopProvider shop;
    DataVersionProvider versions;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<CatalogProviders> providers;
    std::unique_ptr<QWidget> window;
    Overlay *overlay = nullptr;
    AdminEnv env;
};

Json adminCatalog();
// The shop's staff: the manager, then `users` clerks (the first of them disabled).
Json staffList(int users);
