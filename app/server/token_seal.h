#pragma once
// Sealing of the stored token values: on Windows the user's data protection (DPAPI), elsewhere
// the identity, where the database file itself is readable by its owner only.

#include <QString>

#include <memory>
#include <optional>

class TokenSeal {
public:
    virtual ~TokenSeal() = default;
    virtual QString seal(const QString &plain) = 0;
    // None when the text cannot be unsealed (another user's or machine's record, damage).
    virtual std::optional<QString> unseal(const QString &sealed) = 0;
};

std::shared_ptr<TokenSeal> defaultTokenSeal();
// The Linux seal: values are stored as they are.
std::shared_ptr<TokenSeal> identityTokenSeal();
