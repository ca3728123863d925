#pragma once
// The question a screen asks before it acts: an icon, a bold title, the text, and two buttons side
// by side, the cancelling one at the left and the confirming one at the right. Its width is
// fixed; its height is what its wrapped lines need at that width, in large print as well.

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

struct QuestionOptions {
    QString icon; // a glyph above the title; empty: none
    QString title;
    QString text;
    QString cancelText = QStringLiteral("取消");
    QString confirmText = QStringLiteral("确定");
    bool destructive = false; // the confirming button in red
    int width = 320;          // design units
    bool largePrint = false;  // larger text, in fixed sizes
    QString tag;              // the dialog's tag on the overlay; empty: none
};

// The question on the overlay of `host`'s window: true only through the confirming button; false
// on any other close and without an overlay.
QCoro::Task<bool> askQuestion(QWidget *host, QuestionOptions options);
// The question's content, shown by askQuestion.
QWidget *questionBox(const QuestionOptions &options);
