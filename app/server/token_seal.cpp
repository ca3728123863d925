#include "server/token_seal.h"

#ifdef Q_OS_WIN
#include "server/platform/windows/dpapi_seal.h"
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
    return identityTokenSeal();
#endif
}
