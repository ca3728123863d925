#include "ui/material_icon.h"

#include <QFont>
#include <QGuiApplication>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace material_icon {

namespace {

// Code point -> the icon's name in the filled font. An outlined or rounded style is drawn by its
// filled glyph, except where the filled font has an outlined icon of its own under that name.
constexpr std::array<std::pair<char32_t, const char *>, 19> kNames{{
    {0xE19F, "credit_card"},
    {0xE897, "lock"},
    {0xE488, "people_outline"},
    {0xE4C5, "pie_chart_outline"},
    {0xEF0A, "business_center"},       // outlined
    {0xEF37, "category"},              // outlined
    {0xEF4A, "checklist"},             // outlined
    {0xEF8F, "credit_card"},           // outlined
    {0xF03F, "extension"},             // outlined
    {0xF05B, "file_download"},         // outlined
    {0xF0DB, "groups"},                // outlined
    {0xF102, "history"},               // outlined
    {0xF12A, "insert_chart_outlined"}, // outlined insert_chart
    {0xF135, "inventory"},             // outlined
    {0xF184, "local_offer"},           // outlined
    {0xF29D, "photo_library"},         // outlined
    {0xF2CE, "print"},                 // outlined
    {0xF2EF, "receipt_long"},          // outlined
    {0xF01F5, "support_agent"},        // rounded
}};

// The glyphs are shaped once at this size and scaled from there.
constexpr qreal kShapePx = 96;

struct Glyph {
    QPainterPath unitPath; // for an icon 1 pixel high, its em square at (0, 0)
    QSizeF unitBox;
};

std::optional<Glyph> shape(const QString &iconName)
{
    QFont font(fontFamily());
    font.setPixelSize(int(kShapePx));
    // Another font would draw the name's letters instead of the icon.
    font.setStyleStrategy(QFont::NoFontMerging);
    QTextLayout layout(iconName, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(kShapePx * 100);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1)
        return std::nullopt;
    const QGlyphRun &run = runs.front();
    const QRawFont raw = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    if (raw.familyName() != fontFamily() || glyphs.size() != 1 || glyphs.front() == 0)
        return std::nullopt;
    const qreal height = raw.ascent() + raw.descent();
    QPainterPath path = raw.pathForGlyph(glyphs.front());
    if (path.isEmpty() || height <= 0)
        return std::nullopt;
    path.translate(0, raw.ascent());
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    const qreal width = advances.isEmpty() || advances.front().x() <= 0 ? height : advances.front().x();
    QTransform unit;
    unit.scale(1 / height, 1 / height);
    return Glyph{unit.map(path), QSizeF(width / height, 1)};
}

const Glyph *glyph(char32_t codePoint)
{
    static QHash<uint, std::optional<Glyph>> cache;
    auto it = cache.find(uint(codePoint));
    if (it == cache.end()) {
        const QString iconName = name(codePoint);
        it = cache.insert(uint(codePoint), iconName.isEmpty() ? std::nullopt : shape(iconName));
    }
    return it->has_value() ? &**it : nullptr;
}

} // namespace

QString fontFamily() { return QStringLiteral("Material Icons"); }

QString name(char32_t codePoint)
{
    const auto it = std::find_if(kNames.begin(), kNames.end(), [codePoint](const auto &entry) { return entry.first == codePoint; });
    return it == kNames.end() ? QString() : QString::fromLatin1(it->second);
}

QPainterPath path(char32_t codePoint, qreal size)
{
    const Glyph *g = glyph(codePoint);
    if (!g)
        return {};
    QTransform scale;
    scale.scale(size, size);
    return scale.map(g->unitPath);
}

bool paint(QPainter &painter, const QRectF &rect, char32_t codePoint, qreal size, const QColor &color)
{
    const Glyph *g = glyph(codePoint);
    if (!g)
        return false;
    const QSizeF box = g->unitBox * size;
    const QPointF origin = rect.center() - QPointF(box.width() / 2, box.height() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path(codePoint, size).translated(origin), color);
    painter.restore();
    return true;
}

QPixmap pixmap(char32_t codePoint, int size, const QColor &color)
{
    if (!glyph(codePoint) || size <= 0)
        return {};
    // Drawn at the screen's pixel density, so that the glyph stays sharp on a dense screen.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap out(qCeil(size * dpr), qCeil(size * dpr));
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paint(painter, QRectF(0, 0, size, size), codePoint, size, color);
    return out;
}

} // namespace material_icon
