#pragma once
// The application's client of the printing plug-in: starts PDF and raw jobs, answers the
// plug-in's layout and completion callbacks, cancels a job by name and lists the printers.
// The plug-in listens on kPrintingPluginChannel and calls back on kPrintingCallbackChannel.

#include "embedding/method_channel.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

inline constexpr const char *kPrintingPluginChannel = "dravix/printing";
inline constexpr const char *kPrintingCallbackChannel = "dravix/printing/callbacks";

struct Printer {
    QString url;
    QString name;
    std::optional<QString> model;
    std::optional<QString> location;
    std::optional<QString> comment;
    bool isDefault = false;
    bool isAvailable = true;

    // Throws std::invalid_argument without a text "url".
    static Printer fromMap(const QVariantMap &map);
    bool operator==(const Printer &) const = default;
};

// Page format in PDF points.
struct PageFormat {
    double width = 0;
    double height = 0;
    double marginLeft = 0;
    double marginTop = 0;
    double marginRight = 0;
    double marginBottom = 0;
};

// A4 with 20 mm margins: what every print request names.
PageFormat requestPageFormat();

using PrintLayout = std::function<QCoro::Task<QByteArray>(PageFormat)>;

// A job result is yes/no, or an error text from the plug-in.
class PrintJobError : public std::runtime_error {
public:
    explicit PrintJobError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

struct PrintJob;

class PrintJobTable {
public:
    // Assigns the next index of the process-wide counter.
    std::shared_ptr<PrintJob> add(PrintLayout layout);
    std::shared_ptr<PrintJob> find(qint64 index) const;
    void remove(qint64 index);
    int size() const { return int(m_jobs.size()); }
    QList<std::shared_ptr<PrintJob>> all() const { return m_jobs.values(); }

private:
    QHash<qint64, std::shared_ptr<PrintJob>> m_jobs;
};

class PrintingChannel {
public:
    // Installs handlePrintingCallback on the callback channel of `messenger`.
    explicit PrintingChannel(Messenger &messenger);
    ~PrintingChannel();
    PrintingChannel(const PrintingChannel &) = delete;
    PrintingChannel &operator=(const PrintingChannel &) = delete;

    QCoro::Task<bool> layoutPdf(Printer printer, PrintLayout layout, QString jobName, bool raw, int feedLines = 6);
    QCoro::Task<bool> printPdfJob(QString jobName, PrintLayout layout, Printer printer);
    QCoro::Task<bool> printRawJob(int feedLines, QString jobName, PrintLayout layout, Printer printer);
    // Never throws: any failure reads as not cancelled.
    QCoro::Task<bool> cancelPrintJob(QString jobName, Printer printer);
    QCoro::Task<QList<Printer>> listPrinters();

    QCoro::Task<MethodResult> handlePrintingCallback(QString method, QVariant arguments);

    const PrintJobTable &jobs() const { return m_jobs; }

private:
    Messenger &m_messenger;
    MethodChannel m_plugin;
    PrintJobTable m_jobs;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
