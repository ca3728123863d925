#pragma once
// The customer display window's content: one data map (the launch arguments at first, then the
// newest "updateDisplay" message, each replacing the last) drawn as the welcome screen, the
// card-password prompt or the running intake. Sizes follow the window (design 1024 x 768).

#include "core/json.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// The program's mark behind the welcome screen: "logo.svg" in the assets folder that ships beside
// the executables.
QString displayLogoPath();

class CustomerDisplayView : public QWidget {
    Q_OBJECT
public:
    explicit CustomerDisplayView(Json data, QWidget *parent = nullptr);

    const Json &data() const { return m_data; }
    void setData(Json data);
    // The scale of the design units in this window.
    double scale() const;
    QWidget *screen() const { return m_screen; }

    // A tap on the welcome screen.
    std::function<void()> onWelcomeTapped;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();

    Json m_data;
    QPointer<QWidget> m_screen;
    double m_builtScale = 0;
};
