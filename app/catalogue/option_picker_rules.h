#pragma once
// Rules behind the option tiles: index letters (with a word table for Chinese brand names),
// colour swatches by name, multi-value texts and base64 logo texts.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

// "A" to "Z", then "0" (names beginning with a digit), then "#" (everything else).
const QStringList &indexLetters();

// One of the 28 index letters for a name.
QString initialLetterOf(const QString &name);

// The swatch colour a colour name suggests, or none.
std::optional<QColor> colorSwatchFor(const QString &name);

// Relative luminance (0 black to 1 white) of an opaque colour.
double relativeLuminance(const QColor &color);

// "、" and "，" read as ","; trimmed, non-empty, distinct parts in order.
QStringList splitMultiValue(const QString &text);

// Options ordered for the letter bar: letters A-Z first, then "0", then "#"; then by letter, then
// by lower-cased text in character-code order.
QStringList sortByInitialLetter(const QStringList &options);

// Selection as the grid judges it from the value field's text.
bool isOptionSelected(const QString &option, const QString &valueText, bool multipleChoice);

// Largest base64 logo text accepted, and the decoded image bytes. Bigger texts show no image.
inline constexpr qsizetype kMaxImageTextChars = 2 * 1024 * 1024;

// The bytes of a data URL ("data:image/png;base64,....") or bare base64 image text; none for an
// empty text, a text over the size limit, invalid base64 or an empty result.
std::optional<QByteArray> decodeDataUrlBytes(const QString &imageText);

// Columns of the option tile grid for a width in logical pixels, held between 2 and 8.
int optionGridColumns(int width, bool withImages, bool elder);
// Width-to-height ratio of an option tile.
double optionTileAspect(bool withImages, bool elder);
