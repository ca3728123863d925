// The token seal under wine: sealed values open again for the same user, in this process and in
// the next one (the till's next start), never show the plain text, and damaged or foreign blobs
// do not open.

#include "dpapi_seal.h"
#include "wine_check.h"

#include <windows.h>
#include <wincrypt.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr const char *kNextStartToken = "refresh-token-of-the-last-run";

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

// What this process sealed, opened by a second process of the same user, as a restart reads the
// stored session.
void sealedValueOpensInTheNextProcess()
{
    const auto sealed = dpapi::protect(kNextStartToken);
    CHECK(sealed.has_value());
    if (!sealed)
        return;
    wchar_t folder[MAX_PATH];
    CHECK(GetTempPathW(MAX_PATH, folder) > 0);
    const std::wstring blobPath = std::wstring(folder) + L"dravix-dpapi-blob.bin";
    std::ofstream(std::filesystem::path(blobPath), std::ios::binary).write(sealed->data(), std::streamsize(sealed->size()));

    wchar_t self[MAX_PATH];
    CHECK(GetModuleFileNameW(nullptr, self, MAX_PATH) > 0);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --open \"" + blobPath + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    CHECK(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    CHECK(WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0);
    DWORD code = 1;
    CHECK(GetExitCodeProcess(child.hProcess, &code));
    CHECK_EQ(code, DWORD(0));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    DeleteFileW(blobPath.c_str());
}

// The second process: 0 when the blob opens to the token.
int openBlob(const wchar_t *path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    const std::string blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto opened = dpapi::unprotect(blob);
    return opened && *opened == kNextStartToken ? 0 : 3;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"--open")
        return openBlob(argv[2]);
    RUN_CASE(roundTrip);
    RUN_CASE(damagedBlobsDoNotOpen);
    RUN_CASE(blobOfAnotherPurposeDoesNotOpen);
    RUN_CASE(sealedValueOpensInTheNextProcess);
    return wine_check::finishChecks();
}
