#include "dpapi_seal.h"

#include <windows.h>
#include <wincrypt.h>

namespace dpapi {

namespace {

// Not a secret: it ties the blob to this use, so another program's DPAPI blob of the same user
// does not open as a token.
constexpr char kPurpose[] = "dravix session token v1";

DATA_BLOB blobOf(const std::string &bytes)
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.data()));
    return blob;
}

std::string take(DATA_BLOB &out)
{
    std::string bytes(reinterpret_cast<const char *>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return bytes;
}

} // namespace

std::optional<std::string> protect(const std::string &plain)
{
    DATA_BLOB in = blobOf(plain);
    const std::string purpose(kPurpose); // outlives the call that reads it
    DATA_BLOB entropy = blobOf(purpose);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"dravix", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return take(out);
}

std::optional<std::string> unprotect(const std::string &sealed)
{
    if (sealed.empty())
        return std::nullopt;
    DATA_BLOB in = blobOf(sealed);
    const std::string purpose(kPurpose);
    DATA_BLOB entropy = blobOf(purpose);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return take(out);
}

} // namespace dpapi
