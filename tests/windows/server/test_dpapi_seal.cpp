// The token seal under wine: sealed values open again for the same user, never show the
// plain text, and damaged or foreign blobs do not open.

#include "dpapi_seal.h"
#include "wine_check.h"

#include <windows.h>
#include <wincrypt.h>

namespace {

void roundTrip()
{
    for (const std::string &plain : {std::string("eyJhbGciOiJIUzI1NiJ9.payload.sig"), std::string(),
                                    std::string("令牌\0with nul", 15), std::string(5000, 'x')}) {
        const auto sealed = dpapi::protect(plain);
        CHECK(sealed.has_value());
        if (!sealed)
            continue;
        CHECK(*sealed != plain);
        if (plain.size() > 8)
            CHECK(sealed->find(plain.substr(0, 8)) == std::string::npos);
        const auto opened = dpapi::unprotect(*sealed);
        CHECK(opened.has_value());
        CHECK(opened && *opened == plain);
    }
}

void damagedBlobsDoNotOpen()
{
    const auto sealed = dpapi::protect("refresh-token");
    CHECK(sealed.has_value());
    if (!sealed)
        return;
    std::string flipped = *sealed;
    flipped[flipped.size() - 1] = char(flipped.back() ^ 0x5a);
    CHECK(!dpapi::unprotect(flipped).has_value());
    CHECK(!dpapi::unprotect(sealed->substr(0, sealed->size() / 2)).has_value());
    CHECK(!dpapi::unprotect("").has_value());
    CHECK(!dpapi::unprotect("not a blob at all").has_value());
}

void blobOfAnotherPurposeDoesNotOpen()
{
    // Sealed by some other program of the same user, without our purpose entropy.
    std::string plain = "someone else's secret";
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE *>(plain.data())};
    DATA_BLOB out{};
    CHECK(CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    const std::string foreign(reinterpret_cast<const char *>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    CHECK(!dpapi::unprotect(foreign).has_value());
}

} // namespace

int main()
{
    RUN_CASE(roundTrip);
    RUN_CASE(damagedBlobsDoNotOpen);
    RUN_CASE(blobOfAnotherPurposeDoesNotOpen);
    return wine_check::finishChecks();
}
