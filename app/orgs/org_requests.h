#pragma once
// The two request steps the organisation pages repeat: loading one answer and sending one
// change, each showing its failure (and a change its success) as a toast.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class Overlay;

// The answer of `request`, or none after its failure was shown after `failurePrefix`.
QCoro::Task<std::optional<Json>> loadOrgJson(QPointer<Overlay> overlay, QCoro::Task<Json> request,
                                             QString failurePrefix);
// Sends one change: its failure, or `success`, goes to the toast. True when it went through.
QCoro::Task<bool> sendOrgChange(QPointer<Overlay> overlay, QCoro::Task<> sent, QString success, QString failurePrefix);
