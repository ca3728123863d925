#pragma once
// "财务报告": the server's money figures of the current shop, one row per metric and one column
// per period ("近期状况"), and the dates each period covers ("周期说明"). A report once shown stays
// shown under a warning when a later load fails.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

class FinanceReportPage : public QWidget {
    Q_OBJECT
public:
    explicit FinanceReportPage(AdminEnv env, QWidget *parent = nullptr);

    QCoro::Task<> loadFinanceReport();

    const std::optional<Json> &report() const { return m_report; }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    std::optional<QDateTime> updatedAt() const { return m_updatedAt; }
    QScrollArea *matrixScroll() const { return m_matrixScroll; }

signals:
    void loadFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void renderContent();
    QWidget *buildMatrix(const QStringList &periods, const QStringList &metrics);

    AdminEnv m_env;
    std::optional<Json> m_report;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<QDateTime> m_updatedAt;
    LoadTags m_tags;
    int m_pullStartY = -1;

    QLabel *m_subtitle = nullptr;
    QPushButton *m_refresh = nullptr;
    QStackedLayout *m_bodies = nullptr;
    QProgressBar *m_reloadBar = nullptr;
    QScrollArea *m_contentScroll = nullptr;
    QVBoxLayout *m_content = nullptr;
    QLabel *m_errorText = nullptr;
    QScrollArea *m_matrixScroll = nullptr;
    int m_matrixWidthFor = -1;
};
