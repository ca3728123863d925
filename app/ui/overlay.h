#pragma once
// The one toast, dialog, loading and page overlay of a window. Screens reach it with
// Overlay::of(this).
// Dialogs are awaited as tasks (no nested event loop); a dialog shown under a tag exists once and
// is closed by that tag; a tap on the dimmed background or Escape closes without a result.
// Full-window pages open in its page layer: over the host's content, always under the dialogs,
// the loading indicator and the toast, so that what a page reports is seen.
// Tests preset the answer of the next dialogs and read the toast shown.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <any>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTimer;
class QWidget;
class OverlayLayer;

struct DialogOptions {
    QString tag;                        // empty: no tag
    bool dismissOnBackgroundTap = true; // a tap on the dimmed background closes without result
    bool dismissOnEscape = true;
};

struct ConfirmOptions {
    QString title;
    QString text;
    QString cancelText = QStringLiteral("取消");
    QString confirmText = QStringLiteral("确定");
    bool destructive = false; // the confirm button in red
    DialogOptions dialog;
};

class Overlay : public QObject {
    Q_OBJECT
public:
    // Creates the overlay of the window `host` (once; a second call returns the first).
    static Overlay *install(QWidget *host);
    // The overlay of the widget's window, else the most recently installed one; may be null.
    static Overlay *of(const QWidget *widget);
    // Where pages opened from `context` go: the overlay found up its parents, else one installed
    // on its window (never another window's); of(nullptr) for no context.
    static Overlay *forPages(QWidget *context);
    // A toast on the overlay of `context`'s window; false (and nothing shown) when there is none,
    // e.g. a screen being torn down. What every screen uses in place of a wrapper of its own.
    static bool toast(const QWidget *context, const QString &text, int durationMs = 2000);

    ~Overlay() override;

    QWidget *host() const { return m_host; }

    // Toast
    void showToast(const QString &text, int durationMs = 2000);
    QString currentToastText() const; // empty when no toast is up
    // The user-facing text of a failure (errorText) as a toast; what screens do with a caught error.
    void showErrorToast(std::exception_ptr error);
    void hideToast();

    // Loading indicator over the whole window; input is blocked while it shows.
    void showLoading(const QString &text = {});
    void hideLoading();
    bool isLoadingShown() const;
    QString loadingText() const;

    // Dialogs. The overlay takes ownership of `content`.
    QCoro::Task<std::optional<bool>> showDialog(QWidget *content, DialogOptions options = {});
    // For a dialog that closes with a value of its own type through dismissWith().
    template <typename T>
    QCoro::Task<std::optional<T>> showDialogFor(QWidget *content, DialogOptions options = {})
    {
        auto shown = showDialogAny(content, std::move(options)); // named: see showDialogAny
        std::any value = co_await shown;
        if (auto *typed = std::any_cast<T>(&value))
            co_return *typed;
        co_return std::nullopt;
    }
    QCoro::Task<std::any> showDialogAny(QWidget *content, DialogOptions options = {});
    // The same as a sheet rising from the bottom edge: at most 85 % of the window high, and
    // lifted by the height of an on-screen keyboard while one covers the window.
    template <typename T>
    QCoro::Task<std::optional<T>> showSheetFor(QWidget *content, DialogOptions options = {})
    {
        auto shown = showSheetAny(content, std::move(options));
        std::any value = co_await shown;
        if (auto *typed = std::any_cast<T>(&value))
            co_return *typed;
        co_return std::nullopt;
    }
    QCoro::Task<std::any> showSheetAny(QWidget *content, DialogOptions options = {});

    // How much of the window's lower edge an on-screen keyboard covers, in pixels. The platform's
    // input method sets it as its keyboard shows, moves and hides.
    void setKeyboardInset(int pixels);
    int keyboardInset() const { return m_keyboardInset; }

    // Close the top dialog.
    void dismissOverlayTrue();
    void dismissOverlayFalse();
    void dismissOverlay();
    void dismissWith(std::any value);
    // Closes the dialog of the widget's own dialog (the one containing `inside`), else the top one.
    void dismissContaining(const QWidget *inside, std::any value = {});
    // The same for a dialog awaited through showDialogFor<T>: with the value, or without a result
    // when `result` is empty (never an std::any that holds an optional, which no T would match).
    template <typename T>
    void dismissContaining(const QWidget *inside, const std::optional<T> &result)
    {
        dismissContaining(inside, result ? std::any(*result) : std::any());
    }
    void dismissByTag(const QString &tag, std::optional<bool> result = std::nullopt);
    bool isShown(const QString &tag) const;
    int dialogCount() const;
    QWidget *topDialog() const; // the content of the top dialog, or null

    // Page layer. Shows `page` over the host and every page opened before, sized to the host;
    // completes with the value it is closed with (empty when it closed without one or was
    // deleted). The overlay owns the page and deletes it once closed.
    QCoro::Task<std::any> showPage(QWidget *page);
    // The same for an opener that does not wait for the page (it waits on the page's own result,
    // or not at all).
    void openPage(QWidget *page);
    // Closes the open page that is or contains `inside`; pages opened above it stay (an opener
    // closes its page after the page has ended itself, maybe under a newer one). False when
    // `inside` is in no open page.
    bool closePage(const QWidget *inside, std::any result = {});
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    QWidget *topPage() const;

    // A confirm dialog: true only when the confirm button was pressed.
    QCoro::Task<bool> showConfirmDialog(ConfirmOptions options);

    // Test seams: the next dialogs resolve at once with these answers, in order (content is
    // deleted unshown); presetDialogTags() lists the tags of dialogs answered that way.
    void presetAnswer(std::optional<bool> answer);
    void presetAnswerValue(std::any value);
    const std::vector<QString> &answeredTags() const { return m_answeredTags; }

signals:
    void toastShown(const QString &text);
    void dialogShown(const QString &tag);
    void dialogClosed(const QString &tag);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Overlay(QWidget *host);

    struct Waiting {
        bool done = false;
        std::any result;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        explicit Awaiter(std::shared_ptr<Waiting> waiting) : state(std::move(waiting)) {}
        std::shared_ptr<Waiting> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        std::any await_resume() const { return state->result; }
    };
    struct Page {
        QPointer<QWidget> widget;
        std::shared_ptr<Waiting> waiting;
    };
    struct Entry {
        QPointer<OverlayLayer> layer;
        QPointer<QWidget> content;
        QString tag;
        DialogOptions options;
        std::shared_ptr<Waiting> waiting;
    };

    friend class OverlayLayer;
    std::shared_ptr<Waiting> openDialog(QWidget *content, const DialogOptions &options, bool sheet = false);
    void followInputMethod();
    std::shared_ptr<Waiting> addPage(QWidget *page);
    void closeEntry(size_t index, std::any value);
    static void finish(const std::shared_ptr<Waiting> &waiting, std::any value);
    void finishPage(size_t index, std::any value);
    void layoutLayers();
    void restack(); // pages, then dialogs, then loading and toast, each over the one before

    QPointer<QWidget> m_host;
    std::vector<Page> m_pages;
    std::vector<Entry> m_entries;
    QLabel *m_toast = nullptr;
    QTimer *m_toastTimer = nullptr;
    OverlayLayer *m_loading = nullptr;
    QLabel *m_loadingText = nullptr;
    std::deque<std::any> m_presets;
    std::vector<QString> m_answeredTags;
    int m_keyboardInset = 0;
};
