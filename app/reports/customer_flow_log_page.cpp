/*
 * Shows one client's flows as a paged, scrolling table on top of the shared paged list base. The
 * constructor stacks the title bar, client card, count line and list body in the base's column,
 * then starts the first load. fetch asks for one page of the client's flows, rowsOf checks the
 * answer's shape, and buildRow turns an entry into cells. The header and the rows run over the
 * same column table, which keeps titles and cells aligned. renderControls carries the base's load
 * state over to the refresh button, the count and the warning.
 */
#include "reports/customer_flow_log_page.h"

#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "reports/client_report_rules.h"
#include "server/format_error.h"
#include "ui/overlay.h"
#include "ui/page_back_button.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// One table column. flex is its share of the row width, and color is ARGB, so its top byte is the
// opacity.
struct FlowColumn {
    const char *title;
    const char *key;
    CellAlign align;
    int flex;
    QRgb color;
};
// Array order is column order. 0xDE000000 is black at 222/255, about 87% opacity, and 0x8A000000
// is black at 138/255, about 54%. buildRow handles "created_at" and "type" by key, so renaming
// either here needs the same change there.
const FlowColumn kColumns[] = {
    {"姓名", "client_name", CellAlign::Left, 10, 0xDE000000},
    {"手机", "client_phone", CellAlign::Left, 12, 0x8A000000},
    {"卡号", "card_number", CellAlign::Left, 12, 0xFF455A64},
    {"日期", "created_at", CellAlign::Center, 16, 0x8A000000},
    {"行为", "type", CellAlign::Center, 10, 0xFF455A64},
    {"付费方式", "payment_type", CellAlign::Center, 10, 0x8A000000},
    {"详情", "content", CellAlign::Left, 20, 0xDE000000},
};

} // namespace

CustomerFlowLogPage::CustomerFlowLogPage(AdminEnv env, QString clientId, QString clientName, QString clientPhone, QWidget *parent)
    : ShopPagedListPage(std::move(env), {QStringLiteral("flows"), QStringLiteral("暂无流水记录"), QStringLiteral("加载客户明细失败")}, nullptr,
                      parent),
      m_clientId(std::move(clientId)), m_clientName(std::move(clientName)), m_clientPhone(std::move(clientPhone))
{
    setObjectName(QStringLiteral("customerFlowLogPage"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the white would not show.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#customerFlowLogPage{background:white;}"));
    column()->setContentsMargins(0, 0, 0, hpx(10));

    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("flowsTitleBar"));
    titleBar->setAttribute(Qt::WA_StyledBackground);
    titleBar->setStyleSheet("#flowsTitleBar{background:white;border-bottom:1px solid @grey300;}"_qss);
    auto *titleLine = new QHBoxLayout(titleBar);
    titleLine->setContentsMargins(wpx(8), hpx(6), wpx(16), hpx(6));
    titleLine->addWidget(pageBackButton(this, QStringLiteral("flowsBack"), titleBar));
    // The constructor parameter was moved from in the initializer list, so the name has to be read
    // from the member.
    auto *title = new QLabel(QStringLiteral("客户明细 - ") + m_clientName, titleBar);
    title->setObjectName(QStringLiteral("flowsTitle"));
    // The name is free text. QLabel's default format would render something like "<b>" in it as
    // markup.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-weight:700;font-size:%1px;").arg(sppx(16)));
    titleLine->addWidget(title, 1);
    column()->addWidget(titleBar);

    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(wpx(16), 0, wpx(16), 0);
    inner->setSpacing(hpx(8));
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("flowsClientCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet("#flowsClientCard{background:@greyL967_1;border-radius:%1px;}"_qss.arg(rpx(8)));
    auto *cardLine = new QHBoxLayout(card);
    cardLine->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(10));
    auto *avatar = new QLabel(QStringLiteral("客"), card);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(rpx(40), rpx(40));
    // A radius of 20 is half the fixed size of 40, which makes the square label a circle.
    avatar->setStyleSheet("background:@teal100;color:@teal700;border-radius:%1px;font-size:%2px;"_qss.arg(rpx(20)).arg(sppx(18)));
    cardLine->addWidget(avatar);
    auto *who = new QVBoxLayout;
    auto *name = new QLabel(m_clientName, card);
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("font-weight:700;font-size:%1px;").arg(sppx(15)));
    who->addWidget(name);
    auto *phone = new QLabel(m_clientPhone, card);
    phone->setTextFormat(Qt::PlainText);
    phone->setStyleSheet("color:@grey600;"_qss);
    who->addWidget(phone);
    cardLine->addLayout(who, 1);
    m_refresh = makeButton(QStringLiteral("⟳"), QStringLiteral("flowsRefresh"));
    m_refresh->setToolTip(QStringLiteral("刷新"));
    // load(true) is the same reload that reloadCustomerFlows offers, while load(false) appends the
    // next page.
    connect(m_refresh, &QPushButton::clicked, this, [this] { spawnGuarded(load(true)); });
    cardLine->addWidget(m_refresh);
    inner->addWidget(card);
    auto *countLine = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("flowsCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setStyleSheet("color:@grey700;"_qss);
    countLine->addWidget(m_count, 1);
    m_warning = new QLabel(QStringLiteral("加载异常"), this);
    m_warning->setObjectName(QStringLiteral("flowsWarning"));
    m_warning->setStyleSheet("color:@red700;"_qss);
    countLine->addWidget(m_warning);
    inner->addLayout(countLine);
    column()->addLayout(inner);
    addBody();
    // Takes the last item of the column to be the body that addBody just added. Anything inserted
    // between the two calls would get the margins instead, and a layout there would give a null
    // widget.
    column()->itemAt(column()->count() - 1)->widget()->setContentsMargins(wpx(16), 0, wpx(16), 0);
    // Kept last because renderControls dereferences m_refresh, m_count and m_warning, which must
    // exist before a load can report its state.
    startFirstLoad();
}

QCoro::Task<Json> CustomerFlowLogPage::fetch(int page)
{
    // A local of the coroutine frame, so the api object stays alive until the awaited request has
    // finished.
    ReportApi api(m_env.client);
    auto task = api.getClientFlows(m_clientId, page);
    co_return co_await task;
}

// A null "flows" counts as an empty page. Any other shape that is not a list of maps throws, and a
// single bad entry rejects the whole page, so buildRow can rely on getting a map.
Json CustomerFlowLogPage::rowsOf(const Json &answer)
{
    const Json &flows = valueAt(answer, "flows");
    if (flows.is_null())
        return Json::array();
    if (!flows.is_array())
        throw FormatError("flows is not a list");
    for (const Json &entry : flows)
        if (!entry.is_object())
            throw FormatError("flows holds an entry that is not a map");
    return flows;
}

QWidget *CustomerFlowLogPage::buildHeaderRow()
{
    // The cast below is unchecked and relies on buildStripedRow giving its row a QHBoxLayout.
    QWidget *row = buildStripedRow(0, false, hpx(36));
    auto *line = static_cast<QHBoxLayout *>(row->layout());
    for (const FlowColumn &c : kColumns)
        addCell(line, buildTableCell(QString::fromUtf8(c.title), c.align, true), c.flex);
    return row;
}

QWidget *CustomerFlowLogPage::buildRow(const Json &flow, int index)
{
    QWidget *row = buildStripedRow(index, true, hpx(48));
    auto *line = static_cast<QHBoxLayout *>(row->layout());
    for (const FlowColumn &c : kColumns) {
        const Json &value = valueAt(flow, c.key);
        QString text;
        // fromRgba keeps the alpha byte of the table color; fromRgb would make the text fully
        // opaque.
        QColor color = QColor::fromRgba(c.color);
        // The key is a plain char pointer. Wrapping it in a QByteArray compares the characters and
        // not the addresses.
        if (QByteArray(c.key) == "created_at") {
            text = formatCustomerFlowTime(value);
        } else {
            // JSON null is passed on as nullopt, so the text helper sees a missing value and not a
            // null one.
            text = cellTextOrDash(value.is_null() ? std::nullopt : std::optional<Json>(value));
            // The behaviour label is looked up by the raw type text and brings its own color,
            // which replaces the one from the column table.
            if (QByteArray(c.key) == "type") {
                const FlowBehaviour behaviour = flowBehaviourLabel(text);
                text = behaviour.text;
                color = behaviour.color;
            }
        }
        addCell(line, reportCell(text, c.align, false, color, 4, sppx(13)), c.flex);
    }
    return row;
}

void CustomerFlowLogPage::renderControls()
{
    // Disabled during a load so that a tap cannot start a second reload on top of it.
    m_refresh->setEnabled(!m_state.loading);
    m_count->setText(flowCountLine(static_cast<qint64>(m_state.rows.size()), m_state.total));
    // Shown when a load failed but earlier rows are still on screen. With an empty list it stays
    // hidden.
    m_warning->setVisible(m_state.error && !m_state.rows.empty());
}
