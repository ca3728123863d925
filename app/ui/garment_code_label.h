#pragma once
// The small grey line "衣物码 " + a line's garment codes joined by " / ", as the order screens
// show it under a garment's name: digits of one width, at most two lines, cut with an ellipsis.
// Without codes it stays hidden and takes no space.

#include <QColor>
#include <QMargins>
#include <QStringList>
#include <QWidget>

#include <optional>

struct GarmentCodeLabelStyle {
    int pixelSize = 12;
    std::optional<QColor> color; // grey 600 when none
    QMargins spacing;            // around the text
};

class GarmentCodeLabel : public QWidget {
    Q_OBJECT
public:
    // Lists `codes` (16-digit garment codes) in the given style.
    explicit GarmentCodeLabel(QStringList codes, GarmentCodeLabelStyle style = {}, QWidget *parent = nullptr);

    // "衣物码 " and the codes joined by " / "; empty without codes.
    static QString textFor(const QStringList &codes);

    const QStringList &codes() const { return m_codes; }
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    // The lines drawn at a text width of `width` (the second one elided when the text goes on).
    QStringList linesAt(int width) const;
    // The narrowest width that shows its longest code whole on a line (0 without codes).
    int wholeCodeWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !m_text.isEmpty(); }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int lineHeight() const;

    QStringList m_codes;
    QString m_text;
    QColor m_color;
    QMargins m_spacing;
};
