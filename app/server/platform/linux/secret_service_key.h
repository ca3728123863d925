#pragma once
// The key that seals the stored session tokens on Linux, kept by the desktop's Secret Service
// (org.freedesktop.secrets on the session bus) in the user's default collection: it opens only
// in this user's unlocked keyring, as DPAPI's blobs open only for their Windows user.

#include <QByteArray>
#include <QString>

#include <optional>

namespace secret_service {

// The key of the till's item, stored as `fresh` on first use. None when no Secret Service
// answers on the session bus, or it would give or keep the key only after a prompt (a locked
// keyring); `why` then says why. Blocks for at most a few seconds a call.
std::optional<QByteArray> tokenSealKey(const QByteArray &fresh, QString *why);

} // namespace secret_service
