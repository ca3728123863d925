#pragma once
// What a print run tells the cashier as it goes: its toasts, and a closable notice while it
// waits on the server or the printer. A run only reports; the screen that starts it says where
// the reports go (printReportsOn its overlay), so the print service holds no screen.

#include <QString>

#include <functional>

class Overlay;

struct PrintReport {
    enum class Kind { Toast, Notice, NoticeEnd };
    Kind kind = Kind::Toast;
    QString text; // empty for NoticeEnd
    bool operator==(const PrintReport &) const = default;
};

// Takes a run's reports as they happen. Left empty, toasts are logged ("[Printer] toast: ")
// and notices dropped.
using PrintReporter = std::function<void(const PrintReport &)>;

void deliverPrintReport(const PrintReporter &reporter, const PrintReport &report);

// The till's way of showing them on `overlay`: a toast as it is, the notice as the loading
// layer with "点击空白处可关闭" on a line below, its end hiding that layer. Once the overlay is
// gone, toasts are logged.
PrintReporter printReportsOn(Overlay *overlay);
