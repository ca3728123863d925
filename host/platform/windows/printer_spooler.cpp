#include "host/platform/windows/printer_spooler.h"

#include <winspool.h>

#include <vector>

namespace {

std::wstring Utf8ToWide(const std::string &text)
{
    if (text.empty())
        return {};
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
    if (ops.startDoc(printer, L"Cash Drawer", L"RAW") == 0) {
        const DWORD error = ops.lastError();
        ops.closePrinter(printer);
        message = "打印队列拒绝了钱箱指令（" + WindowsErrorText(error) + "）";
        return false;
    }
    DWORD written = 0;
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
    message = error != 0 ? "发送钱箱指令失败（" + WindowsErrorText(error) + "）"
                         : "钱箱指令没有写进打印队列（打印机可能离线或队列卡住）";
    return false;
}

ChannelAnswer PrinterChannelHandler(const std::string &method, const OpenDrawerArguments &arguments,
                                    const SpoolerOps &ops)
{
    ChannelAnswer answer;
    if (method != "openCashDrawer")
        return answer;
    DrawerPulseArgs pulse;
    std::string printer;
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
