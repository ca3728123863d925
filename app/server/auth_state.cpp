/*
 * Session states are built as values: each function returns a changed copy or a fresh state,
 * leaving its source untouched.
 */
#include "server/auth_state.h"

AuthState AuthState::copyWith(std::optional<bool> busy, std::optional<QString> message, bool clearMessage,
                              std::optional<bool> needsRelogin) const
{
    AuthState next = *this;
    if (busy)
        next.busy = *busy;
    // Clearing wins over a given message; an absent message keeps the old one, so removal needs
    // the flag.
    if (clearMessage)
        next.message.reset();
    else if (message)
        next.message = std::move(message);
    if (needsRelogin)
        next.needsRelogin = *needsRelogin;
    return next;
}

AuthState AuthState::loggedOut(std::optional<QString> message)
{
    AuthState s;
    s.initialising = false;
    s.message = std::move(message);
    return s;
}

AuthState AuthState::expired()
{
    return loggedOut(kSessionExpiredMessage);
}

AuthState AuthState::busyFrom() const
{
    return copyWith(true, std::nullopt, true);
}
