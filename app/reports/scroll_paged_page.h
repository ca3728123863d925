#pragma once
// The frame of the report lists that load further pages as they scroll (card balances, client
// ranking, a client's flows): the paging state and its one loader, the body by state (busy,
// failure with "重试", empty text, or the table with its footer) and the trigger 140 pixels
// before the end. A reload drops the answer of a page still in flight, so a late page never
// lands on the fresh rows; answers that arrive after the page closed are dropped too.

#include "admin/admin_env.h"
#include "admin/admin_widgets.h"
#include "core/json.h"
#include "reports/load_tags.h"
#include "reports/report_api.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class ElderModeNotifier;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QBoxLayout;

struct ScrollPagedState {
    int nextPage = 1;
    qint64 total = 0;
    bool loading = false;     // a reload (page 1) runs
    bool loadingMore = false; // a further page loads
    bool hasMore = true;
    std::optional<QString> error;
    Json rows = Json::array();
};

class ScrollPagedPage : public QWidget {
    Q_OBJECT
public:
    const ScrollPagedState &state() const { return m_state; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The one loader: page 1 afresh with reset, else the next page. Never throws.
    QCoro::Task<> load(bool reset);
    QCoro::Task<> reload() { return load(true); }
    QCoro::Task<> loadMore() { return load(false); }

signals:
    // Every load that ran to its end, a dropped one included.
    void loadFinished();

protected:
    struct Texts {
        QString prefix;       // object-name prefix of the page's controls
        QString empty;        // "暂无客户数据"
        QString failureToast; // "加载门店客户失败"
    };
    // `elder` is the app-wide large-print flag (none: never on); it changes sizes only.
    ScrollPagedPage(AdminEnv env, Texts texts, const ElderModeNotifier *elder, QWidget *parent);

    bool elder() const;
    // A table text size: fixed in large-print mode, scaled to the window otherwise.
    int textPx(double normal = 13, int large = 18) const;
    int rowPx(double normal, int large) const;

    // The page's layout: its own controls first, then body() where the list goes.
    QVBoxLayout *column() const { return m_column; }
    void addBody();
    // Starts the first load once the page exists.
    void startFirstLoad();

    virtual QCoro::Task<Json> fetch(ReportApi api, int page) = 0;
    // The rows of an answer (maps with text keys); throws for a shape that cannot be read.
    virtual Json rowsOf(const Json &answer) = 0;
    // Values of the answer beyond rows and total, taken when a page lands.
    virtual void takeAnswer(const Json &answer) { Q_UNUSED(answer); }
    // What a reload clears beyond the paging state.
    virtual void resetExtras() {}
    virtual QWidget *buildHeaderRow() = 0;
    virtual QWidget *buildRow(const Json &row, int index) = 0;
    // The page's own controls and lines, after every change of state.
    virtual void renderControls() {}

    void render();
    void onScroll();

    AdminEnv m_env;
    Texts m_texts;
    ScrollPagedState m_state;

private:
    QVBoxLayout *m_column = nullptr;
    QVBoxLayout *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
    LoadTags m_tags;
    QPointer<const ElderModeNotifier> m_elder;
};

// A table cell (buildTableCell) at the given text size in pixels.
QLabel *reportCell(const QString &text, CellAlign align, bool header, std::optional<QColor> color, int maxLines, int textPx);

// A row of relative-width cells with the light stripe of odd rows and a thin line below.
QWidget *buildStripedRow(int index, bool stripe, int minHeight);
