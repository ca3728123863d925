#pragma once
// The reconciliation summary of one organisation: the account, money in and out, consumption and
// the annual caps, as the server figures them. Only figures; the web portal has the details.

#include "backoffice/backoffice_env.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

class OrgReportDialog : public QWidget {
    Q_OBJECT
public:
    OrgReportDialog(const QString &orgName, const Json &report, QWidget *parent = nullptr);
};

// Fetches the summary and shows it over `page`; nothing opens when the page has closed meanwhile.
// A failure is a toast.
QCoro::Task<> loadOrgReport(QWidget *page, AdminEnv env, QString orgId, QString orgName);
