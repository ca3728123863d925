// The shared building blocks: a rebuilt screen's old controls leave at once but outlive the click
// that rebuilt them, labels never read their text as rich text, the flat button sheets the screens
// rely on, and the scalers that keep a pixel.
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

class TestWidgetBlocks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768)); }

    void clearedControlsLeaveAtOnceAndAreDeletedLater()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        QPointer<QLabel> top = plainLabel(QStringLiteral("top"), &page);
        column->addWidget(top);
        auto *row = new QHBoxLayout;
        QPointer<QPushButton> nested = new QPushButton(QStringLiteral("nested"), &page);
        row->addWidget(nested);
        column->addLayout(row);
        column->addStretch();
        page.show();

        clearLayout(column);
        QCOMPARE(column->count(), 0);
        QVERIFY(page.findChildren<QWidget *>().isEmpty()); // no lookup finds the old controls
        QVERIFY(top && nested);
        QVERIFY(!top->isVisible() && !nested->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!top && !nested);
        clearLayout(nullptr);
    }

    void aButtonThatRebuildsItsOwnRowSurvivesItsClick()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        int rebuilds = 0;
        std::function<void()> build = [&] {
            clearLayout(column);
            auto *again = new QPushButton(QStringLiteral("again"), &page);
            again->setObjectName(QStringLiteral("again"));
            connect(again, &QPushButton::clicked, &page, [&] {
                ++rebuilds;
                build();
            });
            column->addWidget(again);
        };
        build();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (int i = 1; i <= 2; ++i) {
            auto *button = page.findChild<QPushButton *>(QStringLiteral("again"));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(rebuilds, i);
            QCOMPARE(page.findChildren<QPushButton *>().size(), 1);
            QVERIFY(page.findChild<QPushButton *>(QStringLiteral("again")) != button);
        }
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

        discardWidget(gone);
        QCOMPARE(row->count(), 1);
        QCOMPARE(row->itemAt(0)->widget(), kept);
        QCOMPARE(gone->parent(), nullptr);
        discardWidget(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void labelsShowMarkupAsText()
    {
        const QString markup = QStringLiteral("<b>张三</b>");
        const std::unique_ptr<QLabel> plain(plainLabel(markup));
        const std::unique_ptr<QLabel> wrapped(wrappedLabel(markup, nullptr, QStringLiteral("color:red;")));
        const std::unique_ptr<QLabel> named(namedLabel(QStringLiteral("holder"), markup));
        const std::unique_ptr<QLabel> coloured(plainLabel(markup, QFont(), QColor(Qt::red)));
        for (QLabel *label : {plain.get(), wrapped.get(), named.get(), coloured.get()}) {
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
        const FlatButtonStyle grey = FlatButtonStyle().disabled(QStringLiteral("#BDBDBD"), QStringLiteral("white"));
        QTest::newRow("defaults") << grey.colors(QStringLiteral("#2196F3")).sheet()
                                  << QStringLiteral("QPushButton{background:#2196F3;color:white;border:none;border-radius:6px;"
                                                    "padding:6px 14px;}QPushButton:disabled{background:#BDBDBD;color:white;}");
        const FlatButtonStyle bar = FlatButtonStyle().radius(8).padding(9, 18).font(15, 600).disabled(
            QStringLiteral("#e4e9e9"), QStringLiteral("#a3b0b0"));
        QTest::newRow("a drawn border goes while disabled")
            << bar.colors(QStringLiteral("white"), QStringLiteral("#4a5a5a"), QStringLiteral("1px solid #c8d2d2")).sheet()
            << QStringLiteral("QPushButton{background:white;color:#4a5a5a;border:1px solid #c8d2d2;border-radius:8px;"
                              "padding:9px 18px;font-size:15px;font-weight:600;}"
                              "QPushButton:disabled{background:#e4e9e9;color:#a3b0b0;border:none;}");
        QTest::newRow("no disabled look") << FlatButtonStyle().colors(QStringLiteral("#333333")).font(16).sheet()
                                          << QStringLiteral("QPushButton{background:#333333;color:white;border:none;"
                                                            "border-radius:6px;padding:6px 14px;font-size:16px;}");
    }
    void flatButtonSheets()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, expected);
        QCOMPARE(sheet, expected);
    }

    void scalersKeepAPixel()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(512, 384)); // half the design size
        QCOMPARE(px(0.6), 1);
        QCOMPARE(rpx(0.6), 0);
        QCOMPARE(px(9), 5);
        QCOMPARE(px(0.2, 1.5), 1);
        QCOMPARE(px(10, 1.25), 13);
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    }
};

QTEST_MAIN(TestWidgetBlocks)
#include "test_widget_blocks.moc"
