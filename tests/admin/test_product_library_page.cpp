// The product library: its list and form, and its batch price change, over the fake server.
#include "admin_fixture.h"

#include "admin/product_edit_page.h"
#include "admin/product_library_page.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using fake::FakeResponse;

namespace {

// Exercises the product library over three fixed products: filtering, the create and edit form,
// deletion, the batch price change, and the page without a shop. Requests go to a fake server, and
// the tests judge the page by its lists, toasts, confirmations and exact request bodies. Within a
// test the steps build on each other, because filters, ticks and typed values stay on the page
// until they are changed.
Json libraryProducts()
{
    // The price is passed as Json so that one product can carry a number and another a text.
    auto p = [](const char *id, const char *name, const char *code, const char *style, const char *stuff, const char *source,
                Json price) {
        return Json{{"id", id}, {"name", name}, {"pccode", code}, {"price", price}, {"adv_price", 0}, {"eta_hours", 72},
                    {"style", style}, {"stuff", stuff}, {"unit", "件"}, {"status", "正常"}, {"source", source}};
    };
    // The rows differ on purpose: p2 has its price as text with a thousands comma, and the slash
    // in p/3 tests the encoding of ids in paths. One product is from the system and two are
    // custom, which the source filter and the delete buttons rely on.
    return Json::array({p("p1", "白衬衫", "ab12", "上衣", "衬衫", "system", 20), p("p2", "T恤", "T01", "上衣", "T恤", "custom", "1,200.5"),
                        p("p/3", "西裤", "K01", "裤装", "西裤", "custom", 25)});
}

} // namespace

class TestProductLibraryPage : public QObject {
    Q_OBJECT
private slots:
    void productLibraryFiltersCreateUpdateDelete()
    {
        AdminFixture f;
        Json products = libraryProducts();
        f.server.on("GET", QStringLiteral("/admin/products/library"), [&](const RecordedRequest &) {
            return FakeResponse::data(Json{{"products", products}});
        });
        f.server.on("POST", QStringLiteral("/admin/products/library"), FakeResponse::data(Json::object()));
        // The product id is part of the path, so update and delete are matched by prefix.
        f.server.onPrefix("PUT", QStringLiteral("/admin/products/library/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        f.server.onPrefix("DELETE", QStringLiteral("/admin/products/library/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        auto *page = f.show(new ProductLibraryPage(f.env));
        QTRY_COMPARE(int(page->products().size()), 3);
        // Two products share a style, so three rows give two entries. Their order is neither that
        // of the list nor that of the code points, both of which would put 上衣 first.
        QCOMPARE(page->styles(), (QStringList{"裤装", "上衣"}));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("productCount"))->text(), QStringLiteral("共 3 个产品（含系统产品与门店自添加）"));
        f.screenshot(f.window.get(), QStringLiteral("admin_product_library"));
        // A system product offers 编辑 but no 删除.
        QCOMPARE(int(AdminFixture::buttons(page, "productEdit").size()), 3);
        QCOMPARE(int(AdminFixture::buttons(page, "productDelete").size()), 2);
        // The search must trim the spaces and ignore case to find the code ab12.
        AdminFixture::type(page, "librarySearch", " AB ");
        QTRY_COMPARE(int(page->libraryFiltered().size()), 1);
        AdminFixture::click(page, "libraryClear");
        QTRY_COMPARE(int(page->libraryFiltered().size()), 3);
        auto *source = page->findChild<QComboBox *>(QStringLiteral("sourceFilter"));
        source->setCurrentIndex(2);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the test emits it by hand. The other combo boxes below are driven the same way.
        emit source->activated(2);
        QCOMPARE(int(page->libraryFiltered().size()), 2);

        // Create through the product form.
        const int productsBefore = f.versions.value(QStringLiteral("products:s1"));
        AdminFixture::click(page, "productCreate");
        Overlay *pages = Overlay::of(page);
        QTRY_COMPARE(pages->pageCount(), 1);
        auto *form = qobject_cast<ProductEditPage *>(pages->topPage());
        QVERIFY(form);
        // The new form starts on the first style in the page's order and on a type belonging to
        // it; the expected body below relies on both.
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("productStyle"))->currentText(), QStringLiteral("裤装"));
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("productStuff"))->currentText(), QStringLiteral("西裤"));
        AdminFixture::type(form, "productName", "羽绒服");
        AdminFixture::type(form, "productPrice", "abc");
        AdminFixture::click(form, "productSubmit");
        QCOMPARE(f.toast(), QStringLiteral("价格必须是非负数字"));
        AdminFixture::type(form, "productPrice", "88.5");
        // The inserted text has ten characters and the field must end up with five. insert() puts
        // it in as an edit at the cursor, subject to the field's limits.
        form->findChild<QLineEdit *>(QStringLiteral("productUnit"))->insert(QStringLiteral(" 套 装abcdef"));
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("productUnit"))->text().size(), 5);
        // Puts back a plain unit, which the expected body contains.
        form->findChild<QLineEdit *>(QStringLiteral("productUnit"))->setText(QStringLiteral("件"));
        AdminFixture::click(form, "productSubmit");
        QTRY_COMPARE(f.server.count("POST", QStringLiteral("/admin/products/library")), 1);
        // The whole body is compared, so a missing or an extra key fails. The 72 hours were not
        // typed here; they are the form's default.
        QCOMPARE(f.lastBody("POST", QStringLiteral("/admin/products/library")),
                 (Json{{"name", "羽绒服"}, {"price", 88.5}, {"eta_hours", 72.0}, {"unit", "件"}, {"style", "裤装"}, {"stuff", "西裤"}}));
        QTRY_COMPARE(f.versions.value(QStringLiteral("products:s1")), productsBefore + 1);

        // Update: the id goes into the path as one encoded segment.
        source->setCurrentIndex(0);
        emit source->activated(0);
        // Index 2 exists only with the source filter back at 0: the custom filter left two rows,
        // while the full list has p/3 as its third.
        AdminFixture::click(page, "productEdit", 2);
        QTRY_VERIFY(qobject_cast<ProductEditPage *>(pages->topPage()));
        // The pointer is fetched again, because the old one belongs to the create form.
        form = qobject_cast<ProductEditPage *>(pages->topPage());
        QCOMPARE(form->findChild<PosTextField *>(QStringLiteral("productName"))->text(), QStringLiteral("西裤"));
        AdminFixture::click(form, "productSubmit");
        // The slash has to arrive as %2F; left as it is, it would split the id into two path
        // segments.
        QTRY_COMPARE(f.server.count("PUT", QStringLiteral("/admin/products/library/p%2F3")), 1);
        QTRY_COMPARE(f.toast(), QStringLiteral("更新产品成功"));

        // Delete after the confirmation.
        AdminFixture::click(page, "productDelete", 0);
        QTRY_VERIFY(f.confirmText().contains(QStringLiteral("已产生过订单的产品无法删除。")));
        f.confirm();
        QTRY_COMPARE(f.server.count("DELETE", QStringLiteral("/admin/products/library/p2")), 1);
        QTRY_COMPARE(f.toast(), QStringLiteral("删除成功"));
    }

    void productBatchConfirmsItsSentenceAndSendsTheConfirmedIds()
    {
        AdminFixture f;
        f.server.on("GET", QStringLiteral("/admin/products/library"), FakeResponse::data(Json{{"products", libraryProducts()}}));
        // The server claims 2 updates though one product is ticked first, so the toast can be seen
        // to use the reply's figure.
        f.server.on("POST", QStringLiteral("/admin/products/library/batch"), FakeResponse::data(Json{{"updated_count", 2}}));
        auto *page = f.show(new ProductLibraryPage(f.env));
        QTRY_COMPARE(int(page->products().size()), 3);
        page->tabs()->setCurrentIndex(1);
        AdminFixture::click(page, "batchApply");
        QCOMPARE(f.toast(), QStringLiteral("请先勾选产品"));
        auto ticks = page->findChildren<QCheckBox *>(QStringLiteral("batchRowCheck"));
        QCOMPARE(ticks.size(), 3);
        ticks[0]->setChecked(true);
        QTRY_COMPARE(page->selectedIds().size(), 1);
        // Three decimals are one too many, so this value must be refused before any confirmation.
        AdminFixture::type(page, "batchValue", "10.555");
        AdminFixture::click(page, "batchApply");
        QCOMPARE(f.toast(), QStringLiteral("请输入有效的数值（最多 2 位小数）"));
        AdminFixture::type(page, "batchValue", "10");
        auto *valueType = page->findChild<QComboBox *>(QStringLiteral("batchValueType"));
        valueType->setCurrentIndex(1);
        emit valueType->activated(1);
        AdminFixture::click(page, "batchApply");
        // The increase and the rounding are not set in this test; they are the page's defaults.
        // The percentage comes from the value type chosen just above.
        QTRY_COMPARE(f.confirmText(), QStringLiteral("价格上浮 10%，结果四舍五入：将修改 1 个产品"));
        f.confirm();
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/products/library/batch")), 1);
        // The body names the ticked id p1, so the server changes the product that was confirmed.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/products/library/batch")).last().json(),
                 (Json{{"scope", "selected"}, {"target", "price"}, {"round", true}, {"product_ids", {"p1"}}, {"mode", "increase"},
                       {"value", 10.0}, {"value_type", "percent"}}));
        QTRY_COMPARE(f.toast(), QStringLiteral("已修改 2 个产品"));

        // The filtered scope sends the filters alone; the server applies them.
        auto *style = page->findChild<QComboBox *>(QStringLiteral("batchStyleFilter"));
        const int upper = style->findData(QStringLiteral("上衣"));
        style->setCurrentIndex(upper);
        emit style->activated(upper);
        // Changing the filter drops the ticks, so a product hidden by the filter cannot stay
        // selected unseen.
        QVERIFY(page->selectedIds().isEmpty());
        auto *scope = page->findChild<QComboBox *>(QStringLiteral("batchScope"));
        scope->setCurrentIndex(1);
        emit scope->activated(1);
        AdminFixture::click(page, "batchApply");
        // Two of the three products have the style 上衣, and the sentence counts those although
        // nothing is ticked.
        QTRY_COMPARE(f.confirmText(), QStringLiteral("价格上浮 10%，结果四舍五入：将修改 2 个产品"));
        f.confirm();
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/products/library/batch")), 2);
        const Json body = f.server.requestsTo(QStringLiteral("/admin/products/library/batch")).last().json();
        // Filters that were not set are left out, not sent empty.
        QCOMPARE(body["filters"], (Json{{"style", "上衣"}}));
        QVERIFY(!body.contains("product_ids"));
    }

    void libraryWithoutAShop()
    {
        AdminFixture f;
        f.clearShop();
        auto *library = f.show(new ProductLibraryPage(f.env));
        QTRY_VERIFY(library->findChild<QLabel *>(QStringLiteral("libraryError")));
        // Apart from the catalogue, nothing was requested: without a shop the page shows its error
        // instead of asking for a list.
        QCOMPARE(f.server.requests().size(), qsizetype(f.server.count(QStringLiteral("/catalog"))));
    }
};

QTEST_MAIN(TestProductLibraryPage)
#include "test_product_library_page.moc"
