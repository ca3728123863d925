/*
 * Fetches the reconciliation report of one organisation and shows it as a dialog of label and
 * value rows with a note below. loadOrgReport() does the waiting and handles failure; the dialog
 * is built only from a finished report and sends no requests itself.
 */
#include "orgs/org_report_dialog.h"

#include "backoffice/backoffice_widgets.h"
#include "backoffice/org_card_api.h"
#include "orgs/org_card_rules.h"
#include "orgs/org_card_widgets.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

OrgReportDialog::OrgReportDialog(const QString &orgName, const Json &report, QWidget *parent) : QWidget(parent)
{
    QVBoxLayout *column = setupOrgDialog(this, QStringLiteral("orgReportDialog"), 340 + 48);
    column->addWidget(makeTitle(QStringLiteral("对账汇总 · ") + orgName, 17, this));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(wpx(16));
    grid->setVerticalSpacing(hpx(6));
    int line = 0;
    for (const OrgReportRow &row : orgReportRows(report)) {
        if (row.gapBefore)
            grid->setRowMinimumHeight(line++, hpx(8));
        auto *label = new QLabel(row.label, this);
        label->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(14)));
        auto *value = new QLabel(row.value, this);
        value->setObjectName(QStringLiteral("reportValue"));
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setStyleSheet("font-weight:600;color:@grey900;font-size:%1px;"_qss.arg(sppx(14)));
        grid->addWidget(label, line, 0);
        grid->addWidget(value, line, 1);
        ++line;
    }
    column->addLayout(grid);
    column->addSpacing(hpx(8));
    auto *note = new CaptionText(orgReportNote(report), QColor(pal::grey500), this);
    note->setObjectName(QStringLiteral("reportNote"));
    note->setWordWrap(true);
    column->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = makeOrgTextButton(QStringLiteral("关闭"), QStringLiteral("reportClose"), this);
    connect(close, &QPushButton::clicked, this, [this] {
        // The dialog does not close itself; the overlay holding it is looked up at the click and
        // removes it.
        if (Overlay *overlay = Overlay::of(this))
            overlay->dismissContaining(this);
    });
    buttons->addWidget(close);
    column->addLayout(buttons);
}

// The texts are taken by value because they are used after the request, when the caller's own may
// be gone.
QCoro::Task<> loadOrgReport(QWidget *page, AdminEnv env, QString orgId, QString orgName)
{
    QPointer<QWidget> alive(page);
    QPointer<Overlay> overlay = Overlay::of(page);
    Json report;
    try {
        OrgCardApi api(env.client);
        auto fetched = api.getOrgReport(orgId);
        report = co_await fetched;
    } catch (const std::exception &error) {
        // A failed request ends here with a message, so no empty dialog opens.
        showFailure(overlay, QStringLiteral("加载对账汇总失败: "), error);
        co_return;
    }
    // If the page was closed during the request, the report is dropped instead of appearing over
    // another screen.
    if (!alive || !overlay)
        co_return;
    DialogOptions options;
    options.tag = QStringLiteral("orgReport");
    auto shown = overlay->showDialog(new OrgReportDialog(orgName, report), options);
    co_await shown;
}
