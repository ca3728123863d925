// The garment picker's state without a window: the starting selection of a loaded catalogue,
// choices counted into the preferences store and read back by the next picker, and the shop's
// own values in the settings store, with the failures of both stores.

#include "picker_fixture.h"

#include "catalogue/garment_picker_state.h"
#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "testkit/temp_home.h"
#include "ui/pos_text_field.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <variant>

namespace {

// Runs the picker's state object against literal products and the fixture's catalogue, with both
// stores kept in a temporary home that is made anew for each run of a test. Choices and the shop's
// own values go in through one state, are written to a store, and are read by a second state that
// stands for the next picker. Where a test loads stored data, it does so before applying the
// catalogue. Small helpers turn the visible rows and the final choice into plain text, so a table
// row can hold the whole expectation.
PickerProduct product(const char *id, const char *name, const char *style, const char *stuff, qint64 od,
                      bool isVirtual = false)
{
    PickerProduct p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.style = QString::fromUtf8(style);
    p.stuff = QString::fromUtf8(stuff);
    p.price = 10;
    p.od = od;
    p.unit = QStringLiteral("件");
    p.isVirtual = isVirtual;
    return p;
}

// The picker fixture's catalogue, plus a product whose style is no category.
std::vector<PickerProduct> products()
{
    // p2 has the higher od, 3 against 1 for p1, so 真丝衬衫 is shown first until usage counts.
    // products() keeps the order given here, with p1 at index 0.
    return {product("p1", "白衬衫", "上衣", "衬衫", 1), product("p2", "真丝衬衫", "上衣", "衬衫", 3),
            product("p3", "T恤", "上衣", "T恤", 0), product("p4", "西裤", "裤装", "西裤", 0),
            product("p5", "加急费", "服务", "加急", 0, true), product("p7", "皮带", "配件", "皮带", 0)};
}

// The category ids expected in the tests, such as 1 and 12, come from this JSON; changing the
// fixture changes them.
CatalogAttributeMaps maps()
{
    const Json catalog = fixtureCatalog();
    CatalogAttributeMaps m;
    m.categories = catalog["categories"];
    m.colors = catalog["colors"];
    m.details = catalog["details"];
    m.parts = catalog["parts"];
    m.effects = catalog["effects"];
    return m;
}

QStringList shownNames(GarmentPickerState &state)
{
    QStringList out;
    for (int row : state.visibleRows())
        out << state.products()[size_t(row)].name;
    return out;
}

// The refusal, or the result's id, colour, details and brand joined with "|".
QString choiceText(const GarmentPickerState &state)
{
    // The state answers with either a garment or a refusal text. get_if returns null for the other
    // alternative, so the std::get below is reached only with a garment and cannot throw.
    const std::variant<PickedGarment, QString> choice = state.garmentChoice();
    if (const QString *refusal = std::get_if<QString>(&choice))
        return *refusal;
    const PickedGarment &g = std::get<PickedGarment>(choice);
    return QStringList{g.id, g.color, g.details, g.brand}.join(QLatin1Char('|'));
}

} // namespace

class TestPickerState : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TempHome> home;
    // Handed by pointer to each state; as a member it outlives them and keeps its value between
    // tests, hence the setValue in init.
    CollectDynamicSortNotifier dynamicSort;

private slots:
    // Qt Test calls this before each test and each data row. The home comes first because the
    // settings store is opened under its documents folder. resetShared drops the shared
    // preferences, so that a test does not see counts from the one before.
    void init()
    {
        home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(home->documents()));
        PreferencesStore::resetShared();
        dynamicSort.setValue(true);
    }
    // This also runs after a failed test. Both stores are let go before the home is removed.
    void cleanup()
    {
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
        home.reset();
    }

    void startingSelection_data()
    {
        QTest::addColumn<QString>("line"); // JSON of the edited line; empty when adding
        QTest::addColumn<bool>("found");
        QTest::addColumn<qint64>("category"); // -1: none
        QTest::addColumn<qint64>("subcategory");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("choice");

        QTest::newRow("adding: first root, its first style")
            << QString() << true << qint64(1) << qint64(12) << QStringList{"真丝衬衫", "白衬衫"}
            << QStringLiteral("请先选择具体衣物");
        // The colour keeps its leading space and the details their 、, as opening a line does not
        // normalise its texts. The brand is cut out of the remark and does get trimmed.
        QTest::newRow("editing: texts as stored, brand from the remark")
            << QStringLiteral(R"({"id": "p1", "color": " 白色", "details": "破洞、污渍", "remark": "加急、品牌: 古驰 "})")
            << true << qint64(1) << qint64(12) << QStringList{"真丝衬衫", "白衬衫"}
            << QStringLiteral("p1| 白色|破洞、污渍|古驰");
        // p7 has the style 配件, which is no category. The product stays chosen and can be returned
        // although the list is empty; the two bars at the end enclose empty details and an empty
        // brand.
        QTest::newRow("editing a product under no root category")
            << QStringLiteral(R"({"id": "p7", "color": "黑色"})") << true << qint64(-1) << qint64(-1)
            << QStringList{} << QStringLiteral("p7|黑色||");
        QTest::newRow("editing without a colour")
            << QStringLiteral(R"({"id": "p4"})") << true << qint64(2) << qint64(21) << QStringList{"西裤"}
            << QStringLiteral("请选择或输入颜色");
        // applyCatalogue reports the missing product by returning false, and no default category
        // is picked as it would be when adding.
        QTest::newRow("editing a product that left the catalogue")
            << QStringLiteral(R"({"id": 999})") << false << qint64(-1) << qint64(-1) << QStringList{}
            << QStringLiteral("请先选择具体衣物");
    }

    void startingSelection()
    {
        QFETCH(QString, line);
        QFETCH(bool, found);
        QFETCH(qint64, category);
        QFETCH(qint64, subcategory);
        QFETCH(QStringList, shown);
        QFETCH(QString, choice);
        std::optional<Json> edited;
        if (!line.isEmpty())
            edited = Json::parse(line.toStdString());
        GarmentPickerState state(nullptr, edited, &dynamicSort);
        QCOMPARE(state.applyCatalogue(maps(), products()), found);
        // The table holds plain integers, so -1 is turned into an empty optional before comparing.
        QCOMPARE(state.selectedCategoryId(), category < 0 ? std::nullopt : std::optional<qint64>(category));
        QCOMPARE(state.selectedSubcategoryId(), subcategory < 0 ? std::nullopt : std::optional<qint64>(subcategory));
        QCOMPARE(shownNames(state), shown);
        QCOMPARE(choiceText(state), choice);
    }

    void choicesAreCountedForTheNextPicker()
    {
        {
            GarmentPickerState first(nullptr, std::nullopt, &dynamicSort);
            first.loadUsageCounts();
            QVERIFY(first.applyCatalogue(maps(), products()));
            const PickerProduct shirt = first.products()[0];
            QCOMPARE(shirt.id, QStringLiteral("p1"));
            first.chooseProduct(shirt);
            first.field(QStringLiteral("brand"))->setText(QStringLiteral("古驰"));
            for (int i = 0; i < 3; ++i)
                first.chooseAttribute(QStringLiteral("color"), QStringLiteral("红色"));
            // The joined text goes into the field with a plain comma and is counted as one key,
            // 勾丝,起球, as the count read back below shows.
            first.chooseAttribute(QStringLiteral("detail"), QStringLiteral("勾丝、起球"));
            QCOMPARE(first.field(QStringLiteral("detail"))->text(), QStringLiteral("勾丝,起球"));
            // A new product resets the values but keeps the brand.
            first.chooseProduct(product("p5", "加急费", "服务", "加急", 0, true));
            QCOMPARE(first.field(QStringLiteral("color"))->text(), QStringLiteral("无"));
            QCOMPARE(first.field(QStringLiteral("detail"))->text(), QString());
            QCOMPARE(first.field(QStringLiteral("brand"))->text(), QStringLiteral("古驰"));
        }
        // One stored map is damaged: it alone starts empty, with the parser's reason logged.
        PreferencesStore::shared().setString(QStringLiteral("part_usage_counts"), QStringLiteral("{\"腰带\": 2"));
        PreferencesStore::resetShared(); // the next picker reads the file again
        QStringList console;
        DebugConsoleCapture capture([&](const QString &l) { console << l; });
        GarmentPickerState next(nullptr, std::nullopt, &dynamicSort);
        next.loadUsageCounts();
        // Several maps are loaded but one line is logged: the damage stays with the part counts,
        // and the others come back whole.
        QCOMPARE(console.size(), 1);
        QVERIFY2(console[0].startsWith(QStringLiteral("解析频次数据失败: [json.exception.parse_error")),
                 qPrintable(console[0]));
        QCOMPARE(next.usage(QStringLiteral("color")).count(QStringLiteral("红色")), 3);
        QCOMPARE(next.usage(QStringLiteral("detail")).count(QStringLiteral("勾丝,起球")), 1);
        QCOMPARE(next.usage(QStringLiteral("product")).count(QStringLiteral("p1")), 1);
        QVERIFY(next.usage(QStringLiteral("part")).isEmpty());

        QVERIFY(next.applyCatalogue(maps(), products()));
        // Ordered by use: the counted colour first, the joined details as two values.
        QCOMPARE(next.attributeOptions(QStringLiteral("color")), (QStringList{"红色", "白色"}));
        // 勾丝 and 起球 are offered because they were used, though the catalogue lacks them. 污渍 and 破洞
        // have no uses and follow, in the reverse of the order they have once sorting is off.
        QCOMPARE(next.attributeOptions(QStringLiteral("detail")), (QStringList{"勾丝", "起球", "污渍", "破洞"}));
        QCOMPARE(shownNames(next), (QStringList{"白衬衫", "真丝衬衫"}));
        // The same state follows the switch at the next call, with no reload. The details known
        // only from use vanish, and od orders the products again.
        dynamicSort.setValue(false);
        QCOMPARE(next.attributeOptions(QStringLiteral("color")), (QStringList{"白色", "红色"}));
        QCOMPARE(next.attributeOptions(QStringLiteral("detail")), (QStringList{"破洞", "污渍"}));
        QCOMPARE(shownNames(next), (QStringList{"真丝衬衫", "白衬衫"}));
    }

    void customValuesInTheSettingsStore()
    {
        const QString key = QStringLiteral("collect_custom_options_v1");
        {
            // Without a settings store: both failures are logged, the value stays in memory.
            KVStore::resetForTesting();
            QStringList console;
            DebugConsoleCapture capture([&](const QString &l) { console << l; });
            GarmentPickerState state(nullptr, std::nullopt, &dynamicSort);
            state.loadCustomOptions();
            QCOMPARE(state.addCustomOption(QStringLiteral("color"), QStringLiteral("荧光绿")),
                     GarmentPickerState::AddResult::Added);
            QCOMPARE(console, (QStringList{QStringLiteral("_loadCustomOptions error: ") + kKVStoreNotInitialized,
                                           QStringLiteral("_persistCustomOptions error: ") + kKVStoreNotInitialized}));
            QCOMPARE(state.customValues().value(QStringLiteral("color")), QStringList{QStringLiteral("荧光绿")});
            KVStore::installForTesting(BoxKVStore::open(home->documents()));
        }
        KVStore::instance().setString(key, QStringLiteral(R"({"color": [" 荧光绿 ", ""], "detail": "x"})"));
        GarmentPickerState state(nullptr, std::nullopt, &dynamicSort);
        QSignalSpy changed(&state, &GarmentPickerState::customValuesChanged);
        state.loadCustomOptions();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(state.customValues().value(QStringLiteral("color")), QStringList{QStringLiteral("荧光绿")});
        QVERIFY(!state.customValues().contains(QStringLiteral("detail")));

        using Add = GarmentPickerState::AddResult;
        QCOMPARE(state.addCustomOption(QStringLiteral("color"), QStringLiteral("  新色 ")), Add::Added);
        // The comparison is made against trimmed text: 新色 matches the padded value added just
        // before.
        QCOMPARE(state.addCustomOption(QStringLiteral("color"), QStringLiteral("新色")), Add::AlreadyPresent);
        QCOMPARE(state.addCustomOption(QStringLiteral("color"), QStringLiteral("   ")), Add::Empty);
        QCOMPARE(state.addCustomOption(QStringLiteral("color"), QStringLiteral("白色")), Add::Added); // also a catalogue value
        QCOMPARE(state.addCustomOption(QStringLiteral("brand"), QStringLiteral("小众牌")), Add::Added);
        state.removeCustomOption(QStringLiteral("color"), QStringLiteral("荧光绿"));
        // One signal for the load, three for the values added and one for the removal make 5; the
        // repeated and the blank value send none.
        QCOMPARE(changed.count(), 5);

        // What the next picker finds, and how it offers it: custom values first, each once.
        GarmentPickerState next(nullptr, std::nullopt, &dynamicSort);
        // No save call was made above: each change is written as it happens, which is why a fresh
        // state finds the values.
        next.loadCustomOptions();
        QVERIFY(next.applyCatalogue(maps(), products()));
        QCOMPARE(next.customValues(), state.customValues());
        QCOMPARE(next.attributeOptions(QStringLiteral("color")), (QStringList{"新色", "白色", "红色"}));
        QCOMPARE(next.brandList({}).size(), 1);
        QCOMPARE(next.brandList({}).first().name, QStringLiteral("小众牌"));
    }
};

QTEST_GUILESS_MAIN(TestPickerState)
#include "test_picker_state.moc"
