#pragma once
// A small control of the pickup screens: a plain-text label cut
// to a number of lines with "…".

#include "ui/tap_area.h"

#include <QLabel>
#include <QWidget>

#include <functional>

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
