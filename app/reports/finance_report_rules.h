#pragma once
// How the financial report's answer is read: the periods and metrics with their fallbacks
// through the answer's keys, the cell values, the period bounds and the amount texts.

#include "core/json.h"

#include <QColor>
#include <QString>
#include <QStringList>

// An object as it is (keys are texts in JSON); anything else an empty object.
Json asTextKeyedMap(const Json &value);
// "periods" when it gives names, else the keys of "by_period".
QStringList financePeriods(const Json &report);
// "metrics" when it gives names, else the keys of "matrix", else those of the first "by_period" entry.
QStringList financeMetrics(const Json &report);
// matrix[metric][period] when the row holds the period (even null), else by_period[period][metric].
Json financeCellValue(const Json &report, const QString &metric, const QString &period);
// "yyyy-MM-dd HH:mm:ss" in local time, "--" for none or what does not read.
QString formatPeriodBound(const Json &value);
// "2024-06-01 08:30:00 ~ --"
QString financePeriodRangeText(const Json &report, const QString &period);
QColor financeMetricColor(const QString &metric);
// "¥1,234.50", "-¥80.00"
QString financeAmountText(double amount);
// The width of a period column for the available width (design units), held to 70..118.
double financePeriodColumnWidth(double available, int periods);
// The failure text of an answer whose "success" is not true.
QString financeFailureText(const Json &answer);
bool financeAnswerSucceeded(const Json &answer);
