/*
 * Sorts and judges option names by their text alone: which index letter a name belongs under,
 * which swatch it suggests, and whether the value field already holds it. The lookups walk fixed
 * tables in which row order decides between competing words. sortByInitialLetter builds on
 * initialLetterOf and letterClass, and isOptionSelected puts both of its texts through
 * splitMultiValue so that they are compared in the same form. Logo decoding and tile measures
 * stand apart, and nothing here keeps state between calls beyond constant tables.
 */
#include "catalogue/option_picker_rules.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

struct WordLetter {
    const char16_t *word;
    char letter;
};

// Searched in this order; the longest contained word wins, earlier rows break ties.
const WordLetter kWordTable[] = {
    {u"阿玛尼", 'A'}, {u"阿迪达斯", 'A'}, {u"巴黎世家", 'B'}, {u"巴宝莉", 'B'}, {u"博柏利", 'B'},
    {u"宝格丽", 'B'}, {u"加拿大鹅", 'C'}, {u"卡地亚", 'C'}, {u"蔻驰", 'C'}, {u"香奈儿", 'C'},
    {u"思琳", 'C'}, {u"迪奥", 'D'}, {u"芬迪", 'F'}, {u"菲拉格慕", 'F'}, {u"古驰", 'G'},
    {u"纪梵希", 'G'}, {u"爱马仕", 'H'}, {u"浪琴", 'L'}, {u"路易威登", 'L'}, {u"蒙口", 'M'},
    {u"盟可睐", 'M'}, {u"耐克", 'N'}, {u"欧米茄", 'O'}, {u"普拉达", 'P'}, {u"百达翡丽", 'P'},
    {u"劳力士", 'R'}, {u"圣罗兰", 'S'}, {u"蒂芙尼", 'T'}, {u"天梭", 'T'}, {u"北面", 'T'},
    {u"华伦天奴", 'V'}, {u"范思哲", 'V'}, {u"江诗丹顿", 'V'},
};

struct Swatch {
    const char16_t *word;
    QRgb rgb;
};

// The first row whose word the name contains wins.
const Swatch kSwatches[] = {
    {u"白", 0xFFFFFF}, {u"黑", 0x000000}, {u"红", 0xF44336}, {u"蓝", 0x2196F3},
    {u"绿", 0x4CAF50}, {u"黄", 0xFFEB3B}, {u"灰", 0x9E9E9E}, {u"紫", 0x9C27B0},
    {u"粉", 0xE91E63}, {u"橙", 0xFF9800}, {u"棕", 0x795548}, {u"褐", 0x795548},
    {u"咖啡", 0x795548}, {u"米", 0xF5F5DC}, {u"金", 0xFFD700}, {u"银", 0xC0C0C0},
    {u"藏青", 0x000080}, {u"青", 0x00BCD4}, {u"驼", 0xC19A6B}, {u"杏", 0xFAEBD7},
    {u"卡其", 0xC3B091},
};

// Ranks the letter groups for sorting. Plain character order would put "#" and "0" ahead of "A",
// so the rank is compared before the letter itself.
int letterClass(const QString &letter)
{
    if (letter == QLatin1String("#"))
        return 2;
    if (letter == QLatin1String("0"))
        return 1;
    return 0;
}

} // namespace

const QStringList &indexLetters()
{
    static const QStringList letters = [] {
        QStringList out;
        for (char c = 'A'; c <= 'Z'; ++c)
            out << QString(QLatin1Char(c));
        out << QStringLiteral("0") << QStringLiteral("#");
        return out;
    }();
    return letters;
}

QString initialLetterOf(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("#");
    const QChar first = trimmed.at(0);
    // Upper-casing lets "nike" and "Nike" both land under N. An accented capital is outside A to Z
    // and goes on to the word table.
    const ushort u = first.toUpper().unicode();
    if (u >= 'A' && u <= 'Z')
        return QString(QChar(u));
    if (first.unicode() >= '0' && first.unicode() <= '9')
        return QStringLiteral("0");
    // Spaces and middle dots inside a name would split a brand word, so they are dropped before
    // the search: "路易·威登" becomes "路易威登" and gets L.
    QString compact;
    compact.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (c.isSpace() || c == QChar(0x00B7) || c == QChar(0x30FB) || c == QChar(0x3000))
            continue;
        compact.append(c);
    }
    compact = compact.toUpper();
    int bestLength = 0;
    char bestLetter = '#';
    for (const WordLetter &row : kWordTable) {
        const QString word = QString::fromUtf16(row.word);
        // The strict comparison keeps the earlier row when two words of equal length match. The
        // word may stand anywhere, so "新款耐克" gets N.
        if (word.size() > bestLength && compact.contains(word)) {
            bestLength = int(word.size());
            bestLetter = row.letter;
        }
    }
    return QString(QLatin1Char(bestLetter));
}

std::optional<QColor> colorSwatchFor(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    // Row order carries meaning: "藏青" stands before "青", which it contains, so "藏青色" becomes navy.
    // In the same way "粉红" meets "红" first and becomes red. QColor::fromRgb ignores the alpha byte
    // the table leaves at zero, so the result is opaque.
    for (const Swatch &row : kSwatches)
        if (name.contains(QString::fromUtf16(row.word)))
            return QColor::fromRgb(row.rgb);
    return std::nullopt;
}

double relativeLuminance(const QColor &color)
{
    // Undoes the sRGB curve before the weights are applied. Grey 0x9E9E9E has channels of about
    // 0.62 but a luminance of only about 0.34, so it counts as dark against a limit of 0.5.
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF())
           + 0.0722 * channel(color.blueF());
}

QStringList splitMultiValue(const QString &text)
{
    QString normalised = text;
    normalised.replace(QChar(0x3001), QLatin1Char(',')).replace(QChar(0xFF0C), QLatin1Char(','));
    QStringList out;
    // The set finds repeats while the list keeps first-seen order: "红、 蓝，红," gives "红" and "蓝".
    QSet<QString> seen;
    for (const QString &part : normalised.split(QLatin1Char(','))) {
        const QString value = part.trimmed();
        if (value.isEmpty() || seen.contains(value))
            continue;
        seen.insert(value);
        out << value;
    }
    return out;
}

QStringList sortByInitialLetter(const QStringList &options)
{
    struct Keyed {
        int cls;
        QString letter;
        QString lower;
        QString option;
    };
    // Keys are worked out once per option, as the word table search would be costly inside the
    // comparison. The stable sort leaves "Nike" and "NIKE", whose keys are equal, in the order
    // they came.
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(options.size()));
    for (const QString &o : options) {
        const QString letter = initialLetterOf(o);
        keyed.push_back({letterClass(letter), letter, o.toLower(), o});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.cls != b.cls)
            return a.cls < b.cls;
        if (a.letter != b.letter)
            return a.letter < b.letter;
        return a.lower < b.lower;
    });
    QStringList out;
    out.reserve(options.size());
    for (const Keyed &k : keyed)
        out << k.option;
    return out;
}

bool isOptionSelected(const QString &option, const QString &valueText, bool multipleChoice)
{
    if (!multipleChoice)
        return valueText == option;
    // An option may itself hold several values: "红、蓝" is selected once the field has both, in
    // whatever order. The empty check matters because all_of is true for an empty list, which
    // would mark a blank option as selected.
    const QStringList parts = splitMultiValue(option);
    if (parts.isEmpty())
        return false;
    const QStringList values = splitMultiValue(valueText);
    return std::all_of(parts.begin(), parts.end(),
                       [&](const QString &p) { return values.contains(p); });
}

std::optional<QByteArray> decodeDataUrlBytes(const QString &imageText)
{
    if (imageText.isEmpty() || imageText.size() > kMaxImageTextChars)
        return std::nullopt;
    // A comma is not a base64 character, so the first one ends the data URL's header. Without a
    // comma the whole text is taken as the payload.
    const qsizetype comma = imageText.indexOf(QLatin1Char(','));
    const QString payload = comma >= 0 ? imageText.mid(comma + 1) : imageText;
    QByteArray ascii = payload.toLatin1();
    // Wrapped base64 is accepted by removing line breaks and spaces first, since the strict
    // decoding below fails on characters outside the alphabet.
    ascii.replace('\n', "").replace('\r', "").replace(' ', "");
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return *decoded;
}

int optionGridColumns(int width, bool withImages, bool elder)
{
    // The extent is the least width a tile should have. A width of 800 gives 800 / 178 = 4 columns
    // with images and 3 in elder mode; a width of 100 gives 0, which is raised to 2.
    const int extent = withImages ? (elder ? 210 : 178) : (elder ? 150 : 130);
    return std::clamp(width / extent, 2, 8);
}

double optionTileAspect(bool withImages, bool elder)
{
    return withImages ? (elder ? 1.15 : 1.25) : (elder ? 1.3 : 2.0);
}
