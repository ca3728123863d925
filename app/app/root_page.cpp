#include "app/root_page.h"

#include "assistant/assistant_scope.h"
#include "camera/camera_scope.h"
#include "camera/camera_services.h"

#include "embedding/engine.h"
#include "app/app_scope.h"
#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "core/process_end.h"
#include "catalogue/catalog_providers.h"
#include "catalogue/catalog_scope.h"
#include "campaigns/campaign_eligibility_provider.h"
#include "server/auth_notifier.h"
#include "login/login_page.h"
#include "login/relogin_dialog.h"
#include "app/home_providers.h"
#include "app/home_shell_factory.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QCoro/QCoroSignal>
#include <QFutureWatcher>
#include <QApplication>
#include <QPixmapCache>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

StartupPlaceholder::StartupPlaceholder(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startupPlaceholder"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new ProgressRing(36, QColor(pal::teal500), this), 0, Qt::AlignCenter);
}

AppRoot::AppRoot(AppScope &scope, WindowManager &windowManager,
                 std::function<void(std::function<void()>)> onNextFrame, Options options, QWidget *parent)
    : QWidget(parent), m_scope(scope), m_session(*scope.session), m_windowManager(windowManager),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("appRoot"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The style's button faces and the icons' pixmaps are cached under the key of each widget's
    // own palette and icon, so the screens rebuilt for every order add entries that nothing
    // finds again: Qt's 10 MB would fill over a day's first few hundred orders. What a screen
    // repaints fits in far less.
    QPixmapCache::setCacheLimit(kPixmapCacheKb);
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, QColor(pal::teal500));
    setPalette(pal);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new StartupPlaceholder(this);
    m_stack->addWidget(m_placeholder);
    m_overlay = Overlay::install(this);

    AuthNotifier &auth = m_session.auth();
    connect(&auth, &AuthNotifier::changed, this,
            [this](const AuthState &previous, const AuthState &next) { onAuthChanged(&previous, next); });
    connect(&m_windowManager, &WindowManager::closeRequested, this, &AppRoot::onWindowClose);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
        // Back in the foreground: no control keeps a focus (and its pressed keys) from before.
        if (state == Qt::ApplicationActive)
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
    });
    showPageFor(auth.state());

    QPointer<AppRoot> self(this);
    // On the turn after the frame's own callbacks, as a rebuild after a frame would be: building
    // the login or home page then holds up none of them (the start-up mark of that frame).
    if (onNextFrame)
        onNextFrame([self] {
            if (self)
                QTimer::singleShot(0, self, [self] { self->afterFirstFrame(); });
        });
}

AppRoot::~AppRoot() = default;

QWidget *AppRoot::currentPage() const
{
    return m_stack->currentWidget();
}

void AppRoot::afterFirstFrame()
{
    if (QWidget *top = window())
        ScreenAdapt::instance().track(top);
    spawnGuarded(m_session.auth().restoreSession());
    loadElderMode(m_scope.elderMode());
    loadCollectDynamicSort(m_scope.collectDynamicSort());
    const bool settingsReset = KVStore::takeResetNotice();
    if (databaseRebuilt())
        m_overlay->showToast(settingsReset ? QStringLiteral("本地缓存已重建、本地设置已重置，请重新登录并重新设置打印机、挂衣线等")
                                           : QStringLiteral("本地缓存已重建，请重新登录"));
    else if (settingsReset)
        m_overlay->showToast(QStringLiteral("本地设置已损坏并已重置，请重新设置打印机、挂衣线等"), 5000);
}

void AppRoot::showPageFor(const AuthState &state)
{
    QWidget *target = nullptr;
    if (state.initialising) {
        target = m_placeholder;
    } else if (!state.hasCurrentShop()) {
        if (!m_login) {
            m_login = new LoginPage(m_session.auth(), m_session.diagnostics(),
                                    m_options.qrClock ? m_options.qrClock : PanelClock::system(), this);
            m_stack->addWidget(m_login);
        }
        target = m_login;
    } else {
        if (!m_home) {
            if (m_options.homeFactory)
                m_home = m_options.homeFactory(m_scope, m_windowManager, this);
            else
                m_home = createHomeShell(m_scope, m_windowManager, this);
            m_stack->addWidget(m_home);
        }
        target = m_home;
    }
    if (m_stack->currentWidget() == target)
        return;
    m_stack->setCurrentWidget(target);
    // The page left behind goes; work it still runs finds it gone.
    if (m_login && target != m_login) {
        m_stack->removeWidget(m_login);
        m_login->hide();
        m_login->deleteLater();
        m_login = nullptr;
    }
    if (m_home && target != m_home) {
        m_stack->removeWidget(m_home);
        m_home->hide();
        m_home->deleteLater();
        m_home = nullptr;
    }
}

void AppRoot::onAuthChanged(const AuthState *previous, const AuthState &next)
{
    const bool wasRelogin = previous && previous->needsRelogin;
    const bool isRelogin = next.needsRelogin;
    if (isRelogin && !wasRelogin)
        showReloginDialog(*m_overlay, m_session.auth());
    else if (wasRelogin && !isRelogin)
        m_overlay->dismissByTag(kReloginDialogTag);
    showPageFor(next);
}

void AppRoot::onWindowClose()
{
    if (m_closing)
        return;
    m_closing = true;
    spawnGuarded(runWindowClose());
}

QCoro::Task<> AppRoot::runWindowClose()
{
    QPointer<AppRoot> self(this);
    WindowManager &wm = m_windowManager;
    QString failure;
    if (m_scope.hasDatabase()) {
        LocalDatabase &db = m_scope.database();
        auto close = m_options.closeDatabase ? m_options.closeDatabase
                                             : std::function<void(LocalDatabase &)>([](LocalDatabase &d) {
                                                   closeDatabase(d);
                                               });
        // The window waits for the close only so long; the process's end waits for all of it.
        closingWorkStarted(kClosingWorkLimit);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { (void)waitForClosingWork(); });
        QFuture<QString> future = QtConcurrent::run([close, &db]() -> QString {
            struct Finished {
                ~Finished() { closingWorkFinished(); }
            } finished;
            try {
                close(db);
                return {};
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            } catch (...) {
                return QStringLiteral("unknown error");
            }
        });
        QFutureWatcher<QString> watcher;
        watcher.setFuture(future);
        if (!future.isFinished()) {
            auto finished = qCoro(&watcher, &QFutureWatcher<QString>::finished, m_options.closeTimeout);
            co_await finished;
        }
        if (future.isFinished())
            failure = future.result();
        else
            failure = QStringLiteral("TimeoutException after %1 ms: closing the database did not complete")
                          .arg(m_options.closeTimeout.count());
    }
    if (!failure.isEmpty())
        debugConsole(QStringLiteral("0xZIRO3: close database on exit failed: ") + failure);
    try {
        wm.setPreventClose(false);
        wm.destroy();
    } catch (...) {
        // The window is still there: the next close request comes here again and tries again.
        if (self)
            m_closing = false;
        try {
            wm.setPreventClose(true);
        } catch (...) {
            // The error being reported is the first one.
            debugConsole(QStringLiteral("restoring the close guard failed: ") + exceptionText(std::current_exception()));
        }
        throw;
    }
}

QWidget *createRootPage(AppScope &scope, Engine &engine, QWidget *parent)
{
    if (!scope.session) {
        SessionServices::Options options;
        options.database = [&scope]() -> LocalDatabase & { return scope.database(); };
        scope.session = std::make_shared<SessionServices>(std::move(options));
    }
    // The catalogue follows the session's shop and server client, so it is built right after it.
    if (!scope.catalogue)
        scope.catalogue = makeCatalogProviders(*scope.session, scope.dataVersions.get());
    if (!scope.campaignEligibility) {
        SessionServices *session = scope.session.get();
        scope.campaignEligibility = std::make_shared<CampaignEligibilityProvider>(
            [session]() -> ApiClient * { return &session->apiClient(); }, &session->currentShop(),
            scope.dataVersions.get());
    }
    if (!scope.camera)
        scope.camera = makeCameraServices(engine, *scope.session, scope.catalogue.get(),
                                          [&scope]() -> LocalDatabase & { return scope.database(); });
    if (!scope.assistant) {
        SessionServices *session = scope.session.get();
        scope.assistant = std::make_shared<AssistantServices>(&engine.messenger(),
                                                              [session]() -> ApiClient * { return &session->apiClient(); });
    }
    // A login shows the first home tab, also when it happens before any home screen exists.
    if (!scope.session->hooks().resetHomeTab)
        scope.session->hooks().resetHomeTab = [&scope] { homeNavigation(scope).tabIndex.set(0); };
    return new AppRoot(
        scope, engine.windowManager(), [&engine](std::function<void()> callback) { engine.onNextFrame(callback); },
        AppRoot::Options{}, parent);
}
