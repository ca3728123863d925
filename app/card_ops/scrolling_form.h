#pragma once
// The body of a card dialog whose form can outgrow the window: as tall as its column needs up to
// a limit, scrolling beyond it.

#include <QScrollArea>

class QVBoxLayout;

class ScrollingForm : public QScrollArea {
    Q_OBJECT
public:
    ScrollingForm(const QString &objectName, QWidget *parent);

    QWidget *content() const { return widget(); }
    QVBoxLayout *column() const { return m_column; }
    // What the window leaves to the form; it fits itself again.
    void setHeightLimit(int px);
    // After rows were shown or hidden.
    void fit();

private:
    QVBoxLayout *m_column;
    int m_limit = 480;
};
