#pragma once
// A tool button whose text glyph (such as "⟳") turns about its centre: setTurning(true) makes one
// full turn forwards over the given time, setTurning(false) turns it back to rest. The frame and
// colours come from the button's style sheet as for any tool button.

#include <QToolButton>

class QVariantAnimation;

class TurningToolButton : public QToolButton {
public:
    explicit TurningToolButton(int durationMs, QWidget *parent = nullptr);

    void setTurning(bool turning);
    bool isTurning() const { return m_turning; }
    // The turn of the glyph now: 0 at rest, 1 after a full turn.
    double turn() const { return m_turn; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_animation;
    int m_duration;
    bool m_turning = false;
    double m_turn = 0;
};
