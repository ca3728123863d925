#pragma once
// Saving the server's export files where the user chooses. The save dialog is one replaceable
// function, so that tests choose a path or cancel; the files are written whole or not at all.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// A label and the extensions (without the dot) of one entry of the dialog's type filter.
struct FileTypeGroup {
    QString label;
    QStringList extensions;
};

using SaveLocationPicker =
    std::function<QCoro::Task<std::optional<QString>>(QList<FileTypeGroup> typeGroups, QString suggestedName)>;

// The path the user chose, or none when the dialog was cancelled. Writes nothing.
QCoro::Task<std::optional<QString>> pickSaveLocation(QList<FileTypeGroup> typeGroups, QString suggestedName);
// Replaces the dialog (an empty function restores the platform's dialog).
void setSaveLocationPicker(SaveLocationPicker picker);

// Asks for a location under the suggested name and writes the bytes there. False when the user
// cancelled (nothing written); throws what writeExportFile throws.
QCoro::Task<bool> saveFileAs(QByteArray bytes, FileTypeGroup typeGroup, QString suggestedName);

// label + "_" + the day as yyyyMMdd + "." + extension.
QString exportFileName(const QString &label, const QString &extension, QDate day);

// Writes the bytes as the file's whole content (atomically); throws std::runtime_error with a
// Chinese text when the file cannot be written.
void writeExportFile(const QString &path, const QByteArray &bytes);
// The text in UTF-8 behind a byte-order mark, so that spreadsheet programs read it as UTF-8.
QByteArray csvWithByteOrderMark(const QString &text);

// The text of an error answer that the server sent in place of a file: strict UTF-8 JSON of an
// object whose "error" is present and not null. None when the bytes are the file.
std::optional<QString> exportErrorText(const QByteArray &bytes);

// The same day number three calendar months earlier, a day past the month's end carried into
// the next month (2024-05-31 gives 2024-03-02).
QDate threeMonthsBefore(QDate day);
