#pragma once
// Whether needles occur in a document's text one after the other, blanks compared loosely
// (pdftotext writes runs of blanks as one); `missing` names the first that does not.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace receipts_test {

inline QString looseBlanks(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    return text.replace(blanks, QStringLiteral(" "));
}

inline bool textInOrder(const QString &text, const QStringList &needles, QString *missing)
{
    const QString t = looseBlanks(text);
    qsizetype from = 0;
    for (const QString &needle : needles) {
        const QString n = looseBlanks(needle).trimmed();
        const qsizetype at = t.indexOf(n, from);
        if (at < 0) {
            *missing = needle;
            return false;
        }
        from = at + n.size();
    }
    return true;
}

} // namespace receipts_test
