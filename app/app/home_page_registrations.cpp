// The one place where the subsystems' home pages are put into the shell. Each subsystem that
// provides a tab page adds one line here, for example:
//   registry.setPage("intake", [](const HomePageEnv &env) { return new IntakeTab(*env.scope); });
#include "admin/management_center.h"
#include "assistant/assistant_page.h"
#include "assistant/assistant_scope.h"
#include "app/app_scope.h"
#include "app/home_providers.h"

#include <QPointer>
#include "app/home_tabs.h"
#include "app/profile_page_wiring.h"
#include "catalogue/catalog_providers.h"
#include "core/data_version.h"
#include "coupons/coupon_list_page.h"
#include "campaigns/campaign_admin_state.h"
#include "coupons/campaign_list_page.h"
#include "coupons/campaign_report_page.h"
#include "reports/export_files.h"
#include "game/game_page.h"
#include "orgs/org_cards_page.h"
#include "orgs/org_list_page.h"
#include "intake_tab/intake_tab.h"
#include "intake_tab/intake_tab_state.h"
#include "intake_tab/payment_hand_off.h"
#include "member_desk/member_lookup_page.h"
#include "card_ops/card_ops_dialogs.h"
#include "members/card_flows.h"
#include "member_desk/member_lookup.h"
#include "customer_display/pole_display.h"
#include "orders_tab/orders_tab.h"
#include "payment/order_status_options.h"
#include "payment/order_payment_page.h"
#include "pickup/pickup_notifier.h"
#include "pickup/pickup_tab.h"
#include "printing/print_service.h"
#include "printing/printer_config_page.h"
#include "receipts/coupon_slip.h"
#include "reports/finance_report_page.h"
#include "reports/member_card_list_page.h"
#include "reports/report_export_page.h"
#include "reports/shop_client_list_page.h"
#include "reports/shop_detail_records_page.h"
#include "reports/store_report_page.h"
#include "shelving/conveyor_settings_page.h"
#include "shelving/line_shelf_dialog.h"
#include "shelving/shelf_rules_page.h"
#include "shelving_tab/shelving_orders.h"
#include "shelving_tab/shelving_page.h"
#include "server/auth_notifier.h"
#include "support/support_page.h"
#include "support/ticket_chat_dialog.h"

#include "app/app_scope.h"
#include "camera/camera_services.h"
#include "camera/camera_settings_page.h"
#include "core/display_flags.h"

namespace {

// What the payment page uses, for the intake tab's hand-off and the orders tab's "进行支付".
OrderPaymentEnv paymentEnvOf(AppScope *scope)
{
    // Needs a scope with a session, which is dereferenced unchecked; the callers test for it. The
    // result holds borrowed pointers into the scope, so it must not outlive the scope or its
    // session.
    OrderPaymentEnv env;
    env.api = &scope->session->apiClient();
    env.shop = &scope->session->currentShop();
    // The local shared pointer ends with this function, and env.printing is only a raw pointer to
    // the service. It stays valid as long as another owner holds the service.
    std::shared_ptr<PrintService> printing = scope->printService();
    env.printing = printing.get();
    env.shelves = scope->shelves.get();
    env.messenger = printing ? printing->messenger() : nullptr;
    env.showHomeTab = [scope](const QString &routeKey) { homeNavigation(*scope).routeKey.set(routeKey); };
    // Can be null: the "orders" page creates these options when it is first built, and an intake
    // hand-off may come before that.
    env.statusOptions = scope->orderStatusOptions.get();
    env.campaigns = scope->campaignEligibility.get();
    return env;
}

// The intake tab's hand-off: the payment page takes over the new order.
QCoro::Task<> payForIntakeOrder(AppScope *scope, QPointer<QWidget> host, PaymentHandOff handOff)
{
    // The host is a QPointer, so a tab destroyed before the hand-off reads as null. In that case,
    // or without a session, the hand-off ends quietly and no payment page opens.
    if (!host || !scope || !scope->session)
        co_return;
    // Built at the moment of the hand-off, so it sees services that were created after the intake
    // tab.
    OrderPaymentEnv env = paymentEnvOf(scope);
    OrderPaymentInputs inputs;
    inputs.shopId = handOff.shopId;
    inputs.orderId = handOff.orderId;
    inputs.orderNumber = handOff.orderNumber;
    inputs.clientPhone = handOff.clientPhone;
    inputs.cardId = handOff.cardId;
    inputs.cardNumber = handOff.cardNumber;
    inputs.hasPassword = handOff.hasPassword;
    inputs.cardType = handOff.cardType;
    inputs.amountDue = handOff.amountDue;
    inputs.knownBalance = handOff.knownBalance;
    inputs.allowOnceDiscount = handOff.allowOnceDiscount;
    inputs.onPaid = handOff.onPaid;
    inputs.presetShelfAllocation = handOff.presetShelfAllocation;
    inputs.shelfPlanEdited = handOff.shelfPlanEdited;
    inputs.largePrint = handOff.largePrint;
    inputs.orderTags = handOff.orderTags;
    inputs.orderStatus = handOff.orderStatus;
    // env and inputs live in this coroutine's frame, which lasts until the awaited task is done,
    // so the payment page may use them throughout its opening.
    QCoro::Task<> opening = openOrderPaymentPage(host.data(), env, inputs);
    co_await opening;
}

} // namespace

// Stores factories; the widgets themselves are built later, when a factory is called with its
// HomePageEnv. A factory that lacks something it cannot do without returns nullptr instead of a
// page.
void registerHomePages()
{
    // The flag is set before the first registration and never reset, so a repeated call changes
    // nothing. It has no lock around it, so the calls belong on one thread.
    static bool done = false;
    if (done)
        return;
    done = true;
    [[maybe_unused]] HomePageRegistry &registry = HomePageRegistry::instance();
    registry.setPage("profile", [](const HomePageEnv &env) -> QWidget * { return env.scope ? createProfilePage(*env.scope) : nullptr; });
    // Building this page also registers its module pages, so their captures come from the scope of
    // this very call. Without a scope, the management centre is still created, with a default
    // AdminEnv and no modules added here.
    registry.setPage(QStringLiteral("manage"), [](const HomePageEnv &env) -> QWidget * {
        AdminEnv admin;
        if (AppScope *scope = env.scope) {
            admin = adminEnvOf(*scope);
            // The module pages of other subsystems that exist so far.
            ManagementPageRegistry &modules = ManagementPageRegistry::instance();
            // The printer page is registered only when there is a print service. Its factory holds
            // the shared pointer, so the reference given to PrinterConfigPage stays valid while
            // the factory exists; the conveyor and camera pointers are borrowed from the scope.
            if (std::shared_ptr<PrintService> printing = scope->printService()) {
                ConveyorFloatEnabledNotifier *conveyorFloat = scope->conveyorFloat.get();
                CameraServices *camera = scope->camera.get();
                modules.setPage(QStringLiteral("printers"), [printing, conveyorFloat, camera](const AdminEnv &) {
                    PrinterConfigPage::Options options;
                    // Without camera services the option stays empty, so the page is given no
                    // camera tab factory.
                    if (camera)
                        options.cameraTab = [camera]() -> QWidget * {
                            return new CameraSettingsPage(camera->cameraList, camera->cameraSelection);
                        };
                    options.conveyorTab = [conveyorFloat]() -> QWidget * {
                        auto *page = new ConveyorSettingsPage(conveyorFloat);
                        // The constructor alone does not start the load as far as callers are
                        // concerned: load() is called here, before the page is handed over.
                        page->load();
                        return page;
                    };
                    return new PrinterConfigPage(*printing, options);
                });
            }
            // Coupon slips print on the shop's receipt printer; the page keeps the service alive.
            modules.setPage(QStringLiteral("coupons"), [printing = scope->printService(), elder = &scope->elderMode()](const AdminEnv &e) {
                CouponSlipPrint printSlip;
                // The page is registered even without a print service; printSlip then stays an
                // empty function, which has to be tested before it is called.
                if (printing)
                    printSlip = [printing](QString name, QString code, QString content, PrintReporter report) {
                        // The argument order changes here: the page passes the reporter last,
                        // while printCouponSlip() takes it first.
                        return printCouponSlip(*printing, std::move(report), std::move(name), std::move(code),
                                               std::move(content));
                    };
                return new CouponListPage(e, printSlip, elder);
            });
            modules.setPage(QStringLiteral("support"), [](const AdminEnv &e) { return new SupportPage(e.client); });
            // Campaigns: the list and report states live for the process, over the session's shop.
            if (scope->session) {
                // The accessor below holds a raw session pointer and asks it for the client on
                // each call, so no client is stored, but the session must outlive the campaign
                // states.
                SessionServices *session = scope->session.get();
                ApiClientAccess client = [session]() -> ApiClient * { return &session->apiClient(); };
                // Created on the first build only. A rebuilt management page finds the same list
                // and report state in the scope, including what they have already loaded.
                if (!scope->campaignList)
                    scope->campaignList = std::make_shared<CampaignListNotifier>(client, &session->currentShop(), scope->dataVersions.get());
                if (!scope->campaignStats)
                    scope->campaignStats = std::make_shared<CampaignStatsNotifier>(client, &session->currentShop());
                // The part shared by the list and report pages. Its admin member is left for the
                // factories, because the AdminEnv arrives only when a page is built.
                CampaignPagesEnv campaigns;
                campaigns.list = scope->campaignList.get();
                campaigns.stats = scope->campaignStats.get();
                campaigns.elder = &scope->elderMode();
                campaigns.pickSaveLocation = [](QString label, QString extension, QString suggested) {
                    // Wraps the single extension in the group list that the file dialog expects:
                    // label "Excel" with extension "xlsx" becomes one group holding the list
                    // {"xlsx"}.
                    QList<FileTypeGroup> groups{FileTypeGroup{std::move(label), QStringList{std::move(extension)}}};
                    return pickSaveLocation(std::move(groups), std::move(suggested));
                };
                modules.setPage(QStringLiteral("campaigns"), [campaigns](const AdminEnv &e) {
                    // The captured environment is const inside the lambda, so each page fills in
                    // admin on its own copy, and one page's AdminEnv does not reach the other.
                    CampaignPagesEnv env = campaigns;
                    env.admin = e;
                    return new CampaignListPage(env);
                });
                modules.setPage(QStringLiteral("campaign_report"), [campaigns](const AdminEnv &e) {
                    CampaignPagesEnv env = campaigns;
                    env.admin = e;
                    return new CampaignReportPage(env);
                });
            }
            // The store report reloads when the cashier comes back to the management tab.
            modules.setPage(QStringLiteral("store_report"), [routeKey = &homeNavigation(*scope).routeKey, printing = scope->printService()](const AdminEnv &e) -> QWidget * {
                // The page receives a raw printing pointer; the shared pointer captured by this
                // factory is what keeps the service alive for it.
                auto *page = new StoreReportPage(e, {.printing = printing.get(), .today = {}, .openDetail = {}});
                // The signal gives the new key first, but the page's method takes the previous key
                // first, so the two are swapped here. Going from "orders" to "manage" arrives as
                // ("manage", "orders") and is passed on as ("orders", "manage"). The page is the
                // context, so the connection ends with it.
                QObject::connect(routeKey, &HomeRouteKeyProvider::changed, page, [page](const QString &key, const QString &previous) { page->onStoreReportPageShown(previous, key); });
                return page;
            });
            modules.setPage(QStringLiteral("report_export"), [](const AdminEnv &e) { return new ReportExportPage(e); });
            // Borrowed from the scope and shared by the three list pages below, so a change of the
            // mode reaches them through one notifier.
            ElderModeNotifier *elder = &scope->elderMode();
            modules.setPage(QStringLiteral("member_cards"), [elder](const AdminEnv &e) { return new MemberCardListPage(e, elder); });
            modules.setPage(QStringLiteral("clients"), [elder](const AdminEnv &e) { return new ShopClientListPage(e, elder); });
            modules.setPage(QStringLiteral("shop_records"), [elder](const AdminEnv &e) { return new ShopDetailRecordsPage(e, elder); });
            modules.setPage(QStringLiteral("finance"), [](const AdminEnv &e) { return new FinanceReportPage(e); });
            // Organisations; OrgListPageOptions::cardsPage opens "卡号管理".
            modules.setPage(QStringLiteral("orgs"), [](const AdminEnv &e) {
                OrgListPageOptions options;
                options.cardsPage = createOrgCardsPage;
                return new OrgListPage(e, options);
            });
            // The catalogue is optional in AdminEnv, so the page may receive a null provider; the
            // shelf service pointer can be null as well.
            modules.setPage(QStringLiteral("shelf_rules"), [shelves = scope->shelves.get(), elder = &scope->elderMode()](const AdminEnv &e) -> QWidget * {
                return new ShelfRulesPage(shelves, e.shop, e.catalogue ? &e.catalogue->catalogProvider() : nullptr, elder);
            });
            // The game page builds its context from the session, so without one this module is not
            // registered at all.
            if (scope->session) {
                SessionServices *session = scope->session.get();
                modules.setPage(QStringLiteral("game"), [session](const AdminEnv &) {
                    return new GamePage(GamePageContext::fromSession(*session));
                });
            }
        }
        // Comes after the registrations, so the modules can already be found while the management
        // centre is being constructed.
        return new ManagementCenterPage(admin);
    });
    registry.setPage(QStringLiteral("assistant"), [](const HomePageEnv &env) -> QWidget * {
        // The page works directly on the assistant's controller, which the assistant in the scope
        // provides, so without it there is no page to build.
        if (!env.scope || !env.scope->assistant)
            return nullptr;
        return new AssistantPage(env.scope->assistant->controller(), &env.scope->elderMode());
    });
    // "订单": the orders tab over the app-wide order list and status options.
    registry.setPage(QStringLiteral("orders"), [](const HomePageEnv &env) -> QWidget * {
        AppScope *scope = env.scope;
        // The session is needed right away for the current shop, so its absence ends the build
        // before anything is created in the scope.
        if (!scope || !scope->session)
            return nullptr;
        // Looks the session up through the scope on each call and returns null when there is none.
        // The order list and status options kept in the scope can therefore hold this accessor
        // beyond one session pointer.
        const ApiClientAccess client = [scope]() -> ApiClient * {
            return scope->session ? &scope->session->apiClient() : nullptr;
        };
        // Made on first use and then kept in the scope, so a rebuilt tab continues with the same
        // order list. The status options follow the same pattern.
        if (!scope->orderList)
            scope->orderList = std::make_shared<OrderListNotifier>(client);
        if (!scope->orderStatusOptions)
            scope->orderStatusOptions = std::make_shared<OrderStatusOptionsProvider>(client, &scope->session->currentShop());
        OrdersTabEnv orders;
        orders.client = client;
        orders.orders = scope->orderList.get();
        orders.statusOptions = scope->orderStatusOptions.get();
        orders.shop = &scope->session->currentShop();
        orders.elder = &scope->elderMode();
        // A borrowed pointer: the temporary shared pointer is gone after this statement, so the
        // tab relies on another owner of the service.
        orders.printing = scope->printService().get();
        orders.camera = scope->camera.get();
        // A function instead of a ready value: the environment is put together when a payment
        // starts, with the services the scope has by then.
        orders.paymentEnv = [scope] { return paymentEnvOf(scope); };
        // Without a shelf service the callback stays empty, so the tab has no shelf dialog to
        // open.
        if (ShelfService *shelves = scope->shelves.get())
            orders.showLineShelfDialog = [shelves, elder = &scope->elderMode()](QWidget *context, LineShelfRequest request) {
                LineShelfDialogOptions options;
                // Read each time a dialog opens, so switching the large-print mode affects the
                // next dialog without rebuilding the tab.
                options.largePrint = elder->value();
                return showLineShelfDialog(context, std::move(request), shelves, options);
            };
        auto *tab = new OrdersTab(std::move(orders));
        // Swaps the arguments as the store report does: the signal delivers (new, previous) and
        // the tab's method takes (previous, new).
        QObject::connect(&homeNavigation(*scope).routeKey, &HomeRouteKeyProvider::changed, tab,
                         [tab](const QString &key, const QString &previous) { tab->reloadOnOrdersTabShown(previous, key); });
        return tab;
    });
    // "收衣": the intake tab and its state, which lives as long as the tab.
    registry.setPage(QStringLiteral("intake"), [](const HomePageEnv &env) -> QWidget * {
        AppScope *scope = env.scope;
        // The catalogue is required here as well as the session, because the garment part of the
        // environment is built on it.
        if (!scope || !scope->session || !scope->catalogue)
            return nullptr;
        SessionServices *session = scope->session.get();
        IntakeTabEnv intake;
        // The client is fetched from the session at each use. The session itself is a raw pointer
        // and must outlive the tab.
        intake.client = [session] { return &session->apiClient(); };
        intake.shop = &session->currentShop();
        intake.elderMode = &scope->elderMode();
        intake.display = scope->customerDisplay.get();
        intake.pendingCard = scope->pendingIntakeCard.get();
        intake.garments.catalogue = scope->catalogue.get();
        intake.garments.dynamicSort = &scope->collectDynamicSort();
        intake.garments.camera = scope->camera.get();
        intake.garments.shop = &session->currentShop();
        // The hand-off callback needs the tab as its host, but the tab is built later from the
        // state that owns the callback. This shared holder breaks the circle: the callback copies
        // it now, and it is filled once the tab exists. After the tab is destroyed, the QPointer
        // inside reads null and payForIntakeOrder() returns early.
        auto host = std::make_shared<QPointer<QWidget>>();
        intake.handOffToPayment = [scope, host](PaymentHandOff handOff) {
            return payForIntakeOrder(scope, *host, std::move(handOff));
        };
        auto *state = new IntakeTabState(std::move(intake));
        // The upload queue is optional: without camera services the watch gets a null pointer in
        // its place.
        IntakeTabWatch watch{&scope->elderMode(), &session->currentShop(),
                             scope->camera ? &scope->camera->uploadQueue() : nullptr};
        // The state must exist before the tab, which takes it by reference, and can only be given
        // its parent afterwards. As a child of the tab it is deleted by Qt after the body of
        // IntakeTab's destructor has run, so that body can still use it.
        auto *tab = new IntakeTab(*state, watch);
        state->setParent(tab);
        *host = tab;
        return tab;
    });
    // "上架": the shelving tab over the app-wide shelving notifiers; it repeats its last search
    // when the cashier comes back to it.
    registry.setPage(QStringLiteral("shelving"), [](const HomePageEnv &env) -> QWidget * {
        AppScope *scope = env.scope;
        if (!scope || !scope->session)
            return nullptr;
        // Filled with borrowed pointers from the scope. Only the session was checked above, so the
        // notifiers, the shelf service and the print service may be null here.
        ShelvingEnv shelving;
        shelving.orders = scope->shelvingOrders.get();
        shelving.shelves = scope->occupiedShelves.get();
        shelving.service = scope->shelves.get();
        shelving.printing = scope->printService().get();
        shelving.shop = &scope->session->currentShop();
        shelving.elderMode = &scope->elderMode();
        auto *page = new ShelvingPage(shelving);
        // This page follows the numeric tab index, not the route key used by the orders tab. The
        // signal and the method agree on (new, previous), so nothing is swapped.
        QObject::connect(&homeNavigation(*scope).tabIndex, &HomeTabIndexProvider::changed, page,
                         [page](int index, int previous) { page->onHomeTabChanged(index, previous); });
        return page;
    });
    // "储值": the member desk over the app-wide lookup and card flows, built on first use.
    registry.setPage(QStringLiteral("recharge"), [](const HomePageEnv &env) -> QWidget * {
        AppScope *scope = env.scope;
        if (!scope || !scope->session)
            return nullptr;
        SessionServices *session = scope->session.get();
        // Asks the session for its client on each call, but captures the session as a raw pointer.
        // The lookup and the card flows below are kept in the scope and go on using this accessor,
        // so the session has to outlive them.
        const ApiClientAccess client = [session] { return &session->apiClient(); };
        if (!scope->memberLookup)
            scope->memberLookup = std::make_shared<MemberLookupNotifier>(client, &session->currentShop());
        if (!scope->cardFlows)
            scope->cardFlows = std::make_shared<CardFlowsProvider>(client, &session->currentShop());
        MemberDeskEnv desk;
        desk.lookup = scope->memberLookup.get();
        desk.flows = scope->cardFlows.get();
        desk.shop = &session->currentShop();
        desk.elderMode = &scope->elderMode();
        // The same object that the intake tab gets as its pendingCard, so a card set on one side
        // can be seen on the other.
        desk.pendingCard = scope->pendingIntakeCard.get();
        // Navigation goes by tab index here, whereas the payment environment navigates by route
        // key.
        desk.showHomeTab = [scope](int index) { homeNavigation(*scope).tabIndex.set(index); };
        desk.clearPole = [] { clearPoleDisplay(); };
        CardOpsEnv cardOps;
        cardOps.client = client;
        cardOps.shop = &session->currentShop();
        cardOps.print = scope->printService().get();
        cardOps.showPoleAmount = [](double amount, QString lamp) { showPoleAmount(amount, lamp); };
        cardOps.display = scope->customerDisplay.get();
        cardOps.elderMode = &scope->elderMode();
        // The page gets only a raw pointer to the dialogs, and this local owner ends when the
        // factory returns. The copy captured by the destroyed handler below is the one that keeps
        // them; removing that empty handler would leave the page with a dangling pointer.
        auto dialogs = std::make_shared<CardOpsDialogs>(std::move(cardOps));
        desk.dialogs = dialogs.get();
        auto *deskPage = new MemberLookupPage(std::move(desk));
        // The dialogs live as long as the page that opens them.
        QObject::connect(deskPage, &QObject::destroyed, [dialogs] {});
        return deskPage;
    });
    // "取衣": the pickup tab over the app-wide pickup search.
    registry.setPage(QStringLiteral("pickup"), [](const HomePageEnv &env) -> QWidget * {
        AppScope *scope = env.scope;
        if (!scope || !scope->session)
            return nullptr;
        SessionServices *session = scope->session.get();
        // The search is created once and kept in the scope, so its state survives a rebuilt tab.
        // Its client accessor holds the raw session pointer and needs that session for as long as
        // the search is used.
        if (!scope->pickup)
            scope->pickup = std::make_shared<PickupNotifier>([session] { return &session->apiClient(); });
        PickupEnv pickup;
        pickup.pickup = scope->pickup.get();
        pickup.shop = &session->currentShop();
        pickup.elderMode = &scope->elderMode();
        pickup.printing = scope->printService().get();
        auto *tab = new PickupTab(pickup);
        HomeTabIndexProvider *index = &homeNavigation(*scope).tabIndex;
        // The tab needs only the index that is now current, so the previous one is ignored. With
        // the tab as context, the connection ends when the tab is destroyed.
        QObject::connect(index, &HomeTabIndexProvider::changed, tab, [tab](int now, int) { tab->followHomeTab(now); });
        tab->followHomeTab(index->value()); // built when first chosen, after the change was announced
        return tab;
    });
}
