/*
 * Holds a form's rows in a vertically scrolling column and sets the area's minimum height from the
 * rows themselves, capped by the dialog's limit.
 */
#include "card_ops/scrolling_form.h"

#include "ui/screen_adapt.h"

#include <QVBoxLayout>

#include <algorithm>

ScrollingForm::ScrollingForm(const QString &objectName, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(objectName);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    content->setObjectName(objectName + QStringLiteral("Content"));
    content->setStyleSheet(QStringLiteral("#%1Content{background:white;}").arg(objectName));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, wpx(6), 0);
    m_column->setSpacing(hpx(8));
    setWidget(content);
}

void ScrollingForm::setHeightLimit(int px)
{
    m_limit = px;
    fit();
}

// With the limit at 480, a column hinting 300 gives 300 and one hinting 900 gives 480.
void ScrollingForm::fit() { setMinimumHeight(std::min(widget()->sizeHint().height(), m_limit)); }
