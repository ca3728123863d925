/*
 * Hands a print run's reports to the reporter given, or shows them on an overlay, logging toasts
 * when there is neither.
 */
#include "printing/print_report.h"

#include "core/debug_console.h"
#include "ui/overlay.h"

#include <QPointer>

void deliverPrintReport(const PrintReporter &reporter, const PrintReport &report)
{
    if (reporter)
        reporter(report);
    else if (report.kind == PrintReport::Kind::Toast)
        debugConsole(QStringLiteral("[Printer] toast: ") + report.text);
}

PrintReporter printReportsOn(Overlay *overlay)
{
    // A guarded pointer, because the returned reporter can be called after the overlay is deleted;
    // notices are then dropped, as there is nothing to show or hide.
    QPointer<Overlay> shown(overlay);
    return [shown](const PrintReport &report) {
        switch (report.kind) {
        case PrintReport::Kind::Toast:
            if (shown)
                shown->showToast(report.text);
            else
                debugConsole(QStringLiteral("[Printer] toast: ") + report.text);
            break;
        case PrintReport::Kind::Notice:
            if (shown)
                shown->showLoading(report.text + QStringLiteral("\n点击空白处可关闭"));
            break;
        case PrintReport::Kind::NoticeEnd:
            if (shown)
                shown->hideLoading();
            break;
        }
    };
}
