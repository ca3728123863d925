/*
 * Keeps full-window pages in a vector whose last entry is the topmost one, and lets a coroutine
 * wait for the value a page is closed with. push() covers the host with the page and suspends;
 * close() finds the page around a given widget, and finish() takes it off and resumes the waiting
 * coroutine. There is one stack per host widget, kept in a property of that host, which is also
 * its QObject parent.
 */
#include "admin/page_stack.h"

#include "ui/overlay.h"

#include <QEvent>
#include <QWidget>

namespace {
const char *kStackProperty = "dravix_page_stack";
}

PageStack::PageStack(QWidget *host) : QObject(host), m_host(host) { host->installEventFilter(this); }

PageStack *PageStack::of(QWidget *widget)
{
    QWidget *host = nullptr;
    if (Overlay *overlay = Overlay::of(widget))
        host = overlay->host();
    if (!host)
        host = widget->window();
    auto *stack = host->property(kStackProperty).value<PageStack *>();
    if (!stack) {
        stack = new PageStack(host);
        host->setProperty(kStackProperty, QVariant::fromValue(stack));
    }
    return stack;
}

QWidget *PageStack::top() const { return m_entries.empty() ? nullptr : m_entries.back().page.data(); }

QCoro::Task<std::any> PageStack::push(QWidget *page)
{
    auto waiting = std::make_shared<Waiting>();
    page->setParent(m_host);
    // Opaque over what it covers, whether its background comes from a style sheet or the palette.
    page->setAttribute(Qt::WA_StyledBackground);
    page->setAutoFillBackground(true);
    page->setGeometry(m_host->rect());
    m_entries.push_back({page, waiting});
    page->show();
    page->raise();
    page->setFocus();
    emit pushed(page);
    // If a slot of pushed() has already closed the page, done is set and this await does not
    // suspend.
    Awaiter awaiter{waiting};
    std::any result = co_await awaiter;
    co_return result;
}

void PageStack::close(const QWidget *inside, std::any result)
{
    for (size_t i = m_entries.size(); i-- > 0;) {
        QWidget *page = m_entries[i].page;
        if (page && (page == inside || page->isAncestorOf(inside))) {
            // The pages above go first, from the top down and with an empty result, so index i
            // stays valid: closing index 0 of three finishes 2, 1, then 0.
            while (m_entries.size() > i + 1)
                finish(m_entries.size() - 1, {});
            finish(i, std::move(result));
            return;
        }
    }
}

bool PageStack::closePage(const QWidget *inside, std::any result)
{
    for (QWidget *w = const_cast<QWidget *>(inside); w; w = w->parentWidget()) {
        if (auto *stack = w->property(kStackProperty).value<PageStack *>()) {
            const int before = stack->depth();
            stack->close(inside, std::move(result));
            return stack->depth() < before;
        }
    }
    return false;
}

void PageStack::finish(size_t index, std::any result)
{
    // The entry is copied and erased before anything is notified, since resumed code may push or
    // close pages on this stack.
    Entry entry = m_entries[index];
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    if (entry.page) {
        entry.page->hide();
        // Deletion is deferred because the call may come from a widget inside the page.
        entry.page->deleteLater();
    }
    emit popped();
    entry.waiting->done = true;
    entry.waiting->result = std::move(result);
    auto waiters = std::move(entry.waiting->waiters);
    for (auto handle : waiters)
        handle.resume();
}

void PageStack::layout()
{
    if (!m_host)
        return;
    for (auto &entry : m_entries)
        if (entry.page)
            entry.page->setGeometry(m_host->rect());
}

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        layout();
    return QObject::eventFilter(watched, event);
}
