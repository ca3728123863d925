/*
 * Shows one order as a table of garments with an action bar and runs the confirmation of its
 * pickup. Clicks change the shared PickupOrderDialogState, whose changed() signal makes render()
 * rebuild the table and the bar from the order and that state, so no widget holds a value of its
 * own. Longer actions run as coroutines that hold the state by shared pointer and the dialog by
 * QPointer, because the page can close while they wait. A confirmation asks its questions,
 * submits, clears the one-off values, starts the receipt and closes the page with true, which
 * openPickupOrderDialog hands to its caller.
 */
#include "pickup/pickup_order_dialog.h"

#include "pickup/pickup_notifier.h"
#include "pickup/pickup_rules.h"
#include "pickup/pickup_widgets.h"

#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/loose_values.h"
#include "intake/order.h"
#include "members/discount_format.h"
#include "printing/print_report.h"
#include "printing/print_service.h"
#include "receipts/garment_codes.h"
#include "receipts/receipt_printing.h"
#include "server/current_shop_provider.h"
#include "server/server_image_url.h"
#include "ui/elided_label.h"
#include "ui/flow_layout.h"
#include "ui/form_widgets.h"
#include "ui/garment_code_label.h"
#include "ui/image_gallery.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/page_back_button.h"
#include "ui/palette.h"
#include "ui/question_dialog.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// One table column. The header and the garment rows both take their flex from here and use the
// same margins and spacing, which keeps the titles above their cells.
struct Column {
    const char *title;
    int flex;
    Qt::Alignment alignment;
};

const Column kNameColumn{"品名", 2, Qt::AlignLeft};
const Column kQuantityColumn{"数量", 1, Qt::AlignHCenter};
const Column kShelfColumn{"货架号", 1, Qt::AlignHCenter};
// buildPickupLineRow addresses these by index, from 0 for the colour to 5 for the status, so a
// reordering here must be made there too.
const Column kTailColumns[] = {{"颜色", 1, Qt::AlignLeft}, {"瑕疵", 2, Qt::AlignLeft},  {"配件", 1, Qt::AlignLeft},
                               {"效果", 2, Qt::AlignLeft}, {"金额", 2, Qt::AlignRight}, {"状态", 1, Qt::AlignHCenter}};

QString dashIfEmpty(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }

// Collects the photos of a line for the thumbnail strip. "images" is consulted only when no
// "order_images" field is found; the two lists are not merged. A line without a photo array gives
// an empty list, and its row then gets no strip.
std::vector<GalleryImage> linePhotos(const Json &line)
{
    const Json *photos = fieldAt(line, "order_images");
    if (!photos)
        photos = fieldAt(line, "images");
    std::vector<GalleryImage> images;
    if (!photos || !photos->is_array())
        return images;
    for (const Json &photo : *photos) {
        if (!photo.is_object())
            continue;
        // Caught per photo, so one entry that cannot be parsed costs only itself and the others
        // still appear.
        try {
            const OrderImage image = OrderImage::fromJson(photo);
            images.push_back({image.id, resolveImageUrl(image.url)});
        } catch (const std::exception &error) {
            debugConsole(QStringLiteral("[Pickup] photo left out: ") + exceptionText(error));
        }
    }
    return images;
}

QLabel *chip(const QString &text, const QString &sheet, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent, sheet);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// Not a coroutine itself: it fills in the options and hands back the task of askQuestion.
// confirmPickup stores it in one list with confirmUnshelvedDialog, so the two must keep the same
// signature.
QCoro::Task<bool> confirmNegotiationDialog(QWidget *host, bool largePrint)
{
    QuestionOptions options;
    options.icon = QStringLiteral("⚠");
    options.title = QStringLiteral("确认取衣");
    options.text = QStringLiteral("订单中有\"需协商\"的物件，是否已经与客户达成一致并确认取走？");
    options.confirmText = QStringLiteral("确认");
    options.largePrint = largePrint;
    options.tag = QStringLiteral("pickup_negotiation");
    return askQuestion(host, std::move(options));
}

QCoro::Task<bool> confirmUnshelvedDialog(QWidget *host, bool largePrint)
{
    QuestionOptions options;
    options.icon = QStringLiteral("⚠");
    options.title = QStringLiteral("确认未上架衣物直接取衣吗？");
    options.text = QStringLiteral("该订单尚未完成上架。确认客户已经知情，并要求直接取走？\n\n"
                                  "确认后系统会一次完成上架和取衣流程。");
    options.confirmText = QStringLiteral("客户确认取走");
    options.largePrint = largePrint;
    options.tag = QStringLiteral("pickup_unshelved");
    return askQuestion(host, std::move(options));
}

// Builds the fixed frame once: title bar, scroll area and an empty holder for the actions. What
// depends on the state is left to render(), which fills m_bodyLayout and m_actionsHolder and so
// needs both to exist before its first call.
PickupOrderDialog::PickupOrderDialog(Json order, PickupEnv env, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_state(std::make_shared<PickupOrderDialogState>(std::move(order)))
{
    setObjectName(QStringLiteral("pickupOrderDialog"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet("#pickupOrderDialog{background:@grey100;}"_qss);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pickupTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet("#pickupTitleBar{background:@white;border-bottom:1px solid @grey300;}"_qss);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(wpx(8), hpx(6), wpx(16), hpx(6));
    barLayout->addWidget(pageBackButton(this, QStringLiteral("pickupClose"), bar));
    QLabel *title = namedLabel(QStringLiteral("pickupTitle"),
                               QStringLiteral("订单号：") + pickupOrderNumber(m_state->order()) + QStringLiteral(" 明细"), bar,
                               "color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(sppx(pal::titleSize)));
    barLayout->addWidget(title, 1);
    layout->addWidget(bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pickupBody"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(m_scroll);
    body->setObjectName(QStringLiteral("pickupBodyContent"));
    body->setStyleSheet("#pickupBodyContent{background:@grey100;}"_qss);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(wpx(32), hpx(32), wpx(32), hpx(32));
    m_scroll->setWidget(body);
    layout->addWidget(m_scroll, 1);

    m_actionsHolder = new QVBoxLayout();
    m_actionsHolder->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_actionsHolder);

    // Connected before the settings are loaded at the end, so a change they cause in the state
    // redraws the page and brings in the conveyor buttons.
    connect(m_state.get(), &PickupOrderDialogState::changed, this, &PickupOrderDialog::render);
    if (m_env.elderMode)
        connect(m_env.elderMode, &ElderModeNotifier::changed, this, &PickupOrderDialog::render);
    render();
    loadPickupConveyorSettings();
}

PickupOrderDialog::~PickupOrderDialog() = default;

bool PickupOrderDialog::largePrint() const { return m_env.elderMode && m_env.elderMode->value(); }

// Large print scales the given size by 1.25, cuts off the fraction and bypasses sppx: 15 becomes
// 18.75 and then 18. Otherwise sppx alone decides the pixels.
int PickupOrderDialog::font(double size) const { return largePrint() ? int(size * 1.25) : sppx(size); }

// Takes the settings from the environment's own loader when there is one, else from
// loadConveyorSettings. A failed read is only logged: the optional stays empty, the state is not
// touched, and the page works without its conveyor buttons.
void PickupOrderDialog::loadPickupConveyorSettings()
{
    std::optional<ConveyorSettings> settings;
    try {
        settings = m_env.conveyorSettings ? m_env.conveyorSettings() : loadConveyorSettings();
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("[Pickup] conveyor settings not read: ") + exceptionText(error));
    }
    if (settings)
        m_state->setConveyorSettings(settings);
}

// The garment rows from top to bottom. They are sorted by the "rowIndex" property that
// buildPickupTable sets, so the result does not rest on the order in which the object tree lists
// its children.
QList<QWidget *> PickupOrderDialog::rows() const
{
    QList<QWidget *> out;
    for (QWidget *row : findChildren<QWidget *>(QStringLiteral("pickupRow")))
        out << row;
    std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) { return a->property("rowIndex").toInt() < b->property("rowIndex").toInt(); });
    return out;
}

// Finds a row by the id text stored on it, which is the same text that toggleLine receives. With a
// repeated id the topmost row wins; an unknown id gives null.
QWidget *PickupOrderDialog::rowOf(const QString &lineId) const
{
    for (QWidget *row : rows())
        if (row->property("lineId").toString() == lineId)
            return row;
    return nullptr;
}

// Rebuilds the table and the action bar from nothing on every change of the state or of the print
// size. Widgets are replaced rather than updated, so code outside must not keep a pointer to one
// of them across a change.
void PickupOrderDialog::render()
{
    // Read before the body is cleared and set again at the end, so that ticking a garment far down
    // a long order does not throw the cashier back to the top.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    clearLayout(m_bodyLayout);
    m_pieceCount = nullptr;
    if (pickupOrderLines(m_state->order()).empty()) {
        QLabel *note = namedLabel(QStringLiteral("pickupEmpty"), QStringLiteral("该订单暂无取衣内容"), nullptr,
                                  "color:@grey500;font-size:%1px;"_qss.arg(font(15)));
        note->setAlignment(Qt::AlignCenter);
        m_bodyLayout->addWidget(note);
    } else {
        m_bodyLayout->addWidget(buildPickupTable());
    }
    m_bodyLayout->addStretch(1);

    clearLayout(m_actionsHolder);
    m_actions = nullptr;
    // Most of these buttons are built only under conditions. Resetting them all first means a
    // pointer is null whenever its button is absent from the present bar, instead of still naming
    // one from the bar just cleared.
    m_confirm = m_selectAll = m_conveyorButton = m_adjustmentButton = m_adjustmentClear = nullptr;
    m_paidBox = nullptr;
    m_paidLabel = nullptr;
    // An order with nothing left to pick up gets no bar at all, so m_actions and m_confirm stay
    // null while the table is still shown.
    if (isOrderPickable(m_state->order())) {
        m_actions = buildPickupActions();
        m_actionsHolder->addWidget(m_actions);
    }
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget *PickupOrderDialog::buildPickupTable()
{
    const Json &order = m_state->order();
    const Json &lines = pickupOrderLines(order);
    // Decided once for the whole table and handed to each row, so the shelf column is in the
    // header and the rows together or in neither.
    const bool withShelves = !shelfEntries(order).empty();
    auto *table = new QWidget();
    table->setObjectName(QStringLiteral("pickupTable"));
    table->setAttribute(Qt::WA_StyledBackground, true);
    table->setStyleSheet("#pickupTable{background:@white;border:1px solid @grey300;border-radius:%1px;}"_qss.arg(px(pal::radius)));
    auto *layout = new QVBoxLayout(table);
    layout->setContentsMargins(px(1), px(1), px(1), px(1));
    layout->setSpacing(0);

    auto *header = new QWidget(table);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(4));
    headerRow->setSpacing(wpx(8));
    // An empty cell as wide as the tick cell of a row; without it the titles would sit to the left
    // of their columns.
    auto *checkSpace = new QWidget(header);
    checkSpace->setFixedWidth(wpx(28));
    headerRow->addWidget(checkSpace);
    const QString headSheet = "color:@grey600;font-weight:bold;font-size:%1px;"_qss.arg(font(13));
    const auto addHead = [&](const Column &column) {
        QLabel *label = plainLabel(QString::fromUtf8(column.title), header, headSheet);
        label->setAlignment(column.alignment | Qt::AlignVCenter);
        addCell(headerRow, label, column.flex);
    };
    addHead(kNameColumn);
    addHead(kQuantityColumn);
    if (withShelves)
        addHead(kShelfColumn);
    for (const Column &column : kTailColumns)
        addHead(column);
    layout->addWidget(header);

    // Adds the quantities of the whole order, whatever is ticked or already taken: lines of 2 and
    // 3 read as 5 pieces. The count on the confirm button covers the ticked garments only.
    long long total = 0;
    for (const Json &line : lines)
        if (line.is_object())
            total += parseCount(valueAt(line, "quantity"), 0);
    m_pieceCount = namedLabel(QStringLiteral("pickupPieceCount"), QStringLiteral("共 %1 件").arg(total), table,
                              "color:@grey700;font-size:%1px;"_qss.arg(font(13)));
    m_pieceCount->setContentsMargins(wpx(12), 0, wpx(12), hpx(8));
    layout->addWidget(m_pieceCount);
    auto *divider = new QWidget(table);
    divider->setFixedHeight(px(1));
    divider->setAttribute(Qt::WA_StyledBackground, true);
    divider->setStyleSheet("background:@grey300;"_qss);
    layout->addWidget(divider);

    int index = 0;
    // The index follows the hanger order, not the order in the data. It drives the striping, where
    // rows 1, 3 and 5 are the odd ones, and is stored for rows() to sort by.
    for (const Json &line : sortLinesByHanger(order, lines)) {
        QWidget *row = buildPickupLineRow(line, index % 2 == 1, withShelves, table);
        row->setProperty("rowIndex", index);
        layout->addWidget(row);
        ++index;
    }
    return table;
}

// Builds one garment row from the line and the current state. Cells must be added in the order of
// the header, and the shelf cell only when withShelves is set, or the columns no longer match
// their titles.
QWidget *PickupOrderDialog::buildPickupLineRow(const Json &line, bool oddRow, bool withShelves, QWidget *parent)
{
    const Json &order = m_state->order();
    const QString id = pickupValueText(valueAt(line, "id"));
    const bool completed = isLineCompleted(line);
    const bool closed = isLineClosed(line);
    const bool ticked = m_state->tickedLineIds.contains(id);
    const bool large = largePrint();

    auto *row = new TapArea(parent);
    row->setObjectName(QStringLiteral("pickupRow"));
    row->setProperty("lineId", id);
    row->setProperty("ticked", ticked);
    row->setAttribute(Qt::WA_StyledBackground, true);
    const QString fill = ticked ? pal::green50 : (oddRow ? pal::grey50 : pal::white);
    row->setStyleSheet(QStringLiteral("#pickupRow{background:%1;}").arg(fill));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(wpx(12), hpx(10), wpx(12), hpx(10));
    layout->setSpacing(wpx(8));
    // Holds the state and the id by value and nothing of the row, because toggleLine leads to
    // render(), which replaces this very row.
    const auto toggle = [state = m_state, id] { state->toggleLine(id); };

    auto *lead = new QWidget(row);
    lead->setFixedWidth(wpx(28));
    auto *leadLayout = new QVBoxLayout(lead);
    leadLayout->setContentsMargins(0, 0, 0, 0);
    // Only an open line can be ticked, by its box or by a tap on the row. A completed line shows a
    // check mark instead; one that is closed without being completed leaves the cell empty, which
    // still keeps its width.
    if (!closed) {
        auto *box = new PosCheckBox(QString(), lead);
        box->setObjectName(QStringLiteral("pickupTick"));
        // Set before the signal is connected. The other way round, drawing a ticked row would emit
        // toggled and take the tick off again.
        box->setChecked(ticked);
        connect(box, &QCheckBox::toggled, row, [toggle](bool) { toggle(); });
        leadLayout->addWidget(box, 0, Qt::AlignTop);
        row->onTap = toggle;
        row->setCursor(Qt::PointingHandCursor);
    } else if (completed) {
        leadLayout->addWidget(plainLabel(QStringLiteral("✓"), lead, "color:@grey500;font-size:%1px;"_qss.arg(font(16))), 0,
                              Qt::AlignTop);
    }
    layout->addWidget(lead);

    const int textPx = font(14);
    const QString textSheet = "color:@grey900;font-size:%1px;"_qss.arg(textPx);
    auto *nameCell = new QWidget(row);
    auto *nameLayout = new QVBoxLayout(nameCell);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(hpx(2));
    const QString name = lineValueText(valueAt(line, "product_name"));
    auto *nameLabel = new CappedLabel(name.isEmpty() ? QStringLiteral("未命名衣物") : name, 4, nameCell);
    nameLabel->setObjectName(QStringLiteral("pickupName"));
    nameLabel->setStyleSheet("color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(textPx));
    nameLayout->addWidget(nameLabel);
    const bool barcodes = m_env.printing && m_env.printing->settings().garmentBarcodeEnabled;
    // Clamped while still a long long, so the narrowing to int cannot overflow: 0 becomes 1 and
    // 20000 becomes 9999. This bounds only the number passed on for the garment codes; the
    // quantity cell prints the parsed count as it is.
    const int quantity = int(std::clamp(parseCount(valueAt(line, "quantity"), 1), 1LL, 9999LL));
    nameLayout->addWidget(new GarmentCodeLabel(lineGarmentCodes(line, barcodes, quantity),
                                               {.pixelSize = font(11), .color = std::nullopt, .spacing = QMargins()}, nameCell));
    std::vector<GalleryImage> photos = linePhotos(line);
    if (!photos.empty())
        nameLayout->addWidget(new ImageThumbStrip(std::move(photos), large ? 52 : w(44), false, {}, nameCell));
    nameLayout->addStretch(1);
    addCell(layout, nameCell, kNameColumn.flex);

    QLabel *quantityLabel = plainLabel(QStringLiteral("x%1").arg(parseCount(valueAt(line, "quantity"), 1)), row, textSheet);
    quantityLabel->setObjectName(QStringLiteral("pickupQuantity"));
    quantityLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    addCell(layout, quantityLabel, kQuantityColumn.flex);

    // Worked out ahead of the shelf cell because the conveyor button in the status cell needs the
    // same names.
    const QStringList shelfNames = lineShelfNames(id, shelfEntries(order));
    if (withShelves) {
        auto *shelfCell = new QWidget(row);
        shelfCell->setObjectName(QStringLiteral("pickupShelves"));
        auto *flow = new FlowLayout(shelfCell, wpx(4));
        flow->setContentsMargins(0, 0, 0, 0);
        const QString chipSheet = "background:@amber50;color:@orange900;border:1px solid @amber300;border-radius:%1px;"
                                  "padding:%2px %3px;font-size:%4px;"_qss.arg(px(4)).arg(hpx(1)).arg(wpx(5)).arg(font(12));
        if (shelfNames.isEmpty())
            flow->addWidget(chip(QStringLiteral("-"), "background:@grey200;color:@grey600;border-radius:%1px;padding:%2px %3px;"
                                                      "font-size:%4px;"_qss.arg(px(4)).arg(hpx(1)).arg(wpx(6)).arg(font(12)),
                                 shelfCell));
        for (const QString &shelf : shelfNames) {
            QLabel *c = chip(shelf, chipSheet, shelfCell);
            c->setObjectName(QStringLiteral("shelfChip"));
            flow->addWidget(c);
        }
        addCell(layout, shelfCell, kShelfColumn.flex);
    }

    // Adds a wrapping text cell styled by its column and returns the label, so that a caller can
    // restyle it, as the amount does.
    const auto addText = [&](const QString &text, const Column &column, const char *objectName) {
        QLabel *label = wrappedLabel(text, row, textSheet);
        label->setObjectName(QString::fromLatin1(objectName));
        label->setAlignment(column.alignment | Qt::AlignTop);
        addCell(layout, label, column.flex);
        return label;
    };
    addText(dashIfEmpty(lineValueText(valueAt(line, "color"))), kTailColumns[0], "pickupColor");
    addText(dashIfEmpty(lineValueText(valueAt(line, "details"))), kTailColumns[1], "pickupDetails");
    addText(dashIfEmpty(lineValueText(valueAt(line, "parts"))), kTailColumns[2], "pickupParts");
    // Effects and remark share one cell, each on its own line and the remark with a prefix. Either
    // may be missing; the dash appears only when both are.
    QStringList effects;
    if (const QString e = lineValueText(valueAt(line, "effects")); !e.isEmpty())
        effects << e;
    if (const QString remark = lineValueText(valueAt(line, "remark")); !remark.isEmpty())
        effects << QStringLiteral("备注: ") + remark;
    addText(effects.isEmpty() ? QStringLiteral("-") : effects.join(QLatin1Char('\n')), kTailColumns[3], "pickupEffects");
    QLabel *amount = addText(formatMoney(parseAmount(valueAt(line, "amount_paid"))), kTailColumns[4], "pickupAmount");
    // A second style sheet replaces the first one whole, so colour and size are repeated here with
    // the bold weight.
    amount->setStyleSheet("color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(textPx));

    auto *statusCell = new QWidget(row);
    auto *statusLayout = new QVBoxLayout(statusCell);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(hpx(3));
    QString badge;
    QString badgeSheet;
    QString below;
    const QString badgeBase = "border-radius:%1px;padding:%2px %3px;font-size:%4px;"_qss.arg(px(4)).arg(hpx(1)).arg(wpx(6)).arg(font(12));
    // The order of these cases matters: completion is tested first, so a garment already taken
    // shows as taken even if its "service_status" still says it waits for pickup.
    if (completed) {
        badge = QStringLiteral("已取走");
        badgeSheet = "background:@grey200;color:@grey600;"_qss + badgeBase;
        below = formatPickedAt(valueAt(line, "picked_at"));
    } else if (pickupValueText(valueAt(line, "service_status")) == QStringLiteral("待取衣")) {
        badge = QStringLiteral("可取衣");
        badgeSheet = "background:@green50;color:@green700;"_qss + badgeBase;
    } else {
        // The line's general "status" is only a fallback for an empty "service_status".
        const QString service = pickupValueText(valueAt(line, "service_status"));
        badge = service.isEmpty() ? pickupValueText(valueAt(line, "status")) : service;
        badgeSheet = "background:@indigo50;color:@indigo600;"_qss + badgeBase;
    }
    QLabel *badgeLabel = chip(badge, badgeSheet, statusCell);
    badgeLabel->setObjectName(QStringLiteral("pickupStatus"));
    statusLayout->addWidget(badgeLabel, 0, Qt::AlignHCenter);
    if (!below.isEmpty()) {
        QLabel *time = plainLabel(below, statusCell, "color:@grey500;font-size:%1px;"_qss.arg(font(11)));
        time->setObjectName(QStringLiteral("pickupPickedAt"));
        time->setAlignment(Qt::AlignHCenter);
        time->setWordWrap(true);
        statusLayout->addWidget(time);
    }
    // Needs both a configured conveyor and a hanger number among the shelf names. A garment stored
    // only under names that yield no hanger number gets no button.
    if (m_state->conveyorSettings && !hangerNumbers(shelfNames).isEmpty()) {
        auto *turn = new QPushButton(QStringLiteral("转动输送线"), statusCell);
        turn->setObjectName(QStringLiteral("pickupTurnConveyor"));
        turn->setCursor(Qt::PointingHandCursor);
        turn->setStyleSheet(FlatButtonStyle().colors(pal::blue50, pal::blue700).padding(hpx(2), wpx(6)).font(font(11)).sheet());
        // The names are copied into the handler. The coroutine gets the shared state and a
        // QPointer, because it may still be running when the dialog is gone.
        connect(turn, &QPushButton::clicked, this, [this, shelfNames] {
            spawnGuarded(sendLineToConveyor(m_state, QPointer<QWidget>(this), shelfNames, m_env.conveyor));
        });
        statusLayout->addWidget(turn, 0, Qt::AlignHCenter);
    }
    statusLayout->addStretch(1);
    addCell(layout, statusCell, kTailColumns[5].flex);
    return row;
}

// Builds the bar below the table: the settlement row of a credit order, then the buttons. Which
// buttons exist and what they say is fixed here for one state; the next change builds a new bar.
QWidget *PickupOrderDialog::buildPickupActions()
{
    const bool large = largePrint();
    const bool isCredit = m_state->credit();
    const QStringList pickable = m_state->pickable();
    // Here p and t count lines while pieces counts garments: two ticked lines with quantities 2
    // and 3 give t = 2 but 5 pieces. The select-all button compares lines, the confirm button
    // shows pieces.
    const int p = int(pickable.size());
    const int t = int(m_state->ticked().size());
    const long long pieces = m_state->pieces();

    auto *bar = new QWidget();
    bar->setObjectName(QStringLiteral("pickupActions"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet("#pickupActions{background:@white;border-top:1px solid @grey300;}"_qss);
    auto *layout = new QVBoxLayout(bar);
    layout->setContentsMargins(wpx(24), hpx(large ? 14 : 10), wpx(24), hpx(large ? 14 : 10));
    layout->setSpacing(hpx(8));

    if (isCredit) {
        auto *creditRow = new QHBoxLayout();
        auto *box = new PosCheckBox(QString(), bar);
        box->setObjectName(QStringLiteral("pickupPaidBox"));
        // Set by code, which does not emit clicked, so drawing a confirmed settlement does not
        // open the settlement again.
        box->setChecked(m_state->paidInFullConfirmed);
        if (large)
            box->setBoxSide(font(22));
        m_paidBox = box;
        const bool confirmed = m_state->paidInFullConfirmed;
        auto *labelArea = new TapArea(bar);
        auto *labelLayout = new QHBoxLayout(labelArea);
        labelLayout->setContentsMargins(0, 0, 0, 0);
        m_paidLabel = confirmed
            ? namedLabel(QStringLiteral("pickupPaidLabel"),
                         QStringLiteral("已确认付讫 (") + m_state->settlementPaymentType.value_or(QString()) + QStringLiteral(")"),
                         labelArea, "color:@green800;font-weight:bold;font-size:%1px;"_qss.arg(font(15)))
            : namedLabel(QStringLiteral("pickupPaidLabel"), QStringLiteral("客户已现场结清欠款 (付讫确认)"), labelArea,
                         "color:@red600;text-decoration:underline;font-size:%1px;"_qss.arg(font(15)));
        labelLayout->addWidget(m_paidLabel);
        labelArea->setCursor(Qt::PointingHandCursor);
        // Shared by the box and its label. The shop, the print size and the discount source are
        // read at the click, so the settlement works with the values of that moment and not those
        // of the last drawing.
        const auto settle = [this] {
            PickupSettlementEnv env;
            const auto &shop = m_env.shop ? m_env.shop->value() : std::optional<Shop>();
            env.allowOnceDiscount = shop && shop->allowOnceDiscount;
            env.largePrint = largePrint();
            env.discount = m_env.discount;
            spawnGuarded(settleAtPickup(m_state, QPointer<QWidget>(this), env));
        };
        labelArea->onTap = settle;
        // The box shows the state, not the click: a cancelled settlement leaves it unticked.
        connect(box, &QCheckBox::clicked, this, [box, state = m_state, settle](bool) {
            // Qt has already flipped the box when clicked arrives, so it is put back to the state
            // first. If the settlement succeeds, the state changes and render() draws the tick.
            box->setChecked(state->paidInFullConfirmed);
            settle();
        });
        creditRow->addWidget(box);
        creditRow->addWidget(labelArea);
        creditRow->addStretch(1);
        layout->addLayout(creditRow);
    }

    auto *row = new QHBoxLayout();
    row->setSpacing(wpx(10));
    row->addStretch(1);
    const int buttonPx = font(large ? 17 : 15);
    const FlatButtonStyle base = FlatButtonStyle().font(buttonPx, 600).padding(hpx(large ? 12 : 9), wpx(large ? 22 : 18));

    // The conditional yields an optional of its own, kept alive by the const reference. Without a
    // shop source it is empty, which counts as one-off discounts not being allowed.
    const auto &shop = m_env.shop ? m_env.shop->value() : std::optional<Shop>();
    if (!large && shop && shop->allowOnceDiscount) {
        QString label = QStringLiteral("收/退款");
        // A pending adjustment replaces the neutral caption with its direction and amount. Any
        // type other than kAdjustmentCollect is worded as a refund.
        if (const auto &adjustment = m_state->adjustment)
            label = QStringLiteral("待") + (adjustment->type == QLatin1String(kAdjustmentCollect) ? QStringLiteral("收款") : QStringLiteral("退款"))
                + QLatin1Char(' ') + formatMoneyNoPrefix(adjustment->amount, true) + QStringLiteral("元");
        m_adjustmentButton = new QPushButton(label, bar);
        m_adjustmentButton->setObjectName(QStringLiteral("pickupAdjustment"));
        m_adjustmentButton->setCursor(Qt::PointingHandCursor);
        m_adjustmentButton->setStyleSheet(base.colors(pal::white, pal::blue700, QStringLiteral("1px dashed ") + pal::blue700).sheet());
        connect(m_adjustmentButton, &QPushButton::clicked, this, [this] {
            // An opener given in the environment takes the place of the standard dialog;
            // editPickupAdjustment is called the same way for both.
            AdjustmentOpener open = m_env.adjustment ? m_env.adjustment : AdjustmentOpener(openPickupAdjustment);
            spawnGuarded(editPickupAdjustment(m_state, QPointer<QWidget>(this), open));
        });
        row->addWidget(m_adjustmentButton);
        if (m_state->adjustment) {
            m_adjustmentClear = new QPushButton(QStringLiteral("✕"), bar);
            m_adjustmentClear->setObjectName(QStringLiteral("pickupAdjustmentClear"));
            m_adjustmentClear->setCursor(Qt::PointingHandCursor);
            m_adjustmentClear->setStyleSheet(FlatButtonStyle().colors(pal::whiteClear, pal::grey600).padding(hpx(4), wpx(4)).font(buttonPx).sheet());
            // Clearing the adjustment redraws the bar, which drops this button and gives the other
            // one its neutral caption back.
            connect(m_adjustmentClear, &QPushButton::clicked, this, [state = m_state] { state->setAdjustment(std::nullopt); });
            row->addWidget(m_adjustmentClear);
        }
    }
    // With a single pickable line its own tick does the same job. The caption turns when all are
    // ticked: with p = 3 it offers to select all at t = 2 and to clear all at t = 3.
    if (p >= 2) {
        m_selectAll = new QPushButton(t == p ? QStringLiteral("取消全选") : QStringLiteral("全选"), bar);
        m_selectAll->setObjectName(QStringLiteral("pickupSelectAll"));
        m_selectAll->setCursor(Qt::PointingHandCursor);
        m_selectAll->setStyleSheet(base.colors(pal::grey100, pal::grey900, QStringLiteral("1px solid ") + pal::grey300).sheet());
        connect(m_selectAll, &QPushButton::clicked, this, [state = m_state] { state->toggleAll(); });
        row->addWidget(m_selectAll);
    }
    if (m_state->conveyorSettings) {
        m_conveyorButton = new QPushButton(QStringLiteral("输送线操作"), bar);
        m_conveyorButton->setObjectName(QStringLiteral("pickupConveyor"));
        m_conveyorButton->setCursor(Qt::PointingHandCursor);
        m_conveyorButton->setStyleSheet(base.colors(pal::teal50, pal::teal700, QStringLiteral("1px solid ") + pal::teal300).sheet());
        connect(m_conveyorButton, &QPushButton::clicked, this, &PickupOrderDialog::tapConveyor);
        row->addWidget(m_conveyorButton);
    }
    // The button only looks disabled and stays clickable, so that tapConfirm can tell the cashier
    // what is missing. The two conditions are the ones tapConfirm tests and must change together
    // with them.
    const bool looksDisabled = (isCredit && !m_state->paidInFullConfirmed) || pieces == 0;
    m_confirm = new QPushButton(QStringLiteral("确认取衣 (%1件)").arg(pieces), bar);
    m_confirm->setObjectName(QStringLiteral("pickupConfirm"));
    m_confirm->setProperty("looksDisabled", looksDisabled);
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_confirm->setStyleSheet(looksDisabled ? base.colors(pal::grey300, pal::grey600).sheet() : base.colors(pal::blue700, pal::white).sheet());
    connect(m_confirm, &QPushButton::clicked, this, &PickupOrderDialog::tapConfirm);
    row->addWidget(m_confirm);
    layout->addLayout(row);
    return bar;
}

// The conveyor works on the ticked garments, so with none ticked it ends in a toast and no run
// starts.
void PickupOrderDialog::tapConveyor()
{
    if (m_state->pieces() == 0) {
        Overlay::toast(this, QStringLiteral("请至少勾选一件衣物"));
        return;
    }
    spawnGuarded(runConveyorForSelection(m_state, QPointer<QWidget>(this), m_env.conveyor));
}

// Tests the settlement before the ticks, so a credit order lacking both asks for the settlement
// first. Only when both are in place does the coroutine start.
void PickupOrderDialog::tapConfirm()
{
    if (m_state->credit() && !m_state->paidInFullConfirmed) {
        Overlay::toast(this, QStringLiteral("请先勾选文本框确认客户已付讫"));
        return;
    }
    if (m_state->pieces() == 0) {
        Overlay::toast(this, QStringLiteral("请至少勾选一件衣物"));
        return;
    }
    spawnGuarded(confirmPickup());
}

// Runs one confirmation from the questions to the closing of the page. After each await the dialog
// may be destroyed, so self is checked before a member is touched again; the overlay and the state
// have holders of their own.
QCoro::Task<> PickupOrderDialog::confirmPickup()
{
    // Drops a second click while a run is waiting for an answer or for the server. Each exit below
    // that finds the dialog alive must reset the flag, or the button would stay dead.
    if (m_confirming)
        co_return;
    QPointer<PickupOrderDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // A local share of the state, which keeps it alive through the awaits even if the dialog and
    // its m_state are destroyed meanwhile.
    const std::shared_ptr<PickupOrderDialogState> state = m_state;
    if (state->credit() && !state->paidInFullConfirmed) {
        Overlay::toast(this, QStringLiteral("⚠️ 后付费订单需由客户结清并点击确认付讫"));
        co_return;
    }
    m_confirming = true;
    const bool unshelved = isOrderNotFullyShelved(state->order());
    const Json &entries = shelfEntries(state->order());
    const bool negotiation = std::any_of(entries.begin(), entries.end(),
                                         [](const Json &entry) { return entry.is_object() && isNegotiationEntry(entry); });
    // Negotiation first, then the unshelved garments; anything but a yes ends the run.
    std::vector<QCoro::Task<bool> (*)(QWidget *, bool)> questions;
    // Each question is queued only when its condition holds, so an order with neither goes
    // straight to the submission and one with both must get two yes answers.
    if (negotiation)
        questions.push_back(confirmNegotiationDialog);
    if (unshelved)
        questions.push_back(confirmUnshelvedDialog);
    for (const auto question : questions) {
        auto asked = question(this, largePrint());
        const bool yes = co_await asked;
        if (!self)
            co_return;
        if (!yes) {
            m_confirming = false;
            co_return;
        }
    }
    // Tested again after the questions, because the ticks live in shared state that can change
    // while a question is open.
    if (state->ticked().isEmpty()) {
        Overlay::toast(this, QStringLiteral("请至少勾选一件衣物"));
        m_confirming = false;
        co_return;
    }
    if (overlay)
        overlay->showLoading(QStringLiteral("正在处理..."));
    // A copy made before the submission. The receipt takes its order id from it later, when the
    // state has already been cleared.
    const PickupConfirmation confirmation = state->confirmation(unshelved);
    // Starts as a failure, so an environment without a notifier ends in the error toast instead of
    // passing for a booked pickup.
    PickupSubmitResult result{false, QStringLiteral("操作失败")};
    if (m_env.pickup) {
        auto submitted = m_env.pickup->submitPickup(confirmation);
        result = co_await submitted;
    }
    // Comes before the check of self: the loading cover belongs to the overlay and has to be taken
    // down even when the dialog is already gone.
    if (overlay)
        overlay->hideLoading();
    if (!self)
        co_return;
    m_confirming = false;
    // A failed submission leaves ticks, settlement and adjustment untouched, so the cashier can
    // press the button again without entering them anew.
    if (!result.success) {
        Overlay::toast(this, result.error.isEmpty() ? QStringLiteral("操作失败") : result.error);
        co_return;
    }
    Overlay::toast(this, QStringLiteral("取衣确认成功"));
    state->clearAfterConfirmation();
    if (m_env.printing) {
        ReceiptOrderRef ref;
        ref.id = confirmation.orderId;
        ref.orderNumber = optionalTextAt(state->order(), "order_number");
        ref.shopId = optionalTextAt(state->order(), "shop_id");
        // Started and not awaited, so the page closes without waiting for the printer. The pickup
        // is booked by now, and a printing failure does not change the result. Reports go to the
        // overlay because this dialog is about to close.
        spawnGuarded(printPickupReceipt(m_env.printing, printReportsOn(overlay), ref));
    }
    if (overlay)
        overlay->closePage(this, std::any(true));
}

// Shows the dialog as a page and waits until it closes. True means a booked pickup; without an
// overlay for pages, or when the page closes with no such result, the answer is false.
QCoro::Task<bool> openPickupOrderDialog(QWidget *context, Json order, PickupEnv env)
{
    Overlay *overlay = Overlay::forPages(context);
    if (!overlay)
        co_return false;
    auto shown = overlay->showPage(new PickupOrderDialog(std::move(order), std::move(env)));
    const std::any result = co_await shown;
    // The pointer form of any_cast gives null for an empty result or another type instead of
    // throwing, so leaving by the back button needs no special case.
    const bool *confirmed = std::any_cast<bool>(&result);
    co_return confirmed && *confirmed;
}
