#include "server/token_seal.h"

#ifdef Q_OS_WIN
#include "server/platform/windows/dpapi_seal.h"
#else
#include "core/debug_console.h"
#include "server/platform/linux/secret_service_key.h"
#include "server/sealed_request_client.h"
#endif

#include <QByteArray>

#include <stdexcept>

namespace {

class IdentitySeal : public TokenSeal {
public:
    QString seal(const QString &plain) override { return plain; }
    std::optional<QString> unseal(const QString &sealed) override { return sealed; }
};

#ifdef Q_OS_WIN
// The user's data protection; stored as "dpapi:" + base64 of the protected blob.
class DpapiSeal : public TokenSeal {
public:
    QString seal(const QString &plain) override
    {
        const QByteArray utf8 = plain.toUtf8();
        const auto sealed = dpapi::protect(std::string(utf8.constData(), size_t(utf8.size())));
        if (!sealed)
            throw std::runtime_error("CryptProtectData failed");
        return QStringLiteral("dpapi:")
               + QString::fromLatin1(QByteArray(sealed->data(), qsizetype(sealed->size())).toBase64());
    }
    std::optional<QString> unseal(const QString &sealed) override
    {
        if (!sealed.startsWith(QLatin1String("dpapi:")))
            return std::nullopt;
        const QByteArray blob = QByteArray::fromBase64(sealed.mid(6).toLatin1());
        const auto plain = dpapi::unprotect(std::string(blob.constData(), size_t(blob.size())));
        if (!plain)
            return std::nullopt;
        return QString::fromUtf8(plain->data(), qsizetype(plain->size()));
    }
};
#else
// The AES-256-GCM seal whose key the Secret Service keeps; stored as "secret-service:" + base64
// of nonce | cipher text | tag. Without a Secret Service the values stay as they are, in the
// owner-only database, and the log says so once.
class SecretServiceSeal : public TokenSeal {
public:
    QString seal(const QString &plain) override
    {
        const std::optional<QByteArray> k = key();
        if (!k)
            return plain;
        return QLatin1String(kPrefix) + QString::fromLatin1(aesGcmSeal(plain.toUtf8(), *k, systemRandomBytes(12)).toBase64());
    }
    std::optional<QString> unseal(const QString &sealed) override
    {
        // A value without the mark was stored where no Secret Service ran (or by an earlier build).
        if (!sealed.startsWith(QLatin1String(kPrefix)))
            return sealed;
        const std::optional<QByteArray> k = key();
        if (!k)
            return std::nullopt;
        const auto blob = QByteArray::fromBase64Encoding(sealed.mid(int(qstrlen(kPrefix))).toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
        if (!blob)
            return std::nullopt;
        const std::optional<QByteArray> plain = aesGcmOpen(*blob, *k);
        if (!plain)
            return std::nullopt;
        return QString::fromUtf8(*plain);
    }

private:
    static constexpr const char *kPrefix = "secret-service:";

    // Asked once: a service that did not answer is not waited for again.
    std::optional<QByteArray> key()
    {
        if (!m_asked) {
            m_asked = true;
            QString why;
            m_key = secret_service::tokenSealKey(systemRandomBytes(32), &why);
            if (m_key && m_key->size() != 32) {
                m_key.reset();
                why = QStringLiteral("the stored key is not 32 bytes");
            }
            if (!m_key && !s_toldUnsealed) {
                s_toldUnsealed = true;
                debugConsole(QStringLiteral("[TokenSeal] 未找到可用的 Secret Service（") + why
                             + QStringLiteral("），会话令牌未加密，仅存于本用户可读的数据库"));
            }
        }
        return m_key;
    }

    bool m_asked = false;
    std::optional<QByteArray> m_key;
    static inline bool s_toldUnsealed = false;
};
#endif

} // namespace

std::shared_ptr<TokenSeal> identityTokenSeal()
{
    return std::make_shared<IdentitySeal>();
}

std::shared_ptr<TokenSeal> defaultTokenSeal()
{
#ifdef Q_OS_WIN
    return std::make_shared<DpapiSeal>();
#else
    return std::make_shared<SecretServiceSeal>();
#endif
}
