// The printer page and its LED tab: each control changes and stores its setting for the current
// shop, with its toast; the printer tabs follow the printer listing; screenshots of both tabs.
#include "printing/pole_display_test_page.h"
#include "testkit/screenshots.h"
#include "printing/pole_test_device.h"
#include "printing/print_service.h"
#include "printing/printer_config_page.h"

#include "core/kv_store.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "ui/overlay.h"

#include "tests/core/run_task.h"
#include "tests/testkit/fake_server.h"
#include "tests/testkit/print_rig.h"
#include "tests/testkit/temp_home.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Stands in for the serial pole display. The page gets a pointer to it, and a test reads or
// changes its public fields directly, so it can fake a device opened earlier or a cable pulled out
// without going through the page.
class FakePole : public PoleTestDevice {
public:
    // The LED test opens the second of these ports, so a page that simply preselected the first
    // entry would fail it.
    QStringList ports{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    bool connected = false;
    QString port;
    int rate = 0;
    // Filled by connect() alone. A test that sets connected, port and rate by hand leaves this
    // list empty, which lets it tell a connection made by the page from one that was there before.
    QList<int> connectRates;
    QList<QByteArray> sent;
    std::optional<QString> last;
    QStringList listSerialPorts() override { return ports; }
    // Succeeds for whatever port and rate it is given, even if the name is not in ports, so the
    // failure path of a connection is not reachable with this fake.
    bool connect(int baud, const QString &name) override
    {
        connectRates << baud;
        connected = true;
        port = name;
        rate = baud;
        return true;
    }
    // Drops the flag but keeps port and rate, so portName() and baudRate() still report the last
    // connection afterwards.
    void disconnect() override { connected = false; }
    bool isConnected() const override { return connected; }
    QString portName() const override { return port; }
    int baudRate() const override { return rate; }
    std::optional<QString> lastSent() const override { return last; }
    // Bytes sent while disconnected are dropped and leave last untouched; sent and last therefore
    // hold just what went out over an open connection. The hex text is what the page shows as
    // lastSent, for example "1B 73 33" for three bytes.
    void send(const QByteArray &bytes) override
    {
        if (!connected)
            return;
        sent << bytes;
        last = PoleBytes::hex(bytes);
    }
};

// The id 7 is where the "_7" at the end of the stored keys comes from; key() below and the shop id
// given to the ApiClient have to match it.
Shop shop7()
{
    Shop s;
    s.id = QStringLiteral("7");
    s.name = QStringLiteral("一号店");
    return s;
}

// Searches the whole subtree of root by object name. A narrower root, such as a single tab,
// settles which widget is meant when tabs could share a name. The warning puts the missing name in
// the log, since the callers use the result without a check of their own.
template <class T> T *child(QWidget *root, const QString &name)
{
    T *w = root->findChild<T *>(name);
    if (!w)
        qWarning("no widget %s", qPrintable(name));
    return w;
}

} // namespace

// Each test seeds the store first and then calls build(), because the page and its service start
// from what the store holds at that moment. From there a test works the widgets as a user would
// and checks three places: the store under the "_7" keys, the service's settings, and the toast
// text on the overlay.
class PrinterConfigPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<FakeServer> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<CurrentShopProvider> current;
    std::unique_ptr<PrintRig> rig;
    // Borrowed from rig, like overlay and page from the widgets built in build(); the three
    // pointers are valid from build() until cleanup() and are set anew by the next build().
    PrintService *service = nullptr;
    std::unique_ptr<QWidget> host;
    Overlay *overlay = nullptr;
    PrinterConfigPage *page = nullptr;
    // A plain member, so its address stays the same when init() assigns a fresh FakePole over it;
    // the page keeps that address.
    FakePole pole;
    // Read by the listPrinters handler on each call, so a test can flip it after build() to make
    // the next listing behave differently.
    bool listFails = false;

    // Not part of init(), so that a test can put values in the store or change the pole before the
    // service and the page come up. The rig comes first because the page takes a reference to its
    // service.
    void build()
    {
        PrintRigOptions options;
        options.plugin = PrintRigOptions::Plugin::Own;
        options.install = [this](Messenger &messenger) {
            messenger.setHandler(QString::fromLatin1(kPrintingPluginChannel),
                                 [this](QString method, QVariant) -> QCoro::Task<MethodResult> {
                                     // The listing is the one plugin method these tests answer.
                                     // Any other call gets notImplemented, so nothing here reaches
                                     // a printer.
                                     if (method != QLatin1String("listPrinters"))
                                         co_return MethodResult::notImplemented();
                                     if (listFails)
                                         co_return MethodResult::error(QStringLiteral("list_failed"),
                                                                       QStringLiteral("打印服务未启动"));
                                     // With the "none" entry that the page puts in front, a
                                     // printer box has three entries: 0 is none, 1 is XP-80 and 2
                                     // is TSC-244. The tests below rely on these indexes.
                                     co_return MethodResult::success(
                                         QVariantList{QVariantMap{{"url", "XP-80"}, {"name", "XP-80"}},
                                                      QVariantMap{{"url", "TSC-244"}, {"name", "TSC-244"}}});
                                 });
        };
        // init() has already made the temporary home and installed the store on it, and the tests
        // seed that store before the rig exists.
        options.ownHome = false;
        // A raw pointer, as is the api on the next line: both objects have to outlive the rig.
        // They do, since cleanup() drops the rig while these two stay until the next init()
        // replaces them.
        options.currentShop = current.get();
        options.api = api.get();
        rig = std::make_unique<PrintRig>(options);
        service = &rig->service();
        host = std::make_unique<QWidget>();
        // A fixed size keeps the screenshots the same from run to run.
        host->resize(1024, 720);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new PrinterConfigPage(*service, {&pole, {}, {}}, host.get());
        layout->addWidget(page);
        // Installed on the host rather than on the page; the tests read the toasts from this
        // object.
        overlay = Overlay::install(host.get());
        host->show();
    }
    // The store key of a setting for shop 7: "receipt_engine" becomes "receipt_engine_7".
    QString key(const char *name) const { return QString::fromLatin1(name) + QStringLiteral("_7"); }
    KVStore &kv() { return KVStore::instance(); }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(home->root()));
        server = std::make_unique<FakeServer>();
        // Listening comes before the client is made, because the client takes the server's base
        // address in its constructor.
        QVERIFY(server->listen());
        api = std::make_unique<ApiClient>(server->apiBase(), nullptr, [] { return QStringLiteral("7"); });
        current = std::make_unique<CurrentShopProvider>();
        current->set(shop7());
        listFails = false;
        pole = FakePole();
    }
    void cleanup()
    {
        // The page refers to the service inside the rig, so the widgets go first, then the rig,
        // and the store last, while nothing is left that could still read or write it.
        host.reset();
        rig.reset();
        KVStore::resetForTesting();
    }

    // Other tests pick tabs by number: 0 receipt, 1 wash tag, 2 sticker, 3 LED, 4 switches. A tab
    // moved or inserted here means changing those numbers too.
    void tabsInOrder()
    {
        build();
        QTabWidget *tabs = page->tabs();
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, (QStringList{QStringLiteral("小票打印"), QStringLiteral("水洗标打印"), QStringLiteral("不干胶打印"),
                                      QStringLiteral("LED显示"), QStringLiteral("功能开关")}));
        QCOMPARE(tabs->currentIndex(), 0);
    }

    void printerChoiceIsStoredForTheShop()
    {
        kv().setString(key("receipt_printer_name"), QStringLiteral("Gone"));
        build();
        QComboBox *box = child<QComboBox>(page, QStringLiteral("receipt_printer_name"));
        // The listing arrives asynchronously, so the count is waited for; 3 is the "none" entry
        // plus the two printers of the fake plugin.
        QTRY_COMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QStringLiteral("未连接 / 不使用"));
        // A saved printer that is not installed shows as none; choosing none still clears it.
        QCOMPARE(box->currentIndex(), 0);
        // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so the
        // test emits it itself. The index is already 0, yet the choice has to count, because the
        // stored name "Gone" is still there to be cleared.
        box->activated(0);
        QCOMPARE(service->settings().receiptPrinterName, std::optional<QString>());
        QTRY_COMPARE(overlay->currentToastText(), QStringLiteral("小票打印机已更新"));
        // Takes the first toast away, so that a later check cannot be met by text left over from
        // this step.
        overlay->hideToast();
        QVERIFY(!kv().containsKey(key("receipt_printer_name"))); // cleared: the "_global" printer applies again
        // Choosing none again changes nothing: the first toast after it is that of the next change,
        // whose toast comes as late as one of the first choice would have, and after it.
        QSignalSpy toasts(overlay, &Overlay::toastShown);
        box->activated(0);
        QComboBox *tags = child<QComboBox>(page, QStringLiteral("wash_tag_printer_name"));
        // Both calls are needed to imitate a user: the first moves the selection, the second
        // reports it as a choice.
        tags->setCurrentIndex(2);
        tags->activated(2);
        // Compared without waiting: the choice is in the store by the time the signal returns. The
        // toast comes later and is waited for.
        QCOMPARE(kv().getString(key("wash_tag_printer_name")), std::optional<QString>(QStringLiteral("TSC-244")));
        QTRY_VERIFY(!toasts.isEmpty());
        QCOMPARE(toasts.first().first().toString(), QStringLiteral("水洗标打印机已更新"));
        QCOMPARE(overlay->currentToastText(), QStringLiteral("水洗标打印机已更新"));
        box->setCurrentIndex(1);
        box->activated(1);
        QCOMPARE(kv().getString(key("receipt_printer_name")), std::optional<QString>(QStringLiteral("XP-80")));
        QTRY_COMPARE(box->currentIndex(), 1);
        QTRY_COMPARE(overlay->currentToastText(), QStringLiteral("小票打印机已更新"));
    }

    void valueRowsClampAtTheirEnds()
    {
        // 1.6 is the top of the range, so one more step up has nowhere to go and the label stays
        // at 160%.
        kv().setDouble(key("receipt_font_scale"), 1.6);
        build();
        QTRY_VERIFY(child<QWidget>(page, QStringLiteral("receipt_font_scale"))->isVisibleTo(page));
        child<QPushButton>(page, QStringLiteral("receipt_font_scale_plus"))->click();
        QTRY_COMPARE(kv().getDouble(key("receipt_font_scale")), std::optional<double>(1.6));
        QCOMPARE(child<QLabel>(page, QStringLiteral("receipt_font_scale_value"))->text(), QStringLiteral("160%"));
        // No offset was stored, so the row starts at 0, its lower end; minus leaves it there and
        // 0.0 is what the store holds afterwards.
        child<QPushButton>(page, QStringLiteral("receipt_left_offset_mm_minus"))->click();
        QCOMPARE(kv().getDouble(key("receipt_left_offset_mm")), std::optional<double>(0.0));
        // One step is half a millimetre, so a single click from 0 stores 0.5.
        child<QPushButton>(page, QStringLiteral("receipt_right_offset_mm_plus"))->click();
        QCOMPARE(kv().getDouble(key("receipt_right_offset_mm")), std::optional<double>(0.5));
        QCOMPARE(child<QLabel>(page, QStringLiteral("receipt_right_offset_mm_value"))->text(), QStringLiteral("0.5 mm"));
        QSlider *tagOffset = child<QSlider>(page, QStringLiteral("wash_tag_left_offset_mm_slider"));
        // The slider counts in half millimetres, since QSlider holds integers: position 24 is 24 x
        // 0.5 = 12.0 mm, the largest offset of the wash tag.
        QCOMPARE(tagOffset->maximum(), 24);
        tagOffset->setValue(24);
        QCOMPARE(kv().getDouble(key("wash_tag_left_offset_mm")), std::optional<double>(12.0));
        // Font scale and offset changes are silent, unlike the printer choices and some of the
        // chips.
        QCOMPARE(overlay->currentToastText(), QString());
    }

    // A chip's object name is the setting's key, a colon and the value it selects. The type of the
    // stored column matters as well: it decides which getter choiceChips() reads the store with.
    // An empty toast means that the change is silent.
    void choiceChips_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("toast");
        // The warning depends on the engine. No engine is seeded here, so the legacy one is in
        // force; the adaptive case has its own test below.
        QTest::newRow("58 mm legacy") << "receipt_paper_width_mm:58" << "receipt_paper_width_mm" << QVariant(58.0)
                                      << "传统排版未适配 58mm，可能吞字或越界，建议将小票排版切为自适应";
        // qint64 makes the variant a LongLong, so the value is read back with getInt; a plain int
        // would fall through to the string branch.
        QTest::newRow("feed 8") << "receipt_feed_lines:8" << "receipt_feed_lines" << QVariant(qint64(8))
                                << "已设为 8 行，请试打一张确认没切到内容";
        QTest::newRow("adaptive") << "receipt_engine:adaptive" << "receipt_engine" << QVariant(QStringLiteral("adaptive"))
                                  << "已切为自适应排版，请先试打一张确认效果";
        QTest::newRow("v2") << "receipt_template:v2" << "receipt_template" << QVariant(QStringLiteral("v2"))
                            << "已切换为新模板";
        QTest::newRow("tag 80") << "wash_tag_paper_width_mm:80" << "wash_tag_paper_width_mm" << QVariant(80.0) << "";
        QTest::newRow("sticker") << "sticker_paper_size:50x40" << "sticker_paper_size" << QVariant(QStringLiteral("50x40"))
                                 << "";
    }
    void choiceChips()
    {
        QFETCH(QString, chip);
        QFETCH(QString, storedKey);
        QFETCH(QVariant, stored);
        QFETCH(QString, toast);
        // Puts the wash tag width away from 80, so that clicking the 80 chip is a real change and
        // not a second click on the selected chip.
        kv().setDouble(key("wash_tag_paper_width_mm"), 110);
        build();
        // Chips on a tab that is not current are not visible to the page, so the tab is chosen
        // from the key's prefix; receipt chips are on tab 0.
        page->tabs()->setCurrentIndex(chip.startsWith(QLatin1String("wash_tag")) ? 1
                                      : chip.startsWith(QLatin1String("sticker")) ? 2 : 0);
        QPushButton *b = child<QPushButton>(page, chip);
        QTRY_VERIFY(b->isVisibleTo(page));
        b->click();
        QVariant actual;
        const QString k = storedKey + QStringLiteral("_7");
        // A missing key turns into -1 or an empty string, which no row expects, so a click that
        // stored nothing fails the comparison. The fallbacks keep the type of the getter, and the
        // two variants compare like with like.
        if (stored.typeId() == QMetaType::Double)
            actual = kv().getDouble(k).value_or(-1);
        else if (stored.typeId() == QMetaType::LongLong)
            actual = kv().getInt(k).value_or(-1);
        else
            actual = kv().getString(k).value_or(QString());
        QCOMPARE(actual, stored);
        QCOMPARE(overlay->currentToastText(), toast);
        QVERIFY(b->isChecked());
        // The selected chip again: nothing.
        overlay->hideToast();
        // A plain checkable button would switch off at a second click. The chip has to stay
        // checked, as a setting with fixed choices needs one of them selected, and no toast may
        // come.
        b->click();
        QVERIFY(b->isChecked());
        QCOMPARE(overlay->currentToastText(), QString());
    }

    // The counterpart of the "58 mm legacy" row: same chip and same stored width, but the adaptive
    // engine needs no warning about narrow paper.
    void paperWidthWithAdaptiveEngineHasNoWarning()
    {
        kv().setString(key("receipt_engine"), QStringLiteral("adaptive"));
        build();
        child<QPushButton>(page, QStringLiteral("receipt_paper_width_mm:58"))->click();
        QCOMPARE(kv().getDouble(key("receipt_paper_width_mm")), std::optional<double>(58.0));
        QCOMPARE(overlay->currentToastText(), QString());
    }

    // The two chips are independent of each other, unlike the choice chips: both may be on, and
    // both may be off. The start is adjusted on, system off; three clicks lead through on/on and
    // system alone to off/off.
    void priceChipsBothWays()
    {
        build();
        QPushButton *system = child<QPushButton>(page, QStringLiteral("system_price_print_enabled"));
        QPushButton *adjusted = child<QPushButton>(page, QStringLiteral("adjusted_price_print_enabled"));
        QVERIFY(adjusted->isChecked() && !system->isChecked());
        system->click();
        QCOMPARE(overlay->currentToastText(), QStringLiteral("原价显示系统价"));
        QVERIFY(system->isChecked() && adjusted->isChecked());
        adjusted->click();
        system->click();
        // The click on the adjusted chip came in between, so this text has to be that of the last
        // click, on the system chip.
        QCOMPARE(overlay->currentToastText(), QStringLiteral("原价不再显示系统价"));
        QCOMPARE(kv().getBool(key("system_price_print_enabled")), std::optional<bool>(false));
        QCOMPARE(kv().getBool(key("adjusted_price_print_enabled")), std::optional<bool>(false));
    }

    void switchesStoreAndToast()
    {
        build();
        struct Row {
            const char *key;
            bool to;
            const char *toast;
        };
        // The target of a row has to differ from the start value of its switch: setChecked with
        // the present value emits no signal, and then nothing would be stored or shown. The toast
        // texts differ from row to row, so one left from the row before cannot pass.
        for (const Row &r : {Row{"passive_print_enabled", true, "已开启被动打印：仅订单页按钮可打印小票"},
                             Row{"receipt_store_copy_enabled", false, "关闭存根联打印，仅打印客户联"},
                             Row{"receipt_raw_enabled", false, "已关闭小票直发：改走打印驱动（个别机型打乱码时用这个）"},
                             Row{"original_price_only_enabled", true,
                                 "已开启：小票明细只打印原价，不打印实收；改过价的行原价后会带 *"}}) {
            QCheckBox *sw = child<QCheckBox>(page, QString::fromLatin1(r.key));
            sw->setChecked(r.to);
            QCOMPARE(kv().getBool(key(r.key)), std::optional<bool>(r.to));
            QCOMPARE(overlay->currentToastText(), QString::fromUtf8(r.toast));
        }
    }

    // This switch is a setting of the whole shop, held by the server. It moves when the server has
    // agreed, not when it is clicked.
    void garmentCodeWaitsForTheServer()
    {
        server->on("POST", QStringLiteral("/user/shop/garment-code"),
                   FakeResponse::error(403, QStringLiteral("FORBIDDEN"), QStringLiteral("无权限")));
        build();
        QCheckBox *sw = child<QCheckBox>(page, QStringLiteral("garment_code"));
        sw->setChecked(true);
        // Checked before any reply can have been handled: the switch has already gone back to off
        // while the request is under way.
        QVERIFY(!sw->isChecked());
        QTRY_VERIFY(overlay->currentToastText().startsWith(QStringLiteral("保存失败：")));
        QVERIFY(!service->settings().garmentBarcodeEnabled);
        // The refused request did carry the wanted value; the refusal alone kept the setting off.
        QCOMPARE(server->requestsTo(QStringLiteral("/user/shop/garment-code")).at(0).json(), (Json{{"enabled", true}}));
        // Removes the 403 route, so the second attempt meets the success reply.
        server->clearRoutes();
        server->on("POST", QStringLiteral("/user/shop/garment-code"), FakeResponse::data(Json::object()));
        sw->setChecked(true);
        QTRY_VERIFY(sw->isChecked());
        QTRY_COMPARE(overlay->currentToastText(),
                     QStringLiteral("已开启衣物条码（本店全部收银机）：标签按件打衣物码，取衣/上架/订单显示衣物码"));
        // Even after a success the shop's local key is not written; the value lives with the
        // server.
        QVERIFY(!kv().containsKey(key("garment_barcode_enabled")));
    }

    void listingFailureAndRefresh()
    {
        listFails = true;
        build();
        // The search is limited to the receipt tab, so the error label and the hidden box are
        // checked on the same tab.
        QWidget *receipt = page->tabs()->widget(0);
        QLabel *error = child<QLabel>(receipt, QStringLiteral("printers_error"));
        QTRY_VERIFY(error->isVisibleTo(page));
        QVERIFY(error->text().startsWith(QStringLiteral("获取打印机列表失败: ")));
        QVERIFY(!child<QComboBox>(receipt, QStringLiteral("receipt_printer_name"))->isVisibleTo(page));
        // Has to be set before the click, because the refresh calls the handler again and the
        // handler looks at the flag then.
        listFails = false;
        child<QPushButton>(page, QStringLiteral("refresh_printers"))->click();
        QTRY_COMPARE(overlay->currentToastText(), QStringLiteral("正在刷新打印机列表..."));
        QTRY_VERIFY(child<QComboBox>(page, QStringLiteral("receipt_printer_name"))->isVisibleTo(page));
        // One refresh fills the boxes of the other tabs too: none, XP-80 and TSC-244 make three.
        QCOMPARE(child<QComboBox>(page, QStringLiteral("sticker_printer_name"))->count(), 3);
    }

    void ledTabUsesTheConfiguredRate()
    {
        // Set before build(), so the page meets a pole that is already open and has to take over
        // its port instead of offering to connect.
        pole.connected = true;
        pole.port = QStringLiteral("/dev/ttyUSB0");
        pole.rate = 9600; // what the start-up opened it with
        build();
        page->tabs()->setCurrentIndex(3);
        auto *led = qobject_cast<PoleDisplayTestPage *>(page->tabs()->currentWidget());
        QVERIFY(led);
        QCOMPARE(led->selectedPort(), std::optional<QString>(QStringLiteral("/dev/ttyUSB0")));
        QCOMPARE(child<QLabel>(led, QStringLiteral("pole_status"))->text(), QStringLiteral("● 已连接: /dev/ttyUSB0"));
        // Finds a button by its exact label, so "连接" does not also match a longer text that
        // contains it. Returns null if there is none.
        auto button = [led](const QString &text) {
            for (QPushButton *b : led->findChildren<QPushButton *>())
                if (b->text() == text)
                    return b;
            return static_cast<QPushButton *>(nullptr);
        };
        // While the pole is connected there is nothing to connect, so the button is disabled.
        QVERIFY(!button(QStringLiteral("连接"))->isEnabled());
        button(QStringLiteral("显示 128.50"))->click();
        // The amount goes out as two messages in a task of its own, so the test waits for its end
        // before it compares what was sent.
        QTRY_VERIFY(!led->poleTestBusy());
        // The literal is split on purpose: a hex escape takes in every hex digit that follows, so
        // "\x41" directly before "128" would be read as one oversized escape. The same goes for
        // "\x4C" before "1111" below.
        QCOMPARE(pole.sent, (QList<QByteArray>{QByteArray("\x1B\x51\x41" "128.50\x0D"), QByteArray("\x1B\x73\x33")}));
        QTRY_COMPARE(child<QLabel>(led, QStringLiteral("pole_last_sent"))->text(), QStringLiteral("lastSent: 1B 73 33"));
        button(QStringLiteral("闪烁(慢)"))->click();
        button(QStringLiteral("LED 全亮"))->click();
        // mid(2) skips the two messages of the amount. These two buttons send at once, so nothing
        // is waited for.
        QCOMPARE(pole.sent.mid(2), (QList<QByteArray>{QByteArray("\x1B\x45\x03"), QByteArray("\x02\x4C" "1111")}));
        saveScreenshot(host.get(), QStringLiteral("printer_config_led.png"));
        button(QStringLiteral("断开"))->click();
        QCOMPARE(overlay->currentToastText(), QStringLiteral("已断开连接"));
        button(QStringLiteral("连接"))->click();
        // The first connection was set up through the fields and is not in this list, so the
        // single 9600 is the rate the page itself asked for.
        QTRY_COMPARE(pole.connectRates, (QList<int>{9600}));
        QTRY_COMPARE(overlay->currentToastText(), QStringLiteral("连接成功: /dev/ttyUSB0"));
        // Plays an unplugged adapter: no ports left and the connection gone, both behind the
        // page's back until the list is refreshed.
        pole.ports.clear();
        pole.connected = false;
        button(QStringLiteral("刷新串口列表"))->click();
        // The placeholder is an ordinary entry of the box, so the page must not take its text for
        // a port name; the next click shows that it does not.
        QCOMPARE(child<QComboBox>(led, QStringLiteral("pole_ports"))->itemText(0), QStringLiteral("(无可用串口)"));
        button(QStringLiteral("连接"))->click();
        QCOMPARE(overlay->currentToastText(), QStringLiteral("请先选择一个串口"));
    }

    void screenshotOfTheReceiptTab()
    {
        kv().setString(key("receipt_printer_name"), QStringLiteral("XP-80"));
        build();
        // Waits for the listing, so that the picture shows the chosen printer and not a
        // half-loaded page.
        QTRY_COMPARE(child<QComboBox>(page, QStringLiteral("receipt_printer_name"))->currentIndex(), 1);
        saveScreenshot(host.get(), QStringLiteral("printer_config_receipt.png"));
        // A selected chip is told from its neighbours at a glance: its fill is far from theirs.
        auto fill = [](QPushButton *chip) {
            const QImage image = chip->grab().toImage();
            return QColor(image.pixel(image.width() / 2, image.height() - 5)); // below the text, inside the border
        };
        for (const char *row : {"receipt_engine", "receipt_template", "receipt_paper_width_mm", "receipt_feed_lines"}) {
            QList<QPushButton *> chips;
            // The colon in the prefix keeps a key from also matching a longer key that begins with
            // it.
            for (QPushButton *b : page->findChildren<QPushButton *>())
                if (b->objectName().startsWith(QLatin1String(row) + QLatin1Char(':')))
                    chips << b;
            // With fewer than two chips there would be no neighbour to compare, and the loop below
            // would pass without checking anything.
            QVERIFY2(chips.size() >= 2, row);
            const auto selected = std::ranges::find_if(chips, &QPushButton::isChecked);
            QVERIFY2(selected != chips.end(), row);
            const QColor on = fill(*selected);
            for (QPushButton *chip : chips) {
                if (chip == *selected)
                    continue;
                const QColor off = fill(chip);
                // Lightness runs from 0 to 255. A pair such as 90 and 200 differs by 110 and
                // passes; 150 and 200 differ by 50 and fail, and so does a difference of exactly
                // 60.
                QVERIFY2(std::abs(on.lightness() - off.lightness()) > 60,
                         qPrintable(QStringLiteral("%1: %2 against %3").arg(chip->objectName(), on.name(), off.name())));
            }
        }
        page->tabs()->setCurrentIndex(4);
        saveScreenshot(host.get(), QStringLiteral("printer_config_switches.png"));
    }
};

QTEST_MAIN(PrinterConfigPageTest)
#include "test_printer_config_page.moc"
