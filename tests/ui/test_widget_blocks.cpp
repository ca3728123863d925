// The shared building blocks: a rebuilt screen's old controls leave at once but outlive the click
// that rebuilt them, labels never read their text as rich text, the flat button sheets the screens
// rely on, the scalers that keep a pixel, and card shadows that follow their card.
#include "ui/card_shadow.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

// Each case builds a throwaway page on the stack, drives one helper of the widget blocks or the
// card shadow, and judges the widget tree, style sheet or pixels left behind. Where deletion is
// put off, the case first looks at the detached widget and then flushes the deferred deletes by
// hand, since no event loop is left running to do it. The screen size in the ScreenAdapt singleton
// is shared by the cases, so the one that halves it sets it back at its end.
class TestWidgetBlocks : public QObject {
    Q_OBJECT
private slots:
    // 1024 x 768 is the design size, so the cases start at a scale of 1 whatever the real screen
    // is.
    void initTestCase() { ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768)); }

    void clearedControlsLeaveAtOnceAndAreDeletedLater()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        // A QPointer turns null when its object is destroyed, which lets the case tell "hidden and
        // detached" from "deleted".
        QPointer<QLabel> top = plainLabel(QStringLiteral("top"), &page);
        column->addWidget(top);
        // The second control sits one layout deeper, so clearing must descend into child layouts;
        // the stretch below adds an item with no widget behind it.
        auto *row = new QHBoxLayout;
        QPointer<QPushButton> nested = new QPushButton(QStringLiteral("nested"), &page);
        row->addWidget(nested);
        column->addLayout(row);
        column->addStretch();
        page.show();

        clearLayout(column);
        QCOMPARE(column->count(), 0);
        QVERIFY(page.findChildren<QWidget *>().isEmpty()); // no lookup finds the old controls
        // Both must still be alive here: a control may be cleared from inside its own click
        // handler, which returns into it afterwards.
        QVERIFY(top && nested);
        QVERIFY(!top->isVisible() && !nested->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!top && !nested);
        // A null layout is accepted and nothing happens.
        clearLayout(nullptr);
    }

    void aButtonThatRebuildsItsOwnRowSurvivesItsClick()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        int rebuilds = 0;
        // A std::function held by reference lets the click handler call the very builder that
        // created it.
        std::function<void()> build = [&] {
            clearLayout(column);
            auto *again = new QPushButton(QStringLiteral("again"), &page);
            again->setObjectName(QStringLiteral("again"));
            // The handler runs while the button is still emitting clicked, so build() clears away
            // the sender with its signal on the stack. Immediate deletion would leave the rest of
            // the click working on freed memory.
            connect(again, &QPushButton::clicked, &page, [&] {
                ++rebuilds;
                build();
            });
            column->addWidget(again);
        };
        build();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The second round clicks the button made by the first click, so the replacement must be
        // wired up as well.
        for (int i = 1; i <= 2; ++i) {
            auto *button = page.findChild<QPushButton *>(QStringLiteral("again"));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(rebuilds, i);
            QCOMPARE(page.findChildren<QPushButton *>().size(), 1);
            // Comparing addresses is sound because the old button was still alive when its
            // replacement was allocated, so the two cannot share one.
            QVERIFY(page.findChild<QPushButton *>(QStringLiteral("again")) != button);
        }
        // The two discarded buttons are no longer children of the page, so its destructor would
        // not free them; this flush does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void aDiscardedWidgetLeavesTheLayoutItSitsIn()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *row = new QHBoxLayout;
        column->addLayout(row);
        auto *kept = new QLabel(&page);
        auto *gone = new QLabel(&page);
        row->addWidget(kept);
        row->addWidget(gone);

        // The label is a child of the page but its layout item is in the nested row, so the item
        // must go from there and not from the page's top layout.
        discardWidget(gone);
        QCOMPARE(row->count(), 1);
        QCOMPARE(row->itemAt(0)->widget(), kept);
        // Reading the label is still valid because its deletion is only queued. Without a parent
        // it is freed by the flush below.
        QCOMPARE(gone->parent(), nullptr);
        discardWidget(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void labelsShowMarkupAsText()
    {
        const QString markup = QStringLiteral("<b>张三</b>");
        // The labels are made without a parent, so the unique_ptrs own them.
        const std::unique_ptr<QLabel> plain(plainLabel(markup));
        const std::unique_ptr<QLabel> wrapped(wrappedLabel(markup, nullptr, QStringLiteral("color:red;")));
        const std::unique_ptr<QLabel> named(namedLabel(QStringLiteral("holder"), markup));
        const std::unique_ptr<QLabel> coloured(plainLabel(markup, QFont(), QColor(Qt::red)));
        for (QLabel *label : {plain.get(), wrapped.get(), named.get(), coloured.get()}) {
            // The format is the telling check: text() returns the raw string even for a label that
            // would draw it as bold.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), markup);
        }
        QVERIFY(!plain->wordWrap() && wrapped->wordWrap() && !named->wordWrap());
        QCOMPARE(wrapped->styleSheet(), QStringLiteral("color:red;"));
        QCOMPARE(named->objectName(), QStringLiteral("holder"));
        QCOMPARE(coloured->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    void flatButtonSheets_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("expected");
        // The shared looks are const, so giving one its colours cannot change the base that other
        // buttons start from.
        const FlatButtonStyle grey = FlatButtonStyle().disabled(QStringLiteral("#BDBDBD"), QStringLiteral("white"));
        // With no border drawn, the disabled rule needs no border entry, and an unset font leaves
        // out both font properties.
        QTest::newRow("defaults") << grey.colors(QStringLiteral("#2196F3")).sheet()
                                  << QStringLiteral("QPushButton{background:#2196F3;color:white;border:none;border-radius:6px;"
                                                    "padding:6px 14px;}QPushButton:disabled{background:#BDBDBD;color:white;}");
        const FlatButtonStyle bar = FlatButtonStyle().radius(8).padding(9, 18).font(15, 600).disabled(
            QStringLiteral("#e4e9e9"), QStringLiteral("#a3b0b0"));
        // The disabled rule adds border:none because a style sheet would otherwise carry the
        // enabled border over into the disabled state.
        QTest::newRow("a drawn border goes while disabled")
            << bar.colors(QStringLiteral("white"), QStringLiteral("#4a5a5a"), QStringLiteral("1px solid #c8d2d2")).sheet()
            << QStringLiteral("QPushButton{background:white;color:#4a5a5a;border:1px solid #c8d2d2;border-radius:8px;"
                              "padding:9px 18px;font-size:15px;font-weight:600;}"
                              "QPushButton:disabled{background:#e4e9e9;color:#a3b0b0;border:none;}");
        // Without disabled() there is no second rule, and font(16) without a weight writes only
        // the size.
        QTest::newRow("no disabled look") << FlatButtonStyle().colors(QStringLiteral("#333333")).font(16).sheet()
                                          << QStringLiteral("QPushButton{background:#333333;color:white;border:none;"
                                                            "border-radius:6px;padding:6px 14px;font-size:16px;}");
    }
    void flatButtonSheets()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, expected);
        // The whole string is compared, so the order of the properties is pinned too.
        QCOMPARE(sheet, expected);
    }

    void scalersKeepAPixel()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(512, 384)); // half the design size
        // At scale 0.5 this is 0.3, which rounds to 0; px lifts it to 1 so a thin line stays
        // visible, while rpx below lets it vanish.
        QCOMPARE(px(0.6), 1);
        QCOMPARE(rpx(0.6), 0);
        // 9 x 0.5 = 4.5, and the half rounds up.
        QCOMPARE(px(9), 5);
        QCOMPARE(px(0.2, 1.5), 1);
        // The second argument replaces the screen's scale: 10 x 1.25 = 12.5 gives 13, whereas
        // multiplying by 0.5 as well would give 6.
        QCOMPARE(px(10, 1.25), 13);
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    }

    void aShadowFollowsItsCard()
    {
        QWidget page;
        page.resize(400, 300);
        auto *column = new QVBoxLayout(&page);
        auto *card = new QFrame; // no parent yet, as a page builds its cards
        card->setFixedSize(200, 120);
        const ShadowLook look{12, QPointF(0, 4), QColor(0, 0, 0, 60), 10};
        QPointer<CardShadow> shadow = CardShadow::attach(card, look);
        QVERIFY(shadow);
        // The card has no parent yet, so there is no page for the shadow to be drawn on.
        QVERIFY(!shadow->isVisible());
        auto *before = new QWidget(&page); // a sibling laid out before the card, drawn below both
        before->setFixedHeight(20);
        column->addWidget(before);
        column->addWidget(card, 0, Qt::AlignCenter);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // The margin is taken from the shadow's own width, so this checks centring and the look's
        // offset of 4, not the reach. A 200 x 120 card at (100, 50) with a margin of 24 expects a
        // 248 x 168 shadow at (76, 30).
        auto expected = [&] {
            const int m = static_cast<int>(shadow->width() - card->width()) / 2;
            return card->geometry().translated(0, 4).adjusted(-m, -m, m, m);
        };
        QCOMPARE(shadow->parentWidget(), &page);
        QVERIFY(shadow->isVisible());
        QVERIFY(shadow->width() > card->width());
        QCOMPARE(shadow->geometry(), expected());
        // Qt paints sibling widgets in the order of the children list, so a lower index lies
        // further beneath.
        const QObjectList order = page.children();
        QCOMPARE(order.indexOf(shadow) + 1, order.indexOf(card)); // just beneath its card
        QVERIFY(order.indexOf(before) < order.indexOf(shadow));
        QVERIFY(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));

        card->setFixedSize(260, 90);
        // Resizing only queues a layout pass; activating it here moves the card before the
        // geometry is compared.
        page.layout()->activate();
        QCOMPARE(shadow->geometry(), expected());
        card->hide();
        QVERIFY(!shadow->isVisible());
        card->show();
        QVERIFY(shadow->isVisible());
        // Raising moves the card to the end of the children list, so the shadow has to be moved
        // along to stay directly beneath it.
        card->raise();
        QCOMPARE(page.children().indexOf(shadow) + 1, page.children().indexOf(card));

        QCOMPARE(CardShadow::attach(card, look), shadow.data()); // one shadow a card
        CardShadow::detach(card);
        // Detaching destroys the shadow at once, with no flush needed.
        QVERIFY(!shadow);
        QCOMPARE(CardShadow::of(card), nullptr);

        shadow = CardShadow::attach(card, look);
        // The shadow is the page's child, not the card's, so Qt's ownership alone would leave it
        // behind when the card dies.
        delete card;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!shadow);
    }

    // The nine-piece drawing of a large card matches the shadow rendered whole, and the shadow
    // is darkest at the card's edge and gone past its reach.
    void aStretchedShadowMatchesTheWholeOne()
    {
        QWidget page;
        page.resize(500, 400);
        auto *card = new QFrame(&page);
        card->setGeometry(100, 80, 300, 220);
        const ShadowLook look{24, QPointF(0, 6), QColor(20, 40, 60, 120), 16};
        CardShadow *shadow = CardShadow::attach(card, look);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QImage drawn(shadow->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, and the shadow is blended over what is there.
        drawn.fill(Qt::transparent);
        // Empty render flags leave out the window background, which would otherwise fill the alpha
        // being compared.
        shadow->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
        const QImage whole = CardShadow::shadowImage(card->size(), look, 1.0)
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(whole.size(), drawn.size());
        int worst = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                worst = std::max(worst, std::abs(qAlpha(whole.pixel(x, y)) - qAlpha(drawn.pixel(x, y))));
        // One alpha step is allowed for rounding between the two ways of drawing.
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));

        const int m = (shadow->width() - card->width()) / 2;
        const int midX = whole.width() / 2;
        // The image is the card plus the margin on each side, without the offset. With a margin of
        // 30, the card's last row is 30 + 220 - 1 = 249.
        const int edge = qAlpha(whole.pixel(midX, m + card->height() - 1));
        QVERIFY(edge > 0 && edge <= 120);
        QVERIFY(qAlpha(whole.pixel(midX, m + card->height() + m / 2)) < edge);
        // The outermost row must be fully clear, or the shadow would end in a visible hard line.
        QCOMPARE(qAlpha(whole.pixel(midX, whole.height() - 1)), 0);
        QCOMPARE(qAlpha(whole.pixel(0, 0)), 0);
        // Columns 3 and width - 4 mirror each other, so the fade must be equal left and right.
        QCOMPARE(qAlpha(whole.pixel(3, whole.height() / 2)), qAlpha(whole.pixel(whole.width() - 4, whole.height() / 2)));
        QCOMPARE(qAlpha(whole.pixel(midX, whole.height() / 2)), 120); // under the card's middle
    }
};

QTEST_MAIN(TestWidgetBlocks)
#include "test_widget_blocks.moc"
