#pragma once
// The one rounding rule for money: half away from zero, decided on the exact value of the
// double (0.125 is exactly representable and gives 0.13; 2.675 is really 2.67499... and gives
// 2.67). Comparisons of amounts allow a cent.

#include <QString>

inline constexpr double kMoneyEpsilon = 0.01;

// value rounded to `decimals` places (0 to 15), half away from zero on the exact double.
double roundHalfAwayFromZero(double value, int decimals = 2);

// Amount in yuan rounded to whole cents, as an integer number of cents.
long long toCents(double yuan);

bool moneyEqual(double a, double b);

// A decimal text without the zeros after its point, and without the point when nothing is left
// after it: "12.50" gives "12.5", "12.00" and "-0.00" give "12" and "0"; "120" stays as it is.
QString withoutTrailingZeros(QString decimalText);
