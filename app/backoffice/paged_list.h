#pragma once
// The one base of the lists that load a further page as they scroll: the paging state and its one
// loader, and a frame that shows the body by state (busy, failure with "重试", empty text, or the
// header and rows with their footer) in a scroll area that asks for the next page 140 pixels
// before its end. A reload while one runs is ignored; a reload supersedes a further page still
// out, so a late page never lands on the fresh rows; answers that arrive after the page closed
// are dropped too. Only the rows in or near view exist as widgets (LazyRowList): a page that
// lands below them builds nothing until it is scrolled to. A list that draws itself (a table of
// its own, cards) overrides render(), keeps the loader, and names the scroll area whose end asks
// for the next page.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

class ElderModeNotifier;
class LazyRowList;
class QAbstractScrollArea;
class QVBoxLayout;

struct PagedListState {
    int nextPage = 1;
    qint64 total = 0;
    bool loading = false;     // a reload (page 1) runs
    bool loadingMore = false; // a further page loads
    bool hasMore = true;
    std::optional<QString> error;
    Json rows = Json::array();
};

class PagedListPage : public QWidget {
    Q_OBJECT
public:
    const PagedListState &state() const { return m_state; }
    // The scroll area whose end asks for the next page (none before the body exists).
    QAbstractScrollArea *scrollArea() const { return m_scroll; }
    // The rows of a list drawn by render() (none for a list that draws itself).
    LazyRowList *rowList() const { return m_list; }
    // The one loader: page 1 afresh with reset, else the next page. Never throws.
    QCoro::Task<> load(bool reset);
    QCoro::Task<> reload() { return load(true); }
    QCoro::Task<> loadMore() { return load(false); }

signals:
    // Every load that ran to its end, a dropped one included.
    void loadFinished();

protected:
    struct Texts {
        QString prefix;       // object-name prefix of the list's controls
        QString empty;        // "暂无客户数据"
        QString failureToast; // "加载门店客户失败"
    };
    // `elder` is the app-wide large-print flag (none: never on); it changes sizes only.
    PagedListPage(Texts texts, const ElderModeNotifier *elder, QWidget *parent);

    bool elder() const;
    // A table text size: fixed in large-print mode, scaled to the window otherwise.
    int textPx(double normal = 13, int large = 18) const;
    int rowPx(double normal, int large) const;

    // The page's layout: its own controls first, then body() where the list goes.
    QVBoxLayout *column() const { return m_column; }
    void addBody();
    // For a list that draws itself: the scroll area near whose end the next page is asked for.
    void watchScrollArea(QAbstractScrollArea *area);
    // Starts the first load once the page exists.
    void startFirstLoad();
    // How near the end of the scroll area a further page is asked for.
    void setLoadMoreDistance(int px) { m_loadMoreDistance = px; }

    // Why nothing can be loaded now ("未选择门店"); shown as the failure, without a request.
    virtual std::optional<QString> refusal() const { return std::nullopt; }
    virtual QCoro::Task<Json> fetch(int page) = 0;
    // The rows of an answer (maps with text keys); throws for a shape that cannot be read.
    virtual Json rowsOf(const Json &answer) = 0;
    // The total the answer reports, `held` (the rows held now) when it reports none: by default
    // a positive "total".
    virtual qint64 totalOf(const Json &answer, qint64 held);
    // Whether a further page may follow a page of `received` rows: by default while fewer rows
    // are held than the total.
    virtual bool moreAfter(qint64 received) const;
    // Values of the answer beyond rows and total, taken when a page lands.
    virtual void takeAnswer(const Json &answer, bool reset) { Q_UNUSED(answer) Q_UNUSED(reset) }
    // A failed load: by default the error is kept (failureText) and the failure toast shown.
    virtual void takeFailure(std::exception_ptr failure, bool reset);
    // The kept text of a failed load: errorText, unless the list shows the failure's own text.
    virtual QString failureText(std::exception_ptr failure) const;
    // What a reload clears beyond the paging state.
    virtual void resetExtras() {}
    virtual QWidget *buildHeaderRow() { return nullptr; }
    virtual QWidget *buildRow(const Json &row, int index) { Q_UNUSED(row) Q_UNUSED(index) return nullptr; }
    // The page's own controls and lines, after every change of state.
    virtual void renderControls() {}
    // Shows the state: the page's controls, then the body. The rows already built are built again
    // (what they show may have changed), except while a load only adds rows or the footer changes.
    virtual void render();
    void onScroll();

    Texts m_texts;
    PagedListState m_state;

private:
    void renderPaging();

    QVBoxLayout *m_column = nullptr;
    QVBoxLayout *m_body = nullptr;
    QAbstractScrollArea *m_scroll = nullptr;
    LazyRowList *m_list = nullptr;
    bool m_paging = false;   // render() is the loader's: rows were only added or replaced
    bool m_replaced = false; // the rows were replaced since the list last showed them
    bool m_bodyHoldsRows = false; // the body shows the header and the row list
    bool m_scrollCheckPending = false;
    int m_loadMoreDistance = 140;
    LoadTags m_tags;
    QPointer<const ElderModeNotifier> m_elder;
};

// A list of the selected shop: without a shop nothing is asked for and "未选择门店" is the failure.
class ShopPagedListPage : public PagedListPage {
    Q_OBJECT
protected:
    ShopPagedListPage(AdminEnv env, Texts texts, const ElderModeNotifier *elder, QWidget *parent)
        : PagedListPage(std::move(texts), elder, parent), m_env(std::move(env))
    {
    }
    std::optional<QString> refusal() const override;

    AdminEnv m_env;
};
