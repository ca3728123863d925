#pragma once
// The records behind one tile of the store report over its range, page by page: the totals as
// chips, a typed table that asks for the next page near its end, and three remembered text sizes.
// A failed first page shows the failure with a retry; answers of a superseded load or of a closed
// page are dropped (the paged-list base).

#include "reports/report_detail_rules.h"

#include "backoffice/backoffice_env.h"
#include "backoffice/paged_list.h"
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

class ReportDetailPage : public PagedListPage {
    Q_OBJECT
public:
    ReportDetailPage(AdminEnv env, QString reportType, QString label, QDateTime rangeStart, QDateTime rangeEnd,
                     QWidget *parent = nullptr);

    QString reportType() const { return m_type; }
    double fontScale() const { return m_fontScale; }
    bool loadingFirstPage() const { return m_state.loading; }
    bool loadingMore() const { return m_state.loadingMore; }
    qint64 totalCount() const { return m_answer.count; }
    const Json &records() const { return m_state.rows; }
    int nextPage() const { return m_state.nextPage; }
    bool hasMore() const { return m_state.hasMore; }
    const std::optional<QString> &firstPageFailure() const { return m_state.error; }
    // The totals of the answers (their records are in records()).
    const ReportDetailPageAnswer &totals() const { return m_answer; }
    ReportDetailTable *table() const { return m_table; }

    QCoro::Task<> loadReportDetails(bool loadMore = false) { return load(!loadMore); }
    void loadReportDetailFontScale();
    void setReportDetailFontScale(double scale);
    // The table's scroll report: loads the next page within 200 pixels of the end.
    void onTableScrolled(int offset, int maxOffset);
    QCoro::Task<> showCrossMonthDialog();

protected:
    QCoro::Task<Json> fetch(int page) override;
    Json rowsOf(const Json &answer) override;
    bool moreAfter(qint64 received) const override;
    void takeAnswer(const Json &answer, bool reset) override;
    void takeFailure(std::exception_ptr failure, bool reset) override;
    void resetExtras() override { m_answer = ReportDetailPageAnswer{}; }
    void render() override;

private:
    void renderTotals();
    void renderScaleButtons();
    AdminEnv m_env;
    QString m_type;
    QString m_label;
    QDateTime m_start;
    QDateTime m_end;

    double m_fontScale = 1.0;
    ReportDetailPageAnswer m_answer; // its records stay empty: they are the rows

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
