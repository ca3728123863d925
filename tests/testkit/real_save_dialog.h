#pragma once
// Answering the program's own save dialog as a cashier would: the dialog that an export opened is
// found among the shown windows, its file name field read and filled, and the dialog accepted
// with Return or closed with Escape. No picker is installed in its place. Header only.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

namespace real_save_dialog {

// The save dialog shown now, or null.
inline QFileDialog *shown()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Waits for the dialog; null when none came up.
inline QFileDialog *waitShown(int timeoutMs = 5000)
{
    QFileDialog *dialog = nullptr;
    if (!QTest::qWaitFor([&] { return (dialog = shown()) != nullptr; }, timeoutMs))
        return nullptr;
    return dialog;
}

// The name the dialog offers in its file name field.
inline QString offeredName(QFileDialog *dialog)
{
    auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    return edit ? edit->text() : QString();
}

// Types the path into the file name field and presses Return. False without the field.
inline bool accept(QFileDialog *dialog, const QString &path)
{
    auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!edit)
        return false;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, path);
    QTest::keyClick(edit, Qt::Key_Return);
    return true;
}

inline void cancel(QFileDialog *dialog)
{
    if (dialog)
        QTest::keyClick(dialog, Qt::Key_Escape);
}

} // namespace real_save_dialog
