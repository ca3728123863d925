#include "reports/export_files.h"

#include "core/json.h"
#include "core/json_fields.h"
#include "core/whole_file.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <QStringDecoder>

#include <stdexcept>

namespace {

SaveLocationPicker &installedPicker()
{
    static SaveLocationPicker picker;
    return picker;
}

QCoro::Task<std::optional<QString>> platformSaveDialog(QList<FileTypeGroup> typeGroups, QString suggestedName)
{
    // Not modal-blocking: the dialog is awaited, so the event loop (and the page's other work) runs on.
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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
    dialog->selectFile(suggestedName);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await finished;
    if (!dialog || result != QDialog::Accepted)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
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
