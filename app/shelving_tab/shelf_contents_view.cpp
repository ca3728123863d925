#include "shelving_tab/shelf_contents_view.h"
#include "shelving_tab/shelving_widgets.h"

#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "server/api_error.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_service.h"
#include "shelving/shelf_views.h"
#include "shelving/shelving_orders.h"
#include "ui/image_gallery.h"
#include "ui/overlay.h"
#include "ui/page_back_button.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString tinted(const QColor &color)
{
    return QStringLiteral("color:%1;background:rgba(%2,%3,%4,26);border-radius:4px;padding:1px 6px;")
        .arg(color.name())
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue());
}

QCoro::Task<bool> confirmShelfChange(QWidget *context, QString title, QString text)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        co_return false;
    ConfirmOptions options;
    options.title = std::move(title);
    options.text = std::move(text);
    options.confirmText = QStringLiteral("确认");
    auto asking = overlay->showConfirmDialog(options);
    const bool yes = co_await asking;
    co_return yes;
}

QString failureMessage(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiError *>(&error))
        return QStringLiteral("操作失败: ") + api->message;
    return QStringLiteral("操作失败，请重试");
}

} // namespace

ShelfContentsView::ShelfContentsView(ShelvingEnv env, Json openedShelf, QWidget *parent)
    : QWidget(parent), m_env(env), m_currentShelf(std::move(openedShelf))
{
    setObjectName(QStringLiteral("shelfContentsView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#shelfContentsView{background:@grey100;}"_qss);
    m_garments = shelfOrderLines(m_currentShelf);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("contentsTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet("#contentsTitleBar{background:white;}"_qss);
    auto *barRow = new QHBoxLayout(bar);
    barRow->addWidget(pageBackButton(this, QStringLiteral("contentsBack"), bar));
    m_title = namedLabel(QStringLiteral("contentsTitle"), QString(), bar, "font-weight:bold;font-size:%1px;"_qss.arg(sppx(18)));
    barRow->addWidget(m_title, 1);
    m_titleToggle = new QPushButton(bar);
    m_titleToggle->setObjectName(QStringLiteral("titleToggleAll"));
    m_titleToggle->setStyleSheet("QPushButton{border:none;color:@blue500;}"_qss);
    connect(m_titleToggle, &QPushButton::clicked, this, &ShelfContentsView::toggleAllGarments);
    barRow->addWidget(m_titleToggle);
    column->addWidget(bar);
    m_header = new QWidget(this);
    m_headerRow = new QVBoxLayout(m_header);
    column->addWidget(m_header);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(wpx(12), 0, wpx(12), 0);
    m_rows->setSpacing(0);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    m_actionBar = new QWidget(this);
    m_actionBar->setObjectName(QStringLiteral("contentsActionBar"));
    m_actionBar->setAttribute(Qt::WA_StyledBackground);
    m_actionBar->setStyleSheet("#contentsActionBar{background:white;}"_qss);
    auto *actionColumn = new QVBoxLayout(m_actionBar);
    auto *actionRow = new QHBoxLayout;
    m_tickAll = new QPushButton(m_actionBar);
    m_tickAll->setObjectName(QStringLiteral("barToggleAll"));
    m_tickAll->setStyleSheet("QPushButton{border:none;}"_qss);
    connect(m_tickAll, &QPushButton::clicked, this, &ShelfContentsView::toggleAllGarments);
    actionRow->addWidget(m_tickAll);
    m_tickedCount = namedLabel(QStringLiteral("tickedCount"), QString(), m_actionBar);
    actionRow->addWidget(m_tickedCount);
    actionRow->addStretch();
    const FlatButtonStyle style = FlatButtonStyle().padding(6, 14);
    const auto action = [&](const QString &text, const QString &name, std::function<QCoro::Task<>()> run) {
        auto *button = new QPushButton(text, m_actionBar);
        button->setObjectName(name);
        button->setStyleSheet(style.colors(pal::blue500).sheet());
        connect(button, &QPushButton::clicked, this, [this, run] {
            if (!m_acting)
                spawnGuarded(runShelfAction(run));
        });
        actionRow->addWidget(button);
        m_actions << button;
    };
    action(QStringLiteral("移动格架"), QStringLiteral("moveLines"), [this] { return moveSelectedLines(); });
    action(QStringLiteral("货架状态"), QStringLiteral("shelfStatus"), [this] { return changeShelfStatus(); });
    action(QStringLiteral("洗涤状态"), QStringLiteral("washStatus"), [this] { return changeWashStatus(); });
    auto *cancel = new QPushButton(QStringLiteral("取消"), m_actionBar);
    cancel->setObjectName(QStringLiteral("untickAll"));
    cancel->setStyleSheet(style.colors(pal::grey200, pal::grey800).sheet());
    connect(cancel, &QPushButton::clicked, this, &ShelfContentsView::untickAll);
    actionRow->addWidget(cancel);
    actionColumn->addLayout(actionRow);
    m_progress = new QWidget(m_actionBar);
    m_progress->setFixedHeight(3);
    m_progress->setStyleSheet("background:@blue500;"_qss);
    actionColumn->addWidget(m_progress);
    column->addWidget(m_actionBar);
    m_message = namedLabel(QStringLiteral("contentsMessage"), QString(), this,
                           "background:@grey800;color:white;padding:8px 14px;"_qss);
    column->addWidget(m_message);
    m_message->hide();
    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    connect(m_messageTimer, &QTimer::timeout, m_message, &QLabel::hide);
    render();
}

QString ShelfContentsView::currentMessage() const
{
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

void ShelfContentsView::showMessage(const QString &text)
{
    m_message->setText(text);
    m_message->show();
    m_messageTimer->start(4000);
}

void ShelfContentsView::closeSelf()
{
    emit closedByItself();
    if (Overlay *overlay = Overlay::forPages(this))
        overlay->closePage(this);
}

void ShelfContentsView::toggleGarment(int place)
{
    if (m_ticked.contains(place))
        m_ticked.removeAll(place);
    else
        m_ticked << place;
    render();
}

void ShelfContentsView::toggleAllGarments()
{
    if (m_ticked.size() == int(m_garments.size())) {
        m_ticked.clear();
    } else {
        for (int i = 0; i < int(m_garments.size()); ++i)
            if (!m_ticked.contains(i))
                m_ticked << i;
    }
    render();
}

void ShelfContentsView::untickAll()
{
    m_ticked.clear();
    render();
}

QStringList ShelfContentsView::tickedGarmentLineIds() const
{
    QStringList ids;
    for (int place : m_ticked)
        if (place >= 0 && place < int(m_garments.size()))
            if (const QString id = textAt(m_garments[size_t(place)], "id"); !id.isEmpty())
                ids << id;
    return ids;
}

QCoro::Task<> ShelfContentsView::runShelfAction(std::function<QCoro::Task<>()> action)
{
    if (m_acting)
        co_return;
    QPointer<ShelfContentsView> self(this);
    m_acting = true;
    render();
    try {
        auto running = action();
        co_await running;
    } catch (...) {
        if (self) {
            m_acting = false;
            render();
        }
        throw;
    }
    if (self) {
        m_acting = false;
        render();
    }
}

QCoro::Task<> ShelfContentsView::changeShelfStatus()
{
    QPointer<ShelfContentsView> self(this);
    auto picking = pickStatusOption(this, QStringLiteral("选择货架状态"),
                                    {QStringLiteral("待上架"), QStringLiteral("已上架"), QStringLiteral("已打包"),
                                     QStringLiteral("需协商")});
    const std::optional<QString> status = co_await picking;
    if (!status || !self)
        co_return;
    auto confirming = confirmShelfChange(this, QStringLiteral("确认修改"),
                                         QStringLiteral("将货架状态改为 \"%1\"？\n（影响货架上所有衣物）").arg(*status));
    const bool yes = co_await confirming;
    if (!yes || !self)
        co_return;
    const QString shelfId = textAt(m_currentShelf, "id");
    if (shelfId.isEmpty())
        co_return;
    auto sending = sendChange(m_env.service->updateShelfStatus({shelfId}, *status), QStringLiteral("状态已更新为 ") + *status);
    co_await sending;
}

QCoro::Task<> ShelfContentsView::changeWashStatus()
{
    QPointer<ShelfContentsView> self(this);
    auto picking = pickStatusOption(this, QStringLiteral("选择洗涤状态"), serviceStatusOptions());
    const std::optional<QString> status = co_await picking;
    if (!status || !self)
        co_return;
    auto confirming = confirmShelfChange(
        this, QStringLiteral("确认修改"),
        QStringLiteral("将 %1 件衣物的洗涤状态改为 \"%2\"？").arg(m_ticked.size()).arg(*status));
    const bool yes = co_await confirming;
    if (!yes || !self)
        co_return;
    const QStringList ids = tickedGarmentLineIds();
    if (ids.isEmpty())
        co_return;
    // Like its sister changes, a failure that is not the server's reads "操作失败，请重试".
    auto sending = sendChange(m_env.service->updateLineServiceStatus(ids, *status),
                              QStringLiteral("洗涤状态已更新为 ") + *status);
    co_await sending;
}

QCoro::Task<> ShelfContentsView::sendChange(QCoro::Task<> request, QString done)
{
    QPointer<ShelfContentsView> self(this);
    m_saving = true;
    render();
    try {
        co_await std::move(request);
        if (self) {
            showMessage(done);
            auto refreshing = refreshShelfContents();
            co_await refreshing;
        }
    } catch (const std::exception &error) {
        if (self)
            showMessage(failureMessage(error));
    }
    if (self) {
        m_saving = false;
        render();
    }
}

QCoro::Task<> ShelfContentsView::moveSelectedLines()
{
    const QStringList ids = tickedGarmentLineIds();
    if (ids.isEmpty() || !m_env.shelves)
        co_return;
    QPointer<ShelfContentsView> self(this);
    auto loading = m_env.shelves->loadOccupiedShelves(true);
    co_await loading;
    if (!self)
        co_return;
    const Json shelves = m_env.shelves->state().shelves;
    if (shelves.empty()) {
        showMessage(QStringLiteral("没有可用的目标货架"));
        co_return;
    }
    const QString source = textAt(m_currentShelf, "id");
    Json candidates = Json::array();
    for (const Json &shelf : shelves)
        if (textAt(shelf, "id") != source)
            candidates.push_back(shelf);
    if (candidates.empty()) {
        showMessage(QStringLiteral("没有其他可用货架"));
        co_return;
    }
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    auto picking = overlay->showDialogFor<Json>(new TargetShelfPicker(candidates, m_env.largePrint()));
    const std::optional<Json> choice = co_await picking;
    if (!choice || !self)
        co_return;
    const QString targetId = textAt(*choice, "id");
    const bool isVirtual = flagAt(*choice, "_virtual");
    if (targetId.isEmpty() && !isVirtual)
        co_return;
    auto confirming = confirmShelfChange(
        this, QStringLiteral("确认移动"),
        QStringLiteral("将 %1 件衣物移动到 %2 号格架？").arg(ids.size()).arg(textAt(*choice, "name")));
    const bool yes = co_await confirming;
    if (!yes || !self)
        co_return;
    m_saving = true;
    render();
    try {
        if (source.isEmpty())
            throw std::runtime_error("shelf without id");
        std::optional<int> position;
        std::optional<QString> shelfId;
        if (isVirtual)
            position = intAt(*choice, "position");
        else
            shelfId = targetId;
        auto moving = m_env.service->moveLines(ids, source, position, shelfId);
        co_await moving;
        if (self) {
            showMessage(QStringLiteral("移动成功"));
            if (!m_garments.empty() && m_ticked.size() >= int(m_garments.size())) {
                QPointer<OccupiedShelvesNotifier> notifier = m_env.shelves;
                closeSelf();
                if (notifier)
                    spawnGuarded(notifier->loadOccupiedShelves(true));
                co_return;
            }
            auto refreshing = refreshShelfContents();
            co_await refreshing;
        }
    } catch (const std::exception &error) {
        if (self)
            showMessage(failureMessage(error));
    }
    if (self) {
        m_saving = false;
        render();
    }
}

QCoro::Task<> ShelfContentsView::refreshShelfContents()
{
    untickAll();
    QPointer<ShelfContentsView> self(this);
    if (!m_env.shelves)
        co_return;
    auto loading = m_env.shelves->loadOccupiedShelves(true);
    co_await loading;
    if (!self)
        co_return;
    const OccupiedShelvesState &state = m_env.shelves->state();
    if (state.errorMessage) {
        showMessage(QStringLiteral("刷新列表失败：") + *state.errorMessage + QStringLiteral("，请稍后重试"));
        co_return;
    }
    const QString id = textAt(m_currentShelf, "id");
    for (const Json &shelf : state.shelves)
        if (shelf.is_object() && textAt(shelf, "id") == id) {
            m_currentShelf = shelf;
            m_garments = shelfOrderLines(shelf);
            render();
            co_return;
        }
    closeSelf();
}

void ShelfContentsView::render()
{
    const bool large = m_env.largePrint();
    m_title->setText(QStringLiteral("格架: ") + textAt(m_currentShelf, "name", QStringLiteral("未知货架")));
    const bool any = !m_ticked.isEmpty();
    const bool all = any && m_ticked.size() == int(m_garments.size());
    m_titleToggle->setVisible(any);
    m_titleToggle->setText(all ? QStringLiteral("取消全选") : QStringLiteral("全选"));
    clearLayout(m_headerRow);
    auto *strip = new QHBoxLayout;
    strip->addWidget(plainLabel(textAt(m_currentShelf, "name"), m_header,
                                "background:@blue500;color:white;font-weight:bold;border-radius:6px;padding:4px 10px;"_qss));
    const QString status = textAt(m_currentShelf, "status");
    strip->addWidget(plainLabel(status, m_header,
                                QStringLiteral("font-weight:bold;color:%1;").arg(shelfStatusColor(status, large).name())));
    strip->addStretch();
    strip->addWidget(plainLabel(QStringLiteral("上架时间: ") + formatShelfTime(valueAt(m_currentShelf, "updated_at")),
                                m_header, "color:@grey600;"_qss));
    m_headerRow->addLayout(strip);

    clearLayout(m_rows);
    if (m_garments.empty()) {
        m_rows->addWidget(namedLabel(QStringLiteral("contentsEmpty"), QStringLiteral("此货架暂无衣物"), nullptr,
                                     "color:@grey600;"_qss),
                          1, Qt::AlignCenter);
    } else {
        for (int place = 0; place < int(m_garments.size()); ++place) {
            const Json &line = m_garments[size_t(place)];
            Json order = objectAt(line, "_order");
            if (order.empty())
                order = objectAt(line, "order");
            auto *row = new TapArea([this, place] { toggleGarment(place); }, nullptr);
            row->setObjectName(QStringLiteral("garmentRow_%1").arg(place));
            row->setAttribute(Qt::WA_StyledBackground);
            row->setStyleSheet(QStringLiteral("#garmentRow_%1{background:white;border-bottom:1px solid %2;}")
                                   .arg(place)
                                   .arg(QString(pal::grey200)));
            auto *cells = new QHBoxLayout(row);
            auto *tick = new QCheckBox(row);
            tick->setChecked(m_ticked.contains(place));
            connect(tick, &QCheckBox::clicked, this, [this, place] { toggleGarment(place); });
            cells->addWidget(tick, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            QString number = textAt(line, "order_number");
            if (number.isEmpty())
                number = textAt(order, "order_number");
            if (number.isEmpty())
                number = QStringLiteral("-");
            QString client = (textAt(order, "client_name") + QLatin1Char(' ') + textAt(order, "client_phone")).trimmed();
            if (client.isEmpty())
                client = QStringLiteral("-");
            auto *first = new QHBoxLayout;
            first->addWidget(plainLabel(number, row, "font-family:monospace;background:@grey200;padding:1px 6px;border-radius:4px;"_qss));
            first->addWidget(plainLabel(client, row, "color:@grey700;"_qss), 1);
            texts->addLayout(first);
            auto *second = new QHBoxLayout;
            second->addWidget(plainLabel(textAt(line, "product_name", QStringLiteral("-")), row, "font-weight:bold;"_qss));
            if (const QString color = textAt(line, "color"); !color.isEmpty())
                second->addWidget(plainLabel(color, row, "background:@grey100;border-radius:4px;padding:0px 4px;"_qss));
            second->addWidget(plainLabel(QStringLiteral("×") + textAt(line, "quantity", QStringLiteral("1")), row));
            second->addStretch();
            const QString lineStatus = textAt(line, "status", QStringLiteral("-"));
            QColor orderColor(large ? pal::grey800 : pal::grey500);
            if (lineStatus == QStringLiteral("已支付"))
                orderColor = QColor(pal::green600);
            else if (lineStatus == QStringLiteral("已完成"))
                orderColor = QColor(pal::blueGrey500);
            second->addWidget(plainLabel(QStringLiteral("订单: ") + lineStatus, row, tinted(orderColor)));
            const QString wash = textAt(line, "service_status", QStringLiteral("-"));
            second->addWidget(plainLabel(QStringLiteral("洗涤: ") + wash, row, tinted(washStatusColor(wash, large))));
            texts->addLayout(second);
            QStringList details;
            const std::pair<const char *, const char *> parts[] = {
                {"瑕疵: ", "details"}, {"配件: ", "parts"}, {"后效: ", "effects"}};
            for (const auto &[prefix, key] : parts)
                if (const QString value = textAt(line, key); !value.isEmpty())
                    details << QString::fromUtf8(prefix) + value;
            texts->addWidget(plainLabel(details.isEmpty() ? QStringLiteral("-") : details.join(QStringLiteral(" | ")), row,
                                        "color:@grey600;"_qss));
            if (const QString remark = textAt(line, "remark"); !remark.isEmpty())
                texts->addWidget(plainLabel(QStringLiteral("备注: ") + remark, row, "color:@orange800;"_qss));
            // When the garment was hung up, not when it was taken in.
            if (const QString shelved = formatShelfTime(valueAt(line, "shelved_at")); shelved != QStringLiteral("-"))
                texts->addWidget(plainLabel(QStringLiteral("上架时间: ") + shelved, row, "color:@grey500;"_qss));
            const std::vector<GalleryImage> images = lineGalleryImages(line);
            if (!images.empty())
                texts->addWidget(new ImageThumbStrip(images, large ? 72 : 52, false, {}, row));
            cells->addLayout(texts, 1);
            m_rows->addWidget(row);
        }
        m_rows->addStretch();
    }
    m_actionBar->setVisible(any);
    m_tickAll->setText(all ? QStringLiteral("☑ 全不选") : QStringLiteral("☐ 全选"));
    m_tickedCount->setText(QStringLiteral("已选 %1 件").arg(m_ticked.size()));
    for (QPushButton *button : m_actions) {
        button->setEnabled(!m_acting);
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(button);
            button->setGraphicsEffect(effect);
        }
        effect->setOpacity(m_acting ? 0.4 : 1.0);
    }
    m_progress->setVisible(m_saving);
    emit rendered();
}

TargetShelfPicker::TargetShelfPicker(Json shelves, bool largePrint, QWidget *parent)
    : QWidget(parent), m_shelves(std::move(shelves)), m_large(largePrint)
{
    setObjectName(QStringLiteral("targetShelfPicker"));
    setStyleSheet("#targetShelfPicker{background:white;border-radius:12px;}"_qss);
    setFixedSize(wpx(460), hpx(520));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(16), hpx(14), wpx(16), hpx(14));
    column->addWidget(plainLabel(QStringLiteral("选择目标格架"), this, "font-weight:bold;font-size:%1px;"_qss.arg(sppx(18))));
    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background:@grey200;"_qss);
    column->addWidget(divider);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(plainLabel(QStringLiteral("🔍"), this));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("targetSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索: 货架号 / 品名 / 客户名（找不到的格架请搜索）"));
    searchRow->addWidget(m_search, 1);
    auto *clear = new QToolButton(this);
    clear->setObjectName(QStringLiteral("targetClear"));
    clear->setText(QStringLiteral("✕"));
    clear->setAutoRaise(true);
    connect(clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        render();
    });
    clear->hide();
    searchRow->addWidget(clear);
    column->addLayout(searchRow);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    render();
}

void TargetShelfPicker::choose(int index)
{
    if (index < 0 || index >= int(m_entries.size()))
        return;
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, std::any(m_entries[size_t(index)]));
}

void TargetShelfPicker::render()
{
    clearLayout(m_rows);
    m_entries = rankedShelves(m_shelves, m_search->text(), true);
    if (m_entries.empty()) {
        m_rows->addWidget(namedLabel(QStringLiteral("targetEmpty"), QStringLiteral("未找到匹配的货架"), nullptr,
                                     "color:@grey600;"_qss),
                          0, Qt::AlignCenter);
    }
    for (int index = 0; index < int(m_entries.size()); ++index) {
        const Json &entry = m_entries[size_t(index)];
        const bool isVirtual = flagAt(entry, "_virtual");
        auto *row = new TapArea([this, index] { choose(index); }, nullptr);
        row->setObjectName(QStringLiteral("target_%1").arg(index));
        row->setCursor(Qt::PointingHandCursor);
        auto *cells = new QHBoxLayout(row);
        cells->addWidget(plainLabel(textAt(entry, "name", QStringLiteral("未知")), row,
                                    QStringLiteral("background:%1;color:white;font-weight:bold;border-radius:6px;padding:4px 8px;")
                                        .arg(isVirtual ? QString(pal::grey500) : QString(pal::blue500))));
        auto *texts = new QVBoxLayout;
        texts->addWidget(plainLabel(isVirtual ? QStringLiteral("空货架（将自动创建）")
                                              : QStringLiteral("物品 %1 件").arg(countShelfGarments(entry)),
                                    row, m_large ? "color:@grey900;font-size:18px;"_qss : "color:@grey800;"_qss));
        const QString status = textAt(entry, "status");
        texts->addWidget(plainLabel(status, row, QStringLiteral("color:%1;").arg(shelfStatusColor(status, m_large).name())));
        cells->addLayout(texts, 1);
        m_rows->addWidget(row);
        auto *divider = new QFrame;
        divider->setFixedHeight(1);
        divider->setStyleSheet("background:@grey200;"_qss);
        m_rows->addWidget(divider);
    }
    m_rows->addStretch();
}

QCoro::Task<std::optional<QString>> pickStatusOption(QWidget *context, QString title, QStringList options)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        co_return std::nullopt;
    auto *dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("statusOptions"));
    dialog->setStyleSheet("#statusOptions{background:white;border-radius:12px;}"_qss);
    dialog->setFixedWidth(wpx(320));
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(plainLabel(title, dialog, "font-weight:bold;font-size:%1px;"_qss.arg(sppx(17))));
    auto *divider = new QFrame(dialog);
    divider->setFixedHeight(1);
    divider->setStyleSheet("background:@grey200;"_qss);
    column->addWidget(divider);
    QPointer<Overlay> guard = overlay;
    for (const QString &option : options) {
        auto *row = new QPushButton(option + QStringLiteral("  ›"), dialog);
        row->setObjectName(QStringLiteral("option_") + option);
        row->setStyleSheet("QPushButton{text-align:left;border:none;padding:8px 6px;}"_qss);
        QObject::connect(row, &QPushButton::clicked, dialog, [guard, dialog, option] {
            if (guard)
                guard->dismissContaining(dialog, std::any(option));
        });
        column->addWidget(row);
    }
    auto shown = overlay->showDialogFor<QString>(dialog);
    const std::optional<QString> picked = co_await shown;
    co_return picked;
}
