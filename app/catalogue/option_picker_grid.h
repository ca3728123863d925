#pragma once
// The grid with which the cashier picks a garment's colour, details, parts, after-wash effects or
// brand: a value field, an optional letter bar, and tiles (an add tile, then one per option)
// with swatches, logos and second lines. It owns no data; the picker passes options and actions.

#include "catalogue/usage_counts.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class FlowLayout;
class PosTextField;
class QLabel;
class QPushButton;
class TextController;
class TileGridView;

struct OptionPickerConfig {
    QString kindLabel; // "颜色", "细节/瑕疵", "配件", "洗后效果", "品牌"
    QString hint;
    QString kindKey;   // "color", "detail", "part", "effect", "brand"
    bool multipleChoice = false;
    bool swatches = false;
    bool letterIndex = false;
};

// The picture of a data URL or bare base64 image text, fitted in a square of 64 design units
// (84 in elder mode); none when the text does not decode to a picture of sane size.
std::optional<QImage> decodeDataUrlImage(const QString &imageText, bool elder);
// The same picture fitted in a square of `side` logical pixels.
std::optional<QImage> decodeImageFitted(const QString &imageText, int side);

class OptionPickerGrid : public QWidget {
    Q_OBJECT
public:
    // A grid over the picker's value controller (not owned).
    OptionPickerGrid(OptionPickerConfig config, TextController *value, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setOptions(const QStringList &options);
    void setCustomValues(const CustomOptions &custom);
    void setImages(const QHash<QString, QString> &images);
    void setSubtitles(const QHash<QString, QString> &subtitles);
    void setElderMode(bool elder);

    std::function<void(const QString &option)> onSelect;
    std::function<void(const QString &kind)> onAddCustom;
    std::function<void(const QString &kind, const QString &option)> onDeleteCustom;

    const OptionPickerConfig &config() const { return m_config; }
    // The options shown, in tile order (tile 0 is the add tile, tile i + 1 is option i).
    const QStringList &shownOptions() const { return m_shown; }
    std::optional<QString> selectedLetter() const { return m_letter; }
    QPushButton *letterChip(const QString &letter) const; // "全部" or an index letter
    TileGridView *tiles() const { return m_tiles; }
    PosTextField *field() const { return m_field; }
    bool isShownSelected(int optionIndex) const;
    QString subtitleOf(const QString &option) const { return m_subtitles.value(option); }
    bool hasImage(const QString &option); // a logo that decodes to a picture
    // Where the delete badge of an option tile sits, relative to the tile.
    QRect badgeRect(const QSize &tileSize) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideTitle();
    void rebuild();
    void rebuildLetterBar();
    void selectLetter(const std::optional<QString> &letter);
    void paintTile(QPainter &painter, int index, const QRect &rect, bool hovered);
    void tapped(int index, const QPoint &pos, const QSize &tileSize);
    const std::optional<QImage> &imageFor(const QString &option);
    bool isCustom(const QString &option) const;

    OptionPickerConfig m_config;
    TextController *m_value;
    QString m_title;
    QStringList m_options;
    QStringList m_shown;
    QStringList m_customOfKind;
    QHash<QString, QString> m_images;
    QHash<QString, QString> m_subtitles;
    QHash<QString, QString> m_letters; // option -> initial letter, for the letter index
    QStringList m_sorted;              // the options in letter order
    QStringList m_sortedFor;           // the options m_sorted was made from
    QHash<QString, std::optional<QImage>> m_imageCache;
    std::optional<QString> m_letter;
    bool m_elder = false;

    QLabel *m_titleLabel = nullptr;
    QWidget *m_titleRow = nullptr;
    PosTextField *m_field = nullptr;
    QWidget *m_letterBar = nullptr;
    FlowLayout *m_letterLayout = nullptr;
    QHash<QString, QPushButton *> m_letterChips;
    TileGridView *m_tiles = nullptr;
};
