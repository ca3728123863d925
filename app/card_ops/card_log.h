#pragma once
// Server replies of card operations as the debug log may hold them: no password or code at any
// depth, phones masked.

#include "core/json.h"

#include <QString>

Json logSafeJson(const Json &value);
// logSafeJson as one line of JSON text.
QString logSafeText(const Json &value);
