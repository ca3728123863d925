#pragma once
// The user's data protection (DPAPI) for the stored session tokens: a blob sealed here opens
// only for the same Windows user on the same machine. Qt-free, so that it cross-builds alone.

#include <optional>
#include <string>

namespace dpapi {

// None when the system refuses to seal.
std::optional<std::string> protect(const std::string &plain);
// None for a blob of another user or machine, a damaged blob, or one sealed for another purpose.
std::optional<std::string> unprotect(const std::string &sealed);

} // namespace dpapi
