#pragma once
// A plain-text label that wraps to at most a few lines and ends the last one with "…" when the
// text needs more (a QLabel only clips it).

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

// The text broken into at most `maxLines` lines of `width` pixels in `font` (at word boundaries
// where there are any, else anywhere); the last line is elided when text remains.
QStringList elideToLines(const QString &text, const QFont &font, int width, int maxLines);

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    // Always as tall as `maxLines` lines, so that the bar around it keeps its height.
    explicit ElidedLabel(int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setTextColor(const QColor &color);
    void setAlignment(Qt::Alignment alignment);
    // The lines as painted at the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_maxLines;
    QString m_text;
    QColor m_color = Qt::black;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
