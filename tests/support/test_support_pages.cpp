// The support page and the ticket chat on the offscreen platform over a fake ticket desk; their
// screenshots go to <build>/artifacts/screenshots/.
#include "../core/run_task.h"
#include "server/api_client.h"
#include "testkit/fake_server.h"
#include "testkit/screenshots.h"
#include "support/support_page.h"
#include "support/ticket_chat_dialog.h"
#include "ui/overlay.h"
#include "ui/server_image.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTest>

#include <algorithm>

namespace {

// Reading the list and creating a ticket share one route, so GET requests are passed over and the
// last POST wins. Without a POST the result is a default-made request, not an error.
RecordedRequest lastPost(const FakeServer &server, const QString &route = QStringLiteral("/user/tickets"))
{
    RecordedRequest found;
    for (const RecordedRequest &r : server.requestsTo(route))
        if (r.method == "POST")
            found = r;
    return found;
}

// Returns null while no such button is visible, so callers can poll it with QTRY_VERIFY as the
// page rebuilds its rows. Do not keep the pointer across a rebuild.
QPushButton *buttonNamed(QWidget *root, const QString &name)
{
    flushWidgetEvents();
    // A button marked "deleting" can still be in the tree beside its replacement under the same
    // name; clicking it would miss the current row.
    for (QPushButton *b : root->findChildren<QPushButton *>(name))
        if (!b->property("deleting").toBool() && b->isVisibleTo(root))
            return b;
    return nullptr;
}

// A picture as the desk serves it: a small photo-like PNG.
QByteArray photoPng()
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor(0x5D, 0x7A, 0x8C));
    QPainter painter(&image);
    painter.fillRect(20, 30, 120, 60, QColor(0x26, 0x32, 0x38));
    painter.fillRect(30, 40, 100, 40, QColor(0x90, 0xCA, 0xF9));
    // Painting must end before the image is encoded below, while no painter is active on it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Whether the label's text, wrapped at its width, fits inside it.
bool textFits(const QLabel *label)
{
    // The rectangle is as wide as the label and practically unlimited in height, so the measured
    // height is what the wrapped text needs. A single word too long to wrap shows up as excess
    // width.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, label->text());
    return needed.width() <= label->width() && needed.height() <= label->height();
}

// A small ticket desk: two categories, questions for the first, tickets with conversations.
struct Desk {
    // The handlers hold a pointer to this Desk, so it must stay where it was built. PageFixture
    // keeps it as a plain member for that reason.
    FakeServer server;
    Json tickets = Json::array();
    // Keyed by the ticket id as text, because the id is cut out of the route. The status lives in
    // its own table beside it.
    QHash<QString, Json> messages;
    QHash<QString, QString> status;
    // Read when a request is answered, so a test can change the cap before the page is opened.
    bool canCreate = true;
    int limit = 2;

    Desk()
    {
        server.listen();
        // Ticket 42 has both dates and a conversation, so most checks of the chat use it.
        tickets.push_back(Json{{"id", 42}, {"ticket_no", "GD-0042"}, {"title", "客显屏不亮"},
                               {"description", "早上开机后副屏一直黑屏，重新插拔线也没有用。"}, {"status", "处理中"},
                               {"category_path_label", "设备 / 客显屏"}, {"created_at", "2024-05-01 08:30:00"},
                               {"updated_at", "2024-05-01 09:10:00"}});
        // Ticket 43 has neither created_at nor updated_at, which makes the list fall back to "-"
        // for its date.
        tickets.push_back(Json{{"id", 43}, {"ticket_no", "GD-0043"}, {"title", "小票抬头"}, {"description", "抬头少了一个字"},
                               {"status", "已拒绝"}, {"category_path_label", "收银 / 打印小票"}});
        status["42"] = QStringLiteral("处理中");
        status["43"] = QStringLiteral("已拒绝");
        // Stored oldest first, while the chat shows the newest first. The empty sender names and
        // the missing created_at of the third message exercise the fallbacks in the message
        // headers.
        messages["42"] = Json::array({
            Json{{"content", "第一条：副屏黑屏"}, {"sender_type", "user"}, {"sender_name", ""}, {"created_at", "2024-05-01 08:30:00"}},
            Json{{"content", "第二条：请拍接线照片"}, {"sender_type", "staff"}, {"sender_name", ""}, {"created_at", "2024-05-01 09:10:00"}},
            Json{{"content", "第三条：照片如下"}, {"sender_type", "user"}, {"sender_name", "店长"},
                 {"images", Json::array({Json{{"url", server.httpBase().toStdString() + "/uploads/wire.png"}}})}},
        });
        messages["43"] = Json::array();
        // The list is built from the current fields on each request, so a ticket posted later
        // appears at the next load.
        server.on("GET", QStringLiteral("/user/tickets"), [this](const RecordedRequest &) {
            return FakeResponse::data(Json{{"data", tickets}, {"open_ticket_limit", limit}, {"can_create_ticket", canCreate}});
        });
        server.on("GET", QStringLiteral("/user/tickets/categories"), [this](const RecordedRequest &) {
            return FakeResponse::data(Json{{"categories", Json::array({Json{{"id", 1}, {"path_label", "收银 / 打印小票"}},
                                                                       Json{{"id", 2}, {"path_label", "会员 / 储值卡"}}})},
                                           {"open_ticket_limit", limit}, {"can_create_ticket", canCreate}});
        });
        // Questions exist for category 1 alone. Any other category gets an empty list, which is
        // how the page's empty text is reached.
        server.on("GET", QStringLiteral("/user/tickets/qnas"), [](const RecordedRequest &request) {
            if (request.queryValue(QStringLiteral("category_id")) != QLatin1String("1"))
                return FakeResponse::data(Json{{"data", Json::array()}});
            return FakeResponse::data(Json{{"data", Json::array({Json{{"id", "q-11"}, {"question", "小票打印不出来怎么办？"},
                                                                      {"answer", "请先确认打印机已开机并连接。"},
                                                                      {"category_path_label", "收银 / 打印小票"}}})}});
        });
        // A new ticket goes to the front of the list. Its id is taken from the size before the
        // insert: 52 with two tickets present, 53 for the one after.
        server.on("POST", QStringLiteral("/user/tickets"), [this](const RecordedRequest &request) {
            Json t{{"id", 50 + tickets.size()}, {"ticket_no", "GD-NEW"}, {"title", request.json()["title"]},
                   {"description", request.json()["description"]}, {"status", "待处理"}, {"category_path_label", "收银 / 打印小票"},
                   {"created_at", "2024-06-01 10:00:00"}};
            tickets.insert(tickets.begin(), t);
            return FakeResponse::data(t);
        });
        server.on("GET", QStringLiteral("/uploads/wire.png"), FakeResponse::raw(photoPng(), 200, "image/png"));
        // Static, so that the handler below can use it without capturing it and it outlives this
        // constructor. Group 1 is the ticket id, group 2 the action.
        static const QRegularExpression thread(QStringLiteral("^/user/tickets/(\\d+)/(messages|images|close)$"));
        // Reading and changing a conversation go through the same handler. A GET returns the
        // ticket and its messages; anything else changes the stored state according to the action.
        server.onPattern("*", thread, [this](const RecordedRequest &request) {
            const auto m = thread.match(request.route);
            const QString id = m.captured(1);
            if (request.method == "GET")
                return FakeResponse::data(Json{{"ticket", Json{{"ticket_no", "GD-00" + id.toStdString()}, {"title", "客显屏不亮"},
                                                               {"status", status.value(id).toStdString()}}},
                                               {"data", messages.value(id)}});
            // The last branch is an image upload. It adds a message that points to the desk's own
            // picture, whatever file was sent, so the upload itself has to be checked on the
            // recorded request.
            if (m.captured(2) == QLatin1String("close"))
                status[id] = QStringLiteral("已关闭");
            else if (m.captured(2) == QLatin1String("messages"))
                messages[id].push_back(Json{{"content", request.json()["content"]}, {"sender_type", "user"}});
            else
                messages[id].push_back(Json{{"content", ""}, {"sender_type", "user"},
                                            {"images", Json::array({Json{{"url", server.httpBase().toStdString() + "/uploads/wire.png"}}})}});
            // The answer carries no new state, so the chat cannot learn the new message or status
            // from it.
            return FakeResponse::data(Json::object());
        });
    }
};

// Members are destroyed in reverse order: the window goes first and takes the page with it, then
// the client the page calls, then the desk.
struct PageFixture {
    Desk desk;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<QWidget> window;
    SupportPage *page = nullptr;
    Overlay *overlay = nullptr;

    // Kept apart from construction because the page starts loading when it opens. Caps and
    // one-time answers have to be set on the desk before this call.
    void open()
    {
        client = std::make_unique<ApiClient>(desk.server.apiBase(), nullptr, [] { return QString(); });
        window = std::make_unique<QWidget>();
        window->resize(1100, 780);
        overlay = Overlay::install(window.get());
        ApiClient *api = client.get();
        // The callback copies the raw client pointer. That holds because the window, and the page
        // in it, is destroyed before the client.
        page = new SupportPage([api] { return api; }, window.get());
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        window->show();
        // On failure this returns from open() only; the calling test goes on, although it is
        // already marked as failed.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Takes the index in the combo, not the category id: index 0 is category 1 and index 1 is
    // category 2. It returns after the questions have loaded.
    void chooseCategory(int index)
    {
        QTRY_VERIFY(!page->categoriesLoading());
        QComboBox *combo = page->findChild<QComboBox *>(QStringLiteral("categoryCombo"));
        QVERIFY(combo);
        combo->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user,
        // so the signal is sent by hand.
        emit combo->activated(index);
        QTRY_VERIFY(!page->qnasLoading());
        QCoreApplication::processEvents();
    }
};

} // namespace

// Each test builds its own PageFixture on the stack, so a changed ticket list or status does not
// reach the next test.
class TestSupportPages : public QObject {
    Q_OBJECT
private slots:
    void listAndNewTicketTab()
    {
        PageFixture f;
        f.open();
        QCOMPARE(f.page->tab(), SupportTab::list);
        // Checked right after opening, before the event loop has delivered the answers: both loads
        // start with the page and do not wait for a tab to be chosen.
        QVERIFY(f.page->listLoading());
        QVERIFY(f.page->categoriesLoading());
        QTRY_VERIFY(!f.page->listLoading());
        QTRY_COMPARE(f.page->tickets().size(), 2);
        const QStringList texts = visibleLabelTexts(f.page);
        // The desk sends seconds, the list drops them: 08:30:00 becomes 08:30. The next check is
        // ticket 43, which has no dates.
        QVERIFY(texts.contains(QStringLiteral("提交：2024-05-01 08:30    最后跟进：2024-05-01 09:10")));
        QVERIFY(texts.contains(QStringLiteral("提交：-")));
        saveScreenshot(f.window.get(), QStringLiteral("support_page.png"), 20);

        QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("createTabButton")), Qt::LeftButton);
        QCOMPARE(f.page->tab(), SupportTab::create);
        QTRY_VERIFY(visibleLabelTexts(f.page).contains(QStringLiteral("先选择一个分类")));
        // Index 0 is the category with a question, index 1 below is the one without, so both
        // states of the question list are seen on one page.
        f.chooseCategory(0);
        QCOMPARE(f.page->selectedCategoryId(), QStringLiteral("1"));
        QCOMPARE(f.page->qnas().size(), 1);
        QTRY_VERIFY(buttonNamed(f.page, QStringLiteral("qnaUnsolvedButton")));
        QTRY_VERIFY(visibleLabelTexts(f.page).contains(QStringLiteral("小票打印不出来怎么办？")));
        saveScreenshot(f.window.get(), QStringLiteral("support_new_ticket.png"), 20);
        f.chooseCategory(1);
        QTRY_VERIFY(visibleLabelTexts(f.page).contains(QStringLiteral("该分类暂无标准问答")));

        // The refresh drops the chosen category.
        QTest::mouseClick(f.page->findChild<QToolButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
        QTRY_VERIFY(!f.page->categoriesLoading());
        QVERIFY(f.page->selectedCategoryId().isEmpty());
        QVERIFY(f.page->qnas().isEmpty());
        // The refresh resets the choice but leaves the user on the same tab.
        QCOMPARE(f.page->tab(), SupportTab::create);
    }

    void openTicketCapFromTheServer()
    {
        PageFixture f;
        // Both values have to be in place before open(), as the first load already reads them.
        f.desk.canCreate = false;
        f.desk.limit = 3;
        f.open();
        f.page->setTab(SupportTab::create);
        f.chooseCategory(0);
        QTRY_VERIFY(buttonNamed(f.page, QStringLiteral("newTicketButton")));
        QPushButton *create = buttonNamed(f.page, QStringLiteral("newTicketButton"));
        QCOMPARE(create->text(), QStringLiteral("已达到进行中工单上限"));
        QVERIFY(!create->isEnabled());
        // The cap also blocks the way through a question, not just the general button.
        QVERIFY(!buttonNamed(f.page, QStringLiteral("qnaUnsolvedButton"))->isEnabled());
        QVERIFY(f.page->findChild<QLabel *>(QStringLiteral("ticketCapText"))->text().contains(QStringLiteral("最多 3 个")));
        // Called directly because a disabled button cannot be clicked. The method checks the cap
        // itself: it writes the banner with the server's limit of 3 and opens no dialog.
        runTask(f.page->openNewTicketDialog());
        QCOMPARE(f.page->bannerError(), QStringLiteral("你当前最多只能同时提交 3 个处理中工单"));
        QCOMPARE(f.overlay->dialogCount(), 0);
    }

    void newTicketLimitsAndSubmission()
    {
        PageFixture f;
        f.open();
        QTRY_VERIFY(!f.page->listLoading());
        // The tickets are loaded and the cap is not reached, so the missing category is the one
        // reason left to refuse.
        runTask(f.page->openNewTicketDialog());
        QCOMPARE(f.page->bannerError(), QStringLiteral("请先选择工单分类"));
        f.page->setTab(SupportTab::create);
        f.chooseCategory(0);
        QTRY_VERIFY(buttonNamed(f.page, QStringLiteral("qnaUnsolvedButton")));
        // Coming from a question links it to the ticket: the dialog names it, and its id q-11 is
        // expected in the body further down.
        QTest::mouseClick(buttonNamed(f.page, QStringLiteral("qnaUnsolvedButton")), Qt::LeftButton);
        QTRY_VERIFY(f.page->newTicketDialog());
        NewTicketDialog *dialog = f.page->newTicketDialog();
        QVERIFY(visibleLabelTexts(dialog).contains(QStringLiteral("关联问答：小票打印不出来怎么办？")));
        QVERIFY(visibleLabelTexts(dialog).contains(QStringLiteral("当前分类：收银 / 打印小票")));

        // The checks count UTF-16 units of the trimmed texts, also past what the fields allow.
        dialog->titleInput()->setMaxLength(100);
        struct Case { QString title; QString description; QString refusal; };
        const QString emoji = QString::fromUtf8("👕"); // two units
        // Fifteen emoji make 30 units and the added "a" makes 31, one over the limit, although
        // only 16 characters are seen. The other two cases are empty once trimmed.
        const QList<Case> cases{
            {QStringLiteral("   "), QStringLiteral("x"), QStringLiteral("请输入工单标题")},
            {emoji.repeated(15) + QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("工单标题不能超过 30 个字")},
            {QStringLiteral("标题"), QStringLiteral("  \n "), QStringLiteral("请输入问题说明")},
        };
        for (const Case &c : cases) {
            dialog->titleInput()->setText(c.title);
            dialog->descriptionInput()->setPlainText(c.description);
            // Clears the toast of the previous case, so that a leftover text cannot satisfy the
            // wait below.
            f.overlay->hideToast();
            QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
            QTRY_COMPARE(f.overlay->currentToastText(), c.refusal);
        }
        // The description field stops at 500 units; the check refuses 501 all the same.
        dialog->descriptionInput()->setPlainText(QString(600, QLatin1Char('x')));
        QCOMPARE(dialog->descriptionInput()->toPlainText().size(), 500);
        // Up to here each submission was refused in the dialog, and none reached the desk.
        QCOMPARE(f.desk.server.count("POST", QStringLiteral("/user/tickets")), 0);

        // This answer is used once. The second click further down then reaches the desk's normal
        // handler.
        f.desk.server.answerNext(QStringLiteral("/user/tickets"), FakeResponse::error(409, QStringLiteral("LIMIT"), QStringLiteral("工单已达上限")));
        // Raw, the title has 34 units with its four spaces; trimmed, it has exactly the allowed
        // 30. It passes only if trimming comes before counting.
        dialog->titleInput()->setText(QStringLiteral("  ") + emoji.repeated(15) + QStringLiteral("  "));
        dialog->descriptionInput()->setPlainText(QString(500, QLatin1Char('d')));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(f.page->bannerError(), QStringLiteral("工单已达上限"));
        QTRY_VERIFY(!f.page->isSubmitting());
        QVERIFY(dialog->submitButton()->isEnabled());
        // A refusal by the server leaves the dialog open with its texts, so the next click sends
        // the same ticket again without retyping.
        QCOMPARE(f.overlay->dialogCount(), 1);

        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(f.page->bannerNotice(), QStringLiteral("工单已提交"));
        QTRY_COMPARE(f.overlay->dialogCount(), 0);
        QCOMPARE(f.page->tab(), SupportTab::list);
        // The success also clears the banner left by the refusal before it.
        QVERIFY(f.page->bannerError().isEmpty());
        QTRY_COMPARE(f.overlay->currentToastText(), QStringLiteral("工单已提交"));
        const Json body = lastPost(f.desk.server).json();
        // The title arrives without its outer spaces, so what was checked is also what was sent.
        QCOMPARE(body["title"].get<std::string>(), emoji.repeated(15).toStdString());
        QCOMPARE(body["description"].get<std::string>().size(), size_t(500));
        QCOMPARE(body["qna_id"].get<std::string>(), "q-11");
        // The desk lists the category id as a number, but the page sends it as text.
        QCOMPARE(body["category_id"].get<std::string>(), "1");
        // The list was loaded again after the submission: two tickets at the start and the new
        // one.
        QTRY_COMPARE(f.page->tickets().size(), 3);
        QCOMPARE(f.page->selectedCategoryId(), QStringLiteral("1")); // kept after a submission

        // "提交新工单" links no question.
        f.page->setTab(SupportTab::create);
        QTest::mouseClick(buttonNamed(f.page, QStringLiteral("newTicketButton")), Qt::LeftButton);
        QTRY_VERIFY(f.page->newTicketDialog());
        QVERIFY(!visibleLabelTexts(f.page->newTicketDialog()).join(QString()).contains(QStringLiteral("关联问答")));
        f.page->newTicketDialog()->titleInput()->setText(QStringLiteral("再来一张"));
        f.page->newTicketDialog()->descriptionInput()->setPlainText(QStringLiteral("说明"));
        QTest::mouseClick(f.page->newTicketDialog()->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(f.overlay->dialogCount(), 0);
        // Without a linked question the key is missing from the body, rather than being sent
        // empty.
        QVERIFY(!lastPost(f.desk.server).json().contains("qna_id"));
    }

    void chatWithTextImageAndClosing()
    {
        PageFixture f;
        f.open();
        QTRY_COMPARE(f.page->tickets().size(), 2);
        // The first visible button belongs to ticket 42, as the list follows the order of the
        // desk; the message routes below rely on it.
        QTest::mouseClick(buttonNamed(f.page, QStringLiteral("openChatButton")), Qt::LeftButton);
        QTRY_VERIFY(f.page->chatDialog());
        TicketChatDialog *chat = f.page->chatDialog();
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(chat->messages().size(), 3);
        // Newest first; the shop's own messages on the right.
        auto contents = chat->findChildren<QLabel *>(QStringLiteral("messageContent"));
        // The rows may appear after loading has ended, so the labels are waited for and then
        // looked up again for the texts.
        QTRY_COMPARE(chat->findChildren<QLabel *>(QStringLiteral("messageContent")).size(), 3);
        contents = chat->findChildren<QLabel *>(QStringLiteral("messageContent"));
        QStringList order;
        for (QLabel *l : contents)
            order << l->text();
        QCOMPARE(order, (QStringList{"第三条：照片如下", "第二条：请拍接线照片", "第一条：副屏黑屏"}));
        QStringList headers;
        for (QLabel *l : chat->findChildren<QLabel *>(QStringLiteral("messageHeader")))
            headers << l->text();
        // A given sender name is used as it is. An empty one becomes 客服 for the desk and 我 for the
        // shop, and a missing time becomes "-".
        QCOMPARE(headers, (QStringList{"店长 · -", "客服 · 2024-05-01 09:10", "我 · 2024-05-01 08:30"}));
        // Sides go by the sender type, not the name: the message named 店长 and the unnamed one are
        // both the shop's.
        QCOMPARE(chat->findChildren<QWidget *>(QStringLiteral("ownMessage")).size(), 2);
        QCOMPARE(chat->findChildren<QWidget *>(QStringLiteral("deskMessage")).size(), 1);
        QCOMPARE(chat->findChildren<QWidget *>(QStringLiteral("ticketThumbnail")).size(), 1);
        // The attachment shows as its picture, not as a placeholder.
        QTRY_COMPARE(chat->findChild<QWidget *>(QStringLiteral("ticketThumbnail"))->findChild<ServerImage *>()->state(), ServerImage::State::shown);
        saveScreenshot(f.window.get(), QStringLiteral("ticket_chat.png"), 20);

        // Text: 501 units refused, spaces refused, 500 sent trimmed.
        chat->messageInput()->setPlainText(QString(501, QLatin1Char('m')));
        QCOMPARE(chat->messageInput()->toPlainText().size(), 500); // the field stops at 500
        // Spaces alone fill the field but are empty once trimmed, so the send is refused with a
        // toast.
        chat->messageInput()->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(chat->findChild<QPushButton *>(QStringLiteral("sendButton")), Qt::LeftButton);
        QTRY_COMPARE(f.overlay->currentToastText(), QStringLiteral("请输入要追加的消息内容"));
        chat->messageInput()->setPlainText(QString(500, QLatin1Char('m')));
        QTest::mouseClick(chat->findChild<QPushButton *>(QStringLiteral("sendButton")), Qt::LeftButton);
        QTRY_COMPARE(f.overlay->currentToastText(), QStringLiteral("消息已发送"));
        QCOMPARE(lastPost(f.desk.server, QStringLiteral("/user/tickets/42/messages")).json()["content"].get<std::string>(),
                 std::string(500, 'm'));
        QVERIFY(chat->messageInput()->toPlainText().isEmpty());
        // Three messages before and the sent one; the field is cleared once the send has worked.
        QCOMPARE(chat->messages().size(), 4);
        // The long message wraps inside its bubble; every text of the chat fits where it is drawn.
        // The rebuilt rows settle over several passes of their nested layouts.
        const auto insideBubbles = [chat] {
            flushWidgetEvents();
            const auto contents = chat->findChildren<QLabel *>(QStringLiteral("messageContent"));
            return contents.size() == 4 && std::ranges::all_of(contents, [](const QLabel *content) {
                       // A label's geometry is in its parent's coordinates, so it can be compared
                       // with the parent's rect directly.
                       return content->parentWidget()->rect().contains(content->geometry());
                   });
        };
        // Waits for the layout first; measuring the texts below against half-settled widths would
        // fail for no reason.
        QTRY_VERIFY(insideBubbles());
        for (QLabel *content : chat->findChildren<QLabel *>(QStringLiteral("messageContent")))
            QVERIFY2(textFits(content), qPrintable(content->text().left(40)));

        // A picture: the chooser left without a choice does nothing; a chosen file is uploaded.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wire.png"));
        QImage(8, 8, QImage::Format_RGB32).save(path);
        // Captured by reference, so the same picker first reports a cancelled choice and later,
        // once a path is assigned, a chosen file. It also keeps a real file dialog from opening in
        // the test.
        std::optional<QString> choice;
        chat->pickTicketImage = [&choice] { return choice; };
        // The count covers requests of all kinds, so it also shows that a cancelled choice causes
        // no reload.
        const int requestsBefore = f.desk.server.requests().size();
        runTask(chat->uploadTicketImage());
        QVERIFY(f.desk.server.sentinel());
        QCOMPARE(f.desk.server.requests().size(), requestsBefore);
        choice = path;
        QTest::mouseClick(chat->findChild<QPushButton *>(QStringLiteral("uploadButton")), Qt::LeftButton);
        QTRY_COMPARE(f.overlay->currentToastText(), QStringLiteral("图片已上传"));
        // The upload is read as a multipart form: one part, named after the file without its
        // directory.
        const auto parts = lastPost(f.desk.server, QStringLiteral("/user/tickets/42/images")).formParts();
        QCOMPARE(parts.size(), size_t(1));
        QCOMPARE(parts[0].fileName, std::optional<QString>(QStringLiteral("wire.png")));
        QCOMPARE(chat->messages().size(), 5);

        // Closing: "取消" changes nothing; "确认完结" closes and the notice takes the field's place.
        f.overlay->presetAnswer(false);
        QTest::mouseClick(chat->findChild<QPushButton *>(QStringLiteral("closeTicketButton")), Qt::LeftButton);
        // Waits until the question has been answered. Without this the count of 0 below would hold
        // merely because nothing had happened yet.
        QTRY_COMPARE(f.overlay->answeredTags().size(), size_t(1));
        QCOMPARE(f.desk.server.count("POST", QStringLiteral("/user/tickets/42/close")), 0);
        f.overlay->presetAnswer(true);
        QTest::mouseClick(chat->findChild<QPushButton *>(QStringLiteral("closeTicketButton")), Qt::LeftButton);
        QTRY_COMPARE(f.overlay->currentToastText(), QStringLiteral("工单已完结"));
        QCOMPARE(chat->status(), QStringLiteral("已关闭"));
        // The notice is shown where the input was, and the ways to change the ticket are hidden or
        // disabled. The dismiss button must stay usable, or the chat could not be left.
        QVERIFY(chat->findChild<QLabel *>(QStringLiteral("finishedNotice"))->isVisibleTo(chat));
        QVERIFY(!chat->messageInput()->isVisibleTo(chat));
        QVERIFY(!chat->findChild<QPushButton *>(QStringLiteral("closeTicketButton"))->isVisibleTo(chat));
        QVERIFY(!chat->findChild<QPushButton *>(QStringLiteral("uploadButton"))->isEnabled());
        QVERIFY(!chat->findChild<QPushButton *>(QStringLiteral("sendButton"))->isEnabled());
        QVERIFY(chat->findChild<QPushButton *>(QStringLiteral("dismissButton"))->isEnabled());
        // The uploaded message brought a second picture, so all of them must have loaded before
        // the screenshot is taken.
        QTRY_VERIFY(std::ranges::all_of(chat->findChildren<ServerImage *>(),
                                        [](const ServerImage *image) { return image->state() == ServerImage::State::shown; }));
        saveScreenshot(f.window.get(), QStringLiteral("ticket_chat_closed.png"), 20);

        // Finished tickets refuse text and pictures; closing the chat reloads the list.
        runTask(chat->sendTicketMessage());
        // Both actions are called directly because their buttons are disabled by now. Each checks
        // the status itself and refuses with its own text.
        QCOMPARE(f.overlay->currentToastText(), QStringLiteral("工单已完结，不能继续追加消息"));
        runTask(chat->uploadTicketImage());
        QCOMPARE(f.overlay->currentToastText(), QStringLiteral("工单已完结，不能继续上传图片"));
        // Taken just before the dialog is dismissed, so the expected one more is the reload caused
        // by closing it and not an earlier load.
        const int listLoads = f.desk.server.count("GET", QStringLiteral("/user/tickets"));
        QTest::mouseClick(chat->findChild<QPushButton *>(QStringLiteral("dismissButton")), Qt::LeftButton);
        QTRY_COMPARE(f.desk.server.count("GET", QStringLiteral("/user/tickets")), listLoads + 1);
    }

    void failuresGoToTheBanner()
    {
        PageFixture f;
        // Both answers are set before open(), because the page sends the two requests at once.
        // They are used by route, so their order does not matter.
        f.desk.server.answerNext(QStringLiteral("/user/tickets"), FakeResponse::error(500, QStringLiteral("X"), QString()));
        // The request succeeds but the body holds an array where an object is needed, so this
        // failure arises while reading the answer.
        f.desk.server.answerNext(QStringLiteral("/user/tickets/categories"), FakeResponse::data(Json::array()));
        f.open();
        QTRY_VERIFY(!f.page->listLoading());
        QTRY_VERIFY(!f.page->categoriesLoading());
        // The server's error carried no message, so the page shows its own text. The failed
        // categories are reported separately and do not replace it.
        QCOMPARE(f.page->bannerError(), QStringLiteral("加载工单列表失败"));
        QVERIFY(!f.page->categoriesError().isEmpty()); // the answer's own text: not an object
        QVERIFY(f.page->findChild<QLabel *>(QStringLiteral("supportBanner"))->isVisibleTo(f.page));
    }
};

// Widgets need a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TestSupportPages)
#include "test_support_pages.moc"
