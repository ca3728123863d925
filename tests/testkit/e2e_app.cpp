/*
 * Runs the whole program inside a test and drives it with simulated mouse clicks, each step
 * waiting for the widget or row count it needs. The constructor sets up the home and the server,
 * show() builds scope, session, engine and root page on them in that order, and the destructor
 * takes them down starting from the page. logIn() and addGarment() work on the page that show()
 * left in m_root, so they come after it.
 */
#include "testkit/e2e_app.h"

#include "picker_fixture.h"

#include "add_garments/add_garments_bars.h"
#include "add_garments/add_garments_page.h"
#include "add_garments/garment_line_list.h"
#include "app/root_page.h"
#include "catalogue/garment_picker_dialog.h"
#include "catalogue/option_picker_grid.h"
#include "catalogue/product_style_search.h"
#include "catalogue/tile_grid_view.h"
#include "core/local_database.h"
#include "intake_tab/intake_tab.h"
#include "intake_tab/intake_work_area.h"
#include "intake_tab/order_line_table.h"
#include "printing/print_service.h"
#include "testkit/counter_login.h"
#include "ui/screen_adapt.h"

#include <QDir>
#include <QPushButton>

namespace {

// Scrolls first and asks for the rectangle afterwards, since scrolling moves the tile and the
// click is given in viewport coordinates.
void clickTile(TileGridView *view, int index)
{
    view->ensureVisible(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->tileRect(index).center());
}

} // namespace

E2eApp::E2eApp()
{
    // The same 1024 by 768 that show() gives the root page; the two sizes have to change together.
    ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    m_fixture = std::make_unique<SessionFixture>();
}

E2eApp::~E2eApp()
{
    delete m_root.data();
    m_scope.reset(); // its assistant and camera services talk to the engine's messenger as they go
    m_engine.reset();
    m_fixture.reset();
}

void E2eApp::serveCatalogue()
{
    // A test can register one of these routes again afterwards to answer differently, as
    // FakeServer tries the newest route first.
    server().on("GET", QStringLiteral("/products"), FakeResponse::data(fixtureProducts()));
    server().on("GET", QStringLiteral("/catalog"), FakeResponse::data(fixtureCatalog()));
    server().on("GET", QStringLiteral("/product-brands"), FakeResponse::data(fixtureBrands()));
}

void E2eApp::show(Options options)
{
    m_scope = std::make_unique<AppScope>();
    m_scope->setDatabase(LocalDatabase::open(QDir(m_fixture->home().root()).filePath(QStringLiteral("e2edb"))));
    SessionServices::Options session;
    AppScope *scope = m_scope.get();
    session.database = [scope]() -> LocalDatabase & { return scope->database(); };
    session.apiBaseUrl = server().apiBase();
    m_scope->session = std::make_shared<SessionServices>(std::move(session));
    m_engine = std::make_unique<FakeEngine>();
    if (options.onEngine) {
        options.onEngine(*m_engine);
        // A failed check inside the callback returns only from the callback, so the failure is
        // asked for here; m_root then stays null.
        if (QTest::currentTestFailed())
            return;
    }
    if (options.printService) {
        PrintService::Deps printing;
        printing.currentShop = &m_scope->session->currentShop();
        printing.api = &m_scope->session->apiClient();
        printing.messenger = &m_engine->messenger();
        printing.startHooks = false;
        m_scope->printing = std::make_shared<PrintService>(printing);
    }
    m_root = createRootPage(*m_scope, *m_engine);
    m_root->resize(1024, 768);
    m_root->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_root));
    m_engine->fireFrame();
}

void E2eApp::logIn()
{
    logInAndChooseTheFirstShop(m_root);
}

void E2eApp::addGarment(IntakeTab *tab, const QString &product, const QString &colour)
{
    // Both counts below start from the tab's rows: with 2 lines on the tab, the page's list must
    // reach 3 and, after finishing, so must the tab's table. The page therefore has to open with
    // the tab's lines already listed.
    const int before = tab->workArea()->table()->rowCount();
    QTest::mouseClick(tab->workArea()->addButton(), Qt::LeftButton);
    QPointer<AddGarmentsPage> page;
    QTRY_VERIFY((page = shown<AddGarmentsPage>()) && page->isVisible());
    QTRY_VERIFY(page->lineList()->addButton()->isEnabled());
    QTest::mouseClick(page->lineList()->addButton(), Qt::LeftButton);
    GarmentPickerDialog *picker = nullptr;
    QTRY_VERIFY((picker = shown<GarmentPickerDialog>()) && picker->isVisible() && !picker->isLoading());
    ProductStyleSearch *products = picker->productArea();
    QTRY_VERIFY(products->shownCount() > 0);
    int found = -1;
    for (int i = 0; i < products->shownCount(); ++i)
        if (products->shownProduct(i)->name == product)
            found = i;
    QVERIFY2(found >= 0, qPrintable(product));
    clickTile(products->grid(), found);
    OptionPickerGrid *colours = picker->grid(QStringLiteral("color"));
    QTRY_VERIFY(colours->shownOptions().contains(colour));
    // Option tiles start at index 1, so the first colour (option 0) is clicked on tile 1.
    clickTile(colours->tiles(), int(colours->shownOptions().indexOf(colour)) + 1);
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(page->lineList()->rowCount(), before + 1);
    QTest::mouseClick(page->bottomBar()->finishButton(), Qt::LeftButton);
    // The closed page may already be deleted, in which case the QPointer is null and counts as
    // closed.
    QTRY_VERIFY(!page || page->isClosed());
    QTRY_COMPARE(tab->workArea()->table()->rowCount(), before + 1);
}
