// devserver [--port N] [--token-ttl SECONDS] [--scan-confirm SECONDS]
// Serves the in-memory demo shop on 127.0.0.1 until it is stopped.
#include "dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Development server with a demo shop."));
    parser.addHelpOption();
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                            QStringLiteral("port"), QStringLiteral("8765"));
    QCommandLineOption ttl(QStringLiteral("token-ttl"), QStringLiteral("Life of an access token in seconds."),
                           QStringLiteral("seconds"), QStringLiteral("900"));
    QCommandLineOption scan(QStringLiteral("scan-confirm"),
                            QStringLiteral("Seconds after which a QR ticket counts as confirmed."),
                            QStringLiteral("seconds"), QStringLiteral("8"));
    parser.addOptions({port, ttl, scan});
    // process() ends the program itself for --help and for an unknown option, so the code below
    // runs only with a command line it could parse.
    parser.process(app);

    // Declared before dev, which keeps a reference to it: locals are destroyed in reverse order,
    // so the shop outlives the server.
    DemoShop shop;
    shop.accessTokenSeconds = parser.value(ttl).toInt();
    shop.scanConfirmSeconds = parser.value(scan).toInt();
    DevServer dev(shop);
    // The routes are installed before listen(), so that the first request already finds them.
    dev.installFamilies();
    if (!dev.server().listen(static_cast<quint16>(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    // The recorded requests are only for tests; a long run drops them.
    QTimer trim;
    // The timer fires in the event loop of app.exec(), once a minute. It is declared after dev and
    // so is destroyed before the server it refers to.
    QObject::connect(&trim, &QTimer::timeout, [&dev] { dev.server().clearRequests(); });
    trim.start(60000);

    std::printf("devserver: %s (login %s / %s)\n", qPrintable(dev.server().apiBase()), qPrintable(shop.phone),
                qPrintable(shop.password));
    // Stdout is buffered when it goes to a pipe. Without the flush, a script waiting for this line
    // might not see it while the server runs.
    std::fflush(stdout);
    return app.exec();
}
