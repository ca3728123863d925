#include "reports/export_files.h"

#include "core/folders.h"
#include "core/json.h"
#include "core/json_fields.h"
#include "core/whole_file.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStringDecoder>

#include <coroutine>
#include <memory>
#include <utility>

#include <stdexcept>

namespace {

SaveLocationPicker &installedPicker()
{
    static SaveLocationPicker picker;
    return picker;
}

// Resumes the waiting coroutine once the dialog has finished, or once it is gone without
// finishing (its window closed under it). The wake-up goes to an object of the waiting frame:
// a signal wait that delivers to the dialog itself loses it when the closed dialog is deleted
// before the queued wake-up arrives, and the export then waits for ever.
class DialogFinish {
public:
    explicit DialogFinish(QDialog *dialog) : m_dialog(dialog), m_state(std::make_shared<State>()) {}
    DialogFinish(const DialogFinish &) = default;
    DialogFinish &operator=(const DialogFinish &) = delete;
    // A frame that goes while it waits is never resumed.
    ~DialogFinish()
    {
        if (m_suspended)
            m_state->waiting = {};
    }

    bool await_ready() const noexcept { return m_dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_suspended = true;
        std::shared_ptr<State> state = m_state;
        state->waiting = waiting;
        // Queued: the dialog finishes its own close before the caller goes on. Each call holds the
        // state, so that its context outlives the call that resumes the frame.
        state->finished = QObject::connect(m_dialog.data(), &QDialog::finished, &state->context,
                                           [state](int result) { state->wake(result); }, Qt::QueuedConnection);
        state->destroyed = QObject::connect(m_dialog.data(), &QObject::destroyed, &state->context,
                                            [state] { state->wake(std::nullopt); }, Qt::QueuedConnection);
    }
    // The dialog's result; none when it went away without finishing.
    std::optional<int> await_resume() const noexcept { return m_state->result; }

private:
    struct State {
        QObject context;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
        std::coroutine_handle<> waiting;
        std::optional<int> result;

        ~State() { disconnectAll(); }
        void disconnectAll()
        {
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
        }
        void wake(std::optional<int> outcome)
        {
            if (!waiting)
                return;
            disconnectAll();
            result = outcome;
            std::exchange(waiting, {}).resume();
        }
    };

    QPointer<QDialog> m_dialog;
    std::shared_ptr<State> m_state;
    bool m_suspended = false;
};

QCoro::Task<std::optional<QString>> platformSaveDialog(QList<FileTypeGroup> typeGroups, QString suggestedName)
{
    // Not modal-blocking: the dialog is awaited, so the event loop (and the page's other work) runs on.
    // It is deleted here once read, not on close (see DialogFinish).
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FileTypeGroup &group : typeGroups) {
        QStringList patterns;
        for (const QString &ext : group.extensions)
            patterns << QStringLiteral("*.") + ext;
        filters << group.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    dialog->setNameFilters(filters);
    if (!typeGroups.isEmpty() && !typeGroups.first().extensions.isEmpty())
        dialog->setDefaultSuffix(typeGroups.first().extensions.first());
    // The user's documents, not the working folder: that is the install folder on Windows, which
    // an update replaces.
    const QString documents = documentsPath();
    if (!documents.isEmpty() && QDir(documents).exists())
        dialog->setDirectory(documents);
    dialog->selectFile(suggestedName);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const std::optional<int> result = co_await DialogFinish(dialog.data());
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace

QCoro::Task<std::optional<QString>> pickSaveLocation(QList<FileTypeGroup> typeGroups, QString suggestedName)
{
    SaveLocationPicker picker = installedPicker();
    if (!picker) {
        auto shown = platformSaveDialog(std::move(typeGroups), std::move(suggestedName));
        co_return co_await shown;
    }
    auto shown = picker(std::move(typeGroups), std::move(suggestedName));
    co_return co_await shown;
}

void setSaveLocationPicker(SaveLocationPicker picker) { installedPicker() = std::move(picker); }

QCoro::Task<bool> saveFileAs(QByteArray bytes, FileTypeGroup typeGroup, QString suggestedName)
{
    QList<FileTypeGroup> groups{std::move(typeGroup)};
    auto picked = pickSaveLocation(std::move(groups), std::move(suggestedName));
    const std::optional<QString> path = co_await picked;
    if (!path)
        co_return false;
    writeExportFile(*path, bytes);
    co_return true;
}

QString exportFileName(const QString &label, const QString &extension, QDate day)
{
    return label + QLatin1Char('_') + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('.') + extension;
}

void writeExportFile(const QString &path, const QByteArray &bytes)
{
    if (const std::optional<QString> error = saveWholeFile(path, bytes))
        throw std::runtime_error(QStringLiteral("无法写入文件 %1：%2").arg(path, *error).toStdString());
}

QByteArray csvWithByteOrderMark(const QString &text) { return (QChar(0xFEFF) + text).toUtf8(); }

std::optional<QString> exportErrorText(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    const Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return optionalTextAt(parsed, "error");
}

QDate threeMonthsBefore(QDate day)
{
    int year = day.year();
    int month = day.month() - 3;
    if (month < 1) {
        month += 12;
        --year;
    }
    return QDate(year, month, 1).addDays(day.day() - 1);
}
