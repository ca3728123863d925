// The rules of the administration pages that need no window: readers of list answers, the
// column rule, the form checks and the request bodies.
#include "admin/attribute_catalog_page.h"
#include "admin/card_preset_pages.h"
#include "admin/legacy_rules.h"
#include "admin/management_center.h"
#include "admin/photo_storage_page.h"
#include "admin/product_library_rules.h"
#include "admin/sms_dialogs.h"
#include "admin/staff_page.h"
#include "backoffice/backoffice_readers.h"
#include "catalogue/catalog_models.h"
#include "catalogue/garment_picker_rules.h" // formatPlainNumber

#include <QTest>

// Calls free functions and plain form objects with literal input and compares the answers,
// messages and request bodies they give back. QTest runs the private slots in the order they are
// declared; a slot with a matching _data slot runs once per row of that table and fetches its
// columns by name. The steps mostly run from typed text through a check to a JSON body, so several
// slots carry one form object through successive changes and their statements depend on order. The
// tile registry is the one piece of shared state that a slot changes and restores.
class TestAdminRules : public QObject {
    Q_OBJECT
private slots:
    void columnRule_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // The step from two to three columns lies between 507 and 508. The last two rows hold the
        // ends: a width of 50 still gives 2 columns, and 100000 gives 20 instead of growing with
        // the width.
        QTest::newRow("600") << 600 << 3;
        QTest::newRow("508") << 508 << 3;
        QTest::newRow("507") << 507 << 2;
        QTest::newRow("narrow") << 50 << 2;
        QTest::newRow("wide") << 100000 << 20;
    }
    void columnRule()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(managementColumnCount(width), columns);
    }

    // The full table is fixed at 21 tiles, but a tile is shown when a page is registered under its
    // key. The titles are compared as an ordered list, so moving a row in the table breaks this
    // slot as surely as adding a page.
    void tilesInTableOrderAndOnlyWithAPage()
    {
        const auto &all = managementTiles();
        QCOMPARE(all.size(), size_t(21));
        QCOMPARE(all.front().title, QStringLiteral("报表"));
        QCOMPARE(all.back().title, QStringLiteral("支持"));
        QStringList shown;
        for (const auto &tile : visibleManagementTiles(false))
            shown << tile.title;
        QCOMPARE(shown, (QStringList{"产品", "分类管理", "店员", "历史账号", "历史订单", "预设卡管理", "门店图片"}));
        QStringList dev;
        // The developer flag adds nothing to the list at this point, hence the comparison with the
        // ordinary one.
        for (const auto &tile : visibleManagementTiles(true))
            dev << tile.title;
        QCOMPARE(dev, shown);
        // A page registered later by another subsystem shows its tile in its place.
        ManagementPageRegistry::instance().setPage(QStringLiteral("printers"), [](const AdminEnv &) { return new QWidget; });
        // The printers tile lands at index 2, between 分类管理 and 店员, because the table decides the
        // order and not the time of registration.
        QCOMPARE(visibleManagementTiles(false).at(2).title, QStringLiteral("打印机"));
        // The registry is one instance for the whole process, so a page left in it would alter the
        // tile list for whatever reads it next.
        ManagementPageRegistry::instance().removePage(QStringLiteral("printers"));
    }

    void listReaders()
    {
        const Json member = {{"id", 1}, {"name", "a"}};
        // The list is measured by its records, 2 here, while the count reader takes the stated
        // total of 57 even though a single record came along.
        QCOMPARE(findRecordList(Json{{"items", {member, member}}, {"total", 57}}).size(), size_t(2));
        QCOMPARE(findTotalCount(Json{{"items", {member}}, {"total", 57}}, 1), 57);
        // Both readers look inside a wrapping object, and a count sent as the text "57" is read as
        // a number.
        const Json nested = {{"payload", {{"list", {member}}, {"count", "57"}}}};
        QCOMPARE(findRecordList(nested).size(), size_t(1));
        QCOMPARE(findTotalCount(nested, 1), 57);
        // A list under "data" is not found here, unlike the one under "payload" above.
        QCOMPARE(findRecordList(Json{{"data", {{"list", {member}}}}}).size(), size_t(0));
        // A null total is no number, and the count of 9 under "x" is not taken either, so the
        // caller's fallback of 4 comes back.
        QCOMPARE(findTotalCount(Json{{"total", nullptr}, {"x", {{"count", 9}}}}, 4), 4);
        QCOMPARE(findRecordList(Json::array({member})).size(), size_t(1));
        // An empty "items" is already an answer: the reader stops there and does not go on to
        // "rows", which holds one record.
        QCOMPARE(findRecordList(Json{{"items", Json::array()}, {"rows", {member}}}).size(), size_t(0));
        // The loop puts the array under six nested "wrap" objects, and at that depth the reader
        // returns an empty list.
        Json deep = Json::array({member});
        for (int i = 0; i < 6; ++i)
            deep = Json{{"wrap", deep}};
        QCOMPARE(findRecordList(deep).size(), size_t(0));
        // The order reader also accepts the key "legacyOrders".
        QCOMPARE(findOrderRecordList(Json{{"legacyOrders", {member, member, member}}, {"total", 3}}).size(), size_t(3));
    }

    void legacyValues()
    {
        // Whole numbers lose their decimals, fractions get two of them, and empty text becomes a
        // dash.
        QCOMPARE(legacyNumberText(3.0), QStringLiteral("3"));
        QCOMPARE(legacyNumberText("2.5"), QStringLiteral("2.50"));
        QCOMPARE(legacyNumberText(""), QStringLiteral("-"));
        // The flag is compared without regard to case or surrounding spaces; 0 and "no" count as
        // not imported.
        QVERIFY(isLegacyMemberImported(Json{{"imported", " YES "}}));
        QVERIFY(!isLegacyMemberImported(Json{{"imported", 0}}));
        QVERIFY(!isLegacyMemberImported(Json{{"imported", "no"}}));
        // The second argument loosens the rule. With false, the 11 digit number passes and its +86
        // form fails; with true, the prefix is allowed and the length is what counts: 6 digits
        // pass, while 5 and 16 fail.
        QVERIFY(isValidLegacyPhone(QStringLiteral("13800000000"), false));
        QVERIFY(!isValidLegacyPhone(QStringLiteral("+8613800000000"), false));
        QVERIFY(isValidLegacyPhone(QStringLiteral("+8613800000000"), true));
        QVERIFY(isValidLegacyPhone(QStringLiteral("123456"), true));
        QVERIFY(!isValidLegacyPhone(QStringLiteral("12345"), true));
        QVERIFY(!isValidLegacyPhone(QStringLiteral("1234567890123456"), true));
        QCOMPARE(formatLegacyDate("2024-03-05T10:20:00"), QStringLiteral("2024-03-05"));
        QCOMPARE(formatLegacyDate("2024-03-05T10:20:00Z"), QStringLiteral("2024-03-05"));
        // Text that is no date is handed back as it stands, so the user still sees what was
        // stored, whereas null turns into a dash.
        QCOMPARE(formatLegacyDate("soon"), QStringLiteral("soon"));
        QCOMPARE(formatLegacyDate(nullptr), QStringLiteral("-"));
        // The comma is dropped as a thousands separator, so the value is 1200.5 and not 1.2.
        QCOMPARE(numFromAny("1,200.50"), 1200.5);
        // "M" is not translated into a Chinese value; it falls to 未知, while 女 passes through.
        QCOMPARE(normaliseSex("M"), QStringLiteral("未知"));
        QCOMPARE(normaliseSex("女"), QStringLiteral("女"));
    }

    // The check's suggestion fills the whole form: a key it lacks empties its field. The body
    // refuses what cannot be sent as typed instead of sending 0 or 88.
    void importFieldsAndBody()
    {
        const Json record = {{"id", 7}, {"phone", "13800000001"}, {"name", "王"}, {"address", "幸福路"},
                             {"total_balance", "120.5"}, {"points", "12"}};
        LegacyImportFields fields = LegacyImportFields::fromRecord(record);
        QCOMPARE(fields.points, QStringLiteral("12"));
        // The suggestion has no address and no points, so 幸福路 and 12 from the record are lost: the
        // address becomes empty and the points go back to "0".
        fields.applySuggestedImport(Json{{"name", "王五"}, {"discount", 0.9}, {"total_balance", "120.5"}}, QStringLiteral("13800000001"));
        QCOMPARE(fields.name, QStringLiteral("王五"));
        // Amounts are rewritten for display, money with two decimals and the discount with three,
        // so 0.9 shows as 0.900.
        QCOMPARE(fields.totalBalance, QStringLiteral("120.50"));
        QCOMPARE(fields.discount, QStringLiteral("0.900"));
        QCOMPARE(fields.address, QString());
        QCOMPARE(fields.points, QStringLiteral("0"));
        auto body = legacyImportBody(record, std::nullopt, fields);
        QVERIFY(std::holds_alternative<Json>(body));
        QCOMPARE(std::get<Json>(body)["total_balance"].get<double>(), 120.5);
        // Without a chosen client the key is left out altogether; it is not sent as null.
        QVERIFY(!std::get<Json>(body).contains("client_id"));
        // The comma in "0,88" is not taken for a decimal point. "0" and "1.2" are numbers but fall
        // outside the discount range, and points must be whole, which rules out 12.5.
        const QList<QPair<QString, QString>> refused{{"discount", "0,88"}, {"discount", "0"}, {"discount", "1.2"},
                                                     {"points", "12.5"}, {"total_balance", "abc"}};
        for (const auto &[key, value] : refused) {
            // A fresh copy per round keeps one bad field at a time, so a refusal can be traced to
            // the pair named in the failure text.
            LegacyImportFields f = fields;
            if (key == QLatin1String("discount"))
                f.discount = value;
            else if (key == QLatin1String("points"))
                f.points = value;
            else
                f.totalBalance = value;
            QVERIFY2(std::holds_alternative<QString>(legacyImportBody(record, std::nullopt, f)), qPrintable(key + "=" + value));
        }
        LegacyImportFields thousands = fields;
        // Here the comma does separate thousands, so "1,000" is sent as the integer 1000.
        thousands.points = QStringLiteral("1,000");
        QCOMPARE(std::get<Json>(legacyImportBody(record, Json{{"name", "x"}}, thousands))["points"].get<int>(), 1000);
        // A client that is given but has no id still produces the key, with an empty string as its
        // value.
        QCOMPARE(std::get<Json>(legacyImportBody(record, Json{{"name", "x"}}, thousands))["client_id"], Json(""));
        // The record's own id must be usable too: "abc" gives a message instead of a body.
        QVERIFY(std::holds_alternative<QString>(legacyImportBody(Json{{"id", "abc"}}, std::nullopt, fields)));
    }

    void staffChecks_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("failure");
        // An empty failure column means the input is accepted. The spaces around this phone number
        // show that it is trimmed before the check.
        QTest::newRow("ok") << " 13800000000 " << "123456" << "123456" << "";
        QTest::newRow("starts with 2") << "23800000000" << "123456" << "123456" << "请输入正确的手机号";
        QTest::newRow("10 digits") << "1380000000" << "123456" << "123456" << "请输入正确的手机号";
        QTest::newRow("5 chars") << "13800000000" << "12345" << "12345" << "密码长度为6-20位";
        // Together with the next row this fixes the upper password limit: 20 characters pass and
        // 21 fail, just as 6 pass and 5 fail at the lower end.
        QTest::newRow("21 chars") << "13800000000" << QString(21, 'a') << QString(21, 'a') << "密码长度为6-20位";
        QTest::newRow("20 chars") << "13800000000" << QString(20, 'a') << QString(20, 'a') << "";
        QTest::newRow("mismatch") << "13800000000" << "123456" << "123457" << "两次输入的密码不一致";
    }
    void staffChecks()
    {
        QFETCH(QString, phone);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, failure);
        // Acceptance is an empty optional, which value_or turns into an empty string so that it
        // can be compared with the row's failure column.
        QCOMPARE(validateStaffCreate(QStringLiteral("张"), phone, password, confirm).value_or(QString()), failure);
        // On an update an empty password means no change, so the confirmation "x" is not held
        // against it.
        QVERIFY(!validateStaffUpdate(QStringLiteral("张"), QStringLiteral("13800000000"), QString(), QStringLiteral("x")));
        // The body carries changes: the phone equals the one in the record and is left out, the
        // name is absent from the record and is sent, and the last two arguments add no key.
        const Json body = staffUpdateBody(Json{{"phone", "13800000000"}}, QStringLiteral("张"), QStringLiteral("13800000000"), {}, QStringLiteral("x"));
        QCOMPARE(body, (Json{{"name", "张"}}));
    }

    void productForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("adv");
        QTest::addColumn<QString>("eta");
        QTest::addColumn<QString>("failure");
        // This row sits on two limits at once, a name of exactly 64 characters and a price of 0,
        // and both are allowed.
        QTest::newRow("64 chars") << QString(64, 'a') << "0" << "" << "" << "";
        QTest::newRow("65 chars") << QString(65, 'a') << "1" << "" << "" << "产品名称长度不能超过 64 个字符";
        QTest::newRow("blank name") << "   " << "1" << "" << "" << "产品名称不能为空";
        QTest::newRow("negative") << "a" << "-1" << "" << "" << "价格必须是非负数字";
        QTest::newRow("letters") << "a" << "abc" << "" << "" << "价格必须是非负数字";
        QTest::newRow("too high") << "a" << "1000000" << "" << "" << "价格不能超过 999999.00";
        QTest::newRow("adv letters") << "a" << "1" << "abc" << "" << "精洗价格必须是非负数字";
        QTest::newRow("8761 hours") << "a" << "1" << "" << "8761" << "洗涤时长不能超过 8760.00";
        // 8760 hours is the longest time accepted, one less than the row above, and a price with
        // three decimals is not refused.
        QTest::newRow("8760 hours") << "a" << "12.345" << "" << "8760" << "";
    }
    void productForm()
    {
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(QString, adv);
        QFETCH(QString, eta);
        QFETCH(QString, failure);
        ProductEditForm form = ProductEditForm::init(std::nullopt, {}, {});
        form.name = name;
        form.price = price;
        form.advPrice = adv;
        form.etaHours = eta;
        // The unit is cleared after init has filled it, so the result below shows that validation
        // puts 件 back.
        form.unit = QString();
        const auto outcome = validateProductForm(form);
        if (failure.isEmpty()) {
            // The outcome holds either a result or a message. std::get throws when it holds the
            // other one, so a form that should pass but is refused fails the slot here.
            const auto &result = std::get<ProductEditResult>(outcome);
            QCOMPARE(result.unit, QStringLiteral("件"));
            QVERIFY(!result.advPrice);
            // An empty special price stays unset and its key is missing from the body; it must not
            // turn into 0.
            QVERIFY(!productBody(result).contains("adv_price"));
        } else {
            QCOMPARE(std::get<QString>(outcome), failure);
        }
    }

    void productStyleOptionsAndForm()
    {
        // B has no type yet counts as a style, while C and the child "col" are colours and drop
        // out. D names parent 7, which is not in the list, and is not offered as a style.
        const CatalogAttributes catalog = CatalogAttributes::fromJson(Json{
            {"categories", {{{"id", 1}, {"name", "A"}, {"type", "分类"}, {"od", 5},
                             {"children", {{{"id", 3}, {"name", "a2"}, {"od", 1}, {"parent_id", 1}},
                                           {{"id", 4}, {"name", "a1"}, {"od", 2}, {"parent_id", 1}},
                                           {{"id", 9}, {"name", "col"}, {"type", "颜色"}, {"parent_id", 1}}}}},
                            {{"id", 2}, {"name", "B"}, {"od", 9}},
                            {{"id", 5}, {"name", "C"}, {"type", "颜色"}},
                            {{"id", 6}, {"name", "D"}, {"parent_id", 7}}}}});
        const ProductStyleOptions options = buildProductStyleOptions(catalog.categories);
        // The higher "od" comes first: B with 9 before A with 5, and a1 with 2 before a2 with 1.
        QCOMPARE(options.styles, (QStringList{"B", "A"}));
        QCOMPARE(options.stuffsByStyle.value("A"), (QStringList{"a1", "a2"}));
        // A style without materials gets no entry in the map, so code that reads the map must cope
        // with a missing key.
        QVERIFY(!options.stuffsByStyle.contains("B"));
        // A new form starts with the first style and that style's first material, so the order of
        // the lists decides the defaults.
        ProductEditForm fresh = ProductEditForm::init(std::nullopt, {"A", "B"}, {{"A", {"a1", "a2"}}});
        QCOMPARE(*fresh.style, QStringLiteral("A"));
        QCOMPARE(*fresh.stuff, QStringLiteral("a1"));
        QCOMPARE(fresh.unit, QStringLiteral("件"));
        QCOMPARE(fresh.etaHours, QStringLiteral("72"));
        ProductEditForm existing = ProductEditForm::init(Json{{"style", "X"}, {"stuff", "Y"}, {"price", "12.50"}},
                                                         {"A"}, {{"A", {"a1"}}});
        // X is no longer in the catalogue lists but is appended to the options, so that opening an
        // old product does not change its style.
        QCOMPARE(existing.productStyleOptions(), (QStringList{"A", "X"}));
        QCOMPARE(existing.price, QStringLiteral("12.5"));
        // Changing the style keeps the material Y although A does not list it, and Y joins the
        // options after a1.
        existing.chooseStyle(QStringLiteral("A"));
        QCOMPARE(existing.productStuffOptions(), (QStringList{"a1", "Y"}));
        QCOMPARE(*existing.stuff, QStringLiteral("Y"));
        QCOMPARE(formatProductAmountText("abc"), QStringLiteral("abc"));
        QCOMPARE(formatProductAmountText(nullptr), QString());
    }

    // The selected scope names its ids; the filtered one only its filters, an empty object when none
    // applies.
    void batchBodyByScope_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("stuff");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("expected"); // the body's scope keys as JSON
        // The style and search text are passed in here as well and must leave no trace in the
        // body, because the ids alone define the selection.
        QTest::newRow("selected") << "selected" << "上衣" << QString(kAllFilter) << " 羊绒 " << R"({"product_ids":["1","2"]})";
        QTest::newRow("filtered, all three") << "filtered" << "上衣" << "羊绒" << " Wool "
                                             << R"({"filters":{"style":"上衣","stuff":"羊绒","keyword":"Wool"}})";
        QTest::newRow("filtered, keyword only") << "filtered" << QString(kAllFilter) << QString(kAllFilter) << "衬衫"
                                                << R"({"filters":{"keyword":"衬衫"}})";
        // kAllFilter stands for no restriction and the search is trimmed to nothing, so no filter
        // is left.
        QTest::newRow("filtered, nothing") << "filtered" << QString(kAllFilter) << QString(kAllFilter) << "  " << R"({"filters":{}})";
    }

    void batchBodyByScope()
    {
        QFETCH(QString, scope);
        QFETCH(QString, style);
        QFETCH(QString, stuff);
        QFETCH(QString, search);
        QFETCH(QString, expected);
        BatchForm form;
        form.scope = scope;
        form.value = QStringLiteral("5");
        Json body = buildBatchBody(form, {QStringLiteral("1"), QStringLiteral("2")}, style, stuff, search);
        // Both possible scope keys are copied when present, so a body that carried ids and filters
        // together would differ from the expected text.
        Json scopeKeys = Json::object();
        for (const char *key : {"product_ids", "filters"})
            if (body.contains(key))
                scopeKeys[key] = body[key];
        // The expected text is parsed and dumped again so that both sides are written the same way
        // and spacing in the row does not matter.
        QCOMPARE(QString::fromStdString(scopeKeys.dump()), QString::fromStdString(Json::parse(expected.toStdString()).dump()));
        QCOMPARE(body["scope"], Json(scope.toStdString()));
    }

    void batchValueAndSentence()
    {
        BatchForm form;
        // The refused forms are three decimals, a minus sign, an exponent, a missing leading digit
        // and empty text.
        for (const char *bad : {"10.555", "-1", "1e3", ".5", ""}) {
            form.value = QString::fromLatin1(bad);
            QCOMPARE(validateBatchValue(form).value_or(QString()), QStringLiteral("请输入有效的数值（最多 2 位小数）"));
        }
        form.value = QStringLiteral("10");
        form.valueType = QStringLiteral("percent");
        // Target, mode and rounding have not been set yet, so this sentence also fixes the form's
        // defaults: price, increase, rounded.
        QCOMPARE(describeProductBatchEdit(form), QStringLiteral("价格上浮 10%，结果四舍五入"));
        form.target = QStringLiteral("eta_hours");
        form.mode = QStringLiteral("set");
        form.value = QStringLiteral("48");
        form.valueType = QStringLiteral("int");
        form.round = false;
        QCOMPARE(describeProductBatchEdit(form), QStringLiteral("洗涤时间修改为 48，结果保留 2 位小数"));
        form.target = QStringLiteral("adv_price");
        form.mode = QStringLiteral("reset");
        form.round = true;
        QCOMPARE(describeProductBatchEdit(form), QStringLiteral("精洗价格恢复默认，结果四舍五入"));
        // The form still holds "48" and "int" from the step before. A reset must not send such
        // leftovers, so both keys are checked for absence.
        const Json reset = buildBatchBody(form, {"1"}, kAllFilter, kAllFilter, {});
        QVERIFY(!reset.contains("value") && !reset.contains("value_type"));
        form.target = QStringLiteral("status");
        form.status = QStringLiteral("禁用");
        const Json status = buildBatchBody(form, {"1"}, kAllFilter, kAllFilter, {});
        QCOMPARE(status["status"], Json("禁用"));
        // The mode is still "reset" in the form, but a status change has no mode to send.
        QVERIFY(!status.contains("mode"));
    }

    void attributeBodies()
    {
        // The entry's other "extra" keys are not sent back; a surcharge that is no number is 0.
        const Json entry = {{"id", 5}, {"od", 3}, {"extra", {{"price", 2}, {"icon", "x"}}}};
        const struct {
            const char *surcharge;
            Json extra;
        } cases[] = {{"", Json::object()},          {"  ", Json::object()},      {"2.5", Json{{"price", 2.5}}},
                     {" 3 ", Json{{"price", 3.0}}}, {"abc", Json{{"price", 0.0}}}, {"4元", Json{{"price", 0.0}}}};
        for (const auto &c : cases) {
            const Json body = attributeItemBody(entry, "颜色", " 红 ", "正常", QString::fromUtf8(c.surcharge));
            QVERIFY2(body == (Json{{"type", "颜色"}, {"name", "红"}, {"status", "正常"}, {"od", 3}, {"extra", c.extra}}),
                     qPrintable(QString::fromStdString(body.dump())));
        }
        // An existing entry keeps its "od" of 3 in the body, while a new one, with nothing to copy
        // from, gets 0.
        QCOMPARE(attributeItemBody(std::nullopt, "颜色", "红", "正常", {})["od"], Json(0));
        QCOMPARE(formatPlainNumber(3.0), QStringLiteral("3"));
        QCOMPARE(formatPlainNumber(2.5), QStringLiteral("2.5"));
        QCOMPARE(formatPlainNumber(0.0), QStringLiteral("0"));
        // A price stored as text is not converted; it reads as 0.
        QCOMPARE(attributeItemPrice(Json{{"extra", {{"price", "3"}}}}), 0.0);
        // A stored price of 0 shows as an empty field, and an empty field is saved as an empty
        // "extra", as the first case above shows.
        QCOMPARE(AttributeEditState::from(Json{{"extra", {{"price", 0}}}}).surcharge, QString());
    }

    void cardPresetRules()
    {
        // The values are matched by position: the first is the name, the third the minimum funds,
        // the fifth the free uses and the last the discount. Reordering the struct would silently
        // shift them.
        CardPresetFields f{"ab", "", "10000.01", "0", "10", "0", "", "1.5"};
        auto errors = validateCardPreset(QStringLiteral("标准卡"), f);
        QCOMPARE(errors.value("name"), QStringLiteral("卡片名称至少3个字"));
        QCOMPARE(errors.value("discount"), QStringLiteral("折扣必须在0.3～1之间"));
        QCOMPARE(errors.value("minimum_funds"), QStringLiteral("必须在0-10000之间"));
        QVERIFY(!errors.contains("valid_days"));
        f = {"次卡十次", "", "5", "", "10", "", "", ""};
        errors = validateCardPreset(QStringLiteral("计次卡"), f);
        // For this card type the minimum funds may not be below the number of free uses: 5 against
        // 10 is refused, and 10 against 10 passes below.
        QCOMPARE(errors.value("minimum_funds"), QStringLiteral("不得小于免费次数(10)"));
        f.minimumFunds = QStringLiteral("10");
        QVERIFY(validateCardPreset(QStringLiteral("计次卡"), f).isEmpty());
        const Json body = cardPresetBody(QStringLiteral("计次卡"), f, true, {});
        // With no styles chosen the key is still sent as an empty array, and an empty remark goes
        // out as null, while fields that do not apply to this card type are left out.
        QCOMPARE(body["allowed_styles"], Json::array());
        QVERIFY(!body.contains("discount") && !body.contains("minimum_recharge"));
        QCOMPARE(body["remark"], Json(nullptr));
        QCOMPARE(cardPresetChips(Json{{"type", "计次卡"}, {"free_times", 10}, {"minimum_funds", 100}}),
                 (QStringList{"最小开卡 ¥100.00", "免费次数 10次"}));
        // The discount is shown in tenths: 0.85 becomes 8.5折.
        QCOMPARE(cardPresetChips(Json{{"type", "标准卡"}, {"discount", 0.85}, {"valid_days", 0}}).first(), QStringLiteral("折扣 8.5折"));
        const Json tree = flattenCategoryTree(CatalogAttributes::fromJson(adminTree()).categories);
        Json kept = Json::array();
        for (const Json &e : tree)
            if (isBindableCategory(e))
                kept.push_back(e["name"]);
        // The colour node between them is not bindable, but its child is still reached, because
        // the tree is flattened before the filter runs.
        QCOMPARE(kept, (Json{"root", "grandchild"}));
    }

    void photoRules()
    {
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        // 2024 is a leap year, so 1 January to 29 June is exactly 180 days and allowed; one day
        // more is refused.
        QVERIFY(!imageRangeError(start, QDateTime(QDate(2024, 6, 29), QTime(0, 0))));
        QCOMPARE(*imageRangeError(start, QDateTime(QDate(2024, 6, 30), QTime(0, 0))), QStringLiteral("查询范围不能超过180天"));
        QCOMPARE(*imageRangeError(start.addSecs(60), start), QStringLiteral("开始时间不能晚于结束时间"));
        QCOMPARE(*imageRangeError(std::nullopt, start), QStringLiteral("请选择开始和结束时间"));
        // 1572864 is 1.5 times 1024 times 1024. Megabytes are shown with two decimals and
        // kilobytes with one.
        QCOMPARE(formatFileSize(1572864), QStringLiteral("1.50MB"));
        QCOMPARE(formatFileSize(1536), QStringLiteral("1.5KB"));
        QCOMPARE(formatFileSize(0), QStringLiteral("0 B"));
        // A reason made of spaces counts as missing, so the next key is used; an answer without a
        // usable text, even one that is no object, gets the general message.
        QCOMPARE(apiFailureText(Json{{"reason", "  "}, {"error", "满了"}}), QStringLiteral("满了"));
        QCOMPARE(apiFailureText(Json{{"x", 1}}), QStringLiteral("请求失败"));
        QCOMPARE(apiFailureText(Json::array()), QStringLiteral("请求失败"));
        // An empty result still has one page, so a pager does not show zero pages.
        QCOMPARE(imagePageCount(0), 1);
        QCOMPARE(imagePageCount(31), 2);
    }

    void smsRules()
    {
        // The log list may mix plain strings and objects. A string is turned into an entry with
        // that text as its "content", so later code can treat both alike.
        const SmsLogPage page = SmsLogPage::parse(Json{{"logs", {"纯文本", {{"phone", " 13800000000 "}}}}});
        QCOMPARE(page.items[0]["content"], Json("纯文本"));
        QVERIFY(!page.total);
        QCOMPARE(firstLogText(page.items[1], {"mkey", "phone"}), QStringLiteral("13800000000"));
        // The word "null" sent as text counts as empty, and the search moves on to the next key.
        QCOMPARE(firstLogText(Json{{"mkey", "null"}, {"phone", "1"}}, {"mkey", "phone"}), QStringLiteral("1"));
        // An answer without a list is an error and not an empty page.
        QVERIFY_THROWS_EXCEPTION(std::exception, SmsLogPage::parse(Json{{"total", "9"}}));
        // Without a total, a full page of 20 suggests that more follow and 19 ends the list. With
        // a total, the rows reached decide: 20 + 20 is below 45, and 40 + 5 equals it.
        QVERIFY(smsLogsHaveMore(std::nullopt, 0, 20));
        QVERIFY(!smsLogsHaveMore(std::nullopt, 0, 19));
        QVERIFY(smsLogsHaveMore(45, 20, 20));
        QVERIFY(!smsLogsHaveMore(45, 40, 5));
        QCOMPARE(formatLogTime(QStringLiteral("05/01 08:00")), QStringLiteral("05/01 08:00"));
        // The expected text is converted to local time as well, so the check holds in whatever
        // time zone the machine uses.
        QCOMPARE(formatLogTime(QStringLiteral("2024-05-01T08:00:00Z")),
                 QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
    }

    void pathSegmentsAreEncodedAndNeverEmpty()
    {
        QCOMPARE(adminPathSegment(QStringLiteral("a/b?c")), QStringLiteral("a%2Fb%3Fc"));
        // Percent encoding leaves dots as they are, so ".." would climb a level in the path; it is
        // refused with an exception, as is a blank segment.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, adminPathSegment(QStringLiteral("..")));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, adminPathSegment(QStringLiteral(" ")));
        QVERIFY(!positiveId(Json(0)));
        QVERIFY(!positiveId(Json("x")));
        // Digits sent as text are accepted as an id, while 0 and "x" give no value.
        QCOMPARE(*positiveId(Json("12")), 12);
    }

private:
    // Three levels with a colour in the middle, so that a filter which stopped at the unsuitable
    // child would miss the grandchild.
    static Json adminTree()
    {
        Json grandchild = {{"id", 3}, {"name", "grandchild"}, {"type", "分类"}, {"parent_id", 2}};
        Json child = {{"id", 2}, {"name", "child"}, {"type", "颜色"}, {"parent_id", 1}, {"children", {grandchild}}};
        return {{"categories", {{{"id", 1}, {"name", "root"}, {"type", "分类"}, {"children", {child}}}}}};
    }
};

// The class is declared in a .cpp file, so the generated moc code has to be included after it;
// without that the slots could not be found or linked.
QTEST_MAIN(TestAdminRules)
#include "test_admin_rules.moc"
