#pragma once
// A list that reloads when it is pulled down.

#include <QScrollArea>

#include <functional>

// A scroll area whose content reloads when it is pulled down past its top (a drag of the mouse
// or a finger, or the wheel turned up while at the top).
class PullRefreshArea : public QScrollArea {
    Q_OBJECT
public:
    explicit PullRefreshArea(QWidget *parent = nullptr);
    std::function<void()> onRefresh;
    void triggerRefresh();

protected:
    bool viewportEvent(QEvent *event) override;

private:
    int m_pressY = -1;
    bool m_armed = false;
    int m_wheelAtTop = 0;
};
