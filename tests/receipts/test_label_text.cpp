// The label text rules over small print-data fixtures: flattening, line counts, masks, the
// numbering of pieces across lines (virtual lines apart), shelves and shelf items per piece,
// garment codes and accessory tags.
#include "receipts/label_text.h"

#include <QTest>

namespace {

// Fixture shorthand for inline literals. The table rows below keep their JSON as text instead and
// parse it inside the test.
Json j(const char *text)
{
    return Json::parse(text);
}

} // namespace

class LabelTextTest : public QObject {
    Q_OBJECT

private slots:
    // Qt pairs this slot with flattening() by name and runs that test once per row, so the two
    // names must change together.
    void flattening_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("list with empty and map") << R"(["蓝", "", {"label": "白"}])" << "蓝 白";
        QTest::newRow("map without named keys") << R"({"code": 3})" << "3";
        QTest::newRow("list of maps and a number") << R"([{"name": " 黑色 "}, "", {"label": "条纹"}, 3])" << "黑色 条纹 3";
        // Without a usable name or label, the map's values are flattened in turn, nested lists
        // included, and joined with single blanks.
        QTest::newRow("map without named keys, a list among its values") << R"({"code": "x", "other": ["a", "b"]})" << "x a b";
        QTest::newRow("map name before label") << R"({"label": "x", "name": " 领口 "})" << "领口";
        // An empty name counts as missing, so the values are used. The empty one and the null add
        // neither text nor a blank.
        QTest::newRow("map of empty names falls to values") << R"({"name": "", "a": "甲", "b": ["乙", null]})" << "甲 乙";
        QTest::newRow("real") << "12.5" << "12.5";
        QTest::newRow("null") << "null" << "";
        QTest::newRow("text trimmed") << R"("  起球 ")" << "起球";
    }
    void flattening()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QCOMPARE(flattenText(Json::parse(json.toStdString())), text);
    }

    void lineCounts()
    {
        QCOMPARE(textLineCount(QString(), 17), 0);
        QCOMPARE(textLineCount(QStringLiteral("   "), 17), 0);
        QCOMPARE(textLineCount(QStringLiteral("abc"), 17), 1);
        // Each of these characters takes 2 units: 20 * 2 = 40, and 40 / 14 rounds up to 3 lines.
        QCOMPARE(textLineCount(QString(20, QChar(0x6D17)), 14), 3);   // 40 units
        QCOMPARE(textLineCount(QString(200, QChar(0x6D17)), 14), 8);  // clamped
        // Wash tags have a higher ceiling. The same 400 units would need 29 lines, cut to 10 here
        // and to 8 above.
        QCOMPARE(washTagLineCount(QString(200, QChar(0x6D17)), 14), 10);
        // An emoji outside the BMP is one character of 2 units, not two.
        QCOMPARE(labelTextUnits(QString::fromUtf8("a\xF0\x9F\x98\x80")), 3);
        // Two emoji are 4 units and just fill a width of 4. Counting surrogate halves as
        // characters would give 8 units and a second line.
        QCOMPARE(textLineCount(QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 4), 1);
    }

    void masks_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        // The walk-in name is a fixed word, not a person's name, so it stays whole instead of
        // losing its second character.
        QTest::newRow("walk-in") << R"({"client_name": "散客"})" << "散客" << "";
        // A single character leaves nothing to hide behind it, and a phone of 7 digits is shown as
        // it is.
        QTest::newRow("one character") << R"({"client_name": "王", "client_phone": "1234567"})" << "王" << "1234567";
        // Blanks are trimmed before masking. Otherwise the leading blank would be kept as the
        // first character and the stars would number four.
        QTest::newRow("three characters with spaces") << R"({"client_name": " 王小明 ", "client_phone": "13812345678"})"
                                                      << "王**" << "138****5678";
        // The mask replaces the 4 digits after the first 3 and keeps the whole rest: 008, then
        // 6138 hidden, then 12345678.
        QTest::newRow("longer phone keeps tail") << R"({"client_name": "Li", "client_phone": "008613812345678"})"
                                                 << "L*" << "008****12345678";
    }
    void masks()
    {
        QFETCH(QString, json);
        QFETCH(QString, name);
        QFETCH(QString, phone);
        const Json order = Json::parse(json.toStdString());
        QCOMPARE(maskLabelName(order["client_name"]), name);
        // The walk-in row has no phone, hence value() with a default. The name is read with [] on
        // a const object, so every row must have client_name.
        QCOMPARE(maskLabelPhone(order.value("client_phone", Json(""))), phone);
        QCOMPARE(customerLine(order, true), QStringLiteral("客户:") + name + QStringLiteral(" 手机号:") + phone);
        QCOMPARE(washTagCustomerLine(order, true), QStringLiteral("客户:") + name + QLatin1Char(' ') + phone);
    }

    void customerWithoutMaskOrName()
    {
        const Json order = j(R"({"client_phone": "13812345678"})");
        QCOMPARE(customerLine(order, false), QStringLiteral("客户:散客 手机号:13812345678"));
        // Without a phone the separating blank stays at the end of the line.
        QCOMPARE(washTagCustomerLine(j(R"({"client_name": "王小明"})"), false), QStringLiteral("客户:王小明 "));
    }

    void detailText()
    {
        QCOMPARE(washTagDetailText(j(R"({"details": ["破洞", "起球"], "parts": "腰带", "effects": {"name": "柔顺"},
                                          "remark": "轻洗"})")),
                 QStringLiteral("破洞 起球 配: 腰带 洗后: 柔顺 备注: 轻洗"));
        // A caption appears only along with its text, and no blank is left in front by the absent
        // details.
        QCOMPARE(washTagDetailText(j(R"({"effects": "去渍"})")), QStringLiteral("洗后: 去渍"));
        QCOMPARE(washTagDetailText(j(R"({"details": "", "parts": []})")), QString());
    }

    void numberingAcrossLines()
    {
        // The numeric id 7 and the quantity given as text check that both are converted before
        // they are used.
        const Json lines = j(R"([{"id": "a", "quantity": 2}, {"id": "v", "quantity": 4, "is_virtual": true},
                                 {"id": 7, "quantity": "3"}])");
        // A total of 0 means the pieces are counted: "a" takes 1 and 2, the virtual line takes no
        // numbers and gets start 0, and "7" takes 3 to 5.
        const PieceNumbering n = pieceSequenceStarts(lines, 0);
        QCOMPARE(n.starts.value(QStringLiteral("a")), 1);
        QCOMPARE(n.starts.value(QStringLiteral("v")), 0);
        QCOMPARE(n.starts.value(QStringLiteral("7")), 3);
        QCOMPARE(n.total, 5);
        // The piece index is zero-based: start 3 plus index 1 is 4 of 5.
        QCOMPARE(pieceLabel(1, 3, n.starts.value(QStringLiteral("7")), n.total), QStringLiteral("4/5"));
        // A start of 0 marks a virtual line, numbered within its own quantity instead of the
        // order's total.
        QCOMPARE(pieceLabel(0, 4, 0, n.total), QStringLiteral("1/4"));
        // A total other than 0 is taken over in place of the counted 5.
        QCOMPARE(pieceSequenceStarts(lines, 9).total, 9);
        // The same starts by line position, which also serve lines that have no id to look up.
        QCOMPARE(n.byPosition, (std::vector<int>{1, 0, 3}));
        // A line without quantity is one piece.
        QCOMPARE(pieceSequenceStarts(j(R"([{"id": "x"}, {"id": "y"}])"), 0).starts.value(QStringLiteral("y")), 2);
    }

    void shelfItemIds_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("ids");
        const char *ab = R"({"shelf_items": [{"id": "A", "quantity": 2}, {"id": "B"}]})";
        // The quantities give A, A, B. The last id is repeated until there are 5.
        QTest::newRow("fill with last") << ab << 5 << QStringList{"A", "A", "B", "B", "B"};
        QTest::newRow("cut") << ab << 2 << QStringList{"A", "A"};
        QTest::newRow("zero count") << ab << 0 << QStringList{};
        // Entries without an id still yield empty texts, so the list has one entry per piece.
        QTest::newRow("no ids") << R"({"shelf_items": [{"quantity": 2}, "x"]})" << 2 << QStringList{"", ""};
        // Quantities 1, 2 and 1 fill the 4 places exactly, so no padding hides a wrong rounding.
        QTest::newRow("quantity 0 is 1, 2.7 is 2")
            << R"({"shelf_items": [{"id": 1, "quantity": 0}, {"id": "C", "quantity": 2.7}, {"id": "D"}]})" << 4
            << QStringList{"1", "C", "C", "D"};
        QTest::newRow("not a map") << R"([1, 2])" << 2 << QStringList{"", ""};
    }
    void shelfItemIds()
    {
        QFETCH(QString, line);
        QFETCH(int, count);
        QFETCH(QStringList, ids);
        QCOMPARE(expandShelfItemIds(Json::parse(line.toStdString()), count), ids);
    }

    void shelvesOfPieces()
    {
        using S = std::vector<PieceShelf>;
        // A single shelf name holds for all pieces of the line, unlike a single entry in "shelves"
        // below, which covers just the first piece.
        QCOMPARE(shelfNamesOfPieces(j(R"({"shelf_names": ["A-01"]})"), 3), (S{{"A-01", {}}, {"A-01", {}}, {"A-01", {}}}));
        // The empty prefixed list does not end the search: the names come from "shelves" instead.
        QCOMPARE(shelfNamesOfPieces(j(R"({"shelf_names_prefixed": [], "shelves": [{"name": "B-2", "id": 9}]})"), 3),
                 (S{{"B-2", QStringLiteral("9")}, {}, {}}));
        // The first item covers 2 pieces, the second 1, and the last shelf is repeated for the
        // fourth. "shelves" may be a map as well as a list.
        QCOMPARE(shelfNamesOfPieces(j(R"({"shelf_items": [{"quantity": 2, "shelf": {"name": "C-3"}},
                                                          {"shelves": {"name": "C-4", "id": "x"}}]})"),
                                    4),
                 (S{{"C-3", {}}, {"C-3", {}}, {"C-4", QStringLiteral("x")}, {"C-4", QStringLiteral("x")}}));
        QCOMPARE(shelfNamesOfPieces(j(R"({"shelfs": [{"name": "D"}, {"name": "E"}, {"name": "F"}]})"), 2),
                 (S{{"D", {}}, {"E", {}}}));
        QCOMPARE(shelfNamesOfPieces(j("null"), 2), (S{{}, {}}));
        QCOMPARE(shelfNamesOfPieces(j(R"({"shelf_names": ["A"]})"), 0), S{});
    }

    void garmentCodes()
    {
        // Dashes are dropped, the rest is read as hexadecimal (ff is 255) and padded with zeros to
        // 16 digits.
        QCOMPARE(garmentCodeFromUuid(QStringLiteral("0000-00ff")), QStringLiteral("0000000000000255"));
        // 128 bits reduced modulo 10^16: 2^128 - 1 = 340282366920938463463374607431768211455.
        QCOMPARE(garmentCodeFromUuid(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")),
                 QStringLiteral("3374607431768211455").right(16));
        QCOMPARE(garmentCodeFromUuid(QStringLiteral("xyz")), QString());
        QCOMPARE(garmentCodeFromUuid(QStringLiteral("--")), QString());

        // Both ids are valid hexadecimal, so the code tells which one was used: "a" gives 10, the
        // line id "10" gives 16.
        const Json line = j(R"({"id": "10", "quantity": 2, "shelf_items": [{"id": "a"}]})");
        QCOMPARE(garmentCodeOfPiece(line, 0, 2, false), std::nullopt);
        QCOMPARE(garmentCodeOfPiece(line, 1, 2, true), QStringLiteral("0000000000000010")); // filled with "a"
        QCOMPARE(garmentCodeOfPiece(line, 5, 2, true), QStringLiteral("0000000000000016"));  // outside: line id
        // An unreadable id gives no code at all, where garmentCodeFromUuid gives an empty text.
        QCOMPARE(garmentCodeOfPiece(j(R"({"id": "not-hex"})"), 0, 1, true), std::nullopt);
    }

    void accessoryTags()
    {
        // Both separators count, and so does the empty part after the last one: 2 separators make
        // 3 tags.
        QCOMPARE(accessoryTagCount(j(R"({"parts": "腰带、帽子，"})")), 3);
        // Blank or missing parts still count as 1, so the number alone does not tell whether a
        // line has accessories.
        QCOMPARE(accessoryTagCount(j(R"({"parts": "  "})")), 1);
        QCOMPARE(accessoryTagCount(j(R"({})")), 1);
        QCOMPARE(accessoryTagCount(j(R"({"parts": "a, ,b"})")), 3);
    }
};

// The cases compare values and texts without drawing, so an application object without a GUI is
// enough.
QTEST_GUILESS_MAIN(LabelTextTest)
#include "test_label_text.moc"
