// Screenshots of the garment picker on the development server's catalogue, written to
// <build dir>/artifacts/screenshots/ for a person to look at.

#include "picker_fixture.h"
#include "testkit/screenshots.h"

#include "catalogue/option_picker_grid.h"
#include "catalogue/product_style_search.h"
#include "ui/pos_text_field.h"
#include "ui/overlay.h"
#include "tools/devserver/catalogue_data.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

// Drives the garment picker through its tabs by clicks and key presses against a fake server and
// saves the window at each stage. The product, attribute and brand answers are set before the
// picker opens, so that its load finds them. Each shot shows what the earlier steps left behind:
// choices and search text carry over, and the order of steps matters. Near the end the dialog is
// popped and a second one is opened from the same fixture.
class TestPickerScreenshot : public QObject {
    Q_OBJECT
private:
private slots:
    void pickerOnTheShopCatalogue()
    {
        PickerFixture f;
        // One name too long for the bottom bar's two lines.
        const QString longName = QStringLiteral("加厚羊绒双面呢长款修身衬衫配同色腰带及可拆卸内衬").repeated(6);
        Json products = demoCatalogueProducts(QStringLiteral("s1"));
        // toUtf8 makes a temporary array that lives to the end of this statement, long enough for
        // the pointer passed in.
        products["products"].push_back(fixtureProduct("long1", longName.toUtf8().constData(), "上衣", "衬衫", 128));
        f.server.on("GET", QStringLiteral("/products"), fake::FakeResponse::data(products));
        f.server.on("GET", QStringLiteral("/catalog"), fake::FakeResponse::data(demoCatalogueAttributes()));
        f.server.on("GET", QStringLiteral("/product-brands"), fake::FakeResponse::data(demoCatalogueBrands()));
        // One allowed entry is a style alone, the other joins a style and its stuff with "::".
        GarmentPickerDialog *picker = f.open(Json{{"type", "计次卡"}, {"sys_card", {{"allowed_styles", {"上衣", "外套::大衣"}}}}});
        QTRY_VERIFY(!picker->isLoading());
        QVERIFY(picker->productArea()->shownCount() > 0);
        f.clickProduct(picker->productArea()->shownProduct(1)->name);
        f.clickTab(QStringLiteral("衣物"));
        saveScreenshot(f.window.get(), QStringLiteral("garment_picker.png"), 20);

        f.clickTab(QStringLiteral("颜色"));
        f.clickOption("color", QStringLiteral("藏青"));
        f.clickTab(QStringLiteral("细节"));
        f.clickOption("detail", QStringLiteral("油渍"));
        f.clickOption("detail", QStringLiteral("起球"));
        saveScreenshot(f.window.get(), QStringLiteral("garment_picker_details.png"), 20);
        f.clickTab(QStringLiteral("颜色"));
        saveScreenshot(f.window.get(), QStringLiteral("garment_picker_colours.png"), 20);

        f.clickTab(QStringLiteral("品牌"));
        saveScreenshot(f.window.get(), QStringLiteral("garment_picker_brands.png"), 20);
        f.clickOption("brand", QStringLiteral("爱马仕"));
        QTRY_VERIFY(f.overlay->isShown(QStringLiteral("luxury_warning")));
        saveScreenshot(f.window.get(), QStringLiteral("garment_picker_luxury_warning.png"), 20);
        // Left open, the warning would still be up in the search and long-name shots that follow.
        f.overlay->dismissByTag(QStringLiteral("luxury_warning"));

        QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("pc1"));
        f.clickTab(QStringLiteral("衣物"));
        saveScreenshot(f.window.get(), QStringLiteral("garment_picker_search.png"), 20);

        // Without clearing, the new keys would be added to the old text and search for pc1C-long1.
        picker->searchField()->lineEdit()->clear();
        QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("C-long1"));
        f.clickProduct(longName);
        f.clickTab(QStringLiteral("衣物"));
        saveScreenshot(f.window.get(), QStringLiteral("garment_picker_long_name.png"), 20);

        // The large-print mode on a plain card.
        picker->popDialog();
        // The popped dialog is finished with, so picker must take the new pointer before the next
        // wait.
        picker = f.open(nullptr, std::nullopt, true);
        QTRY_VERIFY(!picker->isLoading());
        f.clickProduct(picker->productArea()->shownProduct(0)->name);
        f.clickTab(QStringLiteral("衣物"));
        saveScreenshot(f.window.get(), QStringLiteral("garment_picker_elder.png"), 20);
    }
};

QTEST_MAIN(TestPickerScreenshot)
#include "test_picker_screenshot.moc"
