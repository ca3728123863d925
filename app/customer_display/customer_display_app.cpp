/*
 * Wires one customer display window together: the constructor builds the view from the launch
 * arguments, registers a handler for inter-window calls and puts off placing the window until the
 * next frame. From then on an updateDisplay call goes from the handler to the view's setData, and
 * a tap on the welcome screen comes back here to switch full screen. Exceptions caught while
 * registering, placing or switching are written to the debug console and go no further.
 */
#include "customer_display/customer_display_app.h"

#include "customer_display/customer_display_view.h"
#include "customer_display/display_messages.h"
#include "customer_display/display_rules.h"
#include "core/debug_console.h"
#include "embedding/engine.h"
#include "embedding/multi_window.h"

#include <QPointer>
#include <QVBoxLayout>

CustomerDisplayApp::CustomerDisplayApp(Json arguments, Engine *engine, QWidget *parent)
    : QWidget(parent), m_arguments(std::move(arguments)), m_engine(engine)
{
    setObjectName(QStringLiteral("customerDisplayApp"));
    // The id sits at index 1, so a list of one entry leaves m_windowId at 0, as does text that is
    // not a number.
    if (m_engine && m_engine->entryArguments().size() >= 2)
        m_windowId = m_engine->entryArguments().at(1).toLongLong();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new CustomerDisplayView(m_arguments, this);
    m_view->onWelcomeTapped = [this] { toggleDisplayFullScreen(); };
    layout->addWidget(m_view);
    if (m_engine) {
        listenForDisplayUpdates();
        // The widget may be destroyed before the frame comes; the guarded pointer is then null and
        // the callback does nothing.
        QPointer<CustomerDisplayApp> self(this);
        m_engine->onNextFrame([self] {
            if (self)
                self->initCustomerDisplayWindow();
        });
    }
}

CustomerDisplayApp::~CustomerDisplayApp()
{
    // Only a handler that was registered is taken back: m_listening stays false without an engine
    // or when registration threw.
    if (m_listening)
        MultiWindow::instance().setMethodHandler(m_windowId, {});
}

void CustomerDisplayApp::listenForDisplayUpdates()
{
    try {
        // Held weakly, so a call arriving after the view is gone is answered without touching it.
        QPointer<CustomerDisplayView> view(m_view);
        MultiWindow::instance().setMethodHandler(
            m_windowId, [view](const QString &method, const QVariant &arguments, qint64 from) -> QVariant {
                debugConsole(QStringLiteral("Received method call: ") + method + QStringLiteral(" from ")
                             + QString::number(from));
                if (method != QLatin1String("updateDisplay"))
                    return {};
                if (arguments.typeId() != QMetaType::QVariantMap)
                    throw MethodError(QStringLiteral("bad_args"), QStringLiteral("updateDisplay expects a map"));
                if (view)
                    view->setData(variantToJson(arguments));
                return {};
            });
        m_listening = true;
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("Error setting method handler: ") + QString::fromUtf8(e.what()));
    }
}

void CustomerDisplayApp::initCustomerDisplayWindow()
{
    if (!m_engine)
        return;
    try {
        WindowManager &wm = m_engine->windowManager();
        WindowOptions options;
        options.size = QSize(1024, 768);
        options.minimumSize = QSize();
        options.center = true;
        options.backgroundColor = QColor(Qt::black);
        options.skipTaskbar = false;
        options.title = QStringLiteral("客户显示屏");
        wm.setOptions(options);
        const Json rectValue = m_arguments.is_object() && m_arguments.contains("rect") ? m_arguments["rect"] : Json();
        if (const std::optional<QRectF> rect = parseWindowRect(rectValue)) {
            // Rounds outwards to whole pixels: x 0.5 with width 1919.2 becomes x 0 with width
            // 1920. Without a rect this block is skipped and the centred 1024 x 768 of the options
            // stands.
            wm.setBounds(rect->toAlignedRect());
            wm.setResizable(false);
            wm.setFullScreen(true);
        }
        wm.show();
        wm.focus();
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("Customer display window init error: ") + QString::fromUtf8(e.what()));
    }
}

void CustomerDisplayApp::toggleDisplayFullScreen()
{
    if (!m_engine)
        return;
    try {
        WindowManager &wm = m_engine->windowManager();
        wm.setFullScreen(!wm.isFullScreen());
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("Customer display window init error: ") + QString::fromUtf8(e.what()));
    }
}
