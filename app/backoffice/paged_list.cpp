#include "backoffice/paged_list.h"

#include "backoffice/admin_readers.h"
#include "backoffice/admin_widgets.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

PagedListPage::PagedListPage(Texts texts, const ElderModeNotifier *elder, QWidget *parent)
    : QWidget(parent), m_texts(std::move(texts)), m_elder(elder)
{
    if (elder)
        connect(elder, &ElderModeNotifier::changed, this, [this] { render(); });
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(wpx(16), hpx(10), wpx(16), hpx(10));
    m_column->setSpacing(hpx(8));
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(m_texts.prefix + QStringLiteral("Scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *rowsHost = new QWidget;
    rowsHost->setStyleSheet(QStringLiteral("background:white;"));
    m_rows = new QVBoxLayout(rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(rowsHost);
    m_scroll->hide();
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { onScroll(); });
}

void PagedListPage::addBody()
{
    auto *bodyHost = new QWidget(this);
    m_body = new QVBoxLayout(bodyHost);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(bodyHost, 1);
}

void PagedListPage::startFirstLoad()
{
    QTimer::singleShot(0, this, [this] {
        render();
        spawnGuarded(load(true));
    });
}

void PagedListPage::onScroll()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (!m_scroll->isVisible() || bar->maximum() <= 0)
        return;
    if (bar->value() + m_loadMoreDistance >= bar->maximum())
        spawnGuarded(load(false));
}

QCoro::Task<> PagedListPage::load(bool reset)
{
    QPointer<PagedListPage> self(this);
    if (reset) {
        if (m_state.loading)
            co_return; // the reload under way stands
        m_state = PagedListState{};
        m_state.loading = true;
        resetExtras();
        m_scroll->verticalScrollBar()->setValue(0); // the fresh list starts at its top
    } else {
        if (m_state.loading || m_state.loadingMore || !m_state.hasMore)
            co_return;
        m_state.loadingMore = true;
    }
    // A reload supersedes a further page still out: its rows were just dropped.
    const LoadTag tag = reset ? m_tags.begin() : m_tags.join();
    if (const std::optional<QString> refused = refusal()) {
        m_state.loading = false;
        m_state.loadingMore = false;
        m_state.error = refused;
        render();
        emit loadFinished();
        co_return;
    }
    render();
    const int page = m_state.nextPage;
    std::exception_ptr failure;
    try {
        auto task = fetch(page);
        const Json answer = co_await task;
        if (!self)
            co_return;
        if (!tag) {
            emit loadFinished();
            co_return;
        }
        const Json rows = rowsOf(answer);
        if (reset)
            m_state.rows = rows;
        else
            for (const Json &row : rows)
                m_state.rows.push_back(row);
        m_state.total = totalOf(answer, static_cast<qint64>(m_state.rows.size()));
        m_state.hasMore = moreAfter(static_cast<qint64>(rows.size()));
        m_state.nextPage = page + 1;
        takeAnswer(answer, reset);
        m_state.loading = false;
        m_state.loadingMore = false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self)
            co_return;
        if (!tag) {
            emit loadFinished();
            co_return;
        }
        m_state.loading = false;
        m_state.loadingMore = false;
        takeFailure(failure, reset);
    }
    render();
    emit loadFinished();
}

qint64 PagedListPage::totalOf(const Json &answer, qint64 held)
{
    const qint64 total = intOrZero(valueAt(answer, "total"));
    return total > 0 ? total : held;
}

bool PagedListPage::moreAfter(qint64 received) const
{
    Q_UNUSED(received)
    return static_cast<qint64>(m_state.rows.size()) < m_state.total;
}

void PagedListPage::takeFailure(std::exception_ptr failure, bool reset)
{
    Q_UNUSED(reset)
    m_state.error = errorText(failure);
    showFailureToast();
}

void PagedListPage::showFailureToast()
{
    if (Overlay *overlay = Overlay::of(this))
        overlay->showToast(m_texts.failureToast);
}

void PagedListPage::render()
{
    renderControls();
    if (!m_body)
        return; // the list draws itself
    // The scroll area lives across renders: its position is the paging trigger.
    m_body->removeWidget(m_scroll);
    clearLayout(m_body);
    m_scroll->hide();
    const QString prefix = m_texts.prefix;
    auto retryButton = [this, prefix] {
        auto *retry = makeButton(QStringLiteral("重试"), prefix + QStringLiteral("Retry"));
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
        return retry;
    };
    if (m_state.loading && m_state.rows.empty()) {
        m_body->addWidget(new ProgressRing(wpx(32), QColor(pal::blueGrey700)), 1, Qt::AlignCenter);
        return;
    }
    if (m_state.error && m_state.rows.empty()) {
        m_body->addStretch(1);
        m_body->addWidget(makeHint(QStringLiteral("加载失败: ") + *m_state.error, prefix + QStringLiteral("Error")));
        m_body->addWidget(retryButton(), 0, Qt::AlignCenter);
        m_body->addStretch(1);
        return;
    }
    if (m_state.rows.empty()) {
        m_body->addWidget(makeHint(m_texts.empty, prefix + QStringLiteral("Empty")), 1);
        return;
    }
    // The header sits above the scroll area: keep its columns over those beside the scroll bar.
    if (QWidget *header = buildHeaderRow()) {
        if (QLayout *line = header->layout()) {
            const QMargins m = line->contentsMargins();
            line->setContentsMargins(m.left(), m.top(), m.right() + m_scroll->verticalScrollBar()->sizeHint().width(), m.bottom());
        }
        m_body->addWidget(header);
    }
    const int scrollValue = m_scroll->verticalScrollBar()->value();
    clearLayout(m_rows);
    int index = 0;
    for (const Json &row : m_state.rows)
        m_rows->addWidget(buildRow(row, index++));
    QWidget *footer = nullptr;
    if (m_state.loadingMore)
        footer = new ProgressRing(wpx(20), QColor(pal::blueGrey700));
    else
        footer = makeHint(m_state.hasMore ? QStringLiteral("下拉加载更多") : QStringLiteral("已加载全部"), prefix + QStringLiteral("Footer"));
    footer->setMinimumHeight(hpx(40));
    m_rows->addWidget(footer, 0, Qt::AlignCenter);
    m_rows->addStretch(1);
    m_body->addWidget(m_scroll, 1);
    m_scroll->show();
    m_scroll->verticalScrollBar()->setValue(scrollValue);
}

bool PagedListPage::elder() const { return m_elder && m_elder->value(); }

int PagedListPage::textPx(double normal, int large) const { return elder() ? large : sppx(normal); }

int PagedListPage::rowPx(double normal, int large) const { return elder() ? large : hpx(normal); }

std::optional<QString> ShopPagedListPage::refusal() const
{
    if (!m_env.hasShop())
        return QStringLiteral("未选择门店");
    return std::nullopt;
}
