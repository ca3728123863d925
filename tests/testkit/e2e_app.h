#pragma once
// The whole program for an end-to-end test: the root page of an AppScope over a temporary home
// and the fake server (SessionFixture), on a database of its own and a fake engine, shown at the
// design size; and the cashier's steps through it. A test serves its routes on server() between
// the constructor and show(). Steps fail the running test when what they wait for does not come;
// callers check QTest::currentTestFailed() (or the step's null answer) after them.
//
// An object library: a test that links it links session_fixture and picker_fixture too.

#include "app/app_scope.h"
#include "fake_engine.h"
#include "session_fixture.h"

#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

class IntakeTab;

class E2eApp {
public:
    struct Options {
        bool printService = false;                  // a PrintService on the session, its hooks not started
        std::function<void(FakeEngine &)> onEngine; // before the print service and the root page
    };

    E2eApp();
    ~E2eApp();

    FakeServer &server() { return m_fixture->server(); }
    SessionFixture &fixture() { return *m_fixture; }
    AppScope &scope() { return *m_scope; }
    FakeEngine &engine() { return *m_engine; }
    QWidget *root() const { return m_root; }

    // The shop's products, catalogue and brands of the picker fixture.
    void serveCatalogue();
    // Builds the scope and the root page and shows it.
    void show(Options options);
    void show() { show(Options{}); }

    template <class T> T *find(const char *name) const { return m_root->findChild<T *>(QString::fromLatin1(name)); }
    // The shown one of its kind: pages and dialogs closed earlier may not be gone yet.
    template <class T> T *shown() const
    {
        const QList<T *> all = m_root->findChildren<T *>();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isVisible())
                return *it;
        return nullptr;
    }

    // Phone and password of the fixture's staff member, the first shop chosen.
    void logIn();
    // The rail's item of this name clicked, and the page of its tab once shown; null otherwise.
    template <class Page> Page *openFromRail(const char *item)
    {
        QWidget *entry = nullptr;
        if (!QTest::qWaitFor([&] { return (entry = find<QWidget>(item)) && entry->isVisible(); }))
            return nullptr;
        QTest::mouseClick(entry, Qt::LeftButton);
        Page *page = nullptr;
        (void)QTest::qWaitFor([&] { return (page = shown<Page>()) != nullptr; });
        return page;
    }
    // One garment on the tab's card: the add-garments page opened from the tab, the product
    // (by its name) and colour chosen in the picker, and the page finished; the tab's cart has
    // one line more.
    void addGarment(IntakeTab *tab, const QString &product, const QString &colour);

private:
    std::unique_ptr<SessionFixture> m_fixture;
    std::unique_ptr<AppScope> m_scope;
    std::unique_ptr<FakeEngine> m_engine;
    QPointer<QWidget> m_root;
};
