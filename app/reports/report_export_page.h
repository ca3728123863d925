#pragma once
// "报表导出": five spreadsheet reports of the current shop for a date range, made by the server
// and saved where the user chooses. Each report has its own busy state, so several downloads
// can run at once.

#include "backoffice/backoffice_env.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QMap>
#include <QWidget>

#include <vector>

class QPushButton;

struct ReportExportKind {
    QString type;        // "flow"
    QString title;       // "流水报表"
    QString label;       // the file-name prefix
    QString description;
    QColor accent;
};
const std::vector<ReportExportKind> &reportExportKinds();

class ReportExportPage : public QWidget {
    Q_OBJECT
public:
    explicit ReportExportPage(AdminEnv env, QWidget *parent = nullptr);

    QCoro::Task<> pickExportStartDate();
    QCoro::Task<> pickExportEndDate();
    QCoro::Task<> downloadReport(QString type, QString label);
    // True when a file was written (false: the user cancelled the dialog).
    QCoro::Task<bool> saveReportFile(QByteArray bytes, QString label);

    QDate start() const { return m_start; }
    QDate end() const { return m_end; }
    void setRange(QDate start, QDate end);
    bool busy(const QString &type) const { return m_busy.value(type, false); }

signals:
    void downloadFinished(const QString &type);

private:
    void render();

    AdminEnv m_env;
    QDate m_start;
    QDate m_end;
    QMap<QString, bool> m_busy;
    QPushButton *m_startBox = nullptr;
    QPushButton *m_endBox = nullptr;
    QMap<QString, QPushButton *> m_buttons;
};
