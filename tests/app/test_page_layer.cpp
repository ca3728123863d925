// Every full-window page opens in the overlay's page layer, so that the toast, the loading layer
// and the dialogs of the window are drawn over it. The window is built as the application builds
// its own: the overlay belongs to the root page inside the window, and the pages are opened from
// a screen inside that root.

#include "add_garments/add_garments_page.h"
#include "add_garments/group_order_intake_page.h"
#include "admin/management_center.h"
#include "camera/camera_services.h"
#include "camera/order_photo_capture_page.h"
#include "camera/photo_intake_screen.h"
#include "catalogue/catalog_providers.h"
#include "catalogue/garment_picker_dialog.h"
#include "core/data_version.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "game/game_page.h"
#include "payment/change_card_payment_dialog.h"
#include "payment/order_payment_page.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "shelving/shelf_assign_dialog.h"
#include "shelving/shelf_service.h"
#include "ui/image_gallery.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include "testkit/fake_server.h"
#include "testkit/screenshots.h"
#include "testkit/temp_home.h"

#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QStackedLayout>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using fake::FakeResponse;
using fake::FakeServer;

// Test data columns hold their values by metatype, so this declaration is what lets a row of the
// table below carry the function that opens its page.
Q_DECLARE_METATYPE(std::function<void(QWidget *)>)

namespace {

// The reply to /orders/detail. Its order number, its amount of 120 and its balance of 80 agree
// with paymentInputs(), so the page gets the same figures from the caller and from the server.
const Json kCardDetail{{"order_number", "20240501001"}, {"card_number", "VIP0001"}, {"client_name", "王女士"},
                       {"client_phone", "13800001234"}, {"total_amount_paid", 120},  {"balance", 80},
                       {"order_lines", Json::array({Json{{"id", "L1"}, {"quantity", 2}}})}};

OrderPaymentInputs paymentInputs()
{
    OrderPaymentInputs in;
    in.shopId = QStringLiteral("S1");
    in.orderId = QStringLiteral("O1");
    in.orderNumber = QStringLiteral("20240501001");
    in.amountDue = 120;
    in.knownBalance = 80;
    in.orderStatus = QStringLiteral("待支付");
    return in;
}

Json orderLine()
{
    return Json{{"id", "L1"}, {"product_name", "衬衫"}, {"color", "白色"}, {"quantity", 1}, {"style", "上衣"},
                {"stuff", "衬衫"}};
}

// A dialog box of a fixed size, closed by the test.
QWidget *dialogBox()
{
    auto *box = new QLabel(QStringLiteral("确认"));
    box->setFixedSize(240, 120);
    box->setAutoFillBackground(true);
    return box;
}

} // namespace

// Runs each page opener against a fresh window and then stacks the overlay's toast, loading box
// and dialog on the page. The server, the stores and the services are built once in initTestCase()
// and shared by all rows, while init() and cleanup() make and destroy the window around each row.
// A second test drives a refused payment from the confirm button through the server's reply to the
// toast.
class TestPageLayer : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    FakeServer m_server;
    CurrentShopProvider m_shop;
    DataVersionProvider m_versions;
    CollectDynamicSortNotifier m_dynamicSort;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<CatalogProviders> m_catalogue;
    std::unique_ptr<LocalDatabase> m_database;
    std::unique_ptr<CameraServices> m_camera;
    std::unique_ptr<ShelfService> m_shelves;
    std::unique_ptr<QWidget> m_window;
    // Both pointers are borrowed from the widget tree of m_window and are valid only from init()
    // to cleanup().
    QWidget *m_screen = nullptr;
    Overlay *m_overlay = nullptr;

    // The visible page of this class in the window, or null.
    QWidget *shownPage(const QString &className) const
    {
        // The match is on the exact run-time class name, so a row can name its page as text, and a
        // page created but not yet shown is passed over.
        for (QWidget *w : m_window->findChildren<QWidget *>())
            if (w->isVisible() && QLatin1String(w->metaObject()->className()) == className)
                return w;
        return nullptr;
    }

    OrderPaymentEnv paymentEnv()
    {
        OrderPaymentEnv env;
        env.api = m_client.get();
        env.shop = &m_shop;
        return env;
    }

private slots:
    void initTestCase()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        m_home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(m_home->root()));
        QVERIFY(m_server.listen());
        m_server.on("GET", QStringLiteral("/orders/detail"), FakeResponse::data(kCardDetail));
        m_server.on("POST", QStringLiteral("/orders/pay/preview"),
                    FakeResponse::data(Json{{"preview", Json::object()}}));
        // The refusal travels as ordinary data with success false, not through
        // FakeResponse::error(), so the message has to be read out of the body.
        m_server.on("POST", QStringLiteral("/orders/pay"),
                    FakeResponse::data(Json{{"success", false}, {"error", Json{{"message", "支付密码错误"}}}}));
        Shop shop;
        shop.id = QStringLiteral("S1");
        shop.name = QStringLiteral("演示一号店");
        m_shop.set(shop);
        m_client = std::make_unique<ApiClient>(m_server.apiBase(), nullptr, [] { return QStringLiteral("S1"); });
        m_catalogue = std::make_unique<CatalogProviders>([this] { return m_client.get(); }, &m_shop, &m_versions);
        m_database = LocalDatabase::open(m_home->root() + QStringLiteral("/db"));
        CameraServicesOptions camera;
        camera.shop = &m_shop;
        camera.client = [this] { return m_client.get(); };
        // The return type is written out because a deduced one would drop the reference and try to
        // copy the database.
        camera.database = [this]() -> LocalDatabase & { return *m_database; };
        camera.catalogue = m_catalogue.get();
        m_camera = std::make_unique<CameraServices>(std::move(camera));
        m_shelves = std::make_unique<ShelfService>([this] { return m_client.get(); });
    }
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1024, 768);
        auto *windowLayout = new QVBoxLayout(m_window.get());
        // Without margins the root fills the window exactly, which the later comparison of the
        // page and window rectangles relies on.
        windowLayout->setContentsMargins(0, 0, 0, 0);
        auto *root = new QWidget;
        windowLayout->addWidget(root);
        auto *stack = new QStackedLayout(root);
        m_overlay = Overlay::install(root);
        m_screen = new QWidget;
        // The management row adds its page through host->layout(), which would be null without
        // this layout.
        new QVBoxLayout(m_screen);
        stack->addWidget(m_screen);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // The pages die with the window, while the client, the catalogue and the camera services
        // they were given are still alive.
        m_window.reset();
        flushWidgetEvents();
    }
    void cleanupTestCase()
    {
        // Users go before what they use: the camera services hold the catalogue's address and
        // functions that reach the client and the database, and the catalogue holds one that
        // reaches the client.
        m_camera.reset();
        m_catalogue.reset();
        m_client.reset();
        m_database.reset();
        KVStore::resetForTesting();
    }

    // Each row pairs an opener with the class name of the page it must bring up. The openers run
    // later, in the test itself, with m_screen as their host, so they work on the window made for
    // their own row.
    void toastLoadingAndDialogsShowOverEveryPage_data()
    {
        QTest::addColumn<std::function<void(QWidget *)>>("open");
        QTest::addColumn<QString>("pageClass");
        using Open = std::function<void(QWidget *)>;
        QTest::newRow("payment") << Open([this](QWidget *host) {
            // The task is started and left to run, since the test must go on while the page is
            // open; it then polls for the page.
            spawnGuarded(openOrderPaymentPage(host, paymentEnv(), paymentInputs()));
        }) << "OrderPaymentDialog";
        QTest::newRow("change card") << Open([this](QWidget *host) {
            ChangeCardPaymentEnv env;
            env.api = m_client.get();
            spawnGuarded(openChangeCardPayment(host, env, QStringLiteral("O1")));
        }) << "ChangeCardPaymentDialog";
        QTest::newRow("shelf assign") << Open([this](QWidget *host) {
            ShelfAssignInputs inputs;
            inputs.orderLines = Json::array({orderLine()});
            // The coroutine takes its values as parameters, which are kept in its frame. Captures
            // would live in the lambda object, a temporary that is gone at the end of this
            // statement, while the coroutine may still be suspended with the page open.
            spawnGuarded([](QWidget *h, ShelfAssignInputs in, ShelfService *s) -> QCoro::Task<> {
                auto opened = ShelfAssignDialog::open(h, std::move(in), s);
                co_await opened;
            }(host, std::move(inputs), m_shelves.get()));
        }) << "ShelfAssignDialog";
        QTest::newRow("add garments") << Open([this](QWidget *host) {
            AddGarmentsEnv env;
            env.catalogue = m_catalogue.get();
            env.dynamicSort = &m_dynamicSort;
            env.shop = &m_shop;
            spawnGuarded([](QWidget *h, AddGarmentsEnv e) -> QCoro::Task<> {
                auto opened = AddGarmentsPage::open(h, std::move(e), nullptr, {}, false);
                co_await opened;
            }(host, std::move(env)));
        }) << "AddGarmentsPage";
        QTest::newRow("group order") << Open([](QWidget *host) {
            spawnGuarded([](QWidget *h) -> QCoro::Task<> {
                Json garments = Json::array({Json{{"id", 1}, {"name", "白衬衫"}, {"price", "12"}, {"unit", "件"}}});
                auto opened = GroupOrderIntakePage::open(h, Json{{"organization_name", "蓝天物业"}}, garments, {}, false);
                co_await opened;
            }(host));
        }) << "GroupOrderIntakePage";
        QTest::newRow("garment picker") << Open([this](QWidget *host) {
            spawnGuarded([](QWidget *h, CatalogProviders *c, CollectDynamicSortNotifier *d) -> QCoro::Task<> {
                auto opened = GarmentPickerDialog::open(h, *c, d, nullptr, std::nullopt, false);
                co_await opened;
            }(host, m_catalogue.get(), &m_dynamicSort));
        }) << "GarmentPickerDialog";
        QTest::newRow("photo intake") << Open([this](QWidget *host) {
            spawnGuarded([](QWidget *h, CameraServices *c) -> QCoro::Task<> {
                auto opened = PhotoIntakeScreen::open(h, *c, false);
                co_await opened;
            }(host, m_camera.get()));
        }) << "PhotoIntakeScreen";
        QTest::newRow("order photo") << Open([this](QWidget *host) {
            spawnGuarded([](QWidget *h, CameraServices *c) -> QCoro::Task<> {
                auto opened = OrderPhotoCapturePage::open(h, *c, orderLine());
                co_await opened;
            }(host, m_camera.get()));
        }) << "OrderPhotoCapturePage";
        QTest::newRow("gallery") << Open([this](QWidget *host) {
            // No reply is set up for this path, so the gallery has to come up without its picture.
            const QString url = m_server.httpBase() + QStringLiteral("/none.png");
            showImageGallery(host, {GalleryImage{QStringLiteral("1"), url}});
        }) << "ImageGallery";
        QTest::newRow("management page (the game)") << Open([this](QWidget *host) {
            ManagementPageRegistry::instance().setPage(QStringLiteral("game"), [this](const AdminEnv &) {
                GamePageContext context;
                context.apiClient = [this] { return m_client.get(); };
                return new GamePage(std::move(context));
            });
            AdminEnv env;
            env.client = [this] { return m_client.get(); };
            env.shop = &m_shop;
            env.versions = &m_versions;
            env.catalogue = m_catalogue.get();
            auto *centre = new ManagementCenterPage(env);
            host->layout()->addWidget(centre);
            // The tiles may arrive after the page is built. A failed check here returns from this
            // lambda only, not from the test.
            QVERIFY(QTest::qWaitFor([centre] { return !centre->tileWidgets().empty(); }));
            const auto tiles = centre->tileWidgets();
            // openManagementTile() takes a position, not a key: if the game is the third tile, it
            // is opened with 2.
            for (size_t i = 0; i < tiles.size(); ++i)
                if (tiles[i]->info().key == QLatin1String("game"))
                    centre->openManagementTile(static_cast<int>(i));
        }) << "ModulePageFrame";
    }

    void toastLoadingAndDialogsShowOverEveryPage()
    {
        QFETCH(std::function<void(QWidget *)>, open);
        QFETCH(QString, pageClass);
        open(m_screen);
        QWidget *page = nullptr;
        // The assignment is intended: the expression is evaluated again until shownPage() finds
        // the page, and the last result stays in page.
        QTRY_VERIFY(page = shownPage(pageClass));
        QCOMPARE(page->rect(), m_window->rect());
        QVERIFY(showsOnTop(page));

        auto *toast = m_window->findChild<QLabel *>(QStringLiteral("overlayToast"));
        auto *loading = m_window->findChild<QWidget *>(QStringLiteral("overlayLoadingBox"));
        m_overlay->showToast(QStringLiteral("请先选择颜色"));
        m_overlay->showLoading(QStringLiteral("正在提交..."));
        QVERIFY(showsOnTop(toast));
        QVERIFY(showsOnTop(loading));
        // The toast stays up, so the next part can check it above the dialog as well.
        m_overlay->hideLoading();

        QWidget *box = dialogBox();
        auto shown = m_overlay->showDialog(box);
        QVERIFY(showsOnTop(box));
        QVERIFY(showsOnTop(toast));
        m_overlay->dismissContaining(box);
        QCOMPARE(m_overlay->topPage(), page);
    }

    void aRefusedPaymentShowsItsToastOverThePaymentPage()
    {
        // The server is shared with the rows before, so its counter may already be above zero;
        // only growth past this value shows that the new page has asked.
        const int detailsBefore = m_server.count(QStringLiteral("/orders/detail"));
        spawnGuarded(openOrderPaymentPage(m_screen, paymentEnv(), paymentInputs()));
        // There is no waiting here: the page must exist as soon as the call returns, that is, by
        // the time its task first suspends. The QPointer turns null if the page is destroyed.
        QPointer<OrderPaymentDialog> page = m_window->findChild<OrderPaymentDialog *>();
        QVERIFY(page);
        // Syncing could be false before the request has even started, so a new request is required
        // as well.
        QTRY_VERIFY(m_server.count(QStringLiteral("/orders/detail")) > detailsBefore && !page->state().syncing);
        page->state().setPaymentMethod(QStringLiteral("微信"));
        page->state().passwordField()->setText(QStringLiteral("123456"));
        m_overlay->presetAnswer(true); // the supplement reminder: received
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        // The expected text is a fixed prefix followed by the message the server sent, 支付密码错误.
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("支付错误: 支付密码错误"));
        QTRY_VERIFY(!page->state().busy);
        QVERIFY(showsOnTop(m_window->findChild<QLabel *>(QStringLiteral("overlayToast"))));
        saveScreenshot(m_window.get(), QStringLiteral("payment_page_error_toast.png"), 8);
    }
};

QTEST_MAIN(TestPageLayer)
#include "test_page_layer.moc"
