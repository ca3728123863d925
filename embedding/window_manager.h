#pragma once
// The window operations the application asks of the host's window. The host implements it over
// its top-level widget; tests use a recording fake.

#include <QObject>
#include <QSize>
#include <QString>
#include <QRect>
#include <QColor>

struct WindowOptions {
    QSize size;
    QSize minimumSize;
    bool center = false;
    QColor backgroundColor;
    bool skipTaskbar = false;
    QString title;
};

class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowManager() override = default;

    virtual void setOptions(const WindowOptions &options) = 0;
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMaximized() const = 0;
    virtual void restore() = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual QRect bounds() const = 0;
    virtual void setBounds(const QRect &rect) = 0;
    virtual void setResizable(bool resizable) = 0;
    // A close that preventClose holds back emits closeRequested instead.
    virtual void close() = 0;
    virtual void destroy() = 0;

signals:
    void closeRequested();
};
