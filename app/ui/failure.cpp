/*
 * Turns caught errors into toasts and winds up a screen's pending request. Both showFailure()
 * overloads and ScreenBusy's reports end in show(), which does nothing without an overlay.
 * ScreenBusy holds screen and overlay by QPointer, so either may be destroyed while the request
 * runs.
 */
#include "ui/failure.h"

#include "server/api_error.h"
#include "ui/overlay.h"

namespace {
void show(Overlay *overlay, const QString &text, LoadingLayer loading)
{
    if (!overlay)
        return;
    if (loading == LoadingLayer::hidden)
        overlay->hideLoading();
    overlay->showToast(text);
}
} // namespace

void showFailure(Overlay *overlay, const QString &prefix, const std::exception &error, LoadingLayer loading)
{
    show(overlay, prefix + errorText(error), loading);
}

void showFailure(Overlay *overlay, const QString &prefix, std::exception_ptr error, LoadingLayer loading)
{
    show(overlay, prefix + errorText(error), loading);
}

ScreenBusy::ScreenBusy(QWidget *screen, std::function<void()> settle)
    : m_screen(screen), m_overlay(Overlay::of(screen)), m_settle(std::move(settle))
{
}

// The flag is captured by address, so it must live as long as the screen, as a member of it does;
// end() skips the lambda once the screen is gone.
ScreenBusy::ScreenBusy(QWidget *screen, bool &busy, std::function<void()> redraw)
    : ScreenBusy(screen, [flag = &busy, redraw = std::move(redraw)] {
          *flag = false;
          if (redraw)
              redraw();
      })
{
}

Overlay *ScreenBusy::overlay() const
{
    return m_overlay;
}

ScreenBusy::~ScreenBusy() { hideLoading(); }

bool ScreenBusy::showLoading(const QString &text)
{
    if (!m_overlay)
        return false;
    m_overlay->showLoading(text);
    m_loading = true;
    return true;
}

void ScreenBusy::hideLoading() const
{
    if (!m_loading)
        return;
    // Cleared first, so that later calls, the destructor's included, do not hide a layer somebody
    // else has shown since.
    m_loading = false;
    if (m_overlay)
        m_overlay->hideLoading();
}

void ScreenBusy::fail(const QString &prefix, const std::exception &error, LoadingLayer loading) const
{
    hideLoading();
    showFailure(m_overlay, prefix, error, loading);
}

void ScreenBusy::fail(const QString &prefix, std::exception_ptr error, LoadingLayer loading) const
{
    hideLoading();
    showFailure(m_overlay, prefix, error, loading);
}

void ScreenBusy::toast(const QString &text) const
{
    show(m_overlay, text, LoadingLayer::untouched);
}

bool ScreenBusy::end() const
{
    // Comes before the screen check because the layer belongs to the overlay, which may still be
    // there.
    hideLoading();
    if (!m_screen)
        return false;
    if (m_settle)
        m_settle();
    return true;
}
