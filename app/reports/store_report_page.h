#pragma once
// The store report ("门店报表"): the current shop's key figures over a range of whole days as
// seven tiles, each opening its detail list; the range choice, a refresh, and the printed daily
// report. Loads are tagged: the answer of a superseded load, or one that arrives after the page
// closed, is dropped.

#include "core/load_tags.h"

#include "backoffice/backoffice_env.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class PrintService;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class StoreReportTile;

class StoreReportPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        PrintService *printing = nullptr;        // none: the daily report cannot be printed
        std::function<QDate()> today;            // the local day unless a test sets another
        // Opens the detail list of a tile; by default ReportDetailPage in the overlay's page layer.
        std::function<void(QString type, QString label, QDateTime start, QDateTime end)> openDetail;
    };
    explicit StoreReportPage(AdminEnv env, Options options, QWidget *parent = nullptr);

    const std::optional<Json> &reportSummary() const { return m_summary; }
    bool summaryLoading() const { return m_loading; }
    const std::optional<QString> &summaryFailure() const { return m_failure; }
    QString selectedMetric() const { return m_selectedMetric; }
    QDateTime rangeStart() const { return m_rangeStart; }
    QDateTime rangeEnd() const { return m_rangeEnd; }
    bool dailyPrinting() const { return m_dailyPrinting; }

    QCoro::Task<> loadStoreReport();
    QCoro::Task<> pickStoreReportRange();
    void setStoreReportRange(const QDate &first, const QDate &last);
    QCoro::Task<> printDailyReport();
    // The home route key changed (the management tab is "manage").
    void onStoreReportPageShown(const QString &previousKey, const QString &newKey);
    // Taps the tile of a report type.
    void openMetric(const QString &reportType);

signals:
    void summaryLoadEnded();
    void dailyPrintEnded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    AdminEnv m_env;
    Options m_options;
    LoadTags m_tags;
    std::optional<Json> m_summary;
    bool m_loading = false;
    std::optional<QString> m_failure;
    QString m_selectedMetric = QStringLiteral("charge_total");
    QDateTime m_rangeStart;
    QDateTime m_rangeEnd;
    bool m_dailyPrinting = false;
    bool m_firstShown = false;

    QPushButton *m_rangeButton = nullptr;
    QPushButton *m_printButton = nullptr;
    QStackedLayout *m_body = nullptr;
    QWidget *m_busyView = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_tilesView = nullptr;
    QWidget *m_emptyView = nullptr;
    std::vector<StoreReportTile *> m_tiles;
};

// One metric tile: label over value (the value shrinks to the width), an arrow mark, and the
// accent colour's tint and border while it is the selected one.
class StoreReportTile : public QWidget {
    Q_OBJECT
public:
    StoreReportTile(QString label, QString reportType, QColor accent, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QString reportType() const { return m_type; }
    QString value() const { return m_value; }
    bool highlighted() const { return m_highlighted; }
    void setValue(const QString &value);
    void setHighlighted(bool on);
    QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_label;
    QString m_type;
    QColor m_accent;
    QString m_value;
    bool m_highlighted = false;
};
