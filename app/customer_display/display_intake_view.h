#pragma once
// The customer's read-only copy of the intake: the member card, the garments with their
// prices and discounts, and what is left to pay in cash. Sizes are design units times `scale`.

#include "core/json.h"

#include <QWidget>

class DisplayIntakeView : public QWidget {
    Q_OBJECT
public:
    DisplayIntakeView(Json card, Json items, double scale, QWidget *parent = nullptr);
};

QWidget *buildDisplayCardPanel(const Json &card, double scale, QWidget *parent);
QWidget *buildDisplayLineTable(const Json &items, double scale, QWidget *parent);
QWidget *buildCollectTotalsPanel(const Json &items, const Json &card, double scale, QWidget *parent);
