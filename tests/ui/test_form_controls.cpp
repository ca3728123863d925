/*
 * Drives the form widgets through key, mouse and focus events and checks what a screen would
 * notice: texts, callbacks, focus, style sheets and rendered pixels. A PosTextField and its
 * TextController mirror each other, so a text set on the controller shows in the input and a typed
 * one reaches the controller, with onChanged reporting the change. CurrencyAffixField instead
 * holds an edit back until it is committed by Return, its button or a move of the focus. The tests
 * build their own widgets and share only the screen size set before the first of them.
 */
#include "ui/currency_affix_field.h"
#include "ui/form_widgets.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>

// Types any text, one key event per character (QTest::keyClicks takes only ASCII).
static void typeText(QWidget *target, const QString &text)
{
    // Key code 0 with the character as the event's text is enough, because the line edit inserts
    // the text and not the key. That lets a character such as € through, which has no ASCII key.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

class TestFormControls : public QObject {
    Q_OBJECT
private slots:
    // ScreenAdapt is one shared instance, and dialogFrameLimitsAndScrolls computes its expected
    // limits from this size.
    void initTestCase() { ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768)); }

    void oneReportPerDistinctText()
    {
        TextController controller(QStringLiteral("start"));
        PosTextField field(&controller);
        QStringList reports;
        // Attached once the field already shows the controller's text, so "start" is not among the
        // expected reports.
        field.onChanged = [&](const QString &t) { reports << t; };
        field.show();
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("start"));

        controller.setText(QStringLiteral("abc")); // the screen sets the text
        controller.setText(QStringLiteral("abc"));
        QCOMPARE(reports, QStringList{"abc"});
        field.lineEdit()->setFocus();
        // The text set from the controller leaves the cursor at the end, so the d is appended.
        QTest::keyClick(field.lineEdit(), Qt::Key_D);
        QCOMPARE(reports, (QStringList{"abc", "abcd"}));
        QCOMPARE(controller.text(), QStringLiteral("abcd"));
        field.lineEdit()->setText(QStringLiteral("abcd")); // same text again through the input
        QCOMPARE(reports.size(), 2);
    }

    void aListenerRewritingTheTypedTextIsShown()
    {
        TextController controller;
        PosTextField field(&controller);
        // The way code fields keep to upper-case letters and digits.
        QObject::connect(&controller, &TextController::textChanged, &controller, [&controller](const QString &text) {
            QString clean;
            for (const QChar c : text.toUpper())
                if ((c >= u'A' && c <= u'Z') || c.isDigit())
                    clean += c;
            // This sets the text from inside the controller's own signal. A cleaned text cleans to
            // itself, so the nesting ends after one more pass, provided that an unchanged text is
            // not signalled again.
            controller.setText(clean);
        });
        field.show();
        field.lineEdit()->setFocus();
        // Every letter is rewritten as it arrives, and the "-" vanishes: "SA" becomes "SA-" and
        // then "SA" again before the v is typed.
        QTest::keyClicks(field.lineEdit(), QStringLiteral("sa-ve10"));
        QCOMPARE(controller.text(), QStringLiteral("SAVE10"));
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("SAVE10"));
        QCOMPARE(field.lineEdit()->cursorPosition(), 6);
        // Typing in the middle shows that a rewrite does not throw the cursor to the end. After
        // "SA" the "-" is removed and the cursor stays at 2; the x then goes in as X and moves it
        // to 3.
        field.lineEdit()->setCursorPosition(2);
        QTest::keyClicks(field.lineEdit(), QStringLiteral("-x"));
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("SAXVE10"));
        QCOMPARE(field.lineEdit()->cursorPosition(), 3);
    }

    void anotherControllerReportsNothingUntilTyped()
    {
        TextController first(QStringLiteral("one"));
        // On the heap, so that it can be deleted while the field is still alive.
        auto *second = new TextController(QStringLiteral("two"));
        PosTextField field(&first);
        int reports = 0;
        field.onChanged = [&](const QString &) { ++reports; };
        // Changing the controller shows its text but is not an edit, so onChanged stays silent.
        field.setController(second);
        QCOMPARE(reports, 0);
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("two"));
        first.setText(QStringLiteral("old controller")); // no longer listened to
        QCOMPARE(reports, 0);
        QCOMPARE(field.lineEdit()->text(), QStringLiteral("two"));
        QTest::keyClicks(field.lineEdit(), QStringLiteral("x"));
        QCOMPARE(reports, 1);
        QCOMPARE(second->text(), QStringLiteral("twox"));
        delete second; // the caller's controller goes first: the field keeps working
        // The field must keep the text itself, as the controller that held it is gone.
        QCOMPARE(field.text(), QStringLiteral("twox"));
        QTest::keyClicks(field.lineEdit(), QStringLiteral("y"));
        QCOMPARE(field.text(), QStringLiteral("twoxy"));
    }

    void multiLineAndObscured()
    {
        // With maxLines 3 the input is a QPlainTextEdit and lineEdit() is null; the field with
        // maxLines 1 below has a line edit. Code must pick the accessor that fits.
        PosTextField notes(nullptr, {.placeholder = QStringLiteral("备注"), .keyboardType = KeyboardKind::Default,
                                     .autofocus = false, .maxLines = 3, .obscureText = false,
                                     .textAlign = Qt::AlignLeft, .enabled = true, .styleSheet = {}});
        QVERIFY(notes.textEdit() && !notes.lineEdit());
        QStringList reports;
        notes.onChanged = [&](const QString &t) { reports << t; };
        notes.setText(QStringLiteral("a\nb"));
        QCOMPARE(notes.textEdit()->toPlainText(), QStringLiteral("a\nb"));
        // A text set by code is reported like a typed one, as a single change with its line break
        // kept.
        QCOMPARE(reports, QStringList{"a\nb"});

        PosTextField secret(nullptr, {.placeholder = {}, .keyboardType = KeyboardKind::Number, .autofocus = false,
                                      .maxLines = 1, .obscureText = true, .textAlign = Qt::AlignLeft,
                                      .enabled = true, .styleSheet = {}});
        QCOMPARE(secret.lineEdit()->echoMode(), QLineEdit::Password);
        QString submitted;
        secret.onSubmitted = [&](const QString &t) { submitted = t; };
        // Masking concerns the display only: the submitted text is the plain one.
        QTest::keyClicks(secret.lineEdit(), QStringLiteral("1234"));
        QTest::keyClick(secret.lineEdit(), Qt::Key_Return);
        QCOMPARE(submitted, QStringLiteral("1234"));
    }

    void tapOutsideUnfocusesButTheMenuDoesNot()
    {
        QWidget window;
        window.resize(400, 300);
        auto *field = new PosTextField(nullptr, {}, &window);
        field->setGeometry(10, 10, 200, 30);
        auto *other = new PosTextField(nullptr, {}, &window);
        other->setGeometry(10, 50, 200, 30);
        auto *background = new QLabel(QStringLiteral("背景"), &window);
        background->setGeometry(10, 150, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::clipboard()->setText(QStringLiteral("粘贴"));

        // A widget has the focus only in an active window, so the test activates the window and
        // waits before it relies on hasFocus().
        window.activateWindow();
        field->lineEdit()->setFocus();
        QTRY_VERIFY(field->lineEdit()->hasFocus());
        // A QLabel takes no focus when clicked, so the line edit would keep it unless the field
        // itself reacted to clicks elsewhere.
        QTest::mouseClick(background, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!field->lineEdit()->hasFocus());

        // A tap into another field of the group moves the focus there.
        field->lineEdit()->setFocus();
        QTest::mouseClick(other->lineEdit(), Qt::LeftButton);
        QVERIFY(other->lineEdit()->hasFocus());

        // The field's menu belongs to the group: pasting keeps the focus in the field.
        field->lineEdit()->setFocus();
        // The context menu is asked for with an event of its own, placed inside the line edit in
        // both local and global coordinates.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), field->lineEdit()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(field->lineEdit(), &menuEvent);
        QMenu *menu = nullptr;
        // The assignment sits inside the condition so that each retry looks again, until the
        // active popup is a menu.
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QAction *paste = nullptr;
        for (QAction *a : menu->actions()) {
            // Either the object name or the text identifies the action. The text is searched and
            // not compared, since a menu text can also hold a mnemonic sign and a shortcut.
            if (a->objectName() == QStringLiteral("edit-paste") || a->text().contains(QStringLiteral("Paste")))
                paste = a;
        }
        QVERIFY(paste);
        // A real click on the menu, not a trigger of the action: the press lands outside the line
        // edit and must still not count as a tap outside.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
        QTRY_COMPARE(field->text(), QStringLiteral("粘贴"));
        QTRY_VERIFY(field->lineEdit()->hasFocus());
    }

    void currencyAffixField()
    {
        QStringList saved;
        QWidget window;
        auto *field = new CurrencyAffixField(QStringLiteral("¥"), &window);
        // Gives the focus another place to go, as leaving the field is one of the ways to commit.
        auto *elsewhere = new QLineEdit(&window);
        elsewhere->move(0, 60);
        field->onSave = [&](const QString &v) { saved << v; };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QLineEdit *input = field->input();
        QCOMPARE(input->placeholderText(), QStringLiteral("留空"));

        // Tabbing through without typing saves nothing.
        input->setFocus();
        QTRY_VERIFY(input->hasFocus());
        elsewhere->setFocus();
        QVERIFY(saved.isEmpty());

        input->setFocus();
        input->clear();
        // The digit is dropped while typing, so "US1$" leaves "US$".
        QTest::keyClicks(input, QStringLiteral("US1$"));
        QCOMPARE(input->text(), QStringLiteral("US$"));
        field->setInitialValue(QStringLiteral("€")); // an outside change while editing is ignored
        QCOMPARE(input->text(), QStringLiteral("US$"));
        // Return commits the edit. With nothing pending after it, the next outside value is
        // accepted.
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(saved, QStringList{"US$"});

        field->setInitialValue(QStringLiteral("£")); // nothing typed: the new value shows
        QCOMPARE(input->text(), QStringLiteral("£"));

        input->setFocus();
        // Selecting everything makes the typed text replace the "£". typeText() is needed because
        // "€" is not ASCII.
        input->selectAll();
        typeText(input, QStringLiteral(" € "));
        elsewhere->setFocus(); // leaving the field commits the edit, trimmed
        QCOMPARE(saved.last(), QStringLiteral("€"));

        // An empty text is a valid value to save, not a reason to skip the commit. The comparison
        // with QString() holds for any empty string.
        input->clear(); // clearing and pressing the button saves the empty text
        QTest::mouseClick(field->saveButton(), Qt::LeftButton);
        QCOMPARE(saved.last(), QString());

        input->setFocus();
        // insert() bypasses the key events, so this passes only if the digits are filtered from
        // the text and not from the keys.
        input->insert(QStringLiteral("A9B")); // pasted digits are removed too
        QCOMPARE(input->text(), QStringLiteral("AB"));
        // "AB" is still uncommitted and the input has been given the focus. Hiding the window
        // takes the focus away too, which must not be mistaken for leaving the field.
        const qsizetype before = saved.size();
        window.hide(); // hiding or closing the window is no commit
        QCOMPARE(saved.size(), before);
    }

    void dialogFrameLimitsAndScrolls()
    {
        auto *tall = new QWidget;
        tall->setMinimumSize(300, 2000);
        DialogFrame frame(tall);
        const QSize limit = frame.maximumFrameSize();
        // 1024 x 0.96 = 983.04 and 768 x 0.90 = 691.2, both cut to whole pixels.
        QCOMPARE(limit, QSize(983, 691)); // 96 % of 1024, 90 % of 768
        QVERIFY(frame.sizeHint().height() <= limit.height());
        frame.resize(frame.sizeHint());
        frame.show();
        // The 2000 pixel content cannot fit into 691, so the rest must be reachable by scrolling.
        QVERIFY(frame.scrollArea()->verticalScrollBar()->maximum() > 0);

        auto *narrow = new QWidget;
        narrow->setFixedSize(200, 100);
        DialogFrame small(narrow);
        // Content below the limits gets a frame of exactly its own size, with no margin added.
        QCOMPARE(small.sizeHint(), QSize(200, 100));
    }

    void dashedBorderDrawsDashesAndGaps()
    {
        QImage image(60, 30, QImage::Format_ARGB32);
        // Starting from full transparency lets the alpha alone tell painted pixels from empty
        // ones.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DashedBorderPainter border{QColor(Qt::black), 10, 1.2, 4, 3};
        border.paint(painter, QSizeF(60, 30));
        // The painter is finished first, so the image is complete when its pixels are read.
        painter.end();
        // Along the straight top edge (y = 0..1), painted and empty runs alternate.
        int transitions = 0;
        // Columns 12 to 47 keep clear of the rounded corners. An alpha above 60 counts as painted,
        // so the faint antialiased end of a dash counts as a gap.
        bool last = qAlpha(image.pixel(12, 0)) > 60;
        for (int x = 13; x < 48; ++x) {
            const bool on = qAlpha(image.pixel(x, 0)) > 60;
            // Adds 1 at each change between dash and gap. A solid line would end at 0, and eight
            // changes need at least four dashes or gaps of each kind along the stretch.
            transitions += on != last;
            last = on;
        }
        QVERIFY2(transitions >= 8, qPrintable(QString::number(transitions)));
        QVERIFY(qAlpha(image.pixel(30, 15)) == 0); // inside stays empty
        // Two painters are compared by their values: another colour asks for a repaint, an equal
        // set does not.
        QVERIFY(border.shouldRepaint(DashedBorderPainter{QColor(Qt::red), 10, 1.2, 4, 3}));
        QVERIFY(!border.shouldRepaint(DashedBorderPainter{QColor(Qt::black), 10, 1.2, 4, 3}));
    }

    void orderActionButtonKinds()
    {
        int pressed = 0;
        // Destructive but not filled: the muted red shows in the text and in a thin border.
        OrderActionButton cancel({.label = QStringLiteral("取消订单"), .action = [&] { ++pressed; }, .icon = {},
                                  .destructive = true, .filled = false, .large = false});
        QCOMPARE(cancel.text(), QStringLiteral("取消订单"));
        QVERIFY(cancel.styleSheet().contains(QStringLiteral("#8a6a6a"), Qt::CaseInsensitive));
        QVERIFY(cancel.styleSheet().contains(QStringLiteral("1px solid #d9c6c6"), Qt::CaseInsensitive));
        QTest::mouseClick(&cancel, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        // The action may stay empty, as only the style of this button is looked at.
        OrderActionButton pay({.label = QStringLiteral("进行支付"), .action = {}, .icon = QStringLiteral("¥"),
                               .destructive = false, .filled = true, .large = true});
        QVERIFY(pay.styleSheet().contains(QStringLiteral("#1f6f6f"), Qt::CaseInsensitive));
        QVERIFY(pay.styleSheet().contains(QStringLiteral("font-size:20px")));
        QVERIFY(pay.styleSheet().contains(QStringLiteral("border-radius:0px")));
    }

    void checkBoxShowsItsBoxUnderAnyInheritedStyle()
    {
        // An open "background: transparent" on an ancestor empties the palette Qt draws its own
        // box with; this box must still show, unchecked and checked.
        QWidget host;
        host.setStyleSheet(QStringLiteral("background: transparent;"));
        auto *box = new PosCheckBox(QStringLiteral("记住我"), &host);
        host.resize(160, 40);
        box->move(10, 10);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Renders the check box afresh on each call and counts the pixels inside boxRect() that
        // pass the test, so the label's text never adds to the count.
        auto boxPixels = [box](auto keep) {
            QImage image(box->size(), QImage::Format_ARGB32);
            // White, so that whatever the box leaves transparent reads as bright and is not taken
            // for an outline.
            image.fill(Qt::white);
            box->render(&image);
            int n = 0;
            const QRect r = box->boxRect();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += keep(QColor(image.pixel(x, y))) ? 1 : 0;
            return n;
        };
        auto outline = [](const QColor &c) { return c.value() < 200; };
        // A hue within 10 degrees of the accent and a strong saturation. Greys have hue -1 in Qt
        // and fail, as do pale blends at the edges.
        auto accent = [](const QColor &c) { return std::abs(c.hue() - QColor(0x00, 0x96, 0x88).hue()) < 10 && c.saturation() > 150; };
        const int side = box->boxSide();
        // A closed outline one pixel wide has nearly four sides' worth of pixels; half of that is
        // asked for, which leaves room for rounded corners and antialiasing.
        QVERIFY(boxPixels(outline) >= side * 2); // at least the outline's sides
        QVERIFY(boxPixels(accent) < side * side / 3); // an outline (accent while focused), not filled
        // Clicking the label near the right edge must toggle the box just as a click on the square
        // does.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2)); // on the text
        QVERIFY(box->isChecked());
        QVERIFY(boxPixels(accent) > side * side / 2);
        // A disabled box ignores the click, so it stays checked.
        box->setEnabled(false);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->isChecked());
    }

    void progressRingTurnsOnlyWhileShown()
    {
        QWidget host;
        host.resize(60, 60);
        auto *ring = new ProgressRing(24, Qt::red, &host);
        QCOMPARE(ring->size(), QSize(24, 24));
        // The host is not shown yet, so the ring has nothing to animate.
        QVERIFY(!ring->isSpinning());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(ring->isSpinning());
        const int start = ring->angle();
        // The angle advances only while the event loop runs, hence the retrying check.
        QTRY_VERIFY(ring->angle() != start);
        QImage image(ring->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        ring->render(&image);
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                red += qAlpha(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) > 200 ? 1 : 0;
        // A full row of the 24 pixel ring holds 24 pixels, so more than that cannot be a single
        // thin line across it.
        QVERIFY(red > 24); // an arc, not a dot
        // (12, 12) is the middle of the 24 x 24 ring.
        QVERIFY(qAlpha(image.pixel(12, 12)) == 0); // hollow
        ring->hide();
        QVERIFY(!ring->isSpinning());
    }

    void buttonStyleHoldsItsColours()
    {
        // 0x38 is 56 and 0xA1 is 161, the numbers looked for in the style sheet below.
        const ButtonStyle style = buildButtonStyle(QColor(0x38, 0xA1, 0xA1),
                                                   {.foregroundColor = QColor(Qt::white), .padding = QMargins(8, 4, 8, 4),
                                                    .minimumSize = QSize(80, 32), .cornerRadius = 8.0});
        QPushButton button(QStringLiteral("确定"));
        style.apply(&button);
        // The minimum size is read from the button itself, so apply() has to set it there besides
        // the style sheet.
        QCOMPARE(button.minimumSize(), QSize(80, 32));
        // The disabled rule repeats the given colours at full opacity, so a disabled button does
        // not turn grey.
        QVERIFY(style.styleSheet.contains(QStringLiteral(":disabled{background-color:rgba(56,161,161,255);color:rgba(255,255,255,255)")));
        QVERIFY(style.styleSheet.contains(QStringLiteral(":pressed")));
        // With no background colour there is no pressed rule, and with no font given the style
        // sheet says nothing of fonts, which leaves the button the font it already has.
        const ButtonStyle plain = buildButtonStyle(std::nullopt);
        QVERIFY(!plain.styleSheet.contains(QStringLiteral(":pressed")));
        QVERIFY(!plain.styleSheet.contains(QStringLiteral("font")));
    }
};

QTEST_MAIN(TestFormControls)
#include "test_form_controls.moc"
