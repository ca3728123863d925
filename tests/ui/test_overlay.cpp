/*
 * Tests the layer that puts toasts, dialogs, full pages and a loading cover over a window. Dialogs
 * and pages are awaited through coroutines: opening one suspends the waiter, and closing it
 * resumes the waiter with the answer or with nothing. Two small helpers run such a wait and record
 * its outcome, so that a test can open, act and then compare. Window and overlay are new for each
 * test. Stacking matters as much as the answers: pages lie under dialogs, and toasts lie over
 * both, whatever the order of opening.
 */
#include "ui/overlay.h"
#include "ui/question_dialog.h"
#include "ui/screen_adapt.h"

#include "testkit/screenshots.h"

#include <QLabel>
#include <QPixmapCache>

#include <stdexcept>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Runs an awaited dialog and keeps what it returned.
struct DialogRun {
    // finished and result must stand before task. Members are initialised in order, and the
    // coroutine already runs, up to its first real wait, while task is being built. With a preset
    // answer it even finishes there, and a later initialiser would overwrite what it stored.
    bool finished = false;
    // Empty when the dialog closed without an answer, but also until it closes, so read it
    // together with finished.
    std::optional<bool> result;
    QCoro::Task<> task;
    DialogRun(Overlay *overlay, QWidget *content, DialogOptions options = {})
        : task(run(overlay, content, std::move(options)))
    {
    }
    // Writes to the members through this, so a DialogRun has to stay alive and in place until its
    // dialog has closed. Tests whose dialog is still open near the end close it first.
    QCoro::Task<> run(Overlay *overlay, QWidget *content, DialogOptions options)
    {
        auto shown = overlay->showDialog(content, std::move(options));
        result = co_await shown;
        finished = true;
    }
};

// Runs an awaited page and keeps what it closed with.
struct PageRun {
    bool finished = false;
    // Holds whatever type closePage() was given, so a reader must name that exact type: a QString
    // has to be fetched with any_cast<QString>.
    std::any result;
    QCoro::Task<> task;
    PageRun(Overlay *overlay, QWidget *page) : task(run(overlay, page)) {}
    QCoro::Task<> run(Overlay *overlay, QWidget *page)
    {
        auto shown = overlay->showPage(page);
        result = co_await shown;
        finished = true;
    }
};

// A full page with a button in its middle and one in its top left corner.
static QWidget *page(const QString &name)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *middle = new QPushButton(name, w);
    middle->setObjectName(QStringLiteral("middle"));
    // In the 800 by 600 window this is the exact middle: 300 + 100 and 250 + 50 give (400, 300). A
    // page or dialog over the centre hides it, while the corner button lies clear of the centre.
    middle->setGeometry(300, 250, 200, 100);
    auto *corner = new QPushButton(name, w);
    corner->setObjectName(QStringLiteral("corner"));
    corner->setGeometry(0, 0, 60, 40);
    return w;
}

static QWidget *box(const QString &text)
{
    auto *w = new QLabel(text);
    w->setFixedSize(200, 120);
    return w;
}

class TestOverlay : public QObject {
    Q_OBJECT
    QWidget *m_window = nullptr;
    Overlay *m_overlay = nullptr;

private slots:
    void init()
    {
        m_window = new QWidget;
        m_window->resize(800, 600);
        m_overlay = Overlay::install(m_window);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    // m_window is null here after the test that deletes the window itself; deleting null does
    // nothing.
    void cleanup() { delete m_window; }

    void installIsOncePerWindowAndFoundFromChildren()
    {
        QCOMPARE(Overlay::install(m_window), m_overlay);
        auto *child = new QWidget(m_window);
        auto *grandChild = new QWidget(child);
        QCOMPARE(Overlay::of(grandChild), m_overlay);
    }

    void toastShowsPlainTextAndExpires()
    {
        // The tags must appear as typed. With QLabel's automatic format this text would be taken
        // for rich text and shown bold.
        m_overlay->showToast(QStringLiteral("<b>已加入清单</b>"), 50);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("<b>已加入清单</b>"));
        auto *label = m_window->findChild<QLabel *>(QStringLiteral("overlayToast"));
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QTRY_COMPARE(m_overlay->currentToastText(), QString());
    }

    void toastFromAScreenReachesItsWindowsOverlay()
    {
        auto *screen = new QWidget(new QWidget(m_window));
        QVERIFY(Overlay::toast(screen, QStringLiteral("标签已保存")));
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("标签已保存"));

        // With no overlay left anywhere nothing is shown and the caller is told.
        delete m_window;
        // Deleting the window takes its overlay along. The new window gets none, and toast() does
        // not install one, but cleanup() still has a valid window to delete.
        m_window = new QWidget;
        QVERIFY(!Overlay::toast(m_window, QStringLiteral("图片已删除")));
    }

    void toastWrapsOnlyTextsWiderThanItMayBe()
    {
        auto *label = m_window->findChild<QLabel *>(QStringLiteral("overlayToast"));
        m_overlay->showToast(QStringLiteral("好"));
        const int oneLine = label->height();
        // 800 * 2 / 3 is 533 in integer arithmetic. The three texts in the loop fit within that on
        // one line, and the long one takes the full 533 and grows in height.
        const int maxWidth = m_window->width() * 2 / 3;
        for (const QString &text : {QStringLiteral("未检测到摄像头，请检查连接后可继续拍摄"), QStringLiteral("已切换到 Desk Camera HD 1080p"),
                                    QStringLiteral("打印失败: Printer offline")}) {
            m_overlay->showToast(text);
            // The size is read right after showToast(), with no event loop between, so the label
            // has to be measured and resized inside that call.
            QVERIFY2(label->height() == oneLine, qPrintable(text + QString::number(label->width()) + QLatin1Char(' ') + QString::number(label->height())));
            QVERIFY2(label->width() <= maxWidth, qPrintable(text));
        }
        const QString long_ = QStringLiteral("这是一条很长的提示，").repeated(8);
        m_overlay->showToast(long_);
        QCOMPARE(label->width(), maxWidth);
        QVERIFY(label->height() > oneLine);
        QVERIFY(label->geometry().bottom() < m_window->height());
        m_overlay->hideToast();
    }

    void errorToastUsesTheUserText()
    {
        // The leading "Exception: " is cut off before the message is shown, so only the readable
        // part reaches the toast.
        m_overlay->showErrorToast(std::make_exception_ptr(std::runtime_error("Exception: 网络不稳定")));
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("网络不稳定"));
    }

    void loadingBlocksInputWithItsText()
    {
        auto *button = new QPushButton(QStringLiteral("x"), m_window);
        button->setGeometry(10, 10, 100, 40);
        button->show();
        QSignalSpy clicked(button, &QPushButton::clicked);
        m_overlay->showLoading(QStringLiteral("正在启动客显屏..."));
        QVERIFY(m_overlay->isLoadingShown());
        QCOMPARE(m_overlay->loadingText(), QStringLiteral("正在启动客显屏..."));
        // QTest sends a click straight to the widget it is given, so clicking button itself would
        // get past the cover. childAt() picks whatever lies on top at (50, 30): the cover now, the
        // button once loading is hidden.
        QTest::mouseClick(m_window->childAt(QPoint(50, 30)), Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        m_overlay->hideLoading();
        QVERIFY(!m_overlay->isLoadingShown());
        // The button starts at (10, 10), so the window point (50, 30) is (40, 20) inside it.
        QTest::mouseClick(m_window->childAt(QPoint(50, 30)), Qt::LeftButton, {}, QPoint(40, 20));
        QCOMPARE(clicked.count(), 1);
    }

    void dismissResults_data()
    {
        // how selects the way of closing in the switch of the test. The ways 2 to 4 close without
        // an answer, and for them value is not compared.
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("hasResult");
        QTest::addColumn<bool>("value");
        QTest::newRow("true") << 0 << true << true;
        QTest::newRow("false") << 1 << true << false;
        QTest::newRow("none") << 2 << false << false;
        QTest::newRow("background tap") << 3 << false << false;
        QTest::newRow("escape") << 4 << false << false;
    }
    void dismissResults()
    {
        QFETCH(int, how);
        QFETCH(bool, hasResult);
        QFETCH(bool, value);
        DialogRun run(m_overlay, box(QStringLiteral("body")));
        QVERIFY(!run.finished);
        QCOMPARE(m_overlay->dialogCount(), 1);
        QWidget *content = m_overlay->topDialog();
        QVERIFY(content && content->isVisible());
        switch (how) {
        case 0: m_overlay->dismissOverlayTrue(); break;
        case 1: m_overlay->dismissOverlayFalse(); break;
        case 2: m_overlay->dismissOverlay(); break;
        case 3: {
            QWidget *layer = content->parentWidget();
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
            break;
        }
        // The key goes to whichever widget has the focus, so Escape closes the dialog only if
        // opening it moved the focus to where the overlay hears the key.
        case 4: QTest::keyClick(m_window->focusWidget(), Qt::Key_Escape); break;
        }
        // Nothing waits between closing and this check, so the waiter must be resumed within the
        // closing call.
        QVERIFY(run.finished);
        QCOMPARE(run.result.has_value(), hasResult);
        if (hasResult)
            QCOMPARE(*run.result, value);
        QCOMPARE(m_overlay->dialogCount(), 0);
    }

    void tapOnTheDialogItselfDoesNotClose()
    {
        DialogRun run(m_overlay, box(QStringLiteral("body")));
        // A QLabel with plain text ignores the press, so Qt hands it on to the parent layer. The
        // layer must not mistake it for a background tap.
        QTest::mouseClick(m_overlay->topDialog(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!run.finished);
        m_overlay->dismissOverlay();
        QVERIFY(run.finished);
    }

    void backgroundTapCanBeDisabled()
    {
        DialogRun run(m_overlay, box(QStringLiteral("body")), {.tag = {}, .dismissOnBackgroundTap = false, .dismissOnEscape = true});
        QTest::mouseClick(m_overlay->topDialog()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!run.finished);
        m_overlay->dismissOverlayFalse();
        QVERIFY(run.finished);
    }

    void taggedDialogExistsOnceAndClosesByTag()
    {
        DialogRun first(m_overlay, box(QStringLiteral("relogin")), DialogOptions{.tag = QStringLiteral("relogin"), .dismissOnBackgroundTap = true, .dismissOnEscape = true});
        QPointer<QWidget> duplicate = box(QStringLiteral("second"));
        DialogRun second(m_overlay, duplicate, DialogOptions{.tag = QStringLiteral("relogin"), .dismissOnBackgroundTap = true, .dismissOnEscape = true});
        DialogRun other(m_overlay, box(QStringLiteral("other")), DialogOptions{.tag = QStringLiteral("other"), .dismissOnBackgroundTap = true, .dismissOnEscape = true});
        // Three calls but two dialogs: the second "relogin" opens nothing, its content is deleted
        // at once, and its waiter joins the first and gets the same answer.
        QCOMPARE(m_overlay->dialogCount(), 2);
        QVERIFY(duplicate.isNull());
        QVERIFY(m_overlay->isShown(QStringLiteral("relogin")));

        m_overlay->dismissByTag(QStringLiteral("relogin"), true);
        QVERIFY(first.finished && second.finished);
        QCOMPARE(first.result, std::optional<bool>(true));
        QCOMPARE(second.result, std::optional<bool>(true));
        QVERIFY(!other.finished);
        QVERIFY(!m_overlay->isShown(QStringLiteral("relogin")));
        m_overlay->dismissByTag(QStringLiteral("missing"), true); // nothing to close
        QVERIFY(!other.finished);
        m_overlay->dismissByTag(QStringLiteral("other"));
        QVERIFY(other.finished && !other.result);
    }

    void typedResultAndContainingDialog()
    {
        struct Picked { int shelf; };
        std::optional<Picked> got;
        bool done = false;
        auto *content = box(QStringLiteral("typed"));
        auto *inner = new QPushButton(content);
        // The coroutine reaches its captures through the lambda object, so runner needs a name and
        // must live until the dialog closes. Called as a temporary, it would leave the resumed
        // code with dangling references.
        auto runner = [&]() -> QCoro::Task<> {
            DialogOptions options;
            auto shown = m_overlay->showDialogFor<Picked>(content, options);
            got = co_await shown;
            done = true;
        };
        auto task = runner();
        DialogRun above(m_overlay, box(QStringLiteral("above")));
        // The button of the lower dialog closes its own dialog, not the top one.
        m_overlay->dismissContaining(inner, Picked{42});
        QVERIFY(done && got && got->shelf == 42);
        QVERIFY(!above.finished);
        m_overlay->dismissOverlay();
    }

    void confirmDialogButtons()
    {
        bool answer = true;
        bool done = false;
        auto runner = [&](bool pressConfirm) -> QCoro::Task<> {
            Q_UNUSED(pressConfirm);
            ConfirmOptions options{.title = QStringLiteral("提示"),
                                                            .text = QStringLiteral("确定取消订单吗？"),
                                                            .cancelText = QStringLiteral("取消"),
                                                            .confirmText = QStringLiteral("取消订单"),
                                                            .destructive = true,
                                                            .dialog = {}};
            auto shown = m_overlay->showConfirmDialog(options);
            answer = co_await shown;
            done = true;
        };
        auto task = runner(true);
        auto *ok = m_overlay->topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk"));
        QCOMPARE(ok->text(), QStringLiteral("取消订单"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(done && answer);

        done = false;
        auto task2 = runner(false);
        QTest::mouseClick(m_overlay->topDialog()->findChild<QPushButton *>(QStringLiteral("confirmCancel")),
                          Qt::LeftButton);
        QVERIFY(done && !answer);

        done = false;
        // Set to true so that a false afterwards can only come from the dialog. Its answer is a
        // plain bool, which has no third value for closing without a choice.
        answer = true;
        auto task3 = runner(false);
        QTest::mouseClick(m_overlay->topDialog()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(done && !answer); // closing without a choice is not a confirmation
    }

    // The shared questions grow to their text: every wrapped line shows at their width, in both
    // print sizes, and a question asks for that height itself, whatever layout places it.
    void questionsGrowToTheirText_data()
    {
        QTest::addColumn<bool>("confirm"); // the overlay's confirm dialog, else the question block
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("large");
        QTest::newRow("question 300") << false << 300 << false;
        QTest::newRow("question 420, large print") << false << 420 << true;
        QTest::newRow("question 320, large print") << false << 320 << true;
        QTest::newRow("confirm dialog") << true << 0 << false;
    }
    void questionsGrowToTheirText()
    {
        QFETCH(bool, confirm);
        QFETCH(int, width);
        QFETCH(bool, large);
        const QString text = QStringLiteral("该订单尚未完成上架。确认客户已经知情，并要求直接取走？\n\n确认后系统会一次完成上架和"
                                            "取衣流程，撤销操作不可恢复，余额将按流水比例扣回。");
        // A lambda called on the spot, so that one task covers both kinds of question. It is not a
        // coroutine itself and only hands on the task it gets.
        QCoro::Task<bool> asked = [&] {
            if (confirm) {
                ConfirmOptions options;
                options.title = QStringLiteral("注意事项");
                options.text = text;
                return m_overlay->showConfirmDialog(options);
            }
            QuestionOptions options;
            options.icon = QStringLiteral("⚠");
            options.title = QStringLiteral("确认未上架衣物直接取衣吗？");
            options.text = text;
            options.width = width;
            options.largePrint = large;
            return askQuestion(m_window, options);
        }();
        QTRY_VERIFY(m_overlay->topDialog());
        QWidget *box = m_overlay->topDialog();
        // Saves a picture of the whole layer, not just the box. Spaces in the data tag become
        // underscores, so the row "question 300" is saved as question_question_300.png.
        saveScreenshot(box->parentWidget(), QStringLiteral("question_%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
        if (!confirm) {
            QCOMPARE(box->width(), wpx(width));
            // Checks the hint apart from the real height below. A layout that goes by sizeHint()
            // alone would otherwise give the box too little room for its wrapped lines.
            QVERIFY(box->sizeHint().height() >= box->layout()->totalHeightForWidth(box->width()));
        }
        QVERIFY(box->height() >= box->layout()->totalHeightForWidth(box->width()));
        const QStringList clipped = clippedTexts(box);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        m_overlay->dismissOverlay();
        QTRY_VERIFY(asked.isReady());
    }

    void presetAnswersResolveWithoutShowing()
    {
        // Preset answers are used up in order: true goes to the dialog tagged "a", the empty one
        // to "b". Both waiters finish while their DialogRun is being constructed, and no dialog
        // stays open.
        m_overlay->presetAnswer(true);
        m_overlay->presetAnswer(std::nullopt);
        DialogRun first(m_overlay, box(QStringLiteral("a")), DialogOptions{.tag = QStringLiteral("a"), .dismissOnBackgroundTap = true, .dismissOnEscape = true});
        DialogRun second(m_overlay, box(QStringLiteral("b")), DialogOptions{.tag = QStringLiteral("b"), .dismissOnBackgroundTap = true, .dismissOnEscape = true});
        QVERIFY(first.finished && second.finished);
        QCOMPARE(first.result, std::optional<bool>(true));
        QVERIFY(!second.result);
        QCOMPARE(m_overlay->dialogCount(), 0);
        // The tags are recorded in the order of asking, so a test can check which questions came
        // up although none was shown.
        QCOMPARE(m_overlay->answeredTags(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void pagesStayUnderDialogsLoadingAndToast()
    {
        auto *content = new QPushButton(QStringLiteral("content"), m_window);
        // An ordinary child that fills the window. It must stay below the overlay's layers and
        // come back into view when the last page has closed.
        content->setGeometry(m_window->rect());
        content->show();
        QCOMPARE(Overlay::forPages(content), m_overlay);
        auto *toast = m_window->findChild<QLabel *>(QStringLiteral("overlayToast"));
        auto *loading = m_window->findChild<QWidget *>(QStringLiteral("overlayLoadingBox"));

        // A toast already up stays over a page opened after it.
        m_overlay->showToast(QStringLiteral("已保存"));
        QWidget *first = page(QStringLiteral("first"));
        PageRun firstRun(m_overlay, first);
        QCOMPARE(m_overlay->topPage(), first);
        QCOMPARE(first->geometry(), m_window->rect());
        QVERIFY(showsOnTop(first->findChild<QWidget *>(QStringLiteral("middle"))));
        QVERIFY(showsOnTop(toast));
        QWidget *focused = m_window->focusWidget();
        // Opening a page has to take the focus, or keys would still go to the covered content.
        QVERIFY(focused == first || first->isAncestorOf(focused));
        m_overlay->showLoading(QStringLiteral("正在提交..."));
        QVERIFY(showsOnTop(loading));
        QVERIFY(showsOnTop(toast));
        m_overlay->hideLoading();

        // A dialog over the page, and a page opened while the dialog is up goes under it.
        QWidget *dialog = box(QStringLiteral("确认"));
        DialogRun dialogRun(m_overlay, dialog);
        QVERIFY(showsOnTop(dialog));
        QWidget *second = page(QStringLiteral("second"));
        // Opened last, yet placed beneath the dialog: the kind of layer outranks the order of
        // opening.
        PageRun secondRun(m_overlay, second);
        QCOMPARE(m_overlay->pageCount(), 2);
        QVERIFY(showsOnTop(dialog));
        QVERIFY(showsOnTop(toast));
        m_overlay->dismissContaining(dialog, true);
        QVERIFY(dialogRun.finished);
        QVERIFY(showsOnTop(second->findChild<QWidget *>(QStringLiteral("middle"))));

        // The pages follow the window's size.
        m_window->resize(900, 650);
        QCOMPARE(second->geometry(), m_window->rect());

        // Closing the lower page, from a control inside it, leaves the newer page above open.
        QVERIFY(m_overlay->closePage(first->findChild<QWidget *>(QStringLiteral("corner")), QStringLiteral("done")));
        QVERIFY(firstRun.finished);
        QCOMPARE(std::any_cast<QString>(firstRun.result), QStringLiteral("done"));
        QVERIFY(!secondRun.finished);
        QCOMPARE(m_overlay->topPage(), second);
        QVERIFY(showsOnTop(second->findChild<QWidget *>(QStringLiteral("middle"))));
        QVERIFY(m_overlay->closePage(second));
        QVERIFY(secondRun.finished && !secondRun.result.has_value());
        QCOMPARE(m_overlay->pageCount(), 0);
        // content lies in the window but in no page, so there is nothing to close and the call
        // returns false.
        QVERIFY(!m_overlay->closePage(content));
        // The closed page is still used here, so closePage() must not delete it on the spot. It
        // goes later, from the event loop, which also lets a button inside a page close that page
        // from its own click.
        QPointer<QWidget> gone(first);
        QTRY_VERIFY(!gone);
        QVERIFY(showsOnTop(content));
    }

    // What a closed page or dialog drew is cached under keys that nothing asks for again (its
    // widgets' palettes and icons): closing it empties Qt's pixmap cache.
    void closingAPageOrDialogDropsCachedPictures()
    {
        QPixmap face(40, 40);
        face.fill(Qt::red);
        auto cached = [] {
            QPixmap found;
            return QPixmapCache::find(QStringLiteral("face"), &found);
        };
        QWidget *shown = page(QStringLiteral("payment"));
        PageRun pageRun(m_overlay, shown);
        // The insert is checked too: if it failed, the picture would be missing for that reason
        // and the later check would prove nothing. It comes after opening, so only the closing
        // lies between insert and lookup.
        QVERIFY(QPixmapCache::insert(QStringLiteral("face"), face));
        QVERIFY(m_overlay->closePage(shown));
        QVERIFY(!cached());

        QWidget *dialog = box(QStringLiteral("确认"));
        DialogRun dialogRun(m_overlay, dialog);
        QVERIFY(QPixmapCache::insert(QStringLiteral("face"), face));
        m_overlay->dismissContaining(dialog, true);
        QVERIFY(dialogRun.finished);
        QVERIFY(!cached());
    }

    void aDeletedPageEndsItsWaitAndPagesStayInTheirWindow()
    {
        QWidget *doomed = page(QStringLiteral("doomed"));
        PageRun run(m_overlay, doomed);
        // The page is deleted directly, without closePage(). The wait still has to end, with no
        // value, and the page has to leave the count before the delete returns.
        delete doomed;
        QVERIFY(run.finished && !run.result.has_value());
        QCOMPARE(m_overlay->pageCount(), 0);

        // A window without an overlay gets its own rather than another window's.
        QWidget other;
        auto *inside = new QWidget(&other);
        // Unlike toast(), which returns false when there is no overlay, forPages() creates one for
        // the window, and the second call finds that same one.
        Overlay *own = Overlay::forPages(inside);
        QVERIFY(own && own != m_overlay);
        QCOMPARE(own->host(), &other);
        QCOMPARE(Overlay::forPages(inside), own);
    }

    void closingTheWindowEndsPendingDialogs()
    {
        auto *run = new DialogRun(m_overlay, box(QStringLiteral("x")));
        // Destroying the window destroys the overlay, which has to resume its waiters with an
        // empty result; otherwise the code after their co_await would never run.
        delete m_window;
        // Keeps cleanup() from deleting the window a second time.
        m_window = nullptr;
        QVERIFY(run->finished && !run->result);
        delete run;
    }
};

QTEST_MAIN(TestOverlay)
#include "test_overlay.moc"
