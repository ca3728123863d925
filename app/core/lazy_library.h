#pragma once
// A system library opened on the first call into it: the till maps it, relocates it and runs its
// set-up only when a feature needs it (sealed requests, update packages, bar codes, QR codes),
// not at every start. Its header still gives the functions' types, so a call stays type-checked.

#include <mutex>
#include <string>
#include <vector>

class LazyLibrary {
public:
    // The file names to try in order (the versioned name first); the first that opens is kept.
    explicit LazyLibrary(std::vector<std::string> fileNames);
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // The function `name` of the library, of the type of the declaration `F`; throws
    // std::runtime_error naming the library and the loader's reason when it cannot be had.
    template <class F> F *function(const char *name) { return reinterpret_cast<F *>(address(name)); }

    // Opens the library if it is not open yet; false (and the reason in `error`) when it cannot.
    bool load(std::string *error = nullptr);

private:
    void *address(const char *name);

    std::vector<std::string> m_names;
    std::mutex m_mutex;
    void *m_handle = nullptr;
    std::string m_error;
};

// The library's function of the same name as the declaration `fn`: LAZY_CALL(lib, EVP_sha256)().
#define LAZY_CALL(library, fn) ((library).function<decltype(fn)>(#fn))

// The system libraries the till opens on demand, each under the name it was built against.
LazyLibrary &libcryptoLibrary();
LazyLibrary &libzipLibrary();
LazyLibrary &zintLibrary();
LazyLibrary &qrencodeLibrary();
