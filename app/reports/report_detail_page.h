#pragma once
// The records behind one tile of the store report over its range, page by page: the totals as
// chips, a typed table that asks for the next page near its end, and three remembered text sizes.
// A failed first page shows the failure with a retry; answers of a superseded load or of a closed
// page are dropped.

#include "reports/load_tags.h"
#include "reports/report_detail_rules.h"

#include "admin/admin_env.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class ReportDetailTable;

class ReportDetailPage : public QWidget {
    Q_OBJECT
public:
    ReportDetailPage(AdminEnv env, QString reportType, QString label, QDateTime rangeStart, QDateTime rangeEnd,
                     QWidget *parent = nullptr);

    QString reportType() const { return m_type; }
    double fontScale() const { return m_fontScale; }
    bool loadingFirstPage() const { return m_loadingFirstPage; }
    bool loadingMore() const { return m_loadingMore; }
    qint64 totalCount() const { return m_state.count; }
    const Json &records() const { return m_state.records; }
    int nextPage() const { return m_nextPage; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString> &firstPageFailure() const { return m_firstPageFailure; }
    const ReportDetailPageAnswer &totals() const { return m_state; }
    ReportDetailTable *table() const { return m_table; }

    QCoro::Task<> loadReportDetails(bool loadMore = false);
    void loadReportDetailFontScale();
    void setReportDetailFontScale(double scale);
    // The table's scroll report: loads the next page within 200 pixels of the end.
    void onTableScrolled(int offset, int maxOffset);
    QCoro::Task<> showCrossMonthDialog();

signals:
    void loadEnded();

private:
    void render();
    void renderTotals();
    void renderScaleButtons();
    AdminEnv m_env;
    QString m_type;
    QString m_label;
    QDateTime m_start;
    QDateTime m_end;
    LoadTags m_tags;

    double m_fontScale = 1.0;
    bool m_loadingFirstPage = false;
    bool m_loadingMore = false;
    int m_nextPage = 1;
    bool m_hasMore = true;
    ReportDetailPageAnswer m_state;
    std::optional<QString> m_firstPageFailure;

    std::vector<QPushButton *> m_scaleButtons;
    QWidget *m_totals = nullptr;
    QVBoxLayout *m_totalsColumn = nullptr;
    QStackedLayout *m_area = nullptr;
    QWidget *m_busyView = nullptr;
    QWidget *m_emptyView = nullptr;
    QWidget *m_failureView = nullptr;
    QLabel *m_failureText = nullptr;
    QWidget *m_tableHost = nullptr;
    ReportDetailTable *m_table = nullptr;
    QLabel *m_unknownType = nullptr;
};
