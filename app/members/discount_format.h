#pragma once
// How a card's discount rate and its amounts read on screen.

#include <QString>

// The rate clamped to 0..1 at three decimals, times ten at two decimals without trailing zeros:
// 0.85 gives "8.5折", 0.8 "8折", 1 "10折".
QString formatDiscount(double rate);

// An amount without the currency prefix: two decimals, with trimZeros trailing zeros and then a
// trailing dot removed, grouped when the till groups thousands; a foreign shop's suffix (when it
// holds no digit) after a blank. 1234.5 gives "1,234.50", with trimZeros "1,234.5".
QString formatMoneyNoPrefix(double amount, bool trimZeros = false);
