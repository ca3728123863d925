// The main window as the application's engine: hidden until the root widget has drawn, the
// window manager's operations, preventClose, the teardown order and the host's channels.
#include "host_window.h"
#include "host_window_manager.h"

#include <QCoro/QCoroTask>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Stands in for the application's root widget and keeps drawing and laying out apart: paints
// counts paint events, sizes lists resize events in the order they came, repeats included. A test
// can therefore clear sizes at a chosen moment and compare the exact sequence that follows.
class PaintCounter : public QWidget {
public:
    int paints = 0;
    QList<QSize> sizes; // every size it was laid out at

protected:
    // Fills the whole widget, so each counted paint really covers the area; the temporary QPainter
    // ends with its statement, before the event returns.
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
    void resizeEvent(QResizeEvent *event) override { sizes << event->size(); }
};

// True only when the call ends in MethodNotImplemented; an ordinary answer or any other exception
// gives false. The channel name is taken by value because a coroutine may suspend and outlive its
// caller's temporary; the messenger is a reference and has to live until the task has ended, which
// waitFor() at the call site ensures.
QCoro::Task<bool> answersNotImplemented(Messenger &messenger, QString channel)
{
    MethodChannel app(messenger, std::move(channel));
    try {
        co_await app.invokeMethod(QStringLiteral("enumerateCameras"));
    } catch (const MethodNotImplemented &) {
        co_return true;
    } catch (...) {
    }
    co_return false;
}

// Whatever the window queued before now (its frame callbacks go out on a zero timer) has run:
// a zero timer of our own, queued after them, has fired.
void queuedWorkHasRun()
{
    // The flag is false at the first check, so QTRY_VERIFY has to run the event loop, and that is
    // what lets the queued timers fire. Checks that something did not happen mean little without
    // this call before them.
    bool reached = false;
    QTimer::singleShot(0, [&reached] { reached = true; });
    QTRY_VERIFY(reached);
}

} // namespace

// Qt Test runs each private slot as a test, with a slot ending in _data supplying its rows. The
// tests build their own windows, so nothing carries over between them. Where a visible window is
// needed the order is the same: createHostWindow(), a root widget if the test looks at one,
// requestFirstFrame(), then a wait for isVisible(), since showing happens later from the event
// loop.
class TestHostWindow : public QObject {
    Q_OBJECT
private slots:
    void startRectangleFollowsTheMonitor_data()
    {
        // The font DPI and the device pixel ratio are separate columns because only the first may
        // change the result.
        QTest::addColumn<double>("logicalDpi");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("expected"); // in Qt's device-independent pixels
        QTest::newRow("96 dpi") << 96.0 << 1.0 << QRect(10, 10, 1280, 720);
        // 144 / 96 = 1.5, so the origin 10 becomes 15 and 1280x720 becomes 1920x1080.
        QTest::newRow("fonts at 144 dpi, no scaling") << 144.0 << 1.0 << QRect(15, 15, 1920, 1080);
        // The expected rectangle is in device-independent pixels, so a ratio of 1.5 or 2 leaves it
        // at 1280x720; Qt does the scaling to real pixels, and multiplying here too would scale
        // twice.
        QTest::newRow("scaled 1.5") << 96.0 << 1.5 << QRect(10, 10, 1280, 720);
        QTest::newRow("scaled 2") << 96.0 << 2.0 << QRect(10, 10, 1280, 720);
    }

    void startRectangleFollowsTheMonitor()
    {
        QFETCH(double, logicalDpi);
        QFETCH(double, ratio);
        QFETCH(QRect, expected);
        QCOMPARE(MainWindowGeometry(logicalDpi, ratio), expected);
    }

    void shownOnlyAfterTheFirstFrame()
    {
        // Non-ASCII text, an empty argument and an option: entryArguments() has to return the list
        // unchanged, without dropping the empty entry.
        const QStringList args{QStringLiteral("收银"), QString(), QStringLiteral("--x=1")};
        HostWindow window(args);
        QVERIFY(window.createHostWindow());
        QCOMPARE(window.windowTitle(), QStringLiteral("dravix"));
        QCOMPARE(window.entryArguments(), args);
        QCOMPARE(window.pos(), QPoint(10, 10));
        QCOMPARE(window.size(), QSize(1280, 720));

        auto *root = new PaintCounter;
        window.setRootWidget(root);
        int appFrames = 0;
        // Registered before any frame exists: the callback has to be kept until the first frame
        // instead of firing at once or getting lost.
        window.onNextFrame([&] { ++appFrames; });
        queuedWorkHasRun();
        QVERIFY(!window.isVisible());
        QCOMPARE(root->paints, 0);

        window.requestFirstFrame();
        // Checked without running the event loop in between, so requestFirstFrame() has to draw
        // before it returns; only the showing may come later.
        QVERIFY(root->paints >= 1);
        QTRY_VERIFY(window.isVisible());
        QCOMPARE(appFrames, 1);
        QCOMPARE(root->size(), window.size()); // the root fills the client area

        // A later request fires on the next frame, once.
        window.onNextFrame([&] { ++appFrames; });
        QTRY_COMPARE(appFrames, 2);
        // repaint() draws at once and so makes another frame; a callback that stayed registered
        // would take the count to 3.
        root->repaint();
        queuedWorkHasRun();
        QCOMPARE(appFrames, 2);
    }

    // After its first frame the window is made one pixel narrower and back, so the content lays
    // out and draws again at the shown size; a maximised window is only drawn again.
    void firstFrameNudgesTheWindow_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised") << true;
    }

    void firstFrameNudgesTheWindow()
    {
        QFETCH(bool, maximised);
        HostWindow window({});
        QVERIFY(window.createHostWindow());
        auto *root = new PaintCounter;
        window.setRootWidget(root);
        // Set while the window is still hidden, so that it is first shown maximised.
        if (maximised)
            window.setWindowState(Qt::WindowMaximized);
        bool shown = false;
        window.onNextFrame([&] { shown = true; });
        window.requestFirstFrame();
        // The first frame has already laid the root out here, while showing and nudging still wait
        // for the event loop. Taking the size and clearing the list now leaves only the later
        // resizes in it.
        const QSize laidOut = root->size();
        root->sizes.clear();
        const int paintsBefore = root->paints;
        QTRY_VERIFY(shown);
        QVERIFY(window.isVisible());
        if (maximised) {
            QVERIFY(window.isMaximized());
            // Showing maximised lays the content out once at the screen's size, never a pixel less.
            for (const QSize &size : std::as_const(root->sizes))
                QCOMPARE(size.width(), window.width());
        } else {
            // With a root of 1280x720 this is 1279x720, then 1280x720. Both steps have to arrive
            // as separate resize events: a single one, or none, would mean the content was not
            // laid out again.
            const QList<QSize> nudge{QSize(laidOut.width() - 1, laidOut.height()), laidOut};
            QCOMPARE(root->sizes, nudge);
            QCOMPARE(window.size(), QSize(1280, 720));
            QCOMPARE(window.pos(), QPoint(10, 10));
        }
        // Holds for both rows: the maximised window gets no nudge but still has to be drawn again.
        QVERIFY(root->paints > paintsBefore);
    }

    void windowManagerOperations()
    {
        // One window goes through all the operations, so the steps build on each other: the bounds
        // set later stay above the 800x600 minimum set by the options.
        HostWindow window({});
        QVERIFY(window.createHostWindow());
        window.requestFirstFrame();
        QTRY_VERIFY(window.isVisible());
        WindowManager &wm = window.windowManager();

        wm.setTitle(QStringLiteral("洗衣店收银"));
        QCOMPARE(window.windowTitle(), QStringLiteral("洗衣店收银"));
        wm.setOptions(WindowOptions{QSize(1024, 768), QSize(800, 600), false, QColor(Qt::white), false, QStringLiteral("t")});
        QCOMPARE(window.size(), QSize(1024, 768));
        QCOMPARE(window.minimumSize(), QSize(800, 600));
        QCOMPARE(window.windowTitle(), QStringLiteral("t"));

        wm.setBounds(QRect(40, 50, 900, 700));
        QCOMPARE(wm.bounds(), QRect(40, 50, 900, 700));
        wm.setResizable(false);
        // Not resizable means that minimum and maximum are both pinned to the current size, here
        // the 900x700 just set.
        QCOMPARE(window.minimumSize(), QSize(900, 700));
        QCOMPARE(window.maximumSize(), QSize(900, 700));
        wm.setResizable(true);
        // QWIDGETSIZE_MAX is Qt's value for no upper limit, so the pinned maximum is gone again.
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

        wm.maximize();
        QVERIFY(wm.isMaximized());
        wm.unmaximize();
        QVERIFY(!wm.isMaximized());
        wm.setFullScreen(true);
        QVERIFY(wm.isFullScreen());
        wm.setFullScreen(false);
        QVERIFY(!wm.isFullScreen());

        // Minimised through the widget and not through the manager: restore() has to go by the
        // window's real state.
        window.showMinimized();
        QVERIFY(window.isMinimized());
        wm.restore();
        QVERIFY(!window.isMinimized());
    }

    void secondStartRestoresAMinimisedWindow()
    {
        HostWindow window({});
        QVERIFY(window.createHostWindow());
        window.requestFirstFrame();
        QTRY_VERIFY(window.isVisible());
        window.setWindowState(Qt::WindowMinimized);
        QVERIFY(window.isMinimized());
        // Called directly, without a second process or a socket; the window has to leave the
        // minimised state and stay visible.
        window.bringToFront();
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    void preventCloseTurnsCloseIntoARequest()
    {
        HostWindow window({});
        QVERIFY(window.createHostWindow());
        window.requestFirstFrame();
        QTRY_VERIFY(window.isVisible());
        WindowManager &wm = window.windowManager();
        QSignalSpy requested(&wm, &WindowManager::closeRequested);
        QSignalSpy destroyed(&window, &HostWindow::hostDestroyed);

        wm.setPreventClose(true);
        wm.close();
        window.close(); // the title bar's close button takes the same road
        // One request for each of the two calls. The window only reports them and stays open; the
        // listener decides what follows.
        QCOMPARE(requested.count(), 2);
        QCOMPARE(destroyed.count(), 0);
        QVERIFY(window.isVisible());

        wm.setPreventClose(false);
        wm.close();
        // Still 2: an allowed close goes straight to hostDestroyed without asking first.
        QCOMPARE(requested.count(), 2);
        QCOMPARE(destroyed.count(), 1);
        QVERIFY(!window.isVisible());
    }

    // Devices stop while the engine still exists; then the engine goes (the root widget, then the
    // application's shutdown steps while the channels answer); then the loop ends.
    void teardownOrder()
    {
        HostWindow window({});
        QVERIFY(window.createHostWindow());
        QStringList order;
        auto *root = new PaintCounter;
        window.setRootWidget(root);
        // The root widget's own destruction marks the moment the engine goes. The test never
        // deletes the root, so the window has to do it during destroy().
        connect(root, &QObject::destroyed, this, [&] { order << QStringLiteral("engine"); });
        connect(&window, &HostWindow::hostDestroyed, this, [&] { order << QStringLiteral("quit"); });
        for (const char *name : {"sound", "recording", "camera"}) {
            const QString step = QString::fromLatin1(name);
            // The QPointer turns null when the root widget is deleted, so a device step that runs
            // too late records "sound after engine" and the comparison of the order fails.
            window.addDeviceShutdown([&order, step, root = QPointer<QWidget>(root)] {
                order << (root ? step : step + QStringLiteral(" after engine"));
            });
        }
        window.hostChannel(QString::fromLatin1(kAudioChannel))
            ->setMethodCallHandler([](QString, QVariant) -> QCoro::Task<MethodResult> {
                co_return MethodResult::success(QStringLiteral("stopped"));
            });
        // The application's own teardown comes after its widgets and still reaches the channels.
        QVariant answer;
        window.onShutdown([&] {
            order << QStringLiteral("application");
            MethodChannel audio(window.messenger(), QString::fromLatin1(kAudioChannel));
            // waitFor() blocks until the answer is there, so the shutdown step does not return
            // before the handler has run; "stopped" in answer proves that the handler was still
            // registered at that point.
            answer = QCoro::waitFor(audio.invokeMethod(QStringLiteral("stop")));
        });
        window.windowManager().setPreventClose(true); // destroy is not a close request
        window.windowManager().destroy();
        // The second call has to do nothing; steps run twice would show up as extra entries in
        // order.
        window.windowManager().destroy();
        QCOMPARE(order, (QStringList{QStringLiteral("sound"), QStringLiteral("recording"), QStringLiteral("camera"),
                                     QStringLiteral("engine"), QStringLiteral("application"), QStringLiteral("quit")}));
        QCOMPARE(answer, QVariant(QStringLiteral("stopped")));
        // The messenger outlives the teardown along with the window object, but the handlers have
        // to be gone from it.
        QVERIFY(!window.messenger().hasHandler(QString::fromLatin1(kAudioChannel)));
    }

    void tiltingTheWheelScrollsVertically()
    {
        HostWindow window({});
        QVERIFY(window.createHostWindow());
        auto *area = new QScrollArea;
        auto *content = new QWidget;
        content->setFixedSize(200, 20000);
        area->setWidget(content);
        window.setRootWidget(area);
        window.requestFirstFrame();
        QTRY_VERIFY(window.isVisible());
        QScrollBar *bar = area->verticalScrollBar();
        QScrollBar *horizontal = area->horizontalScrollBar();
        QVERIFY(bar->maximum() > 0);

        // Starts each turn from the middle of the range, so there is room in both directions and
        // no result is cut off at an end. Returns the signed distance moved; sendEvent() delivers
        // at once, so the value can be read straight after it.
        auto wheel = [&](QPoint angle) {
            bar->setValue(bar->maximum() / 2);
            const int before = bar->value();
            const QPointF at(50, 50);
            QWheelEvent e(at, area->viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(area->viewport(), &e);
            return bar->value() - before;
        };
        const int awayFromUser = wheel(QPoint(0, 120));
        QVERIFY(awayFromUser < 0);
        // A tilt of -120 on the x axis has to move exactly as far as +120 on the y axis, and the
        // opposite tilt the same distance the other way.
        QCOMPARE(wheel(QPoint(-120, 0)), awayFromUser); // tilt right
        QCOMPARE(wheel(QPoint(120, 0)), -awayFromUser); // tilt left
        QCOMPARE(horizontal->value(), 0);
    }

    void hostChannels()
    {
        // The channels exist from construction on, so no createHostWindow() is needed. With no
        // handler set by the test, each has to answer "not implemented".
        HostWindow main({});
        for (const char *name : {kCameraChannel, kAudioChannel, kPrinterChannel}) {
            QVERIFY2(main.hostChannel(QString::fromLatin1(name)), name);
            QVERIFY(QCoro::waitFor(answersNotImplemented(main.messenger(), QString::fromLatin1(name))));
        }
        // Constructed with true as the second argument, the window offers none of the three
        // channels and hostChannel() returns null.
        HostWindow secondary({QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{}")}, true);
        for (const char *name : {kCameraChannel, kAudioChannel, kPrinterChannel})
            QVERIFY(!secondary.hostChannel(QString::fromLatin1(name)));
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TestHostWindow)
#include "test_host_window.moc"
