#pragma once
// Which texts count as a phone number when a card is opened for one: exactly 11 digits, or in a
// shop that allows foreign numbers ("is_foreign") 6 to 15 digits after an optional "+".

#include <QString>

bool isPhoneNumber(const QString &text, bool foreignShop);
