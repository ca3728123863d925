#pragma once
// Small controls of the pickup screens: an area that reacts to a tap, and a plain-text label cut
// to a number of lines with "…".

#include <QLabel>
#include <QWidget>

#include <functional>

class TapArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class CappedLabel : public QLabel {
    Q_OBJECT
public:
    CappedLabel(QString text, int lines, QWidget *parent);
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_full;
    int m_lines;
};
