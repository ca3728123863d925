// The option grid and the product area as widgets: tiles, taps, columns and the messages.

#include "catalogue/catalog_providers.h"
#include "catalogue/option_picker_grid.h"
#include "catalogue/picker_icons.h"
#include "catalogue/product_style_search.h"
#include "catalogue/tile_grid_view.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QPushButton>
#include <QTest>

class TestOptionGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768)); }

    // A button draws its icon through Qt's pixmap cache under the key of the icon's pixmap: the
    // same look must hand out the same pixmap, or every screen built leaves an entry there.
    void iconsAreDrawnOncePerLook()
    {
        const QPixmap close = pickerIcon(PickerIcon::close, 16, Qt::red);
        QCOMPARE(pickerIcon(PickerIcon::close, 16, Qt::red).cacheKey(), close.cacheKey());
        QVERIFY(pickerIcon(PickerIcon::close, 16, Qt::blue).cacheKey() != close.cacheKey());
        QVERIFY(pickerIcon(PickerIcon::close, 18, Qt::red).cacheKey() != close.cacheKey());
        QVERIFY(pickerIcon(PickerIcon::search, 16, Qt::red).cacheKey() != close.cacheKey());
        // Many looks (a window made larger step by step): the kept ones stay few, and a look drawn
        // again once they started over is the same picture.
        const QImage before = close.toImage();
        for (int size = 10; size < 210; ++size)
            pickerIcon(PickerIcon::refresh, size, Qt::black);
        QVERIFY(keptIconCount() <= 64);
        QCOMPARE(pickerIcon(PickerIcon::close, 16, Qt::red).toImage(), before);
    }

    void tilesAndTaps()
    {
        TextController value;
        OptionPickerGrid grid({QStringLiteral("细节/瑕疵"), QStringLiteral("输入或选择细节/瑕疵"), QStringLiteral("detail"),
                               true, false, false},
                              &value);
        grid.resize(700, 500);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCOMPARE(grid.tiles()->count(), 1); // only the add tile
        QStringList selected, added;
        QList<QPair<QString, QString>> deleted;
        grid.onSelect = [&](const QString &o) { selected << o; };
        grid.onAddCustom = [&](const QString &k) { added << k; };
        grid.onDeleteCustom = [&](const QString &k, const QString &o) { deleted.append({k, o}); };
        grid.setOptions({QStringLiteral("自加"), QStringLiteral("破洞"), QStringLiteral("污渍")});
        grid.setCustomValues({{QStringLiteral("detail"), {QStringLiteral("自加")}}});
        QCOMPARE(grid.tiles()->count(), 4);

        auto centre = [&](int tile) { return grid.tiles()->tileRect(tile).center(); };
        QTest::mouseClick(grid.tiles()->viewport(), Qt::LeftButton, {}, centre(0));
        QCOMPARE(added, QStringList{QStringLiteral("detail")});
        QTest::mouseClick(grid.tiles()->viewport(), Qt::LeftButton, {}, centre(3));
        QCOMPARE(selected, QStringList{QStringLiteral("污渍")});
        // The badge deletes without selecting; only custom values carry one.
        const QRect custom = grid.tiles()->tileRect(1);
        QTest::mouseClick(grid.tiles()->viewport(), Qt::LeftButton, {},
                          custom.topLeft() + grid.badgeRect(custom.size()).center());
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted[0].second, QStringLiteral("自加"));
        QCOMPARE(selected.size(), 1);
        const QRect plain = grid.tiles()->tileRect(2);
        QTest::mouseClick(grid.tiles()->viewport(), Qt::LeftButton, {},
                          plain.topLeft() + grid.badgeRect(plain.size()).center());
        QCOMPARE(selected.last(), QStringLiteral("破洞"));

        // Selection follows the value text, also text typed with "，" and "、".
        value.setText(QStringLiteral("污渍，自加"));
        QVERIFY(grid.isShownSelected(0));
        QVERIFY(!grid.isShownSelected(1));
        QVERIFY(grid.isShownSelected(2));
    }

    void columnsFollowTheWidth()
    {
        TextController value;
        OptionPickerGrid grid({QStringLiteral("颜色"), QString(), QStringLiteral("color"), false, true, false}, &value);
        grid.setOptions({QStringLiteral("红"), QStringLiteral("白")});
        grid.resize(120, 400); // too narrow for two tiles: still two columns
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCOMPARE(grid.tiles()->columns(), 2);
        const QSize tile = grid.tiles()->tileSize();
        QVERIFY(qAbs(double(tile.width()) / tile.height() - 2.0) < 0.1);
    }

    void productAreaColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("300") << 300 << 2;
        QTest::newRow("799") << 799 << 3;
        QTest::newRow("800") << 800 << 4;
        QTest::newRow("1000") << 1000 << 5;
        QTest::newRow("1600") << 1600 << 5;
    }
    void productAreaColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(ProductStyleSearch::columnsFor(width), columns);
    }

    void productAreaMessages()
    {
        ProductStyleSearch area(nullptr);
        const std::vector<PickerProduct> none;
        const Json styles = Json::parse(R"([{"id": 11}, {"id": 12, "name": "衬衫"}])");
        area.setContent(styles, std::nullopt, &none, {}, std::nullopt, QString());
        QCOMPARE(area.messageText(), QStringLiteral("请先选择款式"));
        QCOMPARE(area.styleChips().size(), 2);
        QCOMPARE(area.styleChips()[0]->text(), QString()); // a style without a name still selects
        qint64 chosen = 0;
        area.onStyle = [&](qint64 id) { chosen = id; };
        area.styleChips()[0]->click();
        QCOMPARE(chosen, 11);
        area.setContent(styles, 12, &none, {}, std::nullopt, QString());
        QCOMPARE(area.messageText(), QStringLiteral("该组合下暂无产品"));
        area.setContent(styles, 12, &none, {}, std::nullopt, QStringLiteral("xyz"));
        QCOMPARE(area.messageText(), QStringLiteral("未找相关产品 \"xyz\""));
        QCOMPARE(area.searchBarText(), QStringLiteral("全局搜索结果: \"xyz\" 0 项"));
    }

    void productAreaShowsLoadFailure()
    {
        // A failed product load shows the error even when there are products to show.
        CatalogProviders providers([] { return static_cast<ApiClient *>(nullptr); }, nullptr, nullptr);
        PickerProductsNotifier &products = providers.pickerProductsProvider();
        QTRY_VERIFY(!products.state().loading);
        QVERIFY(products.state().hasError());
        ProductStyleSearch area(&products);
        PickerProduct p;
        p.id = QStringLiteral("1");
        p.name = QStringLiteral("衬衫");
        const std::vector<PickerProduct> all{p};
        area.setContent(Json::array(), std::nullopt, &all, {0}, std::nullopt, QString());
        QVERIFY(area.messageText().startsWith(QStringLiteral("加载失败: ")));
        QVERIFY(!area.isShowingGrid());
    }
};

QTEST_MAIN(TestOptionGrid)
#include "test_option_grid.moc"
