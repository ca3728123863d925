#pragma once
// Lists inside a server answer. An absent or null key is an empty list; anything else than a list
// there is an answer this client cannot read (FormatError naming the key).

#include "core/json.h"

Json answerListAt(const Json &answer, const char *key);
// The maps of that list; other elements are left out.
Json answerMapsAt(const Json &answer, const char *key);
