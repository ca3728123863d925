/*
 * Shows options as painted tiles under a text field, with an optional title and a letter filter.
 * Options pass through rebuild, which sorts and filters them into m_shown and sets the tile count;
 * tile 0 is the add tile, so painting and tapping both subtract one to reach an option. Taps are
 * only reported through the callbacks, and the selected look is derived from the value
 * controller's text, whose changes refresh the tiles. Pictures are decoded on demand and cached
 * until the images or the elder mode change.
 */
#include "catalogue/option_picker_grid.h"

#include "catalogue/flow_layout.h"
#include "catalogue/option_picker_rules.h"
#include "catalogue/picker_icons.h"
#include "catalogue/tile_grid_view.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Checked per side before any pixels are decoded, so a small payload that declares a huge picture
// does not cause a huge allocation. A side of 4096 passes, 4097 does not.
constexpr int kMaxImageSide = 4096;

const QColor kBlue(pal::blue500);
const QColor kLightBlue(pal::blue50);
const QColor kDarkBlue(pal::blue900);

QString chipStyle(bool selected, bool enabled)
{
    // Selection is tested before enabled, so an active letter without options keeps its selected
    // look while disabled.
    if (selected)
        return "QPushButton{background:@blue500;color:white;border:none;border-radius:12px;padding:3px 10px;}"_qss;
    if (!enabled)
        return "QPushButton{background:@grey200;color:@grey400;border:none;border-radius:12px;padding:3px 10px;}"_qss;
    return "QPushButton{background:@grey200;color:@grey800;border:none;border-radius:12px;padding:3px 10px;}"_qss;
}

} // namespace

std::optional<QImage> decodeDataUrlImage(const QString &imageText, bool elder)
{
    // The same 84 and 64 as the image slot in paintTile; if they drift apart, pictures are scaled
    // a second time when drawn.
    return decodeImageFitted(imageText, rpx(elder ? 84 : 64));
}

std::optional<QImage> decodeImageFitted(const QString &imageText, int side)
{
    const auto bytes = decodeDataUrlBytes(imageText);
    if (!bytes)
        return std::nullopt;
    // QBuffer works on this array through a pointer, so the array must outlive both buffer and
    // reader.
    QByteArray data = *bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Takes the size from the image header without decoding. A format that cannot tell its size
    // this way is rejected too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide)
        return std::nullopt;
    // Large pictures are decoded at up to twice the target and then smoothed down, which limits
    // memory and keeps quality. With side 64, a 1000x500 picture is read as 128x64 and returned as
    // 64x32. A picture smaller than the side is enlarged by the last step.
    if (size.width() > side * 2 || size.height() > side * 2)
        reader.setScaledSize(size.scaled(side * 2, side * 2, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

OptionPickerGrid::OptionPickerGrid(OptionPickerConfig config, TextController *value, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_value(value)
{
    setObjectName(QStringLiteral("optionGrid_") + m_config.kindKey);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    layout->setSpacing(hpx(6));

    m_titleRow = new QWidget(this);
    auto *titleLayout = new QHBoxLayout(m_titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(m_titleRow);
    icon->setPixmap(pickerIcon(PickerIcon::garment, sppx(16), QColor(pal::blue500)));
    m_titleLabel = new QLabel(m_titleRow);
    m_titleLabel->setObjectName(QStringLiteral("optionGridTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(QStringLiteral("font-weight:bold;"));
    // Ignoring the width hint keeps a long title from widening the whole grid; elideTitle then
    // cuts the text to the width the layout gave.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLayout->addWidget(icon);
    titleLayout->addWidget(m_titleLabel, 1);
    m_titleRow->hide();
    layout->addWidget(m_titleRow);

    PosTextFieldOptions fieldOptions;
    fieldOptions.placeholder = m_config.hint;
    fieldOptions.keyboardType = KeyboardKind::Text;
    m_field = new PosTextField(m_value, fieldOptions, this);
    m_field->setObjectName(QStringLiteral("optionField_") + m_config.kindKey);
    layout->addWidget(m_field);

    if (m_config.letterIndex) {
        m_letterBar = new QWidget(this);
        m_letterLayout = new FlowLayout(m_letterBar, 4);
        QStringList chips{QStringLiteral("全部")};
        chips << indexLetters();
        for (const QString &letter : chips) {
            auto *chip = new QPushButton(letter, m_letterBar);
            chip->setObjectName(QStringLiteral("letter_") + letter);
            chip->setCursor(Qt::PointingHandCursor);
            // Tapping the active letter again clears the filter, just as the "全部" chip does; both
            // store no letter. The letter is captured by value because the loop variable is gone
            // when the click arrives.
            connect(chip, &QPushButton::clicked, this, [this, letter] {
                if (letter == QStringLiteral("全部"))
                    selectLetter(std::nullopt);
                else if (m_letter == letter)
                    selectLetter(std::nullopt);
                else
                    selectLetter(letter);
            });
            m_letterLayout->addWidget(chip);
            m_letterChips.insert(letter, chip);
        }
        layout->addWidget(m_letterBar);
    }

    m_tiles = new TileGridView(this);
    m_tiles->setObjectName(QStringLiteral("optionTiles_") + m_config.kindKey);
    // These callbacks read m_images and m_elder at the time of the call, so changes to either need
    // no new wiring.
    m_tiles->columnsFor = [this](int width) {
        return optionGridColumns(width, !m_images.isEmpty(), m_elder);
    };
    m_tiles->aspectFor = [this](int) { return optionTileAspect(!m_images.isEmpty(), m_elder); };
    m_tiles->paintTile = [this](QPainter &p, int index, const QRect &rect, bool hovered) {
        paintTile(p, index, rect, hovered);
    };
    m_tiles->onTap = [this](int index, const QPoint &pos, const QSize &size) { tapped(index, pos, size); };
    layout->addWidget(m_tiles, 1);

    // The controller may be null, in which case nothing is shown as selected. Typing in the field
    // and setting the text from outside both reach the tiles through this signal.
    if (m_value)
        connect(m_value, &TextController::textChanged, this, [this] { m_tiles->refresh(); });
    // Needs m_tiles to exist, so it comes last. With no options yet it leaves a grid of just the
    // add tile.
    rebuild();
}

void OptionPickerGrid::setTitle(const QString &title)
{
    m_title = title;
    m_titleRow->setVisible(!title.isEmpty());
    elideTitle();
}

void OptionPickerGrid::elideTitle()
{
    // Before the first layout the width can be zero; the full title is set then and cut on the
    // next resize. m_title keeps the uncut text so that a wider label can show more of it again.
    const int width = std::max(0, m_titleLabel->width());
    m_titleLabel->setText(width > 0 ? m_titleLabel->fontMetrics().elidedText(m_title, Qt::ElideRight, width)
                                    : m_title);
    m_titleLabel->setToolTip(m_title);
}

void OptionPickerGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elideTitle();
}

void OptionPickerGrid::setOptions(const QStringList &options)
{
    m_options = options;
    rebuild();
}

void OptionPickerGrid::setCustomValues(const CustomOptions &custom)
{
    m_customOfKind = custom.value(m_config.kindKey);
    // Custom values affect the badge and not the number of tiles, so a repaint is enough.
    m_tiles->refresh();
}

void OptionPickerGrid::setImages(const QHash<QString, QString> &images)
{
    m_images = images;
    // The cache is keyed by option text alone, so an old picture would otherwise stay under an
    // unchanged name.
    m_imageCache.clear();
    rebuild();
}

void OptionPickerGrid::setSubtitles(const QHash<QString, QString> &subtitles)
{
    m_subtitles = subtitles;
    m_tiles->refresh();
}

void OptionPickerGrid::setElderMode(bool elder)
{
    m_elder = elder;
    // Cached pictures were scaled for the previous tile size.
    m_imageCache.clear();
    rebuild();
}

QPushButton *OptionPickerGrid::letterChip(const QString &letter) const
{
    return m_letterChips.value(letter);
}

// The index counts within m_shown, the filtered and sorted list, not within the options as they
// were passed in.
bool OptionPickerGrid::isShownSelected(int optionIndex) const
{
    if (optionIndex < 0 || optionIndex >= m_shown.size())
        return false;
    return isOptionSelected(m_shown[optionIndex], m_value ? m_value->text() : QString(),
                            m_config.multipleChoice);
}

bool OptionPickerGrid::hasImage(const QString &option)
{
    return m_images.contains(option) && imageFor(option).has_value();
}

bool OptionPickerGrid::isCustom(const QString &option) const
{
    return m_customOfKind.contains(option);
}

void OptionPickerGrid::rebuild()
{
    if (m_config.letterIndex) {
        // Letters and order change only with the options, not with a tap on the letter bar.
        if (m_sortedFor != m_options || m_letters.isEmpty() != m_options.isEmpty()) {
            m_letters.clear();
            for (const QString &o : m_options)
                m_letters.insert(o, initialLetterOf(o));
            m_sorted = sortByInitialLetter(m_options);
            m_sortedFor = m_options;
        }
        QStringList sorted = m_sorted;
        // The filter outlives a change of options. If no new option has the letter, just the add
        // tile remains, and the "全部" chip stays enabled as the way out.
        if (m_letter) {
            QStringList kept;
            for (const QString &o : sorted)
                if (m_letters.value(o) == *m_letter)
                    kept << o;
            sorted = kept;
        }
        m_shown = sorted;
        rebuildLetterBar();
    } else {
        m_shown = m_options;
    }
    // One more than the options, for the add tile at index 0.
    m_tiles->setCount(int(m_shown.size()) + 1);
}

void OptionPickerGrid::rebuildLetterBar()
{
    QSet<QString> present;
    for (auto it = m_letters.cbegin(); it != m_letters.cend(); ++it)
        present.insert(it.value());
    for (auto it = m_letterChips.cbegin(); it != m_letterChips.cend(); ++it) {
        const bool all = it.key() == QStringLiteral("全部");
        const bool enabled = all || present.contains(it.key());
        const bool selected = all ? !m_letter : m_letter == it.key();
        QPushButton *chip = it.value();
        chip->setEnabled(enabled);
        // Encodes the four looks as 0 to 3 and stores them plus one, because a property that was
        // not set yet reads as 0. A selected, enabled chip gives 3 and is stored as 4, so the
        // first pass styles every chip.
        const int look = (selected ? 2 : 0) + (enabled ? 1 : 0);
        if (chip->property("look").toInt() != look + 1) { // restyling is costly; only on change
            chip->setProperty("look", look + 1);
            chip->setStyleSheet(chipStyle(selected, enabled));
        }
    }
}

void OptionPickerGrid::selectLetter(const std::optional<QString> &letter)
{
    m_letter = letter;
    rebuild();
    m_tiles->scrollToTop();
}

// A failed decode is cached as an empty optional, so a bad picture is not decoded again at each
// paint. The returned reference lasts until the cache is next changed.
const std::optional<QImage> &OptionPickerGrid::imageFor(const QString &option)
{
    auto it = m_imageCache.find(option);
    if (it == m_imageCache.end())
        it = m_imageCache.insert(option, decodeDataUrlImage(m_images.value(option), m_elder));
    return *it;
}

// Relative to the tile's own corner, which is how tapped uses it; paintTile moves it to the tile's
// place. A tile 100 wide with a badge of 22 puts its left edge at 76, two pixels short of the
// right side.
QRect OptionPickerGrid::badgeRect(const QSize &tileSize) const
{
    const int d = rpx(m_elder ? 26 : 22);
    return {tileSize.width() - d - 2, 2, d, d};
}

void OptionPickerGrid::paintTile(QPainter &p, int index, const QRect &rect, bool hovered)
{
    const QRectF box = QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal radius = rpx(10);
    QFont font = p.font();
    font.setPixelSize(sppx(m_elder ? 18 : 14));

    if (index == 0) {
        p.setPen(QPen(kBlue.lighter(130), 1.5, Qt::DashLine));
        p.setBrush(kLightBlue);
        p.drawRoundedRect(box, radius, radius);
        p.setPen(kBlue);
        p.setFont(font);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("＋\n新增") + m_config.kindLabel);
        return;
    }
    const int optionIndex = index - 1;
    const QString option = m_shown.value(optionIndex);
    const bool selected = isShownSelected(optionIndex);
    const std::optional<QColor> swatch =
        m_config.swatches ? colorSwatchFor(option) : std::optional<QColor>();
    const qreal border = selected ? (m_elder ? 4 : 3) : (m_elder ? 2 : 1.5);

    QColor fill = Qt::white, edge(0xE0, 0xE0, 0xE0), textColour(0x42, 0x42, 0x42);
    if (swatch) {
        fill = *swatch;
        edge = *swatch;
        edge.setAlphaF(0.5);
        // The selected edge is assigned after this, so blue wins over grey on a pale tile. At
        // luminance 0.9 an unselected tile gets a grey edge and dark text, at 0.2 a
        // half-transparent edge of its own colour and white text.
        if (relativeLuminance(*swatch) > 0.85)
            edge = QColor(pal::grey400); // a white or cream tile still needs an outline
        if (selected)
            edge = kBlue;
        textColour = relativeLuminance(*swatch) > 0.5 ? QColor(pal::blackA87) : QColor(Qt::white);
    } else if (selected) {
        fill = kLightBlue;
        edge = kBlue;
        textColour = kDarkBlue;
    }
    if (hovered && !selected)
        fill = fill.darker(104);
    p.setPen(QPen(edge, border));
    p.setBrush(fill);
    // A pen is centred on its path, so insetting by half the border keeps the thick selected
    // outline inside the box.
    p.drawRoundedRect(box.adjusted(border / 2, border / 2, -border / 2, -border / 2), radius, radius);

    // Content: image (or a letter tile for a logo that cannot be shown), text, subtitle.
    const QRectF inner = box.adjusted(6, 4, -6, -4);
    qreal y = inner.top();
    const QString subtitle = m_subtitles.value(option);
    QFont textFont = font;
    textFont.setBold(selected);
    const QFontMetricsF tm(textFont);
    QFont subFont = font;
    subFont.setPixelSize(sppx(m_elder ? 15 : 12));
    const QFontMetricsF sm(subFont);
    // Decided for the grid as a whole, so an option without a picture reserves the same slot and
    // shows its letter there.
    const bool hasImageSlot = !m_images.isEmpty();
    qreal imageSide = 0;
    if (hasImageSlot) {
        imageSide = std::min<qreal>(rpx(m_elder ? 84 : 64),
                                    inner.height() - tm.height() - (subtitle.isEmpty() ? 0 : sm.height()) - 4);
        // A very short tile would make the side negative; at zero the picture part is skipped.
        imageSide = std::max<qreal>(imageSide, 0);
    }
    const qreal textHeight = std::min(tm.height() * 2, inner.height() - imageSide
                                                           - (subtitle.isEmpty() ? 0 : sm.height()));
    const qreal contentHeight = imageSide + textHeight + (subtitle.isEmpty() ? 0 : sm.height());
    y = inner.top() + std::max<qreal>(0, (inner.height() - contentHeight) / 2);
    if (hasImageSlot && imageSide > 0) {
        const QRectF slot(inner.center().x() - imageSide / 2, y, imageSide, imageSide);
        // One branch is a reference and the other a temporary, so the conditional produces a
        // temporary that this reference keeps alive. Copying a QImage shares its pixels, so this
        // stays cheap.
        const std::optional<QImage> &image =
            m_images.contains(option) ? imageFor(option) : std::optional<QImage>();
        if (image) {
            const QSizeF s = QSizeF(image->size()).scaled(slot.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(slot.center().x() - s.width() / 2, slot.center().y() - s.height() / 2,
                               s.width(), s.height()),
                        *image);
        } else {
            QColor tile = kBlue;
            tile.setAlphaF(0.15);
            p.setPen(Qt::NoPen);
            p.setBrush(tile);
            p.drawRoundedRect(slot, imageSide / 5, imageSide / 5);
            QFont letterFont = font;
            letterFont.setPixelSize(std::max(8, int(imageSide * 0.5)));
            letterFont.setBold(true);
            p.setFont(letterFont);
            p.setPen(kDarkBlue);
            p.drawText(slot, Qt::AlignCenter, initialLetterOf(option));
        }
        y += imageSide;
    }
    p.setFont(textFont);
    p.setPen(textColour);
    const QRectF textRect(inner.left(), y, inner.width(), textHeight);
    // The text may wrap onto two lines, so it is cut at twice the width, less one average
    // character because a wrapped line rarely fills exactly.
    QString shownText = option;
    if (tm.horizontalAdvance(option) > textRect.width() * 2)
        shownText = tm.elidedText(option, Qt::ElideRight, textRect.width() * 2 - tm.averageCharWidth());
    p.drawText(textRect, Qt::AlignCenter | Qt::TextWrapAnywhere, shownText);
    y += textHeight;
    if (!subtitle.isEmpty()) {
        p.setFont(subFont);
        QColor subColour = swatch ? textColour : QColor(pal::red600);
        p.setPen(subColour);
        p.drawText(QRectF(inner.left(), y, inner.width(), sm.height()), Qt::AlignCenter,
                   sm.elidedText(subtitle, Qt::ElideRight, inner.width()));
    }
    // Drawn last so that the badge lies on top of picture and text.
    if (isCustom(option)) {
        const QRect badge = badgeRect(rect.size()).translated(rect.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(pal::red400));
        p.drawEllipse(badge);
        p.setPen(QPen(Qt::white, 2));
        const QRectF x = QRectF(badge).adjusted(badge.width() * 0.3, badge.height() * 0.3,
                                                -badge.width() * 0.3, -badge.height() * 0.3);
        p.drawLine(x.topLeft(), x.bottomRight());
        p.drawLine(x.topRight(), x.bottomLeft());
    }
}

void OptionPickerGrid::tapped(int index, const QPoint &pos, const QSize &tileSize)
{
    if (index == 0) {
        if (onAddCustom)
            onAddCustom(m_config.kindKey);
        return;
    }
    const QString option = m_shown.value(index - 1);
    // Tested before selection, so a tap on the badge asks for deletion without also choosing the
    // option. The hit area is 4 pixels larger on each side than the drawn circle, and a built-in
    // option has none.
    if (isCustom(option) && badgeRect(tileSize).adjusted(-4, -4, 4, 4).contains(pos)) {
        if (onDeleteCustom)
            onDeleteCustom(m_config.kindKey, option);
        return;
    }
    if (onSelect)
        onSelect(option);
}
