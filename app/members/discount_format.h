#pragma once
// How a card's discount rate reads on screen: the rate times ten followed by "折".

#include <QString>

// The rate clamped to 0..1 at three decimals, times ten at two decimals without trailing zeros:
// 0.85 gives "8.5折", 0.8 "8折", 1 "10折".
QString formatDiscount(double rate);
