/*
 * Opens a shared library by name on first use and hands out its functions' addresses. A caller
 * asks one of the four accessors for its library and then for a function; address() first has
 * load() open the library, then looks the symbol up under the same mutex. A handle once obtained
 * is kept and nothing here closes it, so returned pointers stay valid, while a failed load is
 * tried again at the next call.
 */
#include "core/lazy_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdexcept>

namespace {

#if defined(_WIN32)
std::string lastErrorText(const std::string &name)
{
    return name + ": error " + std::to_string(GetLastError());
}

void *openLibrary(const std::string &name, std::string &why)
{
    // Only the program's folder and the system's: never the working folder.
    HMODULE module = LoadLibraryExA(name.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        why = lastErrorText(name);
    return reinterpret_cast<void *>(module);
}

void *librarySymbol(void *handle, const char *name, std::string &why)
{
    void *symbol = reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
    if (!symbol)
        why = lastErrorText(name);
    return symbol;
}
#else
void *openLibrary(const std::string &name, std::string &why)
{
    // Local: its symbols resolve nothing else in the process.
    void *handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror() may return null, and building a std::string from null is undefined, hence the
        // fallback text.
        const char *reason = dlerror();
        why = reason ? reason : name + ": cannot be opened";
    }
    return handle;
}

void *librarySymbol(void *handle, const char *name, std::string &why)
{
    // Clears an error left by an earlier call, so that the reason read below belongs to this
    // lookup.
    dlerror();
    void *symbol = dlsym(handle, name);
    if (!symbol) {
        const char *reason = dlerror();
        why = std::string(name) + ": " + (reason ? reason : "not found");
    }
    return symbol;
}
#endif

} // namespace

LazyLibrary::LazyLibrary(std::vector<std::string> fileNames) : m_names(std::move(fileNames)) {}

bool LazyLibrary::load(std::string *error)
{
    std::lock_guard lock(m_mutex);
    if (!m_handle) {
        std::string reasons;
        for (const std::string &name : m_names) {
            std::string why;
            if ((m_handle = openLibrary(name, why)))
                break;
            reasons += (reasons.empty() ? "" : "; ") + why;
        }
        // With an empty name list the loop never runs; load() then fails with this text, and
        // address() throws before it reaches m_names.front().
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
    // load() takes and releases the mutex itself, so it must run before the lock below: std::mutex
    // is not recursive.
    if (!load(&why))
        throw std::runtime_error(why);
    std::lock_guard lock(m_mutex);
    void *symbol = librarySymbol(m_handle, name, why);
    if (!symbol)
        throw std::runtime_error(why + " (" + m_names.front() + ")");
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
