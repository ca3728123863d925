#pragma once
// The "←" at the left of a full page's top bar: it closes the page in the overlay's page layer.

#include <QString>

class QPushButton;
class QWidget;

QPushButton *pageBackButton(QWidget *page, const QString &objectName, QWidget *parent);
