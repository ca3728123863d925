#pragma once
// An on/off switch: a rounded track with a round knob, accent-coloured while on. A click flips
// it and reports the new value through toggled(bool); setChecked from the program is silent
// to the caller's handler only in that it sets the shown value.

#include <QAbstractButton>

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr, double scale = 1.0);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_scale;
};
