// Renders the login page, the QR panel and the relogin dialog at the design size, idle and
// while their work runs, into <build>/artifacts/screenshots/ for review, and checks in the
// pictures what a cashier has to see: the remember-me box and the turning rings.
#include "session_fixture.h"
#include "testkit/screenshots.h"

#include "login/login_page.h"
#include "login/relogin_dialog.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Pixels of the window's picture inside `area` (in the window's coordinates) that `keep` selects.
template <class Keep> int countPixels(const QImage &image, const QRect &area, Keep keep)
{
    // The area is first cut to the picture, because reading a pixel outside it is invalid. An area
    // entirely outside leaves an empty rectangle, whose right edge lies before its left, so the
    // loops do not run and the count is 0. Widget coordinates match picture pixels only at a
    // device pixel ratio of 1.
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += keep(QColor(image.pixel(x, y))) ? 1 : 0;
    return n;
}

// value() is the largest of the three channels. A grey of 190 counts as dark, and a colour with
// one channel at 200 or more does not, however strong its hue.
bool dark(const QColor &c)
{
    return c.value() < 200;
}

// Takes pixels that are both bright and nearly colourless. A grey of 250 has value 250 and
// saturation 0 and counts; a pale tint of 200, 240, 240 has saturation 42 and does not.
bool whiteOnTeal(const QColor &c)
{
    return c.value() > 235 && c.saturation() < 40;
}

} // namespace

// Each test puts its widget on a host window of the design size, saves the idle picture, then
// delays a server answer to hold the busy state while that is pictured too. Pixel counts and ring
// geometry are checked along the way, so a picture with an invisible box or ring fails the test.
class LoginScreenshotsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<QWidget> host;
    Overlay *overlay = nullptr;

    // Saves what the host shows and returns the picture for pixel checks. A text that no font can
    // draw is reported through qFail, because QVERIFY cannot return the image; the test is marked
    // as failed, but the function goes on and still returns it.
    QImage save(const QString &name) const
    {
        const QImage image = host->grab().toImage();
        if (!image.save(screenshotPath(name + QStringLiteral(".png"))))
            qFatal("cannot save the screenshot %s", qPrintable(name));
        const QStringList uncovered = uncoveredTexts(host.get());
        if (!uncovered.isEmpty())
            QTest::qFail(qPrintable(name + QStringLiteral(": no font draws ") + uncovered.join(QStringLiteral("; "))), __FILE__, __LINE__);
        return image;
    }
    // A widget's rectangle in the window's coordinates.
    QRect inWindow(const QWidget *w) const { return QRect(w->mapTo(host.get(), QPoint(0, 0)), w->size()); }

private slots:
    void init()
    {
        // ScreenAdapt is shared by the whole process, so its size is set before the widgets of
        // each test are made. It has to agree with the host's size below.
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        f = std::make_unique<SessionFixture>();
        host = std::make_unique<QWidget>();
        host->resize(1024, 768);
        overlay = Overlay::install(host.get());
    }
    void cleanup()
    {
        // The widgets work on the session of the fixture, so they are destroyed before it.
        host.reset();
        f.reset();
    }

    void loginPageIdleAndBusy()
    {
        auto *page = new LoginPage(f->auth(), f->session().diagnostics(), std::make_shared<ManualPanelClock>(), host.get());
        page->resize(host->size());
        // The page was added while the host was still hidden, so showing the host shows the page
        // with it.
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        auto *remember = page->findChild<PosCheckBox *>(QStringLiteral("rememberMe"));
        QVERIFY(remember);
        QVERIFY(!remember->isChecked());
        const QImage idle = save(QStringLiteral("login_page"));
        // The unchecked box shows its outline on the white card.
        const QRect box(remember->mapTo(host.get(), remember->boxRect().topLeft()), remember->boxRect().size());
        // A one-pixel outline of a square box has about four times its width in pixels, and half
        // of that must be dark. For a width of 20 that is 40 out of 76.
        QVERIFY(countPixels(idle, box, dark) >= box.width() * 2);

        // The answer is held back for 900 ms so that the ring can be checked and pictured before
        // the refusal ends the busy state.
        f->server().on("POST", "/auth/login", FakeResponse::error(401, "UNAUTHORIZED", "密码错误").after(900));
        QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("phoneField")), "13800000000");
        QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("passwordField")), "pw");
        auto *button = page->findChild<QPushButton *>(QStringLiteral("loginButton"));
        QTest::mouseClick(button, Qt::LeftButton);
        auto *ring = button->findChild<ProgressRing *>(QStringLiteral("loginBusyRing"));
        QVERIFY(ring);
        QTRY_VERIFY(ring->isVisible() && ring->isSpinning());
        // The ring takes the place of the caption, so the button has no text while it is busy.
        QCOMPARE(button->text(), QString());
        QVERIFY(!button->isEnabled());
        // A ring, not a bar: about as high as wide, centred on the button.
        QCOMPARE(ring->width(), ring->height());
        QVERIFY(ring->height() >= button->height() / 3);
        QCOMPARE(inWindow(ring).center().x(), inWindow(button).center().x());
        QVERIFY(overlay->isLoadingShown());
        save(QStringLiteral("login_page_busy"));
        // Grabbing the button alone draws only it and its children, so nothing that lies over it
        // in the window can spoil the count. The ring's geometry is relative to its parent, which
        // fits this picture because the ring sits on the button.
        const QImage buttonPicture = button->grab().toImage();
        QVERIFY(buttonPicture.save(screenshotPath(QStringLiteral("login_button_busy.png"))));
        QVERIFY(countPixels(buttonPicture, ring->geometry(), whiteOnTeal) > ring->width());
        // The wait is far longer than the 900 ms delay. Once hidden, the ring must also have
        // stopped its animation.
        QTRY_VERIFY_WITH_TIMEOUT(!ring->isVisible(), 5000);
        QVERIFY(!ring->isSpinning());
    }

    void qrPanelWhileTheCodeIsMade()
    {
        auto *page = new LoginPage(f->auth(), f->session().diagnostics(), std::make_shared<ManualPanelClock>(), host.get());
        page->resize(host->size());
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("scanTab")), Qt::LeftButton);
        QrLoginPanel *panel = page->qrPanel();
        QVERIFY(panel);
        save(QStringLiteral("qr_panel_idle"));
        // The ticket is delayed to keep the loading ring on screen. Nothing advances the manual
        // clock here, so its 60 seconds do not run down and the code stays for the last picture.
        f->server().on("POST", "/auth/scan/create",
                       FakeResponse::data(Json{{"ticket", "t-1"}, {"expires_in", 60}}).after(900));
        QTest::mouseClick(panel->findChild<QWidget *>(QStringLiteral("qrPlaceholder")), Qt::LeftButton);
        auto *ring = panel->findChild<ProgressRing *>(QStringLiteral("qrLoadingRing"));
        QVERIFY(ring);
        QTRY_VERIFY(ring->isVisible() && ring->isSpinning());
        QCOMPARE(panel->statusText(), QStringLiteral("正在生成二维码..."));
        save(QStringLiteral("qr_panel_loading"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->showsCode(), 5000);
        QVERIFY(!ring->isSpinning());
        save(QStringLiteral("qr_panel_code"));
    }

    void reloginDialogIdleAndBusy()
    {
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        // The dialog is shown over a session that had logged in, entered a shop and then been
        // turned away, so these three steps have to run in this order.
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(await(f->auth().selectShop("s1")));
        await(f->auth().handleUnauthorized());
        showReloginDialog(*overlay, f->auth());
        QTRY_VERIFY(overlay->isShown(kReloginDialogTag) && overlay->topDialog()->isVisible());
        QWidget *dialog = overlay->topDialog();
        // The dialog's frame has settled around the card: no scroll bar is left.
        auto *frame = dialog->findChild<DialogFrame *>();
        QVERIFY(frame);
        // The picture waits until the content fits the viewport; a scroll bar caught midway would
        // appear in it and could shift the box being measured.
        QTRY_VERIFY(frame->scrollArea()->viewport()->rect().contains(QRect(QPoint(), frame->scrollArea()->widget()->size())));
        QTRY_VERIFY(!frame->scrollArea()->verticalScrollBar()->isVisible());
        auto *remember = dialog->findChild<PosCheckBox *>(QStringLiteral("reloginRememberMe"));
        QVERIFY(remember);
        const QImage idle = save(QStringLiteral("relogin_dialog"));
        const QRect box(remember->mapTo(host.get(), remember->boxRect().topLeft()), remember->boxRect().size());
        QVERIFY(countPixels(idle, box, dark) >= box.width() * 2);

        // Set only now, because the login that prepares the session uses the same address and has
        // to succeed.
        f->server().on("POST", "/auth/login", FakeResponse::error(401, "UNAUTHORIZED", "密码错误").after(900));
        // Only the password is typed; the dialog needs no phone number to submit.
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("reloginPassword")), "pw");
        auto *button = dialog->findChild<QPushButton *>(QStringLiteral("reloginSubmit"));
        QTest::mouseClick(button, Qt::LeftButton);
        auto *ring = button->findChild<ProgressRing *>(QStringLiteral("reloginBusyRing"));
        QVERIFY(ring);
        QTRY_VERIFY(ring->isVisible() && ring->isSpinning());
        QCOMPARE(button->text(), QString());
        QCOMPARE(ring->width(), ring->height());
        QCOMPARE(inWindow(ring).center().x(), inWindow(button).center().x());
        save(QStringLiteral("relogin_dialog_busy"));
        const QImage buttonPicture = button->grab().toImage();
        QVERIFY(buttonPicture.save(screenshotPath(QStringLiteral("relogin_button_busy.png"))));
        QVERIFY(countPixels(buttonPicture, ring->geometry(), whiteOnTeal) > ring->width());
        QTRY_VERIFY_WITH_TIMEOUT(!ring->isVisible(), 5000);
    }
};

QTEST_MAIN(LoginScreenshotsTest)
#include "test_login_screenshots.moc"
