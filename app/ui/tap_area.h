#pragma once
// A plain area that runs its action when the left button is released inside it: rows and cards
// that react to a tap as a whole.

#include <QFrame>

#include <functional>

class TapArea : public QFrame {
public:
    explicit TapArea(QWidget *parent = nullptr);
    TapArea(std::function<void()> tap, QWidget *parent = nullptr);

    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
