#pragma once
// The one way a screen reports a failure it caught: a toast of prefix + errorText on its overlay.
// The overlay may outlive the screen, so the toast shows even when the screen has gone meanwhile.
//
// ScreenBusy is the end of a request a screen waits on, what most screens do the same way:
//
//     m_saving = true;
//     render();
//     ScreenBusy busy(this, m_saving, [this] { render(); });
//     busy.showLoading(QStringLiteral("正在保存..."));   // when the request blocks the window
//     try {
//         ... co_await ...
//     } catch (const std::exception &error) {
//         busy.fail(QStringLiteral("保存失败: "), error);
//     }
//     if (!busy.end())      // the screen is gone: nothing of it is touched, the loading layer goes
//         co_return;
//     emit saved();

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

class Overlay;

// Whether the loading layer goes before the toast (it blocks the whole window).
enum class LoadingLayer { untouched, hidden };

// prefix + errorText(error) as a toast; nothing when the overlay is gone.
void showFailure(Overlay *overlay, const QString &prefix, const std::exception &error,
                 LoadingLayer loading = LoadingLayer::untouched);
void showFailure(Overlay *overlay, const QString &prefix, std::exception_ptr error,
                 LoadingLayer loading = LoadingLayer::untouched);

class ScreenBusy {
public:
    // `settle` clears the screen's busy state and redraws it; it runs only while the screen is there.
    // The screen's overlay is the one it has now.
    ScreenBusy(QWidget *screen, std::function<void()> settle);
    // Settling sets `busy` to false, then calls `redraw`.
    ScreenBusy(QWidget *screen, bool &busy, std::function<void()> redraw = {});
    ScreenBusy(const ScreenBusy &) = delete;
    ScreenBusy &operator=(const ScreenBusy &) = delete;
    ~ScreenBusy();

    bool alive() const { return !m_screen.isNull(); }
    Overlay *overlay() const;

    // The window's loading layer for this request; false when there is no overlay. It blocks the
    // whole window and outlives the screen, so it goes on every way out: before a failure's
    // toast, at end() whether the screen is still there or not, and when the block itself goes
    // (a return or an exception before end()).
    bool showLoading(const QString &text);

    // The loading layer goes first, when this block showed it or `loading` says so.
    void fail(const QString &prefix, const std::exception &error, LoadingLayer loading = LoadingLayer::untouched) const;
    void fail(const QString &prefix, std::exception_ptr error, LoadingLayer loading = LoadingLayer::untouched) const;
    // A text of the screen's own in place of errorText's.
    void toast(const QString &text) const;

    // Hides the loading layer this block showed, then settles the screen when it is still there;
    // false when it is gone.
    bool end() const;

private:
    void hideLoading() const;

    QPointer<QWidget> m_screen;
    QPointer<Overlay> m_overlay;
    std::function<void()> m_settle;
    mutable bool m_loading = false; // this block's loading layer is up
};
