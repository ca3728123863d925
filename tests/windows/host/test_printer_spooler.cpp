// The printer channel's Windows side under wine: the pulse bytes and the spooler job it writes
// (through recording spooler calls), each failure's message, the real spooler without such a
// printer, and the system's error texts; the printing plug-in's spooler side: a job's outcome
// and a printer's availability from the spooler's bits, and each call against a printer the
// spooler does not know. The jobs that reach a printer are tests/host/test_windows_printing's.
#include "wine_check.h"

#include "host/platform/windows/printer_spooler.h"

#include <winspool.h>

#include <string>
#include <vector>

namespace {

// Checks the printer channel and the spooler helpers in two ways. Cases that need a particular
// outcome pass the handler a set of fake spooler calls, which note what they were given and answer
// with preset results; the others call the pure status functions or the real spooler with a
// printer name it does not know. The fakes hold a pointer to their recorder, so it must outlive
// the handler call, and presets must be set before that call. With no presets changed, every fake
// call succeeds.
struct Recorder {
    std::wstring opened;
    std::wstring docName;
    std::wstring dataType;
    std::vector<unsigned char> bytes;
    bool pageEnded = false;
    bool docEnded = false;
    bool closed = false;
    BOOL openOk = TRUE;
    // 0 makes startDoc fail, as StartDocPrinter reports failure with a zero job id.
    DWORD docId = 1;
    BOOL writeOk = TRUE;
    // Taken off the byte count that write reports; keep it at or below the size written, since the
    // unsigned subtraction would wrap.
    DWORD shortBy = 0;
    // Returned by lastError whichever call failed, so a case sets it together with the one failure
    // it stages.
    DWORD error = 0;

    SpoolerOps ops()
    {
        SpoolerOps o;
        o.openPrinter = [this](LPWSTR name, HANDLE *p) {
            opened = name;
            *p = reinterpret_cast<HANDLE>(0x1234);
            return openOk;
        };
        o.startDoc = [this](HANDLE, const wchar_t *doc, const wchar_t *type) {
            docName = doc;
            dataType = type;
            return docId;
        };
        o.startPage = [](HANDLE) { return TRUE; };
        o.write = [this](HANDLE, const void *data, DWORD size, DWORD *written) {
            const auto *b = static_cast<const unsigned char *>(data);
            // assign replaces earlier content, so bytes holds the last write alone; a pulse split
            // over two writes would fail the comparisons.
            bytes.assign(b, b + size);
            *written = size - shortBy;
            return writeOk;
        };
        // The comma expression sets the flag, then returns TRUE.
        o.endPage = [this](HANDLE) { return pageEnded = true, TRUE; };
        o.endDoc = [this](HANDLE) { return docEnded = true, TRUE; };
        o.closePrinter = [this](HANDLE) { return closed = true, TRUE; };
        o.lastError = [this] { return error; };
        return o;
    }
};

// Leaves pin and both durations at their defaults, so a case sets only the fields it is about.
OpenDrawerArguments printerOnly(const std::string &name)
{
    OpenDrawerArguments a;
    a.isMap = true;
    a.printer = name;
    return a;
}

void pulseBytes()
{
    struct Case {
        int pin, on, off;
        std::vector<unsigned char> expected;
    };
    // Durations are halved, then held within 1 to 255: 100 gives 50, 1 halves to 0 and is raised
    // to 1, 511 gives 255, and 100000 gives 50000, cut to 255. Only pin 1 yields connector byte 1;
    // 2, 48 and -1 all fall back to 0.
    const Case cases[] = {{0, 100, 100, {0x1B, 0x70, 0, 50, 50}}, {1, 100, 100, {0x1B, 0x70, 1, 50, 50}},
                          {2, 1, 0, {0x1B, 0x70, 0, 1, 1}},       {48, -5, 3, {0x1B, 0x70, 0, 1, 1}},
                          {-1, 511, 100000, {0x1B, 0x70, 0, 255, 255}}};
    for (const Case &c : cases) {
        const auto b = DrawerPulseBytes({c.pin, c.on, c.off});
        CHECK(std::vector<unsigned char>(b.begin(), b.end()) == c.expected);
    }
}

void writesOneRawJob()
{
    Recorder r;
    OpenDrawerArguments args = printerOnly("\xE5\x89\x8D\xE5\x8F\xB0 XP-80"); // 前台 XP-80
    const ChannelAnswer a = PrinterChannelHandler("openCashDrawer", args, r.ops());
    CHECK(a.kind == ChannelAnswer::Kind::Success);
    // The UTF-8 name must reach the spooler as UTF-16: the six bytes above become these two units.
    CHECK(r.opened == L"\x524D\x53F0 XP-80");
    CHECK(r.docName == L"Cash Drawer");
    CHECK(r.dataType == L"RAW");
    // The unset pin and durations give connector 0 and 0x32 = 50 units each way, the same bytes as
    // 100 ms in pulseBytes.
    CHECK((r.bytes == std::vector<unsigned char>{0x1B, 0x70, 0x00, 0x32, 0x32}));
    CHECK(r.pageEnded && r.docEnded && r.closed);

    // pin 1 picks the second connector; 3 ms truncates to one unit.
    Recorder r2;
    OpenDrawerArguments typed = printerOnly("P");
    typed.pin = 1;
    typed.onMs = 3;
    PrinterChannelHandler("openCashDrawer", typed, r2.ops());
    CHECK((r2.bytes == std::vector<unsigned char>{0x1B, 0x70, 0x01, 0x01, 0x32}));
}

void failuresAndTheirMessages()
{
    {
        Recorder r;
        const ChannelAnswer a = PrinterChannelHandler("openCashDrawer", printerOnly(""), r.ops());
        CHECK(a.kind == ChannelAnswer::Kind::Error && a.code == "bad_args" && a.message == "缺少打印机名称");
        // Still empty, so the missing name was refused before any printer was opened.
        CHECK(r.opened.empty());
        OpenDrawerArguments notMap;
        CHECK(PrinterChannelHandler("openCashDrawer", notMap, r.ops()).code == "bad_args");
        CHECK(PrinterChannelHandler("printReceipt", printerOnly("P"), r.ops()).kind == ChannelAnswer::Kind::NotImplemented);
    }
    {
        Recorder r;
        r.docId = 0;
        r.error = ERROR_ACCESS_DENIED;
        const ChannelAnswer a = PrinterChannelHandler("openCashDrawer", printerOnly("P"), r.ops());
        CHECK(a.code == "open_drawer_failed");
        CHECK(a.message == "打印队列拒绝了钱箱指令（" + WindowsErrorText(ERROR_ACCESS_DENIED) + "）");
        // The printer was open when startDoc failed, so it must be closed, but there is no
        // document to end.
        CHECK(r.closed && !r.docEnded);
    }
    {
        Recorder r;
        // The write itself succeeds but reports 3 of the 5 pulse bytes, which must count as a
        // failure with its own message.
        r.shortBy = 2;
        const ChannelAnswer a = PrinterChannelHandler("openCashDrawer", printerOnly("P"), r.ops());
        CHECK(a.message == "钱箱指令没有写进打印队列（打印机可能离线或队列卡住）");
        // After a short write the document is still ended and the printer closed, while the page
        // is not ended.
        CHECK(r.docEnded && r.closed && !r.pageEnded);
    }
    {
        Recorder r;
        r.writeOk = FALSE;
        r.error = ERROR_NOT_READY;
        const ChannelAnswer a = PrinterChannelHandler("openCashDrawer", printerOnly("P"), r.ops());
        CHECK(a.message == "发送钱箱指令失败（" + WindowsErrorText(ERROR_NOT_READY) + "）");
    }
}

void realSpoolerWithoutThatPrinter()
{
    // Without a third argument the handler uses the real spooler calls.
    const ChannelAnswer a = PrinterChannelHandler("openCashDrawer", printerOnly("No Such Printer 42"));
    CHECK(a.kind == ChannelAnswer::Kind::Error && a.code == "open_drawer_failed");
    const std::string start = "找不到打印机「No Such Printer 42」（";
    CHECK(a.message.compare(0, start.size(), start) == 0);
    // The closing full-width bracket takes 3 bytes in UTF-8; the size check proves that some error
    // text stands before it.
    CHECK(a.message.size() > start.size() + 3 && a.message.substr(a.message.size() - 3) == "）");
}

void errorTexts()
{
    const std::string denied = WindowsErrorText(ERROR_ACCESS_DENIED);
    // System messages normally end in a line break, which would split the bracketed messages this
    // text is put into.
    CHECK(!denied.empty() && denied.back() != '\n' && denied.back() != ' ');
    // A code without a system text falls back to its number, printed unsigned: as a signed value
    // it would come out negative.
    CHECK(WindowsErrorText(0xDEADBEEF) == "错误码 3735928559");
}

void jobOutcomes()
{
    struct Case {
        bool found;
        DWORD status;
        SpoolerJobOutcome outcome;
        const char *message;
    };
    // A job no longer in the queue counts as completed. Deletion outranks printing: DELETED with
    // PRINTED is a failure, so the deletion bits have to be tested first.
    const Case cases[] = {
        {false, 0, SpoolerJobOutcome::Completed, ""},
        {true, 0, SpoolerJobOutcome::Running, ""},
        {true, JOB_STATUS_SPOOLING, SpoolerJobOutcome::Running, ""},
        {true, JOB_STATUS_PRINTING, SpoolerJobOutcome::Running, ""},
        // Held for the printer: still running, the application's time-out decides.
        {true, JOB_STATUS_PRINTING | JOB_STATUS_OFFLINE, SpoolerJobOutcome::Running, ""},
        {true, JOB_STATUS_PAPEROUT | JOB_STATUS_ERROR, SpoolerJobOutcome::Running, ""},
        {true, JOB_STATUS_PAUSED, SpoolerJobOutcome::Running, ""},
        {true, JOB_STATUS_PRINTED, SpoolerJobOutcome::Completed, ""},
        {true, JOB_STATUS_COMPLETE, SpoolerJobOutcome::Completed, ""},
        {true, JOB_STATUS_DELETING, SpoolerJobOutcome::Failed, "打印任务已被取消"},
        {true, JOB_STATUS_DELETED | JOB_STATUS_PRINTED, SpoolerJobOutcome::Failed, "打印任务已被取消"},
        {true, JOB_STATUS_BLOCKED_DEVQ, SpoolerJobOutcome::Failed, "打印任务被打印队列中止（打印机驱动无法处理该任务）"},
    };
    for (const Case &c : cases) {
        std::string message;
        CHECK(JobOutcomeOfStatus(c.found, c.status, message) == c.outcome);
        CHECK_EQ(message, std::string(c.message));
    }
}

void printerAvailability()
{
    CHECK(PrinterAvailable(0, 0));
    CHECK(PrinterAvailable(PRINTER_STATUS_PRINTING | PRINTER_STATUS_BUSY, PRINTER_ATTRIBUTE_LOCAL));
    CHECK(PrinterAvailable(PRINTER_STATUS_PAPER_OUT, 0)); // a job waits for paper; it is not refused
    CHECK(!PrinterAvailable(PRINTER_STATUS_OFFLINE, 0));
    CHECK(!PrinterAvailable(PRINTER_STATUS_PAUSED, 0));
    CHECK(!PrinterAvailable(PRINTER_STATUS_NOT_AVAILABLE, 0));
    // The work-offline attribute is enough by itself, even with a status of 0.
    CHECK(!PrinterAvailable(0, PRINTER_ATTRIBUTE_WORK_OFFLINE));
}

void spoolerCallsWithoutThatPrinter()
{
    std::string message;
    CHECK(SpoolerReady(message));
    std::vector<SpoolerQueue> queues;
    CHECK(SpoolerListQueues(queues, message));
    // The list may be empty, in which case this loop checks nothing.
    for (const SpoolerQueue &q : queues)
        CHECK(!q.name.empty() && q.name != "No Such Printer 42");

    // Cleared before each call whose text is checked, so an earlier message cannot satisfy the
    // check.
    message.clear();
    // 0 means that no job was created.
    CHECK_EQ(SpoolerSubmitJob("No Such Printer 42", "Order_1_0", "%PDF-1.4", false, message), 0);
    CHECK(!message.empty() && message.back() != '\n');
    message.clear();
    // An unknown printer is a failure, unlike a job missing from a queue, which jobOutcomes
    // expects to be completed.
    CHECK(SpoolerJobState("No Such Printer 42", 7, message) == SpoolerJobOutcome::Failed);
    CHECK(!message.empty());
    CHECK(!SpoolerCancelJobsNamed("No Such Printer 42", "Order_1_0"));
    message.clear();
    CHECK_EQ(SpoolerSubmitJob("", "Order_1_0", "x", true, message), 0);
    CHECK_EQ(message, std::string("打印机名称为空"));

    // The drawer goes the channel's way: the same message as its pulse.
    message.clear();
    CHECK(!SpoolerCashDrawerPulse("No Such Printer 42", DrawerPulseArgs{}, message));
    const std::string start = "找不到打印机「No Such Printer 42」（";
    CHECK(message.compare(0, start.size(), start) == 0);
}

} // namespace

int main()
{
    // The cases share no variables, so their order does not matter.
    RUN_CASE(pulseBytes);
    RUN_CASE(writesOneRawJob);
    RUN_CASE(failuresAndTheirMessages);
    RUN_CASE(realSpoolerWithoutThatPrinter);
    RUN_CASE(errorTexts);
    RUN_CASE(jobOutcomes);
    RUN_CASE(printerAvailability);
    RUN_CASE(spoolerCallsWithoutThatPrinter);
    return wine_check::finishChecks();
}
