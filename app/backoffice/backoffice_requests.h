#pragma once
// The request steps the management pages repeat: loading one answer, sending one change (each
// showing its failure, and a change its success, as a toast), saving a record from its dialog,
// the dialog that closes once it saved, and a dialog shown without waiting for it.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class Overlay;
class QWidget;
struct DialogOptions;

// The failure's own text, for the screens that show it rather than errorText's wording: its what()
// (an ApiError's reads "AppException(code): message"), with every "Exception: " dropped where a
// screen asks so; "unknown error" for a failure that is no std::exception.
enum class ExceptionWord { kept, dropped };
QString errorTextForm(const std::exception &error, ExceptionWord word = ExceptionWord::kept);
QString errorTextForm(std::exception_ptr error, ExceptionWord word = ExceptionWord::kept);

// The answer of `request`, or none after its failure was shown after `failurePrefix`.
QCoro::Task<std::optional<Json>> loadAdminJson(QPointer<Overlay> overlay, QCoro::Task<Json> request,
                                             QString failurePrefix);
// Sends one change: its failure, or `success`, goes to the toast. True when it went through.
QCoro::Task<bool> sendAdminChange(QPointer<Overlay> overlay, QCoro::Task<> sent, QString success, QString failurePrefix);
// Asks "确认删除" with the sentence, the confirm button "删除" in red; true on yes, false without an
// overlay.
QCoro::Task<bool> confirmDeletion(QPointer<Overlay> overlay, QString text);
// Sends the values of the dialog that edits a record: "创建成功" or "修改成功" (or the failure after
// "操作失败: ") as a toast, then `changed` (what the save touched beyond the dialog, also once the
// dialog has gone), then `saved` while the dialog is there. True when it went through.
QCoro::Task<bool> saveAdminRecord(QPointer<QWidget> dialog, QCoro::Task<> sent, bool creating, std::function<void()> saved,
                                  std::function<void()> changed = {});
// Shows the dialog that `make` builds around its "saved" callback: once called, the dialog closes
// and `afterSave` runs (the page reloads). Nothing without an overlay.
QCoro::Task<> showSavingDialog(QPointer<Overlay> overlay, DialogOptions options,
                               std::function<QWidget *(std::function<void()> saved)> make, std::function<void()> afterSave);
// Shows the dialog on the overlay of `context`'s window and returns at once; without an overlay the
// dialog is deleted unshown.
void spawnAdminDialog(QWidget *context, QWidget *dialog, const QString &tag);
