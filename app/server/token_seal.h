#pragma once
// Sealing of the stored token values: on Windows the user's data protection (DPAPI); on Linux
// AES-256-GCM with a key that the desktop's Secret Service keeps (server/platform/linux), or,
// where none runs, the identity, the database file itself being readable by its owner only.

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
// Values are stored as they are (the tests' seal, and Linux without a Secret Service).
std::shared_ptr<TokenSeal> identityTokenSeal();
