#include "core/lazy_library.h"

#include <dlfcn.h>

#include <stdexcept>

LazyLibrary::LazyLibrary(std::vector<std::string> fileNames) : m_names(std::move(fileNames)) {}

bool LazyLibrary::load(std::string *error)
{
    std::lock_guard lock(m_mutex);
    if (!m_handle) {
        std::string reasons;
        for (const std::string &name : m_names) {
            // Local: its symbols resolve nothing else in the process.
            if ((m_handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)))
                break;
            const char *why = dlerror();
            reasons += (reasons.empty() ? "" : "; ") + std::string(why ? why : name + ": cannot be opened");
        }
        if (!m_handle)
            m_error = reasons.empty() ? std::string("no library name given") : reasons;
    }
    if (!m_handle && error)
        *error = m_error;
    return m_handle != nullptr;
}

void *LazyLibrary::address(const char *name)
{
    std::string why;
    if (!load(&why))
        throw std::runtime_error(why);
    std::lock_guard lock(m_mutex);
    dlerror();
    void *symbol = dlsym(m_handle, name);
    if (!symbol) {
        const char *reason = dlerror();
        throw std::runtime_error(std::string(name) + ": " + (reason ? reason : "not found in " + m_names.front()));
    }
    return symbol;
}

// The names come from the build (the libraries' own SONAME); the plain names are a fallback.
LazyLibrary &libcryptoLibrary()
{
    static LazyLibrary library({DRAVIX_LIBCRYPTO_SONAME, "libcrypto.so"});
    return library;
}

LazyLibrary &libzipLibrary()
{
    static LazyLibrary library({DRAVIX_LIBZIP_SONAME, "libzip.so"});
    return library;
}

LazyLibrary &zintLibrary()
{
    static LazyLibrary library({DRAVIX_ZINT_SONAME, "libzint.so"});
    return library;
}

LazyLibrary &qrencodeLibrary()
{
    static LazyLibrary library({DRAVIX_QRENCODE_SONAME, "libqrencode.so"});
    return library;
}
