#pragma once
// A body of an answer as JSON, none when it is not JSON.

#include "core/json.h"

#include <QByteArray>

#include <optional>

std::optional<Json> parseJsonBody(const QByteArray &bytes);
