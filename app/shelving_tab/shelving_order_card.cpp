/*
 * Shows one order of the shelving tab as a collapsible card and carries out the changes started
 * from it. The card is a function of its state: render() clears the column and builds everything
 * again from m_order, the expanded flag, the pending status choices and m_busy, so handlers change
 * state and call render() instead of editing widgets. Status changes and the restore ask for
 * confirmation where needed and then go through runChange(), which keeps m_busy set while the
 * notifier works and reports with a toast. Shelf assignment, the line shelf dialog and printing
 * run their own course without m_busy. A card can be deleted during a wait, so code placed after a
 * co_await must ask its QPointer before using members.
 */
#include "shelving_tab/shelving_order_card.h"
#include "shelving_tab/shelving_widgets.h"

#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "printing/print_service.h"
#include "receipts/garment_codes.h"
#include "receipts/label_printing.h"
#include "server/current_shop_provider.h"
#include "shelving/line_shelf.h"
#include "shelving/line_shelf_dialog.h"
#include "shelving/shelf_assign_dialog.h"
#include "shelving/shelf_service.h"
#include "shelving/shelf_views.h"
#include "shelving_tab/shelving_orders.h"
#include "ui/flow_layout.h"
#include "ui/garment_code_label.h"
#include "ui/image_gallery.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

bool ShelvingEnv::largePrint() const
{
    // Without a notifier the screens stay at the normal size.
    return elderMode && elderMode->value();
}

// The connection has `view` as its context, so it ends with the view and `draw` may capture it.
// Because `draw` can run many times, it must replace what it drew before, not add to it. With no
// notifier it runs just once.
void ShelvingEnv::followSizes(QObject *view, std::function<void()> draw) const
{
    if (elderMode)
        QObject::connect(elderMode, &ElderModeNotifier::changed, view, draw);
    draw();
}

namespace {

// A button of a card's wrapping row: named, styled, sized to the tab's print size, added to `flow`.
QPushButton *addFlowButton(FlowLayout *flow, const QString &text, const QString &name, const QString &sheet,
                           const ShelfSizes &sizes, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setStyleSheet(sheet);
    fitControl(button, sizes);
    flow->addWidget(button);
    return button;
}

// Shown by confirmCompletedStatus() for the whole order and for a single line alike. The five
// minutes named here and in kRestoreText are plain wording, not values this code reads, so a
// change of that limit has to be made in both texts too.
const QString kCompletedTitle = QStringLiteral("确认货架置为「已完成」？");
const QString kCompletedText = QStringLiteral(
    "该操作会把订单和订单行一并标记为「已完成」，衣物视为已交付客户。\n\n· 未结清的赊账会保留，仍需在订单管理 →「赊账」收款\n· "
    "撤销窗口只有 5 分钟（改回货架状态即可撤回），过期后只能在「已完成」档用「恢复在办」\n\n请确认客户确实已取走");
const QString kRestoreText = QStringLiteral(
    "把本单已交付的衣物退回在办（订单行：已完成 → 已支付，服务状态 → 待取衣）。\n\n· "
    "用于货架被误置「已完成」的撤销：那个操作的撤销窗口只有 5 分钟，过期后只能从这里走\n· "
    "恢复后本单会重新出现在取衣搜索里，并在上架页落回「待上架」档，可重新挂架上架\n· "
    "已写入的取衣时间与货位存档保留，不影响历史报表口径\n\n请确认客户**并未**把衣物取走。");

// Entries that are not objects are skipped and a line without a quantity adds 0: quantities 2 and
// 3 plus a line lacking one give 5.
int sumLineQuantities(const Json &order)
{
    int sum = 0;
    for (const Json &line : listAt(order, "order_lines"))
        if (line.is_object())
            sum += intAt(line, "quantity", 0);
    return sum;
}

QString lineText(const Json &line, const char *key)
{
    return textAt(line, key);
}

} // namespace

// A value that is absent, or not among the options, gives index -1, and the box then shows `label`
// as its placeholder. With three options and the second as value, it opens on index 1.
QComboBox *makeStatusDropdown(const QString &label, const QStringList &options, const std::optional<QString> &value,
                              std::function<void(const QString &)> onChosen, bool enabled, QWidget *parent,
                              const ShelfSizes &sizes)
{
    auto *box = new QComboBox(parent);
    box->addItems(options);
    box->setPlaceholderText(label);
    box->setCurrentIndex(value ? int(options.indexOf(*value)) : -1);
    box->setEnabled(enabled);
    box->setMinimumWidth(sizes.width(110, 150));
    box->setStyleSheet(sizes.dropdownSheet());
    fitControl(box, sizes);
    // The box shows the value it was built with, never the choice itself: a choice that is
    // cancelled, refused while busy or still on its way leaves the state's value on screen, and
    // a change that lands rebuilds the box with the new one.
    const int shown = box->currentIndex();
    // `activated` fires for choices made by the user and not for setCurrentIndex(), so putting the
    // old index back below does not call onChosen again.
    QObject::connect(box, &QComboBox::activated, box, [box, shown, options, onChosen = std::move(onChosen)](int index) {
        // onChosen may redraw the card that holds this box and so delete the box in the middle of
        // its own signal. The pointer is asked before the index is restored.
        QPointer<QComboBox> guard(box);
        if (index >= 0 && index < options.size())
            onChosen(options[index]);
        if (guard)
            guard->setCurrentIndex(shown);
    });
    return box;
}

ShelvingOrderCard::ShelvingOrderCard(ShelvingEnv env, Json order, bool selected,
                                     std::function<void(bool)> onSelectedChanged, QWidget *parent)
    : QFrame(parent), m_env(env), m_order(std::move(order)), m_selected(selected),
      m_onSelectedChanged(std::move(onSelectedChanged))
{
    // render() styles the card through this name, so the name and the selectors there must change
    // together.
    setObjectName(QStringLiteral("shelvingOrderCard"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The print settings decide on the garment codes and on the two print buttons of each line
    // card, so a change of settings needs a full redraw.
    if (m_env.printing)
        connect(m_env.printing, &PrintService::settingsChanged, this, &ShelvingOrderCard::render);
    if (m_env.elderMode)
        connect(m_env.elderMode, &ElderModeNotifier::changed, this, &ShelvingOrderCard::render);
    render();
}

QString ShelvingOrderCard::orderId() const
{
    return textAt(m_order, "id");
}

// Compares the whole order by value and leaves the widgets alone when nothing differs, so a
// repeated delivery of the same data costs no rebuild. The expanded state and the pending status
// choices are kept when new data arrives.
void ShelvingOrderCard::setOrder(Json order, bool selected)
{
    if (order == m_order && selected == m_selected)
        return;
    m_order = std::move(order);
    m_selected = selected;
    render();
}

void ShelvingOrderCard::toggleExpanded()
{
    m_expanded = !m_expanded;
    render();
}

// Only records the choice; nothing is sent until submitWholeOrderStatus(). The redraw is what
// makes the new dropdown show the choice and enables the submit button.
void ShelvingOrderCard::chooseShelfStatus(const QString &status)
{
    m_shelfStatusChoice = status;
    render();
}

// Independent of the shelf status: one of the two choices is enough to submit, and when both are
// set they travel in one request.
void ShelvingOrderCard::chooseServiceStatus(const QString &status)
{
    m_serviceStatusChoice = status;
    render();
}

// Widget pointers taken from an earlier render must be treated as stale after this call, including
// the widget whose signal led here. `rendered` is emitted last, when the new content is in place.
void ShelvingOrderCard::render()
{
    clearLayout(m_column);
    const ShelfSizes sizes = ShelfSizes::of(m_env.largePrint());
    setStyleSheet(sizes.rootSheet(m_selected ? "#shelvingOrderCard{background:@blue50;}"_qss
                                             : "#shelvingOrderCard{background:white;}"_qss));
    m_column->addWidget(buildHeader());
    // Actions and line cards are built only while expanded; a collapsed card consists of the
    // header and the closing rule.
    if (m_expanded) {
        // Makes a new frame on each call, since one widget cannot stand in a layout twice.
        auto divider = [this] {
            auto *line = new QFrame(this);
            line->setFixedHeight(1);
            line->setStyleSheet("background:@grey200;"_qss);
            return line;
        };
        m_column->addWidget(divider());
        m_column->addWidget(buildActions());
        m_column->addWidget(divider());
        // Counts the lines drawn, not the positions in the array, so a skipped entry leaves no
        // gap: object, null, object gives places 0 and 1, shown as 1 and 2.
        int place = 0;
        for (const Json &line : listAt(m_order, "order_lines"))
            if (line.is_object())
                m_column->addWidget(buildLineCard(place++, line));
    }
    auto *closing = new QFrame(this);
    closing->setFixedHeight(1);
    closing->setStyleSheet("background:@grey300;"_qss);
    m_column->addWidget(closing);
    emit rendered();
}

QWidget *ShelvingOrderCard::buildHeader()
{
    const bool large = m_env.largePrint();
    const ShelfSizes sizes = ShelfSizes::of(large);
    auto *header = new TapArea([this] { toggleExpanded(); }, this);
    header->setObjectName(QStringLiteral("orderCardHeader"));
    header->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(10));
    auto *tick = new QCheckBox(header);
    tick->setObjectName(QStringLiteral("orderTick"));
    tick->setStyleSheet(sizes.checkSheet());
    // Set before the connection below is made, so that drawing a selected card does not report a
    // selection change.
    tick->setChecked(m_selected);
    // The card passes the tick on and leaves m_selected as it is. The background follows when the
    // owner hands the new state back through setOrder().
    connect(tick, &QCheckBox::toggled, this, [this](bool on) {
        if (m_onSelectedChanged)
            m_onSelectedChanged(on);
    });
    row->addWidget(tick);
    row->addWidget(plainLabel(m_expanded ? QStringLiteral("▾") : QStringLiteral("▸"), header, "color:@grey600;"_qss));
    auto *texts = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    QLabel *number = namedLabel(QStringLiteral("orderNumber"), QStringLiteral("订单 ") + textAt(m_order, "order_number"),
                                header, "font-weight:bold;font-size:%1px;"_qss.arg(sizes.text(15, 22)));
    top->addWidget(number);
    // An order without a status is shown as 已支付. Only 已完成 gets the grey badge; other statuses are
    // blue.
    QString status = textAt(m_order, "status");
    if (status.isEmpty())
        status = QStringLiteral("已支付");
    const QString badgeFill = status == QStringLiteral("已完成") ? QString(pal::grey500) : QString(pal::blue500);
    QLabel *badge = namedLabel(QStringLiteral("orderStatus"), status, header,
                               QStringLiteral("background:%1;color:white;border-radius:%2px;padding:1px 8px;font-size:%3px;")
                                   .arg(badgeFill)
                                   .arg(sizes.corner(4))
                                   .arg(sizes.caption()));
    // Centred at its own height: the row is as tall as the order number, and a badge stretched
    // to it reads as a bar.
    top->addWidget(badge, 0, Qt::AlignVCenter);
    top->addStretch();
    texts->addLayout(top);
    QLabel *client = plainLabel(QStringLiteral("客户: ") + textAt(m_order, "client_name") + QLatin1Char(' ') +
                                    textAt(m_order, "client_phone"),
                                header, (large ? "color:@grey900;"_qss : "color:@grey700;"_qss));
    client->setObjectName(QStringLiteral("orderClient"));
    texts->addWidget(client);
    // The photos of the lines are joined in line order into one strip, so they can be seen without
    // expanding the card. With no photos, no strip is added.
    std::vector<GalleryImage> photos;
    for (const Json &line : listAt(m_order, "order_lines")) {
        auto images = lineGalleryImages(line);
        photos.insert(photos.end(), images.begin(), images.end());
    }
    if (!photos.empty())
        texts->addWidget(new ImageThumbStrip(photos, large ? 64 : 44, false, {}, header));
    row->addLayout(texts, 1);
    row->addWidget(namedLabel(QStringLiteral("orderPieces"), QStringLiteral("共 %1 件").arg(sumLineQuantities(m_order)),
                              header, "color:@grey700;"_qss),
                   0, Qt::AlignTop);
    return header;
}

QWidget *ShelvingOrderCard::buildActions()
{
    const ShelfSizes sizes = ShelfSizes::of(m_env.largePrint());
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("wholeOrderActions"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(wpx(16), hpx(8), wpx(16), hpx(8));
    auto *flow = new FlowLayout(nullptr, wpx(8));
    flow->addWidget(plainLabel(QStringLiteral("整单操作"), box, "font-weight:bold;"_qss));
    // Both dropdowns start from the pending choice of this card and not from the order's present
    // statuses, so they show their placeholder until something is picked.
    QComboBox *shelf = makeStatusDropdown(QStringLiteral("货架状态"), shelfStatusOptions(), m_shelfStatusChoice,
                                          [this](const QString &s) { chooseShelfStatus(s); }, true, box, sizes);
    shelf->setObjectName(QStringLiteral("orderShelfStatus"));
    flow->addWidget(shelf);
    QComboBox *service = makeStatusDropdown(QStringLiteral("服务状态"), serviceStatusOptions(), m_serviceStatusChoice,
                                            [this](const QString &s) { chooseServiceStatus(s); }, true, box, sizes);
    service->setObjectName(QStringLiteral("orderServiceStatus"));
    flow->addWidget(service);
    const FlatButtonStyle base =
        FlatButtonStyle().padding(5, 12).radius(sizes.corner(6)).font(sizes.button()).disabled(pal::grey300, "white");
    // Capturing by reference is fine for this helper because it is called only inside this
    // function. The click handler outlives the function and therefore holds its own copy of
    // `action`.
    const auto addButton = [&](const QString &text, const QString &name, const QString &colour, bool enabled,
                               std::function<QCoro::Task<>()> action) {
        QPushButton *button = addFlowButton(flow, text, name, base.colors(colour).sheet(), sizes, box);
        button->setEnabled(enabled);
        // The actions are ordinary lambdas that return the task of a member coroutine. Were one a
        // coroutine itself, its captures would have to stay alive until the task had finished.
        connect(button, &QPushButton::clicked, this, [action] { spawnGuarded(action()); });
    };
    // Submitting needs an idle card and at least one choice. runChange() redraws when m_busy is
    // set and again when it is cleared, which is how these buttons get disabled and enabled.
    addButton(QStringLiteral("确认提交"), QStringLiteral("orderSubmit"), pal::blue500,
              !m_busy && (m_shelfStatusChoice || m_serviceStatusChoice), [this] { return submitWholeOrderStatus(); });
    addButton(QStringLiteral("▦ 挂架管理"), QStringLiteral("orderShelfAssign"), pal::teal600, !m_busy,
              [this] { return openOrderShelfAssign(); });
    if (canRestoreInProgress(m_order))
        addButton(QStringLiteral("↺ 恢复在办"), QStringLiteral("orderRestore"), pal::orange800, !m_busy,
                  [this] { return confirmRestoreInProgress(); });
    column->addLayout(flow);
    column->addWidget(wrappedLabel(QStringLiteral("上架/已完成/服务状态只作用于本订单的衣物；同一货架上其他订单的衣物与短信不受影响"),
                                   box, "color:@grey500;font-size:%1px;"_qss.arg(sizes.caption())));
    return box;
}

// `place` starts at 0 and serves the object name, the shading and the printed number. The handlers
// capture `line` by value, because the reference points into m_order, which setOrder() can replace
// before a click comes.
QWidget *ShelvingOrderCard::buildLineCard(int place, const Json &line)
{
    const bool large = m_env.largePrint();
    const ShelfSizes sizes = ShelfSizes::of(large);
    const QString timeSheet = (large ? "color:@grey800;font-size:%1px;"_qss : "color:@grey600;font-size:%1px;"_qss).arg(sizes.caption());
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("lineCard_%1").arg(place));
    card->setAttribute(Qt::WA_StyledBackground);
    // Shades the second, fourth and further even-numbered lines. The selector names this one card,
    // so the background does not spread to its child widgets.
    if (place % 2 == 1)
        card->setStyleSheet(QStringLiteral("#lineCard_%1{background:%2;}").arg(place).arg(QString(pal::grey50)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(wpx(16), hpx(8), wpx(16), hpx(8));
    auto *top = new QHBoxLayout;
    top->addWidget(plainLabel(QString::number(place + 1), card,
                              "border:1px solid @grey400;border-radius:4px;padding:0px 6px;"_qss));
    // A line without a quantity is treated as one piece. With name 衬衫, colour 白 and quantity 2 the
    // label reads "衬衫 [白] ×2"; without a colour the bracket is left out.
    const int quantity = intAt(line, "quantity", 1);
    QString product = lineText(line, "product_name");
    if (const QString color = lineText(line, "color"); !color.isEmpty())
        product += QStringLiteral(" [") + color + QStringLiteral("]");
    product += QStringLiteral(" ×") + QString::number(quantity);
    top->addWidget(plainLabel(product, card, "font-weight:bold;"_qss), 1);
    top->addWidget(plainLabel(QStringLiteral("收 ") + formatCardTime(lineText(line, "created_at")), card, timeSheet));
    if (const QString shelved = lineText(line, "shelved_at"); !shelved.isEmpty())
        top->addWidget(plainLabel(QStringLiteral("上架 ") + formatCardTime(shelved), card, timeSheet));
    top->addWidget(plainLabel(QStringLiteral("取 ") + formatCardTime(lineText(line, "eta")), card, timeSheet));

    // The shelf chip: where the garment hangs, and the line shelf dialog behind it.
    const Json entries = lineShelfEntries(line);
    QStringList labels;
    for (const Json &entry : entries)
        labels << shelfEntryLabel(entry);
    const QString chipText = labels.isEmpty() ? QStringLiteral("未分配") : labels.join(QStringLiteral("、"));
    // An empty request means the line shelf dialog cannot be opened for this garment: the chip
    // then has no arrow and is disabled. openLineShelfDialog() builds the request again from the
    // copied line, so both calls must take the same arguments.
    const auto request = buildLineShelfRequest(lineText(line, "id"), orderId(),
                                               textAt(line, "product_name", QStringLiteral("衣物")), quantity, entries);
    auto *chip = new QPushButton(request ? chipText + QStringLiteral(" ⇄") : chipText, card);
    chip->setObjectName(QStringLiteral("lineShelfChip"));
    // Grey marks a garment without shelf entries, blue one that has them.
    chip->setStyleSheet(FlatButtonStyle()
                            .colors(entries.empty() ? pal::grey500 : pal::blue500)
                            .radius(sizes.corner(12))
                            .padding(3, 10)
                            .font(sizes.text(13, 18), 700)
                            .sheet());
    fitControl(chip, sizes);
    if (request) {
        chip->setToolTip(request->mode == ShelfAssignMode::move ? QStringLiteral("点击换货位") : QStringLiteral("点击选位挂架"));
        connect(chip, &QPushButton::clicked, this, [this, line] { spawnGuarded(openLineShelfDialog(line)); });
    } else {
        chip->setEnabled(false);
    }
    top->addWidget(chip);
    column->addLayout(top);

    auto *details = new QVBoxLayout;
    details->setContentsMargins(wpx(28), 0, 0, 0);
    // Without a print service the garment barcodes count as switched off.
    const bool barcodes = m_env.printing && m_env.printing->settings().garmentBarcodeEnabled;
    const QStringList codes = lineGarmentCodes(line, barcodes, quantity);
    if (!codes.isEmpty())
        details->addWidget(new GarmentCodeLabel(codes, {}, card));
    // Label and field of each note, in display order; empty fields take no row. The labels are
    // narrow strings with Chinese text, hence fromUtf8() below.
    const std::pair<const char *, const char *> notes[] = {
        {"瑕疵: ", "details"}, {"配件: ", "parts"}, {"效果: ", "effects"}, {"备注: ", "remark"}};
    for (const auto &[prefix, key] : notes)
        if (const QString value = lineText(line, key); !value.isEmpty())
            details->addWidget(wrappedLabel(QString::fromUtf8(prefix) + value, card,
                                            large ? "color:@grey900;"_qss : "color:@grey700;"_qss));
    if (auto images = lineGalleryImages(line); !images.empty())
        details->addWidget(new ImageThumbStrip(images, large ? 80 : 56, false, {}, card));
    auto *flow = new FlowLayout(nullptr, wpx(8));
    flow->addWidget(plainLabel(QStringLiteral("状态"), card));
    const bool hasEntries = !entries.empty();
    // With several shelf entries the box shows the status of the first one only, while a new
    // choice goes to all of them through changeLineStatus(). An entry with an empty status is
    // shown as 待上架.
    std::optional<QString> shelfValue;
    if (hasEntries) {
        shelfValue = textAt(entries.front(), "status");
        if (shelfValue->isEmpty())
            shelfValue = QStringLiteral("待上架");
    }
    QComboBox *shelfBox = makeStatusDropdown(
        hasEntries ? QStringLiteral("货架状态") : QStringLiteral("未分配货架"), shelfStatusOptions(), shelfValue,
        [this, line](const QString &s) { spawnGuarded(changeLineStatus(line, std::nullopt, s)); }, hasEntries, card,
        sizes);
    shelfBox->setObjectName(QStringLiteral("lineShelfStatus"));
    flow->addWidget(shelfBox);
    // A missing service status counts as 待清洗. A status outside the known options leaves the value
    // unset, so the box falls back to its placeholder instead of claiming a wrong state.
    const QString service = textAt(line, "service_status", QStringLiteral("待清洗"));
    std::optional<QString> serviceValue;
    if (serviceStatusOptions().contains(service))
        serviceValue = service;
    // Disabled without shelf entries although it concerns washing, because changeLineStatus()
    // sends its update together with shelf ids and turns back when there are none.
    QComboBox *serviceBox = makeStatusDropdown(
        QStringLiteral("服务状态"), serviceStatusOptions(), serviceValue,
        [this, line](const QString &s) { spawnGuarded(changeLineStatus(line, s, std::nullopt)); }, hasEntries, card,
        sizes);
    serviceBox->setObjectName(QStringLiteral("lineServiceStatus"));
    flow->addWidget(serviceBox);
    if (m_env.printing) {
        // Each print button depends on its own printer name: with only a sticker printer set, only
        // the sticker button appears.
        const PrinterSettings &settings = m_env.printing->settings();
        const FlatButtonStyle printStyle =
            FlatButtonStyle().colors(pal::grey100, pal::grey800).padding(4, 10).radius(sizes.corner(6)).font(sizes.button());
        const auto addPrint = [&](const QString &text, const QString &name, bool sticker) {
            QPushButton *button = addFlowButton(flow, text, name, printStyle.sheet(), sizes, card);
            connect(button, &QPushButton::clicked, this, [this, line, sticker] { spawnGuarded(printLinePiece(line, sticker)); });
        };
        if (settings.stickerPrinterName && !settings.stickerPrinterName->isEmpty())
            addPrint(QStringLiteral("🏷 打印不干胶"), QStringLiteral("printSticker"), true);
        if (settings.washTagPrinterName && !settings.washTagPrinterName->isEmpty())
            addPrint(QStringLiteral("🖨 打印水洗标"), QStringLiteral("printWashTag"), false);
    }
    details->addLayout(flow);
    column->addLayout(details);
    return card;
}

// Asks only when the shelf status is 已完成; other statuses, and no status at all, pass at once.
// Without an overlay the question cannot be put, and the answer is then no, so completion is not
// submitted unconfirmed.
QCoro::Task<bool> ShelvingOrderCard::confirmCompletedStatus(const std::optional<QString> &shelfStatus)
{
    if (shelfStatus != QStringLiteral("已完成"))
        co_return true;
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return false;
    ConfirmOptions options;
    options.title = kCompletedTitle;
    options.text = kCompletedText;
    options.confirmText = QStringLiteral("确认提交");
    auto asking = overlay->showConfirmDialog(options);
    const bool yes = co_await asking;
    co_return yes;
}

QCoro::Task<> ShelvingOrderCard::submitWholeOrderStatus()
{
    if (!m_shelfStatusChoice && !m_serviceStatusChoice) {
        Overlay::toast(this, QStringLiteral("请选择要修改的状态"));
        co_return;
    }
    const QStringList shelfIds = orderShelfIds(m_order);
    if (shelfIds.isEmpty()) {
        Overlay::toast(this, QStringLiteral("本订单尚未分配挂架，请先点击右上角「挂架管理」"));
        co_return;
    }
    if (m_busy)
        co_return;
    QPointer<ShelvingOrderCard> self(this);
    // Copied before the question is asked, so what is sent is what the user confirmed, even if the
    // dropdowns change during the wait.
    const std::optional<QString> shelfStatus = m_shelfStatusChoice;
    const std::optional<QString> serviceStatus = m_serviceStatusChoice;
    auto confirming = confirmCompletedStatus(shelfStatus);
    const bool confirmed = co_await confirming;
    if (!confirmed || !self)
        co_return;
    // The last argument clears both choices before runChange() redraws, which returns the
    // dropdowns to their placeholders and disables the submit button. It runs after a failure as
    // well, so another attempt starts with a new choice.
    auto running = runChange(
        [this, shelfIds, serviceStatus, shelfStatus] {
            return m_env.orders->batchUpdateShelving(orderLineIds(m_order), serviceStatus, shelfIds, shelfStatus);
        },
        QStringLiteral("更新成功"),
        [this] {
            m_shelfStatusChoice.reset();
            m_serviceStatusChoice.reset();
        });
    co_await running;
}

// `change` yields nothing on success or the text of the failure, and the closing toast shows that
// text or else `done`. Callers check m_busy before they come here; this function only sets and
// clears it.
QCoro::Task<> ShelvingOrderCard::runChange(std::function<QCoro::Task<std::optional<QString>>()> change, QString done,
                                           std::function<void()> settled)
{
    QPointer<ShelvingOrderCard> self(this);
    m_busy = true;
    // Redraws before the request starts, so the whole-order buttons are already disabled while it
    // is under way.
    render();
    auto changing = change();
    const std::optional<QString> failure = co_await changing;
    // If the card is gone there is nothing to redraw and no toast. The check must stay ahead of
    // settled(), whose lambda may use the card through `this`.
    if (!self)
        co_return;
    m_busy = false;
    if (settled)
        settled();
    render();
    Overlay::toast(this, failure.value_or(done));
}

// `line` is taken by value because the task goes on after the click handler has returned. The
// dropdowns of a line card set one of the two statuses and leave the other empty.
QCoro::Task<> ShelvingOrderCard::changeLineStatus(Json line, std::optional<QString> serviceStatus,
                                                  std::optional<QString> shelfStatus)
{
    // Collects every shelf entry that has an id: entries with ids "7", "" and "9" give 7 and 9. If
    // none remains, the user is told to assign a shelf first.
    QStringList shelfIds;
    for (const Json &entry : lineShelfEntries(line))
        if (const QString id = textAt(entry, "id"); !id.isEmpty())
            shelfIds << id;
    if (shelfIds.isEmpty()) {
        Overlay::toast(this, QStringLiteral("该衣物未分配货架，请先挂架管理"));
        co_return;
    }
    if (m_busy)
        co_return;
    QPointer<ShelvingOrderCard> self(this);
    auto confirming = confirmCompletedStatus(shelfStatus);
    const bool confirmed = co_await confirming;
    if (!confirmed || !self)
        co_return;
    auto running = runChange(
        [this, id = textAt(line, "id"), shelfIds, serviceStatus, shelfStatus] {
            return m_env.orders->batchUpdateShelving({id}, serviceStatus, shelfIds, shelfStatus);
        },
        QStringLiteral("更新成功"));
    co_await running;
}

// The line and order ids are copied before the dialog opens, so the result goes to the garment
// that was clicked even if setOrder() has changed the card since.
QCoro::Task<> ShelvingOrderCard::openLineShelfDialog(Json line)
{
    const QString lineId = textAt(line, "id");
    const QString order = orderId();
    const auto request = buildLineShelfRequest(lineId, order, textAt(line, "product_name", QStringLiteral("衣物")),
                                               intAt(line, "quantity", 1), lineShelfEntries(line));
    if (!request)
        co_return;
    QPointer<ShelvingOrderCard> self(this);
    QPointer<ShelvingNotifier> orders = m_env.orders;
    LineShelfDialogOptions options;
    options.largePrint = m_env.largePrint();
    auto showing = showLineShelfDialog(this, *request, m_env.service, options);
    const std::optional<ShelfChoice> choice = co_await showing;
    if (!choice || !self || !orders)
        co_return;
    // The notifier takes a list of shelves, so the single choice is wrapped in an array of one.
    Json shelves = Json::array();
    shelves.push_back(choice->toMap());
    orders->applyLineShelfChoice(choice->line, lineId, order, shelves);
}

// Gathers the shelf rules and the occupied shelves, lets the user edit the plan in the dialog,
// then passes the new allocation to the notifier. Either fetch may fail without ending this: the
// failure is logged and the dialog opens with an empty list in its place.
QCoro::Task<> ShelvingOrderCard::openOrderShelfAssign()
{
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!m_env.shop || m_env.shop->shopId().isEmpty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("未选择门店"));
        co_return;
    }
    // Checked before the two requests, so an order without lines costs no network call.
    const Json lines = assignDialogLines(m_order);
    if (lines.empty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("订单暂无明细数据"));
        co_return;
    }
    QPointer<ShelvingOrderCard> self(this);
    const QString id = orderId();
    Json rules = Json::array();
    try {
        auto fetching = m_env.service->fetchShelfRules();
        rules = co_await fetching;
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("[Shelving] rules for the shelf plan: ") + exceptionText(error));
        rules = Json::array();
    }
    Json occupied = Json::array();
    try {
        auto fetching = m_env.service->fetchOrderDetail(id);
        const Json detail = co_await fetching;
        occupied = listAt(detail, "occupied_shelves");
        debugConsole(QStringLiteral("0xSHELF_OCCUPIED: %1 个占用架位").arg(occupied.size()));
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("0xSHELF_OCCUPIED_FETCH_FAIL: ") + exceptionText(error));
        occupied = Json::array();
    }
    if (!self)
        co_return;
    ShelfAssignInputs inputs;
    inputs.orderLines = lines;
    inputs.occupiedShelves = occupied;
    // The plan starts from the shelves the lines hang on now, so the user changes the present
    // arrangement and does not begin with an empty one.
    inputs.initialPlan = buildPlanFromCurrentShelves(listAt(m_order, "order_lines"), rules);
    inputs.shelfRules = rules;
    inputs.contiguous = false;
    QPointer<ShelvingNotifier> orders = m_env.orders;
    // Captures the notifier and the order id but not the card, so the dialog can call it without
    // the card. Both captures are read before the only wait in it. If the notifier is gone, the
    // caller receives a failure text, as it would from a failed request.
    ClearLinesAction clear = [orders, id](QStringList lineIds) -> QCoro::Task<std::optional<QString>> {
        if (!orders)
            co_return QStringLiteral("网络异常，请重试");
        auto clearing = orders->clearOrderShelves(std::move(lineIds), id);
        co_return co_await clearing;
    };
    auto opening = ShelfAssignDialog::open(this, std::move(inputs), m_env.service, std::move(clear));
    const std::optional<ShelfAssignResult> result = co_await opening;
    if (!result || !self || !orders)
        co_return;
    // Slots without garments are left out: slots holding 2, 0 and 1 garments give two entries. If
    // nothing remains, nothing is sent, so this path cannot be used to empty an order's shelves;
    // the `clear` action above does that.
    Json allocation = Json::array();
    for (const ShelfAllocationEntry &slot : result->assignedSlots)
        if (!slot.items.isEmpty())
            allocation.push_back(slot.toWire());
    if (allocation.empty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("请至少分配一个挂架"));
        co_return;
    }
    auto reassigning = orders->reassignOrderShelves(std::move(allocation), id);
    const std::optional<QString> failure = co_await reassigning;
    if (self && overlay)
        overlay->showToast(failure.value_or(QStringLiteral("挂架已更新")));
}

QCoro::Task<> ShelvingOrderCard::confirmRestoreInProgress()
{
    if (m_busy)
        co_return;
    QPointer<ShelvingOrderCard> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // Without an overlay the question cannot be shown, and the restore is not started unasked.
    if (!overlay)
        co_return;
    ConfirmOptions options;
    options.title = QStringLiteral("确认恢复在办？");
    options.text = kRestoreText;
    options.confirmText = QStringLiteral("确认恢复");
    auto asking = overlay->showConfirmDialog(options);
    const bool yes = co_await asking;
    if (!yes || !self)
        co_return;
    // No `settled` step is passed, so status choices still pending in the dropdowns survive the
    // restore.
    auto running = runChange([this] { return m_env.orders->restoreInProgress(orderId()); }, QStringLiteral("已恢复在办"));
    co_await running;
}

// Prints one piece per call. A quantity below 2 goes straight to piece 1; with quantity 3 the
// chooser offers 1 to 3, and picking "第 2 件" prints piece 2. Closing the chooser without a choice
// prints nothing.
QCoro::Task<> ShelvingOrderCard::printLinePiece(Json line, bool sticker)
{
    QPointer<Overlay> overlay = Overlay::of(this);
    const int pieces = intAt(line, "quantity", 1);
    if (!m_env.shop || m_env.shop->shopId().isEmpty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("未选择门店"));
        co_return;
    }
    // Copied before the chooser opens, so the label carries the shop that was current at the click
    // even if another is selected meanwhile.
    const QString shopId = m_env.shop->shopId();
    QPointer<ShelvingOrderCard> self(this);
    int piece = 1;
    if (pieces >= 2) {
        auto choosing = choosePiece(this, pieces, ShelfSizes::of(m_env.largePrint()));
        const std::optional<int> chosen = co_await choosing;
        if (!chosen || !self)
            co_return;
        piece = *chosen;
    }
    if (!m_env.printing)
        co_return;
    LabelOrderRef ref;
    ref.orderId = orderId();
    if (const QString number = textAt(m_order, "order_number"); !number.isEmpty())
        ref.orderNumber = number;
    ref.shopId = shopId;
    PrintService *printing = m_env.printing;
    const QString lineId = textAt(line, "id");
    auto printing_ = sticker ? printStickers(*printing, printReportsOn(overlay), ref, lineId, piece)
                             : printWashTags(*printing, printReportsOn(overlay), ref, lineId, piece);
    co_await printing_;
}

// Gives a piece number from 1 to `pieces`, or nothing when the user cancels or there is no overlay
// to show the dialog on.
QCoro::Task<std::optional<int>> choosePiece(QWidget *context, int pieces, ShelfSizes sizes)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        co_return std::nullopt;
    auto *dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("pieceChooser"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(sizes.rootSheet("#pieceChooser{background:white;border-radius:%1px;}"_qss.arg(sizes.corner(12))));
    dialog->setFixedWidth(sizes.width(380, 480));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(wpx(20), hpx(16), wpx(20), hpx(16));
    column->addWidget(plainLabel(QStringLiteral("打印第几件"), dialog, "font-weight:bold;font-size:%1px;"_qss.arg(sizes.title())));
    auto *flow = new FlowLayout(nullptr, wpx(8));
    // Shared between the chip handlers, which write it, and the print handler, which reads it. It
    // starts at 1 to match the chip ticked at first, so printing without touching a chip gives
    // piece 1.
    auto chosen = std::make_shared<int>(1);
    QList<QPushButton *> chips;
    for (int i = 1; i <= pieces; ++i) {
        auto *chip = new QPushButton(QStringLiteral("第 %1 件").arg(i), dialog);
        chip->setObjectName(QStringLiteral("piece_%1").arg(i));
        chip->setCheckable(true);
        chip->setChecked(i == 1);
        chip->setStyleSheet("QPushButton{border:1px solid @grey300;border-radius:%1px;padding:4px 12px;background:white;}"
                            "QPushButton:checked{background:@blue500;color:white;border-color:@blue500;}"_qss.arg(sizes.corner(12)));
        fitControl(chip, sizes);
        chips << chip;
        flow->addWidget(chip);
    }
    // Connected in a second loop because each handler copies `chips` and needs the complete list.
    // Setting every chip by hand keeps exactly one ticked and stops a second click from unticking
    // the chosen one. A click on index 2 stores 3.
    for (int i = 0; i < chips.size(); ++i)
        QObject::connect(chips[i], &QPushButton::clicked, dialog, [chips, i, chosen] {
            *chosen = i + 1;
            for (int j = 0; j < chips.size(); ++j)
                chips[j]->setChecked(j == i);
        });
    column->addLayout(flow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("pieceCancel"));
    auto *print = new QPushButton(QStringLiteral("打印"), dialog);
    print->setObjectName(QStringLiteral("piecePrint"));
    print->setStyleSheet(FlatButtonStyle().colors(pal::blue500).radius(sizes.corner(6)).font(sizes.button()).sheet());
    fitControl(cancel, sizes);
    fitControl(print, sizes);
    // The overlay may disappear while the dialog is on screen, so the handlers hold a guarded
    // pointer in place of the raw one.
    QPointer<Overlay> guard = overlay;
    // Dismissing without a value is what makes the awaited result empty.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [guard, dialog] {
        if (guard)
            guard->dismissContaining(dialog);
    });
    // The value must be exactly an int, because the dialog was opened with showDialogFor<int>()
    // and std::any does not convert between types.
    QObject::connect(print, &QPushButton::clicked, dialog, [guard, dialog, chosen] {
        if (guard)
            guard->dismissContaining(dialog, std::any(*chosen));
    });
    buttons->addWidget(cancel);
    buttons->addWidget(print);
    column->addLayout(buttons);
    auto shown = overlay->showDialogFor<int>(dialog);
    const std::optional<int> piece = co_await shown;
    co_return piece;
}
