// Libraries opened on first use: a present one gives its functions, a missing library or
// function is a clear error, the till's own libraries are found under the names they were built
// against, and the till's library does not load them at start.
#include "core/lazy_library.h"

#include <openssl/evp.h>
#include <qrencode.h>
#include <zint.h>
#include <zip.h>

#include <QProcess>
#include <QTest>

#include <cmath>
#include <stdexcept>

// Resolves functions from shared libraries by name while the test runs and checks both the results
// and the errors. The first two tests use the C math library and names that do not exist, the
// third goes through the till's own library accessors, and the last reads the built library with
// readelf instead of loading it. The tests share no state and can run in any order.
class TestLazyLibrary : public QObject {
    Q_OBJECT
private slots:
    void aPresentLibraryGivesItsFunctions()
    {
        // The first name cannot be opened, so the calls below work only if the next name in the
        // list is tried.
        LazyLibrary math({"libdoes-not-exist.so.9", "libm.so.6"});
        QCOMPARE(LAZY_CALL(math, cos)(0.0), 1.0);
        QCOMPARE(LAZY_CALL(math, sqrt)(16.0), 4.0);
    }

    void aMissingLibraryOrFunctionIsAClearError()
    {
        LazyLibrary missing({"libdravix-missing.so.1"});
        std::string why;
        QVERIFY(!missing.load(&why));
        QVERIFY2(why.find("libdravix-missing.so.1") != std::string::npos, why.c_str());
        try {
            LAZY_CALL(missing, cos)(0.0);
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            QVERIFY2(std::string(e.what()).find("libdravix-missing.so.1") != std::string::npos, e.what());
        }
        LazyLibrary math({"libm.so.6"});
        try {
            math.function<double(double)>("dravix_no_such_function");
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            QVERIFY2(std::string(e.what()).find("dravix_no_such_function") != std::string::npos, e.what());
        }
    }

    void theTillsLibrariesOpenByTheirBuiltNames()
    {
        QVERIFY(LAZY_CALL(libcryptoLibrary(), EVP_sha256)() != nullptr);
        QVERIFY(QByteArray(LAZY_CALL(libzipLibrary(), zip_libzip_version)()).size() > 0);
        zint_symbol *symbol = LAZY_CALL(zintLibrary(), ZBarcode_Create)();
        QVERIFY(symbol);
        // The symbol came from the library's own allocator, so it goes back through the same
        // library.
        LAZY_CALL(zintLibrary(), ZBarcode_Delete)(symbol);
        QVERIFY(QByteArray(LAZY_CALL(qrencodeLibrary(), QRcode_APIVersionString)()).size() > 0);
    }

    void theTillDoesNotLoadThemAtStart()
    {
        // With DRAVIX_BUILD_DIR unset the path becomes "/libapp.so". The "(NEEDED)" check then
        // fails, so the loop after it cannot pass on empty output.
        const QString library = qEnvironmentVariable("DRAVIX_BUILD_DIR") + QStringLiteral("/libapp.so");
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), library});
        QVERIFY(readelf.waitForFinished(30000));
        const QByteArray dynamic = readelf.readAllStandardOutput();
        QVERIFY2(dynamic.contains("(NEEDED)"), qPrintable(library + QStringLiteral(": no dynamic section read")));
        // readelf prints a dependency as "[libzip.so...]", so the leading bracket ties the match
        // to the start of the name.
        for (const char *name : {"libcrypto", "libzip", "libzint", "libqrencode"})
            QVERIFY2(!dynamic.contains(QByteArray("[") + name), name);
    }
};

QTEST_GUILESS_MAIN(TestLazyLibrary)
#include "test_lazy_library.moc"
