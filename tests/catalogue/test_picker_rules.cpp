// The pure rules of the option grids and the garment picker: index letters, swatches,
// multi-value texts, logos, usage counts, custom values and brand labels.

#include "catalogue/garment_picker_rules.h"
#include "catalogue/option_picker_rules.h"
#include "catalogue/usage_counts.h"
#include "core/debug_console.h"
#include "core/json_fields.h"

#include <QTest>

// Feeds literal names, JSON texts and product lists to free functions and small value types and
// compares what comes back with expected values; no window, server or store takes part. The
// table-driven slots come in pairs: Qt Test runs the one ending in _data first, then calls its
// partner once per row. Other slots chain calls on one value, notably the product index, where
// each search or reorder follows on the state left by the last, so the order of lines there
// matters.
class TestPickerRules : public QObject {
    Q_OBJECT
private slots:
    // A plain string literal streamed into a row is stored as a QString decoded from UTF-8, so the
    // Chinese names match the column type without QStringLiteral.
    void initialLetter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("leading blanks, lower-case latin") << "  zara" << "Z";
        QTest::newRow("upper latin") << "Max Mara" << "M";
        QTest::newRow("digit") << "3.1 Phillip Lim" << "0";
        QTest::newRow("word after other characters") << "意大利古驰" << "G";
        QTest::newRow("word then middle dot") << "普拉达·米兰" << "P";
        QTest::newRow("middle dot inside the word") << "普拉·达" << "P";
        QTest::newRow("katakana dot and ideographic space") << "路易・威　登" << "L";
        // Both 阿迪达斯 and 迪奥 occur in this text; four characters beat two, giving A and not D.
        QTest::newRow("longer word wins") << "阿迪达斯迪奥" << "A";
        QTest::newRow("equal length: earlier row wins") << "天梭北面" << "T";
        // 芬迪 stands first in the text, yet 迪奥 gives the letter: both have two characters, and
        // position in the name does not decide.
        QTest::newRow("equal length, table order not text order") << "芬迪迪奥" << "D";
        QTest::newRow("no word") << "李宁" << "#";
        QTest::newRow("empty") << "" << "#";
        QTest::newRow("blank") << "   " << "#";
        QTest::newRow("symbol") << "@home" << "#";
    }
    void initialLetter()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(initialLetterOf(name), letter);
    }

    void letterOrder()
    {
        // The three names under A are passed in the reverse of the expected order, so merely
        // grouping by letter and keeping the input order would fail.
        const QStringList sorted = sortByInitialLetter(
            {QStringLiteral("李宁"), QStringLiteral("9号"), QStringLiteral("Zegna"),
             QStringLiteral("阿玛尼"), QStringLiteral("apc"), QStringLiteral("Acne")});
        QCOMPARE(sorted, (QStringList{QStringLiteral("Acne"), QStringLiteral("apc"),
                                      QStringLiteral("阿玛尼"), QStringLiteral("Zegna"),
                                      QStringLiteral("9号"), QStringLiteral("李宁")}));
        QCOMPARE(indexLetters().size(), 28);
        QCOMPARE(indexLetters().last(), QStringLiteral("#"));
    }

    void swatches_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("colour");
        QTest::newRow("rice white is white") << "米白" << "#ffffff";
        QTest::newRow("navy despite cyan") << "藏青" << "#000080";
        QTest::newRow("gold yellow is yellow") << "金黄" << "#ffeb3b";
        QTest::newRow("coffee") << "咖啡色" << "#795548";
        QTest::newRow("khaki") << "卡其" << "#c3b091";
        QTest::newRow("none") << "花纹" << "";
        QTest::newRow("empty") << "" << "";
    }
    void swatches()
    {
        QFETCH(QString, name);
        QFETCH(QString, colour);
        const auto c = colorSwatchFor(name);
        // No swatch comes back as an empty optional, mapped here to a null QString. Qt compares
        // null and empty strings as equal, so the rows with "" match.
        QCOMPARE(c ? c->name() : QString(), colour);
    }

    void multiValueSelection_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<bool>("selected");
        const QString v = QStringLiteral("破洞，污渍、起球");
        QTest::newRow("any single") << "污渍" << v << true << true;
        QTest::newRow("two joined") << "破洞、起球" << v << true << true;
        QTest::newRow("one plus a fourth") << "破洞,褪色" << v << true << false;
        // This option has no parts at all. A bare "all parts are present" test would hold for it
        // and mark it selected.
        QTest::newRow("blank option") << " , " << v << true << false;
        QTest::newRow("single exact") << "红" << "红" << false << true;
        QTest::newRow("single trailing space") << "红 " << "红" << false << false;
    }
    void multiValueSelection()
    {
        QFETCH(QString, option);
        QFETCH(QString, value);
        QFETCH(bool, multiple);
        QFETCH(bool, selected);
        QCOMPARE(isOptionSelected(option, value, multiple), selected);
    }

    void toggling()
    {
        // Choosing a present value removes it; choosing again adds it back with ",".
        QString field = QStringLiteral("破洞、污渍");
        field = toggleAttributeValue(field, QStringLiteral("污渍"));
        QCOMPARE(field, QStringLiteral("破洞"));
        field = toggleAttributeValue(field, QStringLiteral("污渍"));
        QCOMPARE(field, QStringLiteral("破洞,污渍"));
        // A joined value adds only the missing parts, and removes all when all are present.
        QCOMPARE(toggleAttributeValue(QStringLiteral("破洞"), QStringLiteral("破洞，起球")),
                 QStringLiteral("破洞,起球"));
        QCOMPARE(toggleAttributeValue(QStringLiteral("破洞,起球,褪色"), QStringLiteral("起球、破洞")),
                 QStringLiteral("褪色"));
        // A choice without parts leaves the field untouched; the 、 shows that the text was not
        // split and joined again.
        QCOMPARE(toggleAttributeValue(QStringLiteral("a、b"), QStringLiteral(" ")), QStringLiteral("a、b"));
        QCOMPARE(splitMultiValue(QStringLiteral(" a ,a，b、,")), (QStringList{"a", "b"}));
    }

    void logos()
    {
        const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        const QString bare = QString::fromLatin1(png.toBase64());
        QCOMPARE(decodeDataUrlBytes(QStringLiteral("data:image/png;base64,") + bare), std::optional(png));
        QCOMPARE(decodeDataUrlBytes(bare), std::optional(png));
        // Characters outside the base64 alphabet cause a refusal, whereas Qt's default decoding
        // would skip them and return bytes.
        QVERIFY(!decodeDataUrlBytes(QStringLiteral("data:image/png;base64,@@not base64!!")));
        QVERIFY(!decodeDataUrlBytes(QString()));
        QVERIFY(!decodeDataUrlBytes(QStringLiteral("data:,")));
        // The letter A is valid base64, so it is the length beyond kMaxImageTextChars that causes
        // the refusal, not the characters.
        QVERIFY(!decodeDataUrlBytes(QString(kMaxImageTextChars + 4, QLatin1Char('A'))));
    }

    void gridColumns()
    {
        // Even at a width of 100 the grid keeps two columns.
        QCOMPARE(optionGridColumns(100, false, false), 2);
        QCOMPARE(optionGridColumns(650, false, false), 5);
        QCOMPARE(optionGridColumns(5000, true, false), 8);
        QCOMPARE(optionGridColumns(420, true, true), 2);
    }

    void usageParsing()
    {
        QStringList lines;
        DebugConsoleCapture capture([&](const QString &l) { lines << l; });
        // A count survives only if it is positive as a whole number: "5" is read as 5 and 3.9 is
        // cut to 3, while 0, -4 and abc are dropped. Keys are trimmed, and the empty key is left
        // out.
        const UsageCounts u = parseUsageCounts(QStringLiteral(
            R"({" 红 ": 2, "zero": 0, "neg": -4, "text": "abc", "numtext": "5", "real": 3.9, "": 7})"));
        QCOMPARE(u.keys(), (QStringList{"红", "numtext", "real"}));
        QCOMPARE(u.count(QStringLiteral("红")), 2);
        QCOMPARE(u.count(QStringLiteral("numtext")), 5);
        QCOMPARE(u.count(QStringLiteral("real")), 3);
        QVERIFY(parseUsageCounts(QStringLiteral("[1,2]")).isEmpty());
        QVERIFY(lines.isEmpty());
        QVERIFY(parseUsageCounts(QStringLiteral("{broken")).isEmpty());
        // The line carries the parser's own reason, with the place it stopped.
        QString parserError;
        // Parsing the same text directly yields the parser's message, so the comparison below need
        // not spell out its whole wording.
        try {
            const Json ignored = Json::parse("{broken");
        } catch (const std::exception &e) {
            parserError = QString::fromUtf8(e.what());
        }
        QVERIFY(parserError.contains(QStringLiteral("line 1, column 2")));
        QCOMPARE(lines, QStringList{QStringLiteral("解析频次数据失败: ") + parserError});
        // Written text reads back the same.
        QCOMPARE(parseUsageCounts(u.bumped(QStringLiteral("红")).toText()).count(QStringLiteral("红")), 3);
    }

    void usageOrdering()
    {
        const Json colours = Json::parse(R"([{"name": "白"}, {"name": " 黑 "}, {"name": ""}, 5, {"name": "白"}, {"name": "红"}])");
        QCOMPARE(catalogueValueNames(colours), (QStringList{"白", "黑", "红"}));
        UsageCounts usage;
        usage.set(QStringLiteral("红"), 3);
        usage.set(QStringLiteral("破洞,起球"), 2); // a joined key adds to each part
        usage.set(QStringLiteral("黑"), 2);
        // 红 has 3, the next three have 2 each, and 白 has none and goes last. 破洞 and 起球 are not in
        // the colour list: a used value is offered even when the catalogue lacks it.
        QCOMPARE(usageOrderedValues(colours, usage),
                 (QStringList{"红", "破洞", "起球", "黑", "白"}));
        // Custom values come first whatever the sort; each text once.
        const QStringList custom = {QStringLiteral("荧光绿"), QStringLiteral("白")};
        QCOMPARE(attributeOptionValues(custom, colours, usage, false),
                 (QStringList{"荧光绿", "白", "黑", "红"}));
        QCOMPARE(attributeOptionValues(custom, colours, usage, true),
                 (QStringList{"荧光绿", "白", "红", "破洞", "起球", "黑"}));
    }

    void customOptionsParsing()
    {
        const auto parsed = parseCustomOptions(QStringLiteral(
            R"({"color": [" 荧光绿 ", "", "  ", "荧光绿"], "detail": "not a list", "brand": ["小众牌"]})"));
        QVERIFY(parsed);
        // Parsing trims and drops blanks but keeps repeats; it is attributeOptionValues that gives
        // each text once.
        QCOMPARE(parsed->value(QStringLiteral("color")), (QStringList{"荧光绿", "荧光绿"}));
        QVERIFY(!parsed->contains(QStringLiteral("detail")));
        QCOMPARE(parseCustomOptions(customOptionsToText(*parsed)), parsed);
        // The top level has to be an object: an array or an empty text gives an empty optional,
        // not an empty map.
        QVERIFY(!parseCustomOptions(QStringLiteral("[]")));
        QVERIFY(!parseCustomOptions(QString()));
        QCOMPARE(customOptionLabel(QStringLiteral("detail")), QStringLiteral("细节/瑕疵"));
        QCOMPARE(customOptionLabel(QStringLiteral("other")), QStringLiteral("other"));
    }

    void brandTexts()
    {
        // The last two fields are the lower and upper price, each optional. Whole amounts print
        // without decimals, while 1200.5 keeps its own.
        QCOMPARE(priceRangeText(Brand{"a", {}, 1000.0, 5000.0}), QStringLiteral("¥1000–¥5000"));
        QCOMPARE(priceRangeText(Brand{"a", {}, 1200.5, {}}), QStringLiteral("¥1200.5 起"));
        QCOMPARE(priceRangeText(Brand{"a", {}, {}, 5000.0}), QStringLiteral("¥5000 内"));
        QCOMPARE(priceRangeText(Brand{"a", {}, {}, {}}), QString());
        // The brand runs from the label 品牌: to the next separator, here ，, and is trimmed.
        QCOMPARE(brandFromRemark(QStringLiteral("加急、品牌: 古驰 ，易皱")), QStringLiteral("古驰"));
        QCOMPARE(brandFromRemark(QStringLiteral("加急")), QString());
        // Catalogue brands come first, then the shop's own names not yet there: five entries in,
        // three out, because 古驰 repeats and 香奈儿 is in both lists.
        const QList<Brand> list = buildBrandList(
            {Brand{"古驰", {}, 1.0, {}}, Brand{"香奈儿", {}, {}, {}}, Brand{"古驰", QStringLiteral("x"), {}, 2.0}},
            {QStringLiteral("小众牌"), QStringLiteral("香奈儿")});
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].name, QStringLiteral("古驰"));
        QCOMPARE(list[0].priceMax, std::optional<double>(2.0)); // the repeat's data, first place
        // The later 古驰 replaces the entry as a whole, so the first one's lower price of 1.0 is
        // gone, not merged.
        QVERIFY(!list[0].priceMin);
        QCOMPARE(list[2].name, QStringLiteral("小众牌"));
    }

    void surchargeLabels()
    {
        // 红 stands in colors with 5 and in details with 1.25; labels are keyed by name alone, so
        // one overwrites the other.
        const CatalogAttributes a = CatalogAttributes::fromJson(Json::parse(R"({
            "colors": [{"name": "红", "extra": {"price": 5}}],
            "details": [{"name": "破洞", "extra": {"price": 2.5}}, {"name": "红", "extra": {"price": 1.25}}],
            "effects": [{"name": "柔顺", "extra": {"price": 0}}]})"));
        const auto labels = attributeSurchargeLabels(a);
        QCOMPARE(labels.value(QStringLiteral("破洞")), QStringLiteral("+¥2.5"));
        QCOMPARE(labels.value(QStringLiteral("红")), QStringLiteral("+¥1.25")); // the later list wins
        QVERIFY(!labels.contains(QStringLiteral("柔顺")));
        // Json built in code stores 5 as a signed integer, while parsing stores it as unsigned, so
        // this covers another number type. The extra braces around the object make a list of one
        // colour.
        QCOMPARE(attributeSurchargeLabels(CatalogAttributes::fromJson(
                     Json{{"colors", {{{"name", "白"}, {"extra", {{"price", 5}}}}}}}))
                     .value(QStringLiteral("白")),
                 QStringLiteral("+¥5"));
    }

    void choiceValidation()
    {
        PickerProduct shirt;
        shirt.id = QStringLiteral("1");
        PickerProduct fee = shirt;
        fee.isVirtual = true;
        QCOMPARE(validateGarmentChoice(nullptr, false, QStringLiteral("红")),
                 std::optional<QString>(QStringLiteral("请先选择具体衣物")));
        // With the second argument true, a virtual product is refused even though a colour is
        // given.
        QCOMPARE(validateGarmentChoice(&fee, true, QStringLiteral("无")),
                 std::optional<QString>(QStringLiteral("计次卡不允许选择虚拟商品")));
        QCOMPARE(validateGarmentChoice(&shirt, false, QString()),
                 std::optional<QString>(QStringLiteral("请选择或输入颜色")));
        // With that argument false, a virtual product passes without a colour, which the call
        // above refuses for shirt.
        QVERIFY(!validateGarmentChoice(&fee, false, QString()));
        QVERIFY(!validateGarmentChoice(&shirt, true, QStringLiteral("红")));
    }

    void productIndex()
    {
        // The pccode is derived from the id, so "pc" occurs in each product and "pc4" in just one.
        auto make = [](const char *id, const char *name, const char *code, qint64 od, const char *style,
                       const char *stuff) {
            PickerProduct p;
            p.id = QString::fromUtf8(id);
            p.name = QString::fromUtf8(name);
            p.code = QString::fromUtf8(code);
            p.pccode = QStringLiteral("PC") + p.id;
            p.od = od;
            p.style = QString::fromUtf8(style);
            p.stuff = QString::fromUtf8(stuff);
            p.price = 10;
            return p;
        };
        ProductIndex index;
        index.reset({make("1", "Shirt B", "x1", 1, "上衣", "衬衫"), make("2", "Shirt A", "x2", 1, "上衣", "衬衫"),
                     make("3", "Coat", "SHIRTY", 5, "外套", "大衣"), make("4", "Pants", "p", 9, "裤装", "西裤")});
        index.reorder({}, true);
        // Rows returned by search and byStyle are indexes into products(), and their order follows
        // the last reorder.
        auto ids = [&](const std::vector<int> &rows) {
            QStringList out;
            for (int i : rows)
                out << index.products()[size_t(i)].id;
            return out;
        };
        // Case-insensitive over name, code and pccode, across all categories; od desc, name asc.
        QCOMPARE(ids(index.search(QStringLiteral("sHiRt"))), (QStringList{"3", "2", "1"}));
        QCOMPARE(ids(index.search(QStringLiteral("pc4"))), (QStringList{"4"}));
        // Typing on narrows the last result; deleting widens it again.
        QCOMPARE(ids(index.search(QStringLiteral("s"))), (QStringList{"4", "3", "2", "1"}));
        QCOMPARE(ids(index.search(QStringLiteral("sh"))), (QStringList{"3", "2", "1"}));
        QCOMPARE(ids(index.search(QStringLiteral("shirt a"))), (QStringList{"2"}));
        QCOMPARE(ids(index.search(QStringLiteral("shirt"))), (QStringList{"3", "2", "1"}));
        // "pc" does not extend "shirt", so the search must start from all products again;
        // narrowing the last three rows would lose Pants.
        QCOMPARE(ids(index.search(QStringLiteral("pc"))), (QStringList{"4", "3", "2", "1"}));
        QCOMPARE(ids(index.byStyle(QStringLiteral("上衣"), QStringLiteral("衬衫"))), (QStringList{"2", "1"}));
        UsageCounts usage;
        usage.set(QStringLiteral("1"), 2);
        // Both shirts have od 1, so name order put 2 first; two uses of product 1 now put it
        // ahead.
        index.reorder(usage, true);
        QCOMPARE(ids(index.byStyle(QStringLiteral("上衣"), QStringLiteral("衬衫"))), (QStringList{"1", "2"}));
        index.reorder(usage, false); // usage plays no part with dynamic sort off
        QCOMPARE(ids(index.byStyle(QStringLiteral("上衣"), QStringLiteral("衬衫"))), (QStringList{"2", "1"}));
    }

    void categoryOrder()
    {
        // od sorts from high to low, ties by name: c with 5, then a and b with 1 each although b
        // was listed first. z has no od and comes last.
        const Json sorted = sortCategoryMaps(Json::parse(R"([
            {"id": 1, "name": "b", "od": 1}, {"id": 2, "name": "a", "od": 1}, {"id": 3, "name": "z"},
            {"id": 4, "name": "c", "od": 5, "children": [{"id": 5, "name": "y"}, {"id": 6, "name": "x", "od": 2}]}])"));
        QStringList names;
        for (const Json &c : sorted)
            names << stringAt(c, "name");
        QCOMPARE(names, (QStringList{"c", "a", "b", "z"}));
        // Children follow the same rule: x with od 2 moves ahead of y, which has none.
        QCOMPARE(stringAt(sorted[0]["children"][0], "name"), QStringLiteral("x"));
    }
};

QTEST_GUILESS_MAIN(TestPickerRules)
#include "test_picker_rules.moc"
