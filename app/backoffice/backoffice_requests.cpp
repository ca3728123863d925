/*
 * Runs the awaited requests of the management pages and turns their outcome into a value and a
 * toast. The request helpers catch a std::exception at the await, hand it to showFailure and
 * report the failure as an empty optional or false. saveAdminRecord builds on sendAdminChange, and
 * its saved callback is the kind that showSavingDialog hands to a dialog. Overlays and dialogs are
 * held in QPointers, since either can be destroyed while a coroutine is suspended.
 */
#include "backoffice/backoffice_requests.h"

#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"

#include <memory>

namespace {
// Every occurrence goes, so "Exception: Exception: no stock" becomes "no stock". "AppException(5):
// no stock" stays whole, as the bracket breaks the match.
QString withWord(QString text, ExceptionWord word)
{
    if (word == ExceptionWord::dropped)
        text.remove(QStringLiteral("Exception: "));
    return text;
}
} // namespace

QString errorTextForm(const std::exception &error, ExceptionWord word)
{
    return withWord(exceptionText(error), word);
}

QString errorTextForm(std::exception_ptr error, ExceptionWord word)
{
    return withWord(exceptionText(error), word);
}

QCoro::Task<std::optional<Json>> loadAdminJson(QPointer<Overlay> overlay, QCoro::Task<Json> request,
                                             QString failurePrefix)
{
    try {
        // A QCoro task starts running when it is created, so the request may already have failed;
        // its exception is rethrown here, inside the try.
        Json answer = co_await request;
        co_return answer;
    } catch (const std::exception &error) {
        showFailure(overlay, failurePrefix, error);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> sendAdminChange(QPointer<Overlay> overlay, QCoro::Task<> sent, QString success, QString failurePrefix)
{
    try {
        co_await sent;
    } catch (const std::exception &error) {
        showFailure(overlay, failurePrefix, error);
        co_return false;
    }
    // The result stays true without an overlay: the change went through, only the toast has
    // nowhere to appear.
    if (overlay)
        overlay->showToast(success);
    co_return true;
}

QCoro::Task<bool> confirmDeletion(QPointer<Overlay> overlay, QString text)
{
    if (!overlay)
        co_return false;
    ConfirmOptions options;
    options.title = QStringLiteral("确认删除");
    options.text = std::move(text);
    options.confirmText = QStringLiteral("删除");
    options.destructive = true;
    auto asked = overlay->showConfirmDialog(options);
    co_return co_await asked;
}

QCoro::Task<bool> saveAdminRecord(QPointer<QWidget> dialog, QCoro::Task<> sent, bool creating, std::function<void()> saved,
                                  std::function<void()> changed)
{
    // The overlay is looked up before the wait, so the toast does not depend on the dialog still
    // being there afterwards.
    auto change = sendAdminChange(Overlay::of(dialog), std::move(sent), creating ? QStringLiteral("创建成功") : QStringLiteral("修改成功"),
                                  QStringLiteral("操作失败: "));
    const bool ok = co_await change;
    if (ok && changed)
        changed();
    // The dialog is tested after changed() has run, as that callback may have closed it.
    if (ok && dialog && saved)
        saved();
    co_return ok;
}

QCoro::Task<> showSavingDialog(QPointer<Overlay> overlay, DialogOptions options,
                               std::function<QWidget *(std::function<void()> saved)> make, std::function<void()> afterSave)
{
    if (!overlay)
        co_return;
    // The callback must exist before the dialog it closes, so both share this cell, filled once
    // make returns. A call during make closes nothing but still runs afterSave.
    auto shownDialog = std::make_shared<QPointer<QWidget>>();
    std::function<void()> saved = [overlay, shownDialog, afterSave] {
        if (overlay && *shownDialog)
            overlay->dismissContaining(*shownDialog, true);
        if (afterSave)
            afterSave();
    };
    QWidget *dialog = make(saved);
    *shownDialog = dialog;
    auto shown = overlay->showDialog(dialog, options);
    co_await shown;
}

void spawnAdminDialog(QWidget *context, QWidget *dialog, const QString &tag)
{
    QPointer<Overlay> overlay = Overlay::of(context);
    if (!overlay) {
        delete dialog;
        return;
    }
    DialogOptions options;
    options.tag = tag;
    // The lambda takes parameters instead of captures: parameters are copied into the coroutine
    // frame, while captures would die with the temporary lambda at the first suspension.
    spawnGuarded([](QPointer<Overlay> o, QWidget *d, DialogOptions opts) -> QCoro::Task<> {
        if (!o)
            co_return;
        auto shown = o->showDialog(d, opts);
        co_await shown;
    }(overlay, dialog, options));
}
