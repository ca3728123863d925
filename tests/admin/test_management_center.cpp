// The management centre: its tiles, their hover and glyphs, and the module pages it opens.
#include "admin_fixture.h"

#include "admin/management_center.h"
#include "ui/material_icon.h"
#include "ui/overlay.h"
#include "ui/palette.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>

#include <cstdlib>

using fake::FakeResponse;

// Drives the management centre over a fake server at three levels: the whole page, a single tile's
// hover animation, and the painted pixels of the tiles. The page test follows a click from the
// tile to a frame on the overlay, through the module's request, and back out again. The glyph test
// renders tiles off screen, reduces them to ink masks and compares the masks pair by pair. Each
// test builds its own fixture, so no state passes between them.
class TestManagementCenter : public QObject {
    Q_OBJECT
private slots:
    void centreOpensModulePagesInTheirFrame()
    {
        AdminFixture f;
        // Opening the staff module requests this list, so the reply is registered before the tile
        // is clicked.
        f.server.on("GET", QStringLiteral("/admin/shop-users"), FakeResponse::data(Json{{"list", staffList(1)}}));
        auto *centre = f.show(new ManagementCenterPage(f.env));
        // The expected count comes from the same width rule at the page's real width, so this
        // checks that the page applies the rule once its layout has settled.
        QTRY_COMPARE(centre->columnCount(), managementColumnCount(centre->width()));
        QCOMPARE(int(centre->tileWidgets().size()), 7);
        f.screenshot(f.window.get(), QStringLiteral("admin_management_centre"));
        // Index 2 rests on the order of the tiles; the title check below catches a reordering
        // before the wrong module is opened.
        ManagementTile *staffTile = centre->tileWidgets().at(2);
        QCOMPARE(staffTile->info().title, QStringLiteral("店员"));
        QTest::mouseClick(staffTile, Qt::LeftButton);
        Overlay *pages = Overlay::of(centre);
        QTRY_COMPARE(pages->pageCount(), 1);
        auto *frame = qobject_cast<ModulePageFrame *>(pages->topPage());
        QVERIFY(frame);
        QCOMPARE(frame->findChild<QLabel *>(QStringLiteral("moduleSubtitle"))->text(), QStringLiteral("员工账号管理"));
        QVERIFY(!frame->findChild<QLabel *>(QStringLiteral("moduleIcon"))->pixmap().isNull());
        QTRY_COMPARE(f.server.count("GET", QStringLiteral("/admin/shop-users")), 1);
        QTest::mouseClick(frame->findChild<QPushButton *>(QStringLiteral("moduleBack")), Qt::LeftButton);
        // Compared without waiting: the page has to leave the overlay within the click itself.
        QCOMPARE(pages->pageCount(), 0);
        // The column rule follows the page's width.
        centre->resize(507, 600);
        QTRY_COMPARE(centre->columnCount(), 2);
    }

    // Border and shadow follow the hover over the same 150 ms as the scale, there and back.
    void tileHoverChangesBorderAndShadowOverTime()
    {
        AdminFixture f;
        auto *tile = f.show(new ManagementTile(managementTiles().front(), [] {}));
        QCOMPARE(tile->borderWidth(), 1.0);
        QCOMPARE(tile->shadowOffset(), 2.0);
        QCOMPARE(tile->shadowBlur(), 6.0);
        // The event is sent by hand, so the test does not depend on where the real pointer is. The
        // three points are the local, scene and global positions.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(tile, &enter);
        QVERIFY(tile->hovered());
        // No event loop has run since the enter event, so the animation is still near its start.
        // Values that jumped straight to 1.5 and 4.0 would fail here.
        QVERIFY(tile->borderWidth() < 1.5 && tile->shadowOffset() < 4.0); // the change has only begun
        // The scale marks the end of the animation. The other values are then compared without
        // waiting, so they must arrive no later than the scale does.
        QTRY_COMPARE(tile->scale(), 1.04);
        QCOMPARE(tile->borderWidth(), 1.5);
        QCOMPARE(tile->shadowOffset(), 4.0);
        QCOMPARE(tile->shadowBlur(), 12.0);
        // The hovered border is the tile's own colour at half opacity. Comparing rgba() works on
        // 8-bit channels, so finer rounding of the alpha does not matter.
        QColor hovered = tile->info().color;
        hovered.setAlphaF(0.5);
        QCOMPARE(tile->borderColor().rgba(), hovered.rgba());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(tile, &leave);
        // Right after the leave event the border must still be wider than at rest, which shows
        // that the way back is animated too.
        QVERIFY(tile->borderWidth() > 1.0);
        QTRY_COMPARE(tile->scale(), 1.0);
        QCOMPARE(tile->borderWidth(), 1.0);
        QCOMPARE(tile->borderColor().rgba(), QColor(pal::grey300).rgba());
    }

    // Every tile draws its icon from the Material Icons font: a glyph in the tile's colour, the
    // same one on tiles of one icon and a different one on tiles of different icons.
    void tilesDrawTheirMaterialGlyphs()
    {
        AdminFixture f;
        const auto &tiles = managementTiles();
        std::vector<QImage> inks;
        std::vector<QString> names;
        for (const ManagementTileInfo &info : tiles) {
            const QString name = material_icon::name(info.icon);
            QVERIFY2(!name.isEmpty() && !material_icon::path(info.icon, 34).isEmpty(), qPrintable(info.title));
            // The tile is never shown; grab() renders it at the size set here.
            ManagementTile tile(info, [] {});
            tile.resize(160, 160);
            const QImage shot = tile.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The upper part holds the icon square; the title below it is near-black.
            QImage ink(160, 105, QImage::Format_Mono);
            int count = 0;
            for (int y = 0; y < ink.height(); ++y)
                for (int x = 0; x < ink.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // A pixel counts as ink when its three channel differences add up to less than
                    // 90: 29 off in each channel gives 87 and counts, 30 in each gives 90 and does
                    // not. This lets in slightly blended edge pixels.
                    const bool on = std::abs(c.red() - info.color.red()) + std::abs(c.green() - info.color.green()) +
                                        std::abs(c.blue() - info.color.blue()) < 90;
                    // Both values are written, because a new QImage starts with uninitialised
                    // pixels.
                    ink.setPixel(x, y, on ? 1 : 0);
                    count += on;
                }
            QVERIFY2(count > 80, qPrintable(info.title + QStringLiteral(": ") + QString::number(count)));
            inks.push_back(ink);
            names.push_back(name);
        }
        // Returns how many pixels differ and hands back the ink of the first image as the
        // yardstick. Both masks have the same size, so the bounds of one serve for both.
        auto differing = [](const QImage &a, const QImage &b, int *inkA) {
            int diff = 0, ink = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    diff += a.pixelIndex(x, y) != b.pixelIndex(x, y);
                    ink += a.pixelIndex(x, y);
                }
            *inkA = ink;
            return diff;
        };
        for (size_t i = 0; i < tiles.size(); ++i)
            for (size_t j = i + 1; j < tiles.size(); ++j) {
                int ink = 0;
                const int diff = differing(inks[i], inks[j], &ink);
                const QString pair = tiles[i].title + QStringLiteral(" / ") + tiles[j].title + QStringLiteral(": ") +
                                     QString::number(diff) + QStringLiteral(" of ") + QString::number(ink);
                // The case is chosen by glyph name, not by icon, so two icons sharing a glyph must
                // look alike. With 400 ink pixels, equal names allow fewer than 40 differing
                // pixels and different names need more than 100. The gap leaves room for masks
                // measured against different tile colours.
                if (names[i] == names[j])
                    QVERIFY2(diff * 10 < ink, qPrintable(pair));
                else
                    QVERIFY2(diff * 4 > ink, qPrintable(pair));
            }
        // 21 tiles, 18 code points; the filled font draws the outlined and the filled credit card alike.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 17);
        auto *sheet = f.show(new QWidget);
        auto *grid = new QGridLayout(sheet);
        // Six tiles to a row: index 20 lands in row 3, column 2, both counted from zero.
        for (size_t i = 0; i < tiles.size(); ++i) {
            auto *tile = new ManagementTile(tiles[i], [] {}, sheet);
            tile->setFixedSize(150, 150);
            grid->addWidget(tile, int(i) / 6, int(i) % 6);
        }
        f.screenshot(sheet, QStringLiteral("admin_management_tiles"));
    }
};

QTEST_MAIN(TestManagementCenter)
#include "test_management_center.moc"
