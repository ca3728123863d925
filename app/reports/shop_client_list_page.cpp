/*
 * Shows the shop's clients as a table with a search box, two sortable amount columns and a button
 * per row that opens the client's flows. Searching, clearing and sorting change the search text or
 * m_sort and then start a reload; fetch reads both when it builds the request. rowsOf checks the
 * answer before its entries become rows, and renderControls brings the buttons, the count and the
 * error banner in line with the paging state.
 */
#include "reports/shop_client_list_page.h"

#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "reports/customer_flow_log_page.h"
#include "reports/top_customers_dialog.h"
#include "server/format_error.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct ClientColumn {
    const char *title;
    int flex;
    CellAlign align;
};
// Header and rows both take alignment and width from this table. The order is fixed by position:
// buildRow pairs entry i with cell text i, colours 3 and 4 as amounts and puts its button in
// column 6. Moving an entry means changing those indexes and the order of shopClientCells too.
const ClientColumn kClientColumns[] = {
    {"姓名", 12, CellAlign::Left},    {"手机号", 15, CellAlign::Left},   {"总卡数", 9, CellAlign::Center},
    {"累计消费", 12, CellAlign::Right}, {"累计充值", 12, CellAlign::Right}, {"创建时间", 16, CellAlign::Center},
    {"操作", 10, CellAlign::Center},
};

QColor consumeColour(bool elder) { return elder ? QColor(pal::orange900) : QColor(pal::deepOrange700); }
QColor rechargeColour(bool elder) { return elder ? QColor(pal::green900) : QColor(pal::green700); }
QColor accentColour(bool elder) { return elder ? QColor(pal::cyanL28) : QColor(pal::blue500); }

} // namespace

ShopClientListPage::ShopClientListPage(AdminEnv env, const ElderModeNotifier *elder, QWidget *parent)
    : ShopPagedListPage(std::move(env), {QStringLiteral("clients"), QStringLiteral("暂无客户数据"), QStringLiteral("加载门店客户失败")}, elder,
                      parent),
      m_elderMode(elder)
{
    setObjectName(QStringLiteral("shopClientListPage"));
    // Must exist before the first load, because fetch reads the search text from it.
    m_search = new TextController(this);
    auto *bar = new QHBoxLayout;
    bar->setSpacing(wpx(8));
    bar->addWidget(new QLabel(QStringLiteral("⌕ 手机号后4位搜索 (skey)"), this));
    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("输入后回车或点查询");
    options.keyboardType = KeyboardKind::Number;
    auto *field = new PosTextField(m_search, options, this);
    field->setObjectName(QStringLiteral("clientsSearch"));
    field->onSubmitted = [this](const QString &) { spawnGuarded(load(true)); };
    bar->addWidget(field, 1);
    m_query = makeButton(QStringLiteral("查询"), QStringLiteral("clientsQuery"), QColor(pal::teal600));
    connect(m_query, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
    bar->addWidget(m_query);
    m_top = makeButton(QStringLiteral("消费充值榜"), QStringLiteral("clientsTop"));
    connect(m_top, &QPushButton::clicked, this, [this] { openTopCustomers(); });
    bar->addWidget(m_top);
    m_clear = makeButton(QStringLiteral("清空"), QStringLiteral("clientsClear"));
    // The text is cleared before the load starts, so the request goes out without a search term.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_search->clear();
        spawnGuarded(load(true));
    });
    bar->addWidget(m_clear);
    column()->addLayout(bar);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("clientsCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setStyleSheet("color:@grey700;"_qss);
    column()->addWidget(m_count);
    m_banner = new QWidget(this);
    auto *bannerLine = new QHBoxLayout(m_banner);
    bannerLine->setContentsMargins(0, 0, 0, 0);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("clientsBanner"));
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setStyleSheet("color:@red700;"_qss);
    bannerLine->addWidget(m_bannerText, 1);
    auto *retry = makeButton(QStringLiteral("重试"), QStringLiteral("clientsBannerRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
    bannerLine->addWidget(retry);
    column()->addWidget(m_banner);
    // Comes after the controls so that the list lies below them, and the first load is started
    // last because renderControls uses the buttons, labels and banner without null checks.
    addBody();
    startFirstLoad();
}

// m_sort changes before render, so the arrow in a rebuilt header turns at once instead of waiting
// for the answer.
void ShopClientListPage::toggleSort(const QString &key)
{
    m_sort = toggleClientSort(m_sort, key);
    // A reload already running refuses a second one; the new sort applies to the next.
    render();
    spawnGuarded(load(true));
}

// Uses the search text and sort as they are at the time of the call, so callers set both before
// starting a load. Awaiting here instead of handing the task on keeps the local api alive until
// the answer is in.
QCoro::Task<Json> ShopClientListPage::fetch(int page)
{
    ReportApi api(m_env.client);
    auto task = api.listShopClients(m_search->text().trimmed(), page, m_sort.key, m_sort.descending);
    co_return co_await task;
}

Json ShopClientListPage::rowsOf(const Json &answer)
{
    // Null items count as an empty list. Anything else that is not a list is an error, and a
    // single entry that is not a map rejects the whole page, so buildRow can rely on getting maps.
    const Json &items = valueAt(answer, "items");
    if (items.is_null())
        return Json::array();
    if (!items.is_array())
        throw FormatError("items is not a list");
    for (const Json &entry : items)
        if (!entry.is_object())
            throw FormatError("items holds an entry that is not a map");
    return items;
}

QWidget *ShopClientListPage::buildHeaderRow()
{
    // Index 0 without stripes gives a white header. The cast on the next line needs
    // buildStripedRow to install a QHBoxLayout.
    QWidget *row = buildStripedRow(0, false, rowPx(36, 52));
    auto *line = static_cast<QHBoxLayout *>(row->layout());
    for (const ClientColumn &c : kClientColumns) {
        const QString title = QString::fromUtf8(c.title);
        // The sort key is found by comparing the title text, so a title changed in kClientColumns
        // must be changed here too, or its column turns into a plain cell that cannot be clicked.
        const QString key = title == QStringLiteral("累计消费") ? QStringLiteral("consume")
                            : title == QStringLiteral("累计充值") ? QStringLiteral("recharge")
                                                                  : QString();
        if (key.isEmpty()) {
            addCell(line, reportCell(title, c.align, true, std::nullopt, 1, textPx(13, 20)), c.flex);
            continue;
        }
        const bool active = m_sort.key == key;
        // Sorted by consumption in descending order, the headers read "累计消费 ↓" and "累计充值 ⇅". Only
        // the active column has a direction.
        const QString mark = !active ? QStringLiteral(" ⇅") : m_sort.descending ? QStringLiteral(" ↓") : QStringLiteral(" ↑");
        auto *button = new QPushButton(title + mark);
        button->setObjectName(key == QStringLiteral("consume") ? QStringLiteral("clientsSortConsume") : QStringLiteral("clientsSortRecharge"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton{border:none;text-align:right;font-weight:700;color:%1;font-size:%2px;}")
                                  .arg(active ? accentColour(elder()).name() : QString(pal::blueGrey700))
                                  .arg(textPx(13, 20)));
        connect(button, &QPushButton::clicked, this, [this, key] { toggleSort(key); });
        addCell(line, button, c.flex);
    }
    return row;
}

QWidget *ShopClientListPage::buildRow(const Json &client, int index)
{
    // Large print: all rows white, fixed sizes, darker amount colours.
    QWidget *row = buildStripedRow(index, !elder(), rowPx(44, 64));
    auto *line = static_cast<QHBoxLayout *>(row->layout());
    const QStringList cells = shopClientCells(client);
    // The texts are matched to columns by position, so shopClientCells must not return more than
    // the seven entries of kClientColumns. The last column is filled by the button below, which
    // leaves six for text.
    for (int i = 0; i < cells.size(); ++i) {
        std::optional<QColor> color;
        if (i == 3)
            color = consumeColour(elder());
        else if (i == 4)
            color = rechargeColour(elder());
        addCell(line, reportCell(cells[i], kClientColumns[i].align, false, color, 2, textPx()), kClientColumns[i].flex);
    }
    auto *action = makeButton(QStringLiteral("客户明细"), QStringLiteral("clientsFlows"));
    // A row without id would ask for the flows of the collection path itself.
    action->setEnabled(!shopClientId(client).isEmpty());
    // The handler holds its own copy of the client, so a click does not depend on the row list,
    // which may have been replaced since.
    connect(action, &QPushButton::clicked, this, [this, client] { openFlowLog(client); });
    auto *cell = new QWidget;
    auto *cellLine = new QHBoxLayout(cell);
    cellLine->setContentsMargins(0, 0, 0, 0);
    cellLine->addWidget(action, 0, Qt::AlignCenter);
    addCell(line, cell, kClientColumns[6].flex);
    return row;
}

// The id is tested again here because this method is public and can be called without the button
// that buildRow disables. The first two cell texts go to the new page as name and phone, so it
// shows them just as the table does.
void ShopClientListPage::openFlowLog(const Json &row)
{
    const QString id = shopClientId(row);
    if (id.isEmpty())
        return;
    const QStringList cells = shopClientCells(row);
    auto *page = new CustomerFlowLogPage(m_env, id, cells[0], cells[1]);
    Overlay::forPages(this)->openPage(page);
}

// Hands over the same large-print notifier this page was given, so the dialog can follow the same
// setting.
void ShopClientListPage::openTopCustomers()
{
    spawnAdminDialog(this, new TopCustomersDialog(m_env, m_elderMode), QStringLiteral("topCustomers"));
}

void ShopClientListPage::renderControls()
{
    // Only a reload disables the buttons; they stay usable while a further page loads. The search
    // field is not disabled, but a submit during a reload does not start a second one.
    const bool loading = m_state.loading;
    m_query->setEnabled(!loading);
    m_top->setEnabled(!loading);
    m_clear->setEnabled(!loading);
    QString count = QStringLiteral("已加载 ") + QString::number(m_state.rows.size());
    // 40 rows of 95 read "已加载 40/95". With a total of 0 the slash part is left out and only the
    // loaded number shows.
    if (m_state.total >= 1)
        count += QLatin1Char('/') + QString::number(m_state.total);
    m_count->setText(count);
    // The banner is for errors that leave rows on screen, such as a failed further page. With no
    // rows it stays hidden even if there is an error.
    const bool banner = m_state.error && !m_state.rows.empty();
    m_banner->setVisible(banner);
    if (banner)
        m_bannerText->setText(QStringLiteral("⚠ 加载异常：") + *m_state.error);
}
