#pragma once
// Full pages pushed over the main window (the module pages of the management centre, the
// product form). A pushed page is awaited for its result without a nested event loop; closing it
// (back button, its own answer) pops it and deletes it. Dialogs and toasts of the overlay opened
// later stay above the pages.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <any>
#include <coroutine>
#include <memory>
#include <vector>

class QWidget;

class PageStack : public QObject {
    Q_OBJECT
public:
    // The stack of the widget's window (the overlay's host where there is one); created on first use.
    static PageStack *of(QWidget *widget);

    // Shows the page over everything pushed before; completes with the value it is closed with
    // (empty std::any when it was left without an answer). The stack owns the page.
    QCoro::Task<std::any> push(QWidget *page);
    // Closes the pushed page that contains `inside` (and every page above it).
    void close(const QWidget *inside, std::any result = {});
    // Closes a page through the stack of its window; false when it is not a pushed page.
    static bool closePage(const QWidget *inside, std::any result = {});

    int depth() const { return static_cast<int>(m_entries.size()); }
    QWidget *top() const;
    QWidget *host() const { return m_host; }

signals:
    void pushed(QWidget *page);
    void popped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PageStack(QWidget *host);

    struct Waiting {
        bool done = false;
        std::any result;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        std::shared_ptr<Waiting> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        std::any await_resume() const { return state->result; }
    };
    struct Entry {
        QPointer<QWidget> page;
        std::shared_ptr<Waiting> waiting;
    };
    void finish(size_t index, std::any result);
    void layout();

    QPointer<QWidget> m_host;
    std::vector<Entry> m_entries;
};
