/*
 * Sends raw bytes to Windows print queues, lists those queues and follows or cancels their jobs.
 * The drawer pulse goes through the replaceable SpoolerOps table, from PrinterChannelHandler or
 * SpoolerCashDrawerPulse into CashDrawerPulse, while the other spooler functions call winspool
 * directly and hold their printer in a PrinterHandle. Text is UTF-8 at the interface and UTF-16
 * towards the system. A document follows a fixed order: open the printer, start the document,
 * start a page, write, end the document, close. Failures come back as a return value, mostly with
 * a message for the user.
 */
#include "host/platform/windows/printer_spooler.h"

#include <winspool.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

std::wstring Utf8ToWide(const std::string &text)
{
    if (text.empty())
        return {};
    // The first call only measures and the second fills. The length is passed explicitly, so no
    // terminator is counted or stored. Without the strict flag, invalid UTF-8 becomes replacement
    // characters instead of failing.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string WideToUtf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

// The lambdas hide winspool's non-const pointers and the DOC_INFO_1W record, so a replacement
// table needs neither.
SpoolerOps SpoolerOps::system()
{
    SpoolerOps ops;
    ops.openPrinter = [](LPWSTR name, HANDLE *printer) { return OpenPrinterW(name, printer, nullptr); };
    ops.startDoc = [](HANDLE printer, const wchar_t *docName, const wchar_t *dataType) {
        DOC_INFO_1W info{};
        info.pDocName = const_cast<LPWSTR>(docName);
        info.pOutputFile = nullptr;
        info.pDatatype = const_cast<LPWSTR>(dataType);
        return StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info));
    };
    ops.startPage = [](HANDLE printer) { return StartPagePrinter(printer); };
    ops.write = [](HANDLE printer, const void *data, DWORD size, DWORD *written) {
        return WritePrinter(printer, const_cast<void *>(data), size, written);
    };
    ops.endPage = [](HANDLE printer) { return EndPagePrinter(printer); };
    ops.endDoc = [](HANDLE printer) { return EndDocPrinter(printer); };
    ops.closePrinter = [](HANDLE printer) { return ClosePrinter(printer); };
    ops.lastError = [] { return GetLastError(); };
    return ops;
}

std::string WindowsErrorText(DWORD code)
{
    wchar_t buffer[512];
    // No arguments are supplied, so placeholders such as %1 must stay in the text; without
    // IGNORE_INSERTS the call would try to fill them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr);
    if (n > 0) {
        std::wstring text(buffer, n);
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
            text.pop_back();
        const std::string utf8 = WideToUtf8(text);
        if (!utf8.empty())
            return utf8;
    }
    return "错误码 " + std::to_string(static_cast<unsigned long>(code));
}

bool CashDrawerPulse(const std::string &printerUtf8, const DrawerPulseArgs &args, std::string &message,
                     const SpoolerOps &ops)
{
    // Kept as a mutable string because OpenPrinterW takes a non-const name.
    std::wstring name = Utf8ToWide(printerUtf8);
    if (name.empty()) {
        message = "打印机名称为空，请先到「打印设置」绑定小票打印机";
        return false;
    }
    const auto bytes = DrawerPulseBytes(args);
    HANDLE printer = nullptr;
    if (!ops.openPrinter(name.data(), &printer)) {
        message = "找不到打印机「" + printerUtf8 + "」（" + WindowsErrorText(ops.lastError()) + "）";
        return false;
    }
    // StartDocPrinter gives a job number, and zero means refusal. The RAW type makes the spooler
    // pass the bytes on without rendering them.
    if (ops.startDoc(printer, L"Cash Drawer", L"RAW") == 0) {
        // The code is read before closing, since closePrinter may replace the thread's last error.
        const DWORD error = ops.lastError();
        ops.closePrinter(printer);
        message = "打印队列拒绝了钱箱指令（" + WindowsErrorText(error) + "）";
        return false;
    }
    DWORD written = 0;
    // The order of the tests matters: a page that fails to start skips the write. A write may also
    // report success for fewer bytes, so 3 taken out of 5 counts as a failure.
    if (ops.startPage(printer) && ops.write(printer, bytes.data(), DWORD(bytes.size()), &written)
        && written == bytes.size()) {
        ops.endPage(printer);
        ops.endDoc(printer);
        ops.closePrinter(printer);
        return true;
    }
    const DWORD error = ops.lastError();
    ops.endDoc(printer);
    ops.closePrinter(printer);
    // A short write need not set an error code, so zero gets a message of its own instead of the
    // system's text for success.
    message = error != 0 ? "发送钱箱指令失败（" + WindowsErrorText(error) + "）"
                         : "钱箱指令没有写进打印队列（打印机可能离线或队列卡住）";
    return false;
}

ChannelAnswer PrinterChannelHandler(const std::string &method, const OpenDrawerArguments &arguments,
                                    const SpoolerOps &ops)
{
    ChannelAnswer answer;
    // The default answer is NotImplemented, which tells the caller that the method is unknown
    // here.
    if (method != "openCashDrawer")
        return answer;
    DrawerPulseArgs pulse;
    std::string printer;
    // Arguments that are not a map leave the printer name empty and so end as bad_args below.
    // Within a map, only the name is required: a missing pin becomes 0 and missing times become
    // 100 each.
    if (arguments.isMap) {
        printer = arguments.printer.value_or("");
        pulse.pin = arguments.pin.value_or(0);
        pulse.onMs = arguments.onMs.value_or(100);
        pulse.offMs = arguments.offMs.value_or(100);
    }
    if (printer.empty()) {
        answer.kind = ChannelAnswer::Kind::Error;
        answer.code = "bad_args";
        answer.message = "缺少打印机名称";
        return answer;
    }
    std::string message;
    if (CashDrawerPulse(printer, pulse, message, ops)) {
        answer.kind = ChannelAnswer::Kind::Success;
        return answer;
    }
    answer.kind = ChannelAnswer::Kind::Error;
    answer.code = "open_drawer_failed";
    answer.message = message;
    return answer;
}

// The order of the tests decides when several bits are set: a job marked both deleted and printed
// is Failed, because deletion is tested first. The message is written only for Failed.
SpoolerJobOutcome JobOutcomeOfStatus(bool found, DWORD status, std::string &message)
{
    if (!found)
        return SpoolerJobOutcome::Completed;
    if (status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) {
        message = "打印任务已被取消";
        return SpoolerJobOutcome::Failed;
    }
    if (status & JOB_STATUS_BLOCKED_DEVQ) {
        message = "打印任务被打印队列中止（打印机驱动无法处理该任务）";
        return SpoolerJobOutcome::Failed;
    }
    if (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE))
        return SpoolerJobOutcome::Completed;
    return SpoolerJobOutcome::Running;
}

bool PrinterAvailable(DWORD status, DWORD attributes)
{
    // One of these bits is enough to make the printer unavailable. Other states do not count: a
    // printer that only reports being out of paper is still available.
    constexpr DWORD down = PRINTER_STATUS_OFFLINE | PRINTER_STATUS_PAUSED | PRINTER_STATUS_NOT_AVAILABLE
        | PRINTER_STATUS_PENDING_DELETION;
    return !(status & down) && !(attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE);
}

namespace {

// An open printer, closed when it goes.
class PrinterHandle {
public:
    // False with the system's error text.
    bool open(const std::string &nameUtf8, std::string &message)
    {
        std::wstring name = Utf8ToWide(nameUtf8);
        if (name.empty()) {
            message = "打印机名称为空";
            return false;
        }
        if (!OpenPrinterW(name.data(), &m_handle, nullptr)) {
            // Reset so that the destructor does not close a handle that was never opened.
            m_handle = nullptr;
            message = WindowsErrorText(GetLastError());
            return false;
        }
        return true;
    }
    ~PrinterHandle()
    {
        if (m_handle)
            ClosePrinter(m_handle);
    }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

// Every job of the queue as JOB_INFO_1W records in `buffer`; false with the system's error.
bool queueJobs(HANDLE printer, std::vector<BYTE> &buffer, DWORD &count)
{
    DWORD needed = 0;
    count = 0;
    buffer.clear();
    // The first pass has no buffer and learns the size; an empty queue already succeeds there with
    // a count of 0. Jobs may arrive between calls, so up to three larger buffers are tried. The
    // text pointers in the records lead into this buffer, which must outlive their use.
    for (int attempt = 0;; ++attempt) {
        if (EnumJobsW(printer, 0, 0xFFFFFFFF, 1, buffer.empty() ? nullptr : buffer.data(), DWORD(buffer.size()), &needed,
                      &count))
            return true;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || attempt == 3)
            return false;
        buffer.assign(needed, 0);
    }
}

std::string field(const wchar_t *text)
{
    // The spooler leaves a null pointer where a text is not set, and a string cannot be built from
    // one.
    return text ? WideToUtf8(text) : std::string();
}

} // namespace

bool SpoolerReady(std::string &)
{
    return true; // winspool is part of the system
}

bool SpoolerListQueues(std::vector<SpoolerQueue> &queues, std::string &message)
{
    queues.clear();
    constexpr DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    std::vector<BYTE> buffer;
    DWORD needed = 0;
    DWORD count = 0;
    // The list may grow between the size query and the call: asked again then.
    for (int attempt = 0;; ++attempt) {
        if (EnumPrintersW(flags, nullptr, 2, buffer.empty() ? nullptr : buffer.data(), DWORD(buffer.size()), &needed,
                          &count))
            break;
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || attempt == 3) {
            message = WindowsErrorText(error);
            return false;
        }
        buffer.assign(needed, 0);
    }
    std::wstring defaultName;
    DWORD length = 0;
    // This call only asks for the length, terminator included; it stays 0 when there is no default
    // printer.
    GetDefaultPrinterW(nullptr, &length);
    if (length > 0) {
        defaultName.assign(length, L'\0');
        // Cut at the terminator, because a string that still held it would never equal a printer's
        // name in the comparison below.
        if (GetDefaultPrinterW(defaultName.data(), &length))
            defaultName.resize(wcslen(defaultName.c_str()));
        else
            defaultName.clear();
    }
    // The records and the texts they point to live in the buffer, so each text is copied out
    // through field before the function ends.
    const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_2W &p = info[i];
        if (!p.pPrinterName)
            continue;
        SpoolerQueue q;
        q.name = field(p.pPrinterName);
        q.model = field(p.pDriverName);
        q.location = field(p.pLocation);
        q.info = field(p.pComment);
        q.isDefault = !defaultName.empty() && defaultName == p.pPrinterName;
        q.available = PrinterAvailable(p.Status, p.Attributes);
        queues.push_back(std::move(q));
    }
    return true;
}

int SpoolerSubmitJob(const std::string &queue, const std::string &title, const std::string &bytes, bool,
                     std::string &message)
{
    // Both kinds go to the queue as the bytes themselves: the PDF as the application laid it
    // out (what CUPS gets on Linux), or the ESC/POS of a raw print.
    PrinterHandle printer;
    if (!printer.open(queue, message))
        return 0;
    // The record below points into this string, so it has to stay alive until StartDocPrinterW
    // returns.
    std::wstring docName = Utf8ToWide(title);
    DOC_INFO_1W info{};
    info.pDocName = docName.empty() ? const_cast<LPWSTR>(L"dravix") : docName.data();
    info.pOutputFile = nullptr;
    info.pDatatype = const_cast<LPWSTR>(L"RAW");
    const DWORD job = StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&info));
    if (job == 0) {
        message = WindowsErrorText(GetLastError());
        return 0;
    }
    bool written = StartPagePrinter(printer.get()) != FALSE;
    size_t offset = 0;
    // Writes at most 1 MiB at a time: 2.5 MiB goes as 1 MiB, 1 MiB and 0.5 MiB. The offset
    // advances by what was taken, not by what was offered, so a short write resumes at the right
    // byte.
    while (written && offset < bytes.size()) {
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - offset, size_t(1) << 20));
        DWORD taken = 0;
        // A write that succeeds without taking a byte counts as a failure; otherwise the loop
        // would never end.
        written = WritePrinter(printer.get(), const_cast<char *>(bytes.data() + offset), chunk, &taken) && taken > 0;
        offset += taken;
    }
    if (!written) {
        // Saved first, because deleting the job and ending the document may replace the last
        // error.
        const DWORD error = GetLastError();
        // The half-written job must not print: deleted before its document ends.
        SetJobW(printer.get(), job, 0, nullptr, JOB_CONTROL_DELETE);
        EndDocPrinter(printer.get());
        message = error != 0 ? WindowsErrorText(error) : "打印数据没有写进打印队列（打印机可能离线或队列卡住）";
        return 0;
    }
    EndPagePrinter(printer.get());
    if (!EndDocPrinter(printer.get())) {
        message = WindowsErrorText(GetLastError());
        return 0;
    }
    // Job numbers are never zero, which leaves 0 free to mean failure. SpoolerJobState takes this
    // number back.
    return int(job);
}

SpoolerJobOutcome SpoolerJobState(const std::string &queue, int jobId, std::string &message)
{
    PrinterHandle printer;
    if (!printer.open(queue, message))
        return SpoolerJobOutcome::Failed;
    DWORD needed = 0;
    // Asking without a buffer is expected to fail and report the size. The job may leave the queue
    // before the second call, which then fails too and falls through to the answer for a job not
    // found.
    if (!GetJobW(printer.get(), DWORD(jobId), 1, nullptr, 0, &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER
        && needed > 0) {
        std::vector<BYTE> buffer(needed);
        if (GetJobW(printer.get(), DWORD(jobId), 1, buffer.data(), needed, &needed))
            return JobOutcomeOfStatus(true, reinterpret_cast<const JOB_INFO_1W *>(buffer.data())->Status, message);
    }
    // Not in the queue's list: the spooler keeps no finished job. (Windows answers an unknown id
    // with ERROR_INVALID_PARAMETER, wine with no error of its own; the printer itself was found.)
    return JobOutcomeOfStatus(false, 0, message);
}

bool SpoolerCancelJobsNamed(const std::string &queue, const std::string &title)
{
    // Needed by open but dropped, since this function reports only true or false.
    std::string message;
    PrinterHandle printer;
    if (!printer.open(queue, message))
        return false;
    const std::wstring name = Utf8ToWide(title);
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!queueJobs(printer.get(), buffer, count))
        return false;
    const auto *jobs = reinterpret_cast<const JOB_INFO_1W *>(buffer.data());
    bool cancelled = false;
    for (DWORD i = 0; i < count; ++i) {
        // The whole title must match, case included, and several jobs may share it. A refused
        // deletion does not stop the loop; true means at least one was accepted.
        if (jobs[i].pDocument && name == jobs[i].pDocument
            && SetJobW(printer.get(), jobs[i].JobId, 0, nullptr, JOB_CONTROL_DELETE))
            cancelled = true;
    }
    return cancelled;
}

bool SpoolerCashDrawerPulse(const std::string &queue, const DrawerPulseArgs &args, std::string &message)
{
    // Leaves out the last argument, so the pulse uses the real winspool calls of
    // SpoolerOps::system.
    return CashDrawerPulse(queue, args, message);
}
