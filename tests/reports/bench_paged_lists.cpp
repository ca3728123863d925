// A further page landing on the scrolling report lists at ten times a big shop (2,000 cards or
// clients, a client's 2,000 flows): 20,000 rows held, the user at the end of the list, the next page
// of 20 (50 flows) appended, the rows in view built and laid out and the window painted
// (offscreen). One frame is 16 ms. The pages are the real ones; only their answers come from memory.
#include "../admin/admin_fixture.h"

#include "reports/customer_flow_log_page.h"
#include "reports/member_card_list_page.h"
#include "reports/shop_client_list_page.h"
#include "ui/lazy_row_list.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <QCoro/QCoroSignal>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

namespace {

constexpr int kHeld = 20000;

Json cardRow(int i)
{
    return {{"id", i}, {"number", "C" + std::to_string(i)}, {"card_name", "金卡会员储值卡"}, {"username", "客户" + std::to_string(i)},
            {"phone", "1380000" + std::to_string(1000 + i % 9000)}, {"created_at", "2024-03-05T08:09:10Z"}, {"discount", 0.85},
            {"funds", "1,000.5"}, {"bonus_funds", 20}};
}

Json clientRow(int i)
{
    return {{"id", i + 1}, {"name", "客户" + std::to_string(i)}, {"phone", "138" + std::to_string(10000000 + i)}, {"card_count", 2},
            {"consume_total", "1,000"}, {"cumulativeRecharge", 300.5}, {"created_at", "2024-03-05T01:07:33Z"}};
}

Json flowRow(int i)
{
    return {{"client_name", "李四"}, {"client_phone", "13900000000"}, {"card_number", "K1"}, {"created_at", "2024-03-05T09:07:33"},
            {"type", i % 2 ? "会员卡充值" : "消费扣款"}, {"payment_type", "微信"}, {"content", "第" + std::to_string(i) + "条 衬衫 干洗"}};
}

// Page 1 holds all the rows already loaded; every later page is one page of the list's size.
Json answer(const char *key, Json (*row)(int), int page, int pageSize)
{
    const int from = page == 1 ? 0 : kHeld + (page - 2) * pageSize;
    const int count = page == 1 ? kHeld : pageSize;
    Json rows = Json::array();
    for (int i = from; i < from + count; ++i)
        rows.push_back(row(i));
    return {{key, rows}, {"total", 10 * kHeld}};
}

// Holds the answers of further pages back until the timed part lets them through.
struct Gate {
    QObject relay;
    int opened = 0;
    void open() { relay.setObjectName(QString::number(++opened)); }
    QCoro::Task<> passed()
    {
        co_await qCoro(&relay, &QObject::objectNameChanged);
    }
};

// What a list's answers hold: the key of its rows, a row, the size of a further page.
struct Answers {
    const char *key;
    Json (*row)(int);
    int pageSize;
};

constexpr Answers kCards{"items", cardRow, 20};
constexpr Answers kClients{"items", clientRow, 20};
constexpr Answers kFlows{"flows", flowRow, 50};

// The real page with its answers from memory, and the scroll trigger held back so that only the
// timed call loads.
template <class Page, const Answers &kAnswers> class Held : public Page {
public:
    Gate gate;
    template <class... Args> explicit Held(Args &&...args) : Page(std::forward<Args>(args)...)
    {
        this->setLoadMoreDistance(-kHeld * 1000);
    }

protected:
    QCoro::Task<Json> fetch(int page) override
    {
        if (page > 1)
            co_await gate.passed();
        co_return answer(kAnswers.key, kAnswers.row, page, kAnswers.pageSize);
    }
};

using Cards = Held<MemberCardListPage, kCards>;
using Clients = Held<ShopClientListPage, kClients>;

class Flows : public Held<CustomerFlowLogPage, kFlows> {
public:
    explicit Flows(AdminEnv env) : Held(std::move(env), QStringLiteral("7"), QStringLiteral("李四"), QStringLiteral("139")) {}
};

template <class Page> void appendPage(benchmark::State &state)
{
    AdminFixture f;
    Page *page = f.show(new Page(f.env));
    while (page->state().rows.size() < size_t(kHeld))
        QApplication::processEvents();
    QApplication::processEvents();
    f.window->repaint();
    QScrollBar *bar = page->scrollArea()->verticalScrollBar();
    for (auto _ : state) {
        state.PauseTiming();
        bar->setValue(bar->maximum()); // the user at the end of the list
        QApplication::processEvents();
        f.window->repaint();
        auto loading = page->loadMore(); // the footer turns busy; the answer waits for the gate
        QApplication::processEvents();
        f.window->repaint();
        state.ResumeTiming();
        page->gate.open(); // the page lands within the call
        QApplication::sendPostedEvents(); // layout requests of the rows built
        f.window->repaint();
        if (!loading.isReady())
            state.SkipWithError("the page did not land within the call");
    }
    state.counters["rows"] = double(page->state().rows.size());
    state.counters["built"] = double(page->rowList()->builtRows().size()); // those in and near the viewport
}

void BM_CardsAppendPageTo20000(benchmark::State &state) { appendPage<Cards>(state); }
void BM_ClientsAppendPageTo20000(benchmark::State &state) { appendPage<Clients>(state); }
void BM_FlowsAppendPageTo20000(benchmark::State &state) { appendPage<Flows>(state); }

} // namespace

BENCHMARK(BM_CardsAppendPageTo20000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ClientsAppendPageTo20000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FlowsAppendPageTo20000)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("FC_LANG", "zh-cn");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
