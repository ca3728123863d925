/*
 * Builds small widgets that callers place in their own layouts. Each takes its parent at
 * construction, so Qt frees it with that parent, and carries an object name by which it can be
 * looked up or styled.
 */
#include "payment/promotion_widgets.h"

#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

QLabel *promoLabel(const char *name, QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // QLabel guesses the format by default; plain text shows a string such as "<b>" as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget *makeLoadingRow(const char *name, const char *textName, const QString &text, const QColor &ring, int textPx,
                        QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ProgressRing(hpx(14), ring, row));
    auto *label = promoLabel(textName, row, text);
    label->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(textPx));
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

QComboBox *makeOfferDropdown(const char *name, const QString &hint, int textPx, QWidget *parent)
{
    auto *dropdown = new QComboBox(parent);
    dropdown->setObjectName(QString::fromLatin1(name));
    dropdown->setPlaceholderText(hint);
    // The width follows the minimum length of 12 characters, not the longest item, so a long offer
    // can't widen the column.
    dropdown->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    dropdown->setMinimumContentsLength(12);
    dropdown->setStyleSheet(QStringLiteral("font-size:%1px;").arg(textPx));
    return dropdown;
}
