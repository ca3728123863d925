#pragma once
// The one rounding rule for money: half away from zero, decided on the exact value of the
// double (0.125 is exactly representable and gives 0.13; 2.675 is really 2.67499... and gives
// 2.67). Comparisons of amounts allow a cent.

inline constexpr double kMoneyEpsilon = 0.01;

// value rounded to `decimals` places (0 to 15), half away from zero on the exact double.
double roundHalfAwayFromZero(double value, int decimals = 2);

// Amount in yuan rounded to whole cents, as an integer number of cents.
long long toCents(double yuan);

bool moneyEqual(double a, double b);
