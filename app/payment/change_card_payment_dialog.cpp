/*
 * Runs the page on which an order already paid is moved to another membership card. Widgets write
 * the user's choices to one state object, and its changed signal runs refresh(), which sets what
 * the widgets show from that state. Three requests feed it: the order with its candidate cards, a
 * price preview for the chosen card, and the transfer itself. Each can outlast the page, so after
 * a wait the code goes through guarded pointers. openChangeCardPayment() opens the page, starts
 * the first load and waits until the page reports that it is closed.
 */
#include "payment/change_card_payment_dialog.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "payment/payment_api.h"
#include "ui/flow_layout.h"
#include "ui/form_widgets.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {

const QString kOtherShopColor = QString(pal::orange900); // deep orange
const QString kPrimary = QString(pal::blue700);

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = namedLabel(QStringLiteral("sectionHeading"), text, parent);
    label->setStyleSheet("font-size:%1px;font-weight:bold;color:@grey900;"_qss.arg(sppx(15)));
    return label;
}

// A warning notice: an icon before a wrapping text on a pale amber ground.
QWidget *warningNotice(const QString &name, const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    // Needed for a plain QWidget to paint the background and border of its style sheet. The id
    // selector keeps them off the icon and text inside, so `name` has to be usable as an id.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("#%1{background:@amber50;border:1px solid @amber200;border-radius:%2px;}"_qss
                           .arg(name)
                           .arg(rpx(8)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    row->setSpacing(wpx(8));
    auto *icon = namedLabel(QStringLiteral("noticeIcon"), QStringLiteral("⚠"), box);
    icon->setStyleSheet("color:@orange700;font-size:%1px;"_qss.arg(sppx(16)));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *label = namedLabel(QStringLiteral("noticeText"), text, box);
    label->setWordWrap(true);
    label->setStyleSheet("color:@yellowL28;font-size:%1px;"_qss.arg(sppx(13)));
    row->addWidget(label, 1);
    return box;
}

// A label and its value on one row of an information box.
QLabel *infoRow(QVBoxLayout *column, const QString &name, const QString &caption, QWidget *parent)
{
    // Returns the value label, still empty; the caller keeps it and refreshBoxes() fills it in.
    auto *row = new QHBoxLayout;
    row->setSpacing(wpx(8));
    auto *left = namedLabel(QStringLiteral("infoCaption"), caption, parent);
    left->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(13)));
    // A common minimum width lets the values of rows with short captions start at the same place.
    left->setMinimumWidth(wpx(56));
    row->addWidget(left);
    auto *value = namedLabel(name, QString(), parent);
    value->setStyleSheet("color:@grey900;font-size:%1px;"_qss.arg(sppx(14)));
    row->addWidget(value, 1);
    column->addLayout(row);
    return value;
}

QLabel *bigAmount(const QString &name, QWidget *parent)
{
    auto *label = namedLabel(name, QString(), parent);
    label->setStyleSheet("color:@grey900;font-size:%1px;font-weight:bold;"_qss.arg(sppx(24)));
    return label;
}

QWidget *infoBox(const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet("#%1{background:white;border:1px solid @grey300;border-radius:%2px;}"_qss
                           .arg(name)
                           .arg(rpx(10)));
    // A hidden box keeps its place in the row: before a card is chosen the right half stays blank
    // and the original order does not spread over the full width.
    QSizePolicy policy = box->sizePolicy();
    policy.setRetainSizeWhenHidden(true); // the two boxes stay equally wide
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    box->setSizePolicy(policy);
    return box;
}

// A person outline (head and shoulders), drawn so that it needs no emoji font.
QPixmap personIcon(int side, const QColor &color)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is made in device pixels but drawn in logical ones: side 16 at a ratio of 2 gives
    // 32 by 32 pixels, while the coordinates below still run from 0 to 16.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const qreal s = side;
    // The head ends at 0.46 of the side. The curve of the shoulders has its control points at 0.55
    // but peaks at (1 + 3 * 0.55 + 3 * 0.55 + 1) / 8 = 0.6625, which leaves a gap between the two.
    painter.drawEllipse(QRectF(s * 0.3, s * 0.06, s * 0.4, s * 0.4));
    QPainterPath body;
    body.moveTo(s * 0.08, s);
    body.cubicTo(s * 0.08, s * 0.55, s * 0.92, s * 0.55, s * 0.92, s);
    body.closeSubpath();
    painter.drawPath(body);
    return pixmap;
}

} // namespace

// One option of a decision: a radio mark, a bold label and a grey line below.
class ChangeCardOptionTile : public QPushButton {
public:
    // The texts are child labels in a layout and the button's own text stays empty, because a push
    // button can not mix fonts and colours in its text.
    ChangeCardOptionTile(const QString &name, const QString &title, const QString &subtitle, QWidget *parent)
        : QPushButton(parent)
    {
        setObjectName(name);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(hpx(64));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
        row->setSpacing(wpx(10));
        m_mark = namedLabel(QStringLiteral("tileMark"), QString(), this);
        row->addWidget(m_mark, 0, Qt::AlignVCenter);
        auto *column = new QVBoxLayout;
        column->setSpacing(hpx(2));
        auto *titleLabel = namedLabel(QStringLiteral("tileTitle"), title, this);
        titleLabel->setStyleSheet("font-weight:bold;color:@grey900;font-size:%1px;"_qss.arg(sppx(14)));
        column->addWidget(titleLabel);
        auto *subtitleLabel = namedLabel(QStringLiteral("tileSubtitle"), subtitle, this);
        subtitleLabel->setStyleSheet("color:@greyL53;font-size:%1px;"_qss.arg(sppx(12)));
        subtitleLabel->setWordWrap(true);
        column->addWidget(subtitleLabel);
        row->addLayout(column, 1);
        // The labels let the mouse through to the button, so the whole tile reacts as one target.
        for (QLabel *label : {m_mark, titleLabel, subtitleLabel})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // toggled fires for a click as well as for setChecked() from refresh(), so the look
        // follows the check either way.
        connect(this, &QPushButton::toggled, this, [this](bool) { restyle(); });
        restyle();
    }

    // A push button measures its own text and icon, and both are empty here; the layout knows the
    // room the labels need.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }

private:
    // Redraws mark, ground and border from the check. The colours are the same for the tiles of a
    // pair, so the mark and the thicker border also tell the chosen one apart.
    void restyle()
    {
        const bool on = isChecked();
        m_mark->setText(on ? QStringLiteral("◉") : QStringLiteral("○"));
        m_mark->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;").arg(sppx(18)).arg(on ? kPrimary : QString(pal::grey500)));
        setStyleSheet(QStringLiteral("QPushButton{background:%1;border:%2px solid %3;border-radius:%4px;text-align:left;}")
                          .arg(on ? QString(pal::blue50) : QStringLiteral("white"))
                          .arg(on ? 2 : 1)
                          .arg(on ? kPrimary : QString(pal::grey300))
                          .arg(rpx(10)));
    }

    QLabel *m_mark = nullptr;
};

// Builds the whole page but sends no request; initChangeCardPayment() does that once the page is
// open. `orderId` is moved into the member, which the requests read later.
ChangeCardPaymentDialog::ChangeCardPaymentDialog(ChangeCardPaymentEnv env, QString orderId, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<ChangeCardPaymentDialogState>()), m_env(env),
      m_orderId(std::move(orderId))
{
    setObjectName(QStringLiteral("changeCardPaymentPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet("#changeCardPaymentPage { background: @greyL971; }"_qss);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTitleBar());

    m_stack = new QStackedWidget(this);
    auto *loading = new QWidget(m_stack);
    loading->setObjectName(QStringLiteral("changeCardLoading"));
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new ProgressRing(44, QColor(pal::blue500), loading), 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    // The order of adding is the page number used by refresh(): 0 loading, 1 error, 2 form. Insert
    // a new page at the end or change the numbers there.
    m_stack->addWidget(loading);
    m_stack->addWidget(buildErrorView());
    m_stack->addWidget(buildForm());
    root->addWidget(m_stack, 1);
    root->addWidget(buildBottomBar());

    // The widgets have to exist before refresh() runs, since it sets title bar, form and bottom
    // bar alike. The call below gives the page its first look without waiting for a change.
    connect(m_state.get(), &ChangeCardPaymentDialogState::changed, this, &ChangeCardPaymentDialog::refresh);
    refresh();
}

ChangeCardPaymentDialog::~ChangeCardPaymentDialog() = default;

QWidget *ChangeCardPaymentDialog::buildTitleBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("changeCardTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet("#changeCardTitleBar { background: white; border-bottom: 1px solid @grey300; }"_qss);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 12, 6);
    m_close = new QToolButton(bar);
    m_close->setObjectName(QStringLiteral("changeCardClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setAutoRaise(true);
    m_close->setMinimumSize(40, 40);
    // Close and cancel share closePage(), and refresh() disables both while the order is being
    // sent.
    connect(m_close, &QToolButton::clicked, this, &ChangeCardPaymentDialog::closePage);
    row->addWidget(m_close);
    auto *title = namedLabel(QStringLiteral("changeCardTitle"), QStringLiteral("换卡支付"), bar);
    QFont font = title->font();
    font.setPointSizeF(16);
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title);
    row->addStretch(1);
    return bar;
}

QWidget *ChangeCardPaymentDialog::buildErrorView()
{
    auto *view = new QWidget(m_stack);
    view->setObjectName(QStringLiteral("changeCardError"));
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    auto *icon = namedLabel(QStringLiteral("changeCardErrorIcon"), QStringLiteral("⚠"), view);
    icon->setStyleSheet("color:@red600;font-size:%1px;"_qss.arg(sppx(40)));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    // Filled by refresh() from the state's load error, so the text is empty until a load has
    // failed.
    m_errorText = namedLabel(QStringLiteral("changeCardErrorText"), QString(), view);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setStyleSheet("color:@grey800;font-size:%1px;"_qss.arg(sppx(14)));
    column->addWidget(m_errorText);
    auto *retry = new QPushButton(QStringLiteral("重试"), view);
    retry->setObjectName(QStringLiteral("changeCardRetry"));
    retry->setMinimumSize(wpx(120), hpx(40));
    // Calls the loader directly, as initChangeCardPayment() does nothing after its first call.
    connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(getTransferCards()); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

// Creates the sections of the form once, from top to bottom. Nothing is read from the state here:
// the labels start empty, and refresh() later fills them and decides which sections show. The
// connections go the other way and write the user's choices to the state.
QWidget *ChangeCardPaymentDialog::buildForm()
{
    auto *scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("changeCardForm"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("changeCardBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(wpx(24), hpx(16), wpx(24), hpx(16));
    column->setSpacing(hpx(12));

    // 1. the new card
    column->addWidget(heading(QStringLiteral("选择新卡"), body));
    m_cards = new QComboBox(body);
    m_cards->setObjectName(QStringLiteral("newCardCombo"));
    m_cards->setPlaceholderText(QStringLiteral("请选择新卡"));
    // The width follows the minimum of 24 characters and not the longest label, so one long card
    // name can not widen the form. Longer labels are elided in the list and shown in full as
    // tooltips.
    m_cards->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_cards->setMinimumContentsLength(24);
    m_cards->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_cards->setMinimumHeight(hpx(40));
    m_cards->view()->setTextElideMode(Qt::ElideRight);
    // activated reports picks by the user alone; the setCurrentIndex() in refreshCards() must not
    // start a preview.
    connect(m_cards, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_cards->itemData(index);
        // An index without data becomes an empty option, which onNewCardSelected() ignores.
        spawnGuarded(onNewCardSelected(id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt));
    });
    column->addWidget(m_cards);
    auto *noCards = warningNotice(QStringLiteral("noCandidateNotice"),
                                  QStringLiteral("该客户名下没有可用（有余额、非计次卡）的会员卡"), body);
    column->addWidget(noCards);
    // Only the text label is kept. refreshCards() hides the notice through its parent, so the
    // label has to remain a direct child of the notice box.
    m_noCards = noCards->findChild<QLabel *>(QStringLiteral("noticeText"));

    // 2. the client
    m_clientRow = new QWidget(body);
    // The row is hidden until the order has loaded, as there is no client to name before that.
    m_clientRow->setObjectName(QStringLiteral("clientRow"));
    auto *client = new QHBoxLayout(m_clientRow);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(wpx(6));
    auto *person = namedLabel(QStringLiteral("clientIcon"), QString(), m_clientRow);
    person->setPixmap(personIcon(sppx(16), QColor(pal::grey600)));
    client->addWidget(person);
    auto *caption = namedLabel(QStringLiteral("clientCaption"), QStringLiteral("客户"), m_clientRow);
    caption->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(14)));
    client->addWidget(caption);
    m_clientText = namedLabel(QStringLiteral("clientText"), QString(), m_clientRow);
    m_clientText->setStyleSheet("color:@grey900;font-size:%1px;font-weight:bold;"_qss.arg(sppx(14)));
    client->addWidget(m_clientText, 1);
    column->addWidget(m_clientRow);

    // 3. the original order and the new one
    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(wpx(12));
    // The two boxes have equal stretch and keep their size when hidden, so old and new amounts
    // stay side by side at the same widths.
    m_originalBox = infoBox(QStringLiteral("originalBox"), body);
    auto *left = new QVBoxLayout(m_originalBox);
    left->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    left->setSpacing(hpx(6));
    m_originalHeading = namedLabel(QStringLiteral("originalHeading"), QString(), m_originalBox);
    m_originalHeading->setStyleSheet("font-weight:bold;color:@grey900;font-size:%1px;"_qss.arg(sppx(15)));
    left->addWidget(m_originalHeading);
    m_originalCard = infoRow(left, QStringLiteral("originalCardNumber"), QStringLiteral("卡号"), m_originalBox);
    m_originalDiscount = infoRow(left, QStringLiteral("originalCardDiscount"), QStringLiteral("卡折扣"), m_originalBox);
    m_originalAmount = bigAmount(QStringLiteral("originalAmount"), m_originalBox);
    left->addWidget(m_originalAmount);
    left->addStretch(1);
    boxes->addWidget(m_originalBox, 1);

    auto *newBox = infoBox(QStringLiteral("newBox"), body);
    auto *right = new QVBoxLayout(newBox);
    right->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    // The busy row and the information below share the new box. refreshBoxes() shows at most one
    // of them: the first during a preview, the second once there is a summary.
    m_previewBusy = new QWidget(newBox);
    m_previewBusy->setObjectName(QStringLiteral("previewBusy"));
    auto *busyRow = new QHBoxLayout(m_previewBusy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->addWidget(new ProgressRing(18, QColor(pal::blue500), m_previewBusy));
    busyRow->addWidget(namedLabel(QStringLiteral("previewBusyText"), QStringLiteral("正在计算新折扣金额..."), m_previewBusy), 1);
    right->addWidget(m_previewBusy);
    // Its parent, the new box, is not kept in a member; refreshBoxes() reaches the box through
    // this widget.
    m_newInfo = new QWidget(newBox);
    m_newInfo->setObjectName(QStringLiteral("newInfo"));
    auto *info = new QVBoxLayout(m_newInfo);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(hpx(6));
    auto *newHeading = namedLabel(QStringLiteral("newHeading"), QStringLiteral("新订单信息"), m_newInfo);
    newHeading->setStyleSheet("font-weight:bold;color:@grey900;font-size:%1px;"_qss.arg(sppx(15)));
    info->addWidget(newHeading);
    m_newCard = infoRow(info, QStringLiteral("newCardNumber"), QStringLiteral("卡号"), m_newInfo);
    m_newDiscount = infoRow(info, QStringLiteral("newCardDiscount"), QStringLiteral("卡折扣"), m_newInfo);
    auto *amountRow = new QHBoxLayout;
    m_newAmount = bigAmount(QStringLiteral("newAmount"), m_newInfo);
    amountRow->addWidget(m_newAmount);
    // The text and its colour depend on the sign of the difference and are both set with each new
    // preview.
    m_diff = namedLabel(QStringLiteral("diffText"), QString(), m_newInfo);
    amountRow->addWidget(m_diff, 0, Qt::AlignBottom);
    amountRow->addStretch(1);
    info->addLayout(amountRow);
    right->addWidget(m_newInfo);
    right->addStretch(1);
    boxes->addWidget(newBox, 1);
    column->addLayout(boxes);

    // 4. the original order
    column->addWidget(heading(QStringLiteral("原订单处理"), body));
    auto *original = new QHBoxLayout;
    original->setSpacing(wpx(12));
    m_cancelOriginal = new ChangeCardOptionTile(QStringLiteral("cancelOriginalTile"), QStringLiteral("取消原订单"),
                                                QStringLiteral("默认：按新卡折扣重新计价"), body);
    m_keepOriginal = new ChangeCardOptionTile(QStringLiteral("keepOriginalTile"), QStringLiteral("保留原订单"),
                                              QStringLiteral("不取消不退款，新订单另计价"), body);
    // The two tiles are not tied by a button group. refresh() sets both checks from keepOriginal,
    // which is what makes them exclude each other.
    connect(m_cancelOriginal, &QPushButton::clicked, this, [this] { m_state->setKeepOriginal(false); });
    connect(m_keepOriginal, &QPushButton::clicked, this, [this] { m_state->setKeepOriginal(true); });
    original->addWidget(m_cancelOriginal, 1);
    original->addWidget(m_keepOriginal, 1);
    column->addLayout(original);

    // 5. the refund, or the credit notice
    m_creditNotice = warningNotice(QStringLiteral("creditNotice"),
                                   QStringLiteral("赊账订单换卡后，欠款将由新卡余额直接支付，原订单不产生退款。"), body);
    column->addWidget(m_creditNotice);
    // This section and the credit notice above answer to two separate questions of the state,
    // showsRefundChoice() and showsCreditNotice(). Whether a refund is offered is thus decided
    // there and not in the widgets.
    m_refundSection = new QWidget(body);
    m_refundSection->setObjectName(QStringLiteral("refundSection"));
    auto *refund = new QVBoxLayout(m_refundSection);
    refund->setContentsMargins(0, 0, 0, 0);
    refund->setSpacing(hpx(10));
    refund->addWidget(heading(QStringLiteral("退款方式"), m_refundSection));
    auto *refundTiles = new QHBoxLayout;
    refundTiles->setSpacing(wpx(12));
    m_refundCard = new ChangeCardOptionTile(QStringLiteral("refundCardTile"), QStringLiteral("退回账户"),
                                            QStringLiteral("原支付金额退回原卡余额"), m_refundSection);
    m_refundCash = new ChangeCardOptionTile(QStringLiteral("refundCashTile"), QStringLiteral("直接提现"),
                                            QStringLiteral("原支付金额现金退还"), m_refundSection);
    // As with the tiles above, the click stores the choice and refresh() derives the two checks
    // from the stored method.
    connect(m_refundCard, &QPushButton::clicked, this,
            [this] { m_state->setRefundMethod(QString::fromLatin1(kRefundToCard)); });
    connect(m_refundCash, &QPushButton::clicked, this,
            [this] { m_state->setRefundMethod(QString::fromLatin1(kRefundInCash)); });
    refundTiles->addWidget(m_refundCard, 1);
    refundTiles->addWidget(m_refundCash, 1);
    refund->addLayout(refundTiles);
    refund->addWidget(warningNotice(QStringLiteral("refundNotice"),
                                    QStringLiteral("只有已支付金额的10折卡用户可以直接退款，会员卡只能退入卡内/提现。"),
                                    m_refundSection));
    column->addWidget(m_refundSection);

    // 6. the shelves
    column->addWidget(heading(QStringLiteral("挂架处理"), body));
    auto *chips = new QWidget(body);
    chips->setObjectName(QStringLiteral("shelfChips"));
    auto *flow = new FlowLayout(chips, wpx(8));
    // The first text of a pair is the value given to the state, the second the label on the chip.
    const std::pair<const char *, const char *> modes[] = {
        {"keep", "保留挂架"}, {"release", "全部下架"}, {"auto", "全部自动分配"}};
    for (const auto &[mode, label] : modes) {
        auto *chip = new QPushButton(QString::fromUtf8(label), chips);
        chip->setObjectName(QStringLiteral("shelfChip"));
        // refresh() compares this property with shelfMode to find the chosen chip, so it has to be
        // the same string that the click passes to setShelfMode().
        chip->setProperty("mode", QString::fromLatin1(mode));
        chip->setCursor(Qt::PointingHandCursor);
        const QString value = QString::fromLatin1(mode);
        connect(chip, &QPushButton::clicked, this, [this, value] { m_state->setShelfMode(value); });
        flow->addWidget(chip);
        // Kept so that refresh() can restyle the chips; the widgets themselves belong to their
        // parent.
        m_shelfChips.push_back(chip);
    }
    column->addWidget(chips);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

QWidget *ChangeCardPaymentDialog::buildBottomBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("changeCardActionBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet("#changeCardActionBar { background: white; border-top: 1px solid @grey300; }"_qss);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(wpx(24), hpx(10), wpx(24), hpx(12));
    row->setSpacing(wpx(12));
    m_cancel = new QPushButton(QStringLiteral("取消"), bar);
    m_cancel->setObjectName(QStringLiteral("changeCardCancel"));
    m_cancel->setMinimumHeight(46);
    connect(m_cancel, &QPushButton::clicked, this, &ChangeCardPaymentDialog::closePage);
    row->addWidget(m_cancel, 1);
    // The button has no text yet, since refresh() puts it in or takes it out depending on whether
    // an order is being sent.
    m_confirm = new QPushButton(bar);
    m_confirm->setObjectName(QStringLiteral("changeCardConfirm"));
    m_confirm->setMinimumHeight(46);
    buildButtonStyle(QColor(pal::blue500), {.foregroundColor = QColor(Qt::white),
                                          .padding = std::nullopt,
                                          .minimumSize = std::nullopt,
                                          .cornerRadius = 8})
        .apply(m_confirm);
    QFont font = m_confirm->font();
    font.setBold(true);
    font.setPointSizeF(14);
    m_confirm->setFont(font);
    // A layout inside the button centres the ring over the place of the text. refresh() empties
    // the text while the ring shows, so the two do not overlap.
    auto *inside = new QHBoxLayout(m_confirm);
    inside->setContentsMargins(0, 0, 0, 0);
    m_confirmBusy = new ProgressRing(20, QColor(Qt::white), m_confirm);
    m_confirmBusy->setObjectName(QStringLiteral("confirmBusy"));
    inside->addWidget(m_confirmBusy, 0, Qt::AlignCenter);
    connect(m_confirm, &QPushButton::clicked, this, [this] { spawnGuarded(transferOrder()); });
    // Stretch 2 against 1 makes confirm about twice as wide as cancel.
    row->addWidget(m_confirm, 2);
    return bar;
}

// Brings the widgets in line with the state and writes nothing back to it. It runs on each change
// signal, so it has to stay cheap and must not trigger the handlers that change the state.
void ChangeCardPaymentDialog::refresh()
{
    const ChangeCardPaymentDialogState &s = *m_state;
    // Loading comes before an error, so a retry shows the ring even if an earlier error is still
    // stored.
    m_stack->setCurrentIndex(s.loadingCards ? 0 : s.loadError ? 1 : 2);
    m_errorText->setText(s.loadError.value_or(QString()));
    m_close->setEnabled(!s.submitting);
    m_cancel->setEnabled(!s.submitting);
    m_confirm->setEnabled(s.canConfirm());
    m_confirm->setText(s.submitting ? QString() : QStringLiteral("确认换卡支付"));
    m_confirmBusy->setVisible(s.submitting);

    refreshCards();
    m_clientRow->setVisible(s.orderInfo.has_value());
    if (s.orderInfo)
        m_clientText->setText(textAt(*s.orderInfo, "client_name") + QStringLiteral("（")
                              + textAt(*s.orderInfo, "client_phone") + QStringLiteral("）"));
    refreshBoxes();

    // setChecked() emits toggled but not clicked: the tile restyles itself, while the click
    // handlers that write to the state stay silent.
    m_cancelOriginal->setChecked(!s.keepOriginal);
    m_keepOriginal->setChecked(s.keepOriginal);
    m_creditNotice->setVisible(s.showsCreditNotice());
    m_refundSection->setVisible(s.showsRefundChoice());
    m_refundCard->setChecked(s.refundMethod == QLatin1String(kRefundToCard));
    m_refundCash->setChecked(s.refundMethod == QLatin1String(kRefundInCash));
    for (QPushButton *chip : m_shelfChips) {
        // Exactly the chips whose mode equals shelfMode are drawn as chosen; a mode without a chip
        // leaves none highlighted.
        const bool on = chip->property("mode").toString() == s.shelfMode;
        chip->setProperty("chosen", on);
        chip->setStyleSheet(on ? "QPushButton{background:@blue50;color:%1;font-weight:bold;border:1px solid %1;"_qss
                                                "border-radius:16px;padding:6px 16px;font-size:%2px;}"
                                     .arg(kPrimary)
                                     .arg(sppx(14))
                               : "QPushButton{background:white;color:@grey800;border:1px solid @grey400;"_qss
                                                "border-radius:16px;padding:6px 16px;font-size:%1px;}"
                                     .arg(sppx(14)));
    }
}

// Updates the dropdown in two steps: the entries only if ids or labels have changed, then the
// selection, the colour and the visibility each time.
void ChangeCardPaymentDialog::refreshCards()
{
    const ChangeCardPaymentDialogState &s = *m_state;
    const std::optional<QString> shop = s.orderShopId();
    const std::vector<Json> offered = s.offeredCards();
    // The key joins id and label of the offered cards with separators. An unchanged key means the
    // entries can stay, which spares a list the user may have open from being cleared by an
    // unrelated change.
    QStringList key;
    for (const Json &card : offered)
        key << textAt(card, "id") + QLatin1Char('\x1f') + cardOptionLabel(card, shop);
    const QString joined = key.join(QLatin1Char('\x1e'));
    // Covers both clear() and setCurrentIndex() below, which would otherwise announce index
    // changes that nobody chose.
    const QSignalBlocker blocker(m_cards);
    if (joined != m_shownCardsKey) {
        m_shownCardsKey = joined;
        m_cards->clear();
        for (const Json &card : offered) {
            const QString label = cardOptionLabel(card, shop);
            // The id goes into the default user role, where findData() and the activated handler
            // look for it.
            m_cards->addItem(label, textAt(card, "id"));
            const int index = m_cards->count() - 1;
            m_cards->setItemData(index, label, Qt::ToolTipRole);
            if (isOtherShopCard(card, shop)) {
                m_cards->setItemData(index, QColor(kOtherShopColor), Qt::ForegroundRole);
                // Marks a card of another shop in a role of its own, so that the closed dropdown
                // can be coloured later without going back to the card.
                m_cards->setItemData(index, true, Qt::UserRole + 1);
            }
        }
    }
    // -1 stands for no choice, or for a chosen card that is no longer offered, and makes the
    // dropdown show its placeholder.
    const int current = s.newCardId ? m_cards->findData(*s.newCardId) : -1;
    m_cards->setCurrentIndex(current);
    // The closed drop-down draws the chosen card of another shop in deep orange too.
    const bool otherShop = current >= 0 && m_cards->itemData(current, Qt::UserRole + 1).toBool();
    QPalette palette = m_cards->palette();
    // Taking the normal colour from the application undoes the orange when the user moves from a
    // card of another shop to one of the order's own.
    const QColor text = otherShop ? QColor(kOtherShopColor) : QApplication::palette(m_cards).color(QPalette::ButtonText);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Text, text);
    m_cards->setPalette(palette);
    // Judged by the candidates and not by the offered cards: the notice appears when the client
    // has no candidate at all, and then takes the dropdown's place.
    m_cards->setVisible(!s.candidateCards.empty());
    m_noCards->parentWidget()->setVisible(s.candidateCards.empty());
}

// Fills the original order on the left and the previewed one on the right. Each side shows only
// when its data is there.
void ChangeCardPaymentDialog::refreshBoxes()
{
    const ChangeCardPaymentDialogState &s = *m_state;
    m_originalBox->setVisible(s.orderInfo.has_value());
    if (s.orderInfo) {
        const Json &order = *s.orderInfo;
        m_originalHeading->setText(QStringLiteral("原订单信息  订单号 ") + textAt(order, "order_number"));
        m_originalCard->setText(textAt(order, "card_number", QStringLiteral("-")));
        const Json &discount = valueAt(order, "card_discount");
        // A missing discount gets a dash here, before cardDiscountLabel() is asked to word it.
        m_originalDiscount->setText(discount.is_null() ? QStringLiteral("-") : cardDiscountLabel(discount));
        m_originalAmount->setText(QStringLiteral("¥") + amountText(valueAt(order, "total_amount_paid")));
    }
    // Stands in for an absent preview so that the lookups below need no null test. It is declared
    // before the reference, which may be bound to it for the rest of the function.
    const Json noPreview;
    const Json &preview = s.preview ? *s.preview : noPreview;
    const bool hasSummary = valueAt(preview, "summary").is_object();
    m_previewBusy->setVisible(s.newCardId && s.previewing);
    m_newInfo->setVisible(s.newCardId && !s.previewing && hasSummary);
    // The whole box vanishes while no card is chosen, and also when the preview ended without a
    // summary, as after a failure with nothing stored.
    m_newInfo->parentWidget()->setVisible(s.newCardId.has_value() && (s.previewing || hasSummary));
    // During a new preview the old figures are left in the hidden labels; they are replaced before
    // the labels show again.
    if (hasSummary && !s.previewing) {
        const Json &summary = objectAt(preview, "summary");
        const Json &card = objectAt(preview, "card");
        m_newCard->setText(textAt(card, "number", QStringLiteral("-")));
        m_newDiscount->setText(cardDiscountLabel(valueAt(card, "discount")));
        m_newAmount->setText(QStringLiteral("¥") + amountText(valueAt(summary, "new_total_amount_paid")));
        const Json &diff = valueAt(summary, "diff");
        m_diff->setText(transferDiffText(diff));
        // The sign picks the colour: a difference of 12 or 0 is green, one of -5 is red.
        const bool less = parseLenientDouble(diff) >= 0;
        m_diff->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;font-weight:bold;")
                                  .arg(less ? QString(pal::green800) : QString(pal::red700))
                                  .arg(sppx(14)));
    }
}

// Starts the first load once, however often it is called. It is separate from the constructor so
// that the page can be opened before the request begins.
void ChangeCardPaymentDialog::initChangeCardPayment()
{
    if (m_started)
        return;
    m_started = true;
    spawnGuarded(getTransferCards());
}

QCoro::Task<> ChangeCardPaymentDialog::getTransferCards()
{
    // The page may be deleted during the wait. After it, members are reached through `self` and
    // not through `this`, which a coroutine does not keep alive.
    QPointer<ChangeCardPaymentDialog> self(this);
    PaymentApi api(m_env.api);
    // Set before the request, so the loading page covers the wait and a retry leaves the error
    // page at once.
    m_state->beginTransferCardsLoad();
    try {
        auto reply = api.transferCards(m_orderId);
        const Json data = co_await reply;
        // A page that is gone or no longer shown drops the answer. An exception thrown while
        // applying it ends in the handler below, like a failed request.
        if (self && self->shown())
            self->m_state->applyTransferCards(valueAt(data, "order"), valueAt(data, "cards"));
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        debugConsole(QStringLiteral("0xE11: getTransferCards error: ") + text);
        // The failure is shown on the error page with its retry button and not as a toast, because
        // without the order there is no form to return to.
        if (self && self->shown())
            self->m_state->failTransferCardsLoad(text);
    }
}

QCoro::Task<> ChangeCardPaymentDialog::onNewCardSelected(std::optional<QString> cardId)
{
    if (!cardId)
        co_return;
    // The choice has to be stored first, since previewTransfer() takes the card from the state and
    // not as an argument.
    m_state->chooseNewCard(*cardId);
    auto previewing = previewTransfer();
    co_await previewing;
}

// Asks for the price with the chosen card. Picking another card starts a second preview while the
// first may still be running, so each one carries a tag that tells whether it is still the current
// one.
QCoro::Task<> ChangeCardPaymentDialog::previewTransfer()
{
    if (!m_state->newCardId)
        co_return;
    QPointer<ChangeCardPaymentDialog> self(this);
    // Looked up before the wait, as the page may be gone afterwards while the overlay is still
    // there to show the toast.
    QPointer<Overlay> overlay = Overlay::of(this);
    PaymentApi api(m_env.api);
    // A copy, so this request keeps the card it was started for even if the choice changes while
    // it runs.
    const QString newCardId = *m_state->newCardId;
    const LoadTag tag = m_state->beginPreview();
    try {
        auto reply = api.previewTransfer(m_orderId, newCardId);
        const Json data = co_await reply;
        // The tag goes along so the state can tell a late answer from the current one. If the user
        // picks A and then B, the answer for A arrives with the older tag.
        if (self && self->shown())
            self->m_state->applyPreview(tag, data);
    } catch (...) {
        const QString text = exceptionText(std::current_exception());
        debugConsole(QStringLiteral("0xE12: previewTransfer error: ") + text);
        // A failure for a card that is no longer chosen says nothing about the chosen one.
        const bool stale = self && !tag.live();
        if (self && self->shown())
            self->m_state->failPreview(tag);
        // `stale` is false when the page is gone, so that failure is still reported. It is true
        // only for a living page that has moved on to another card.
        if (!stale && overlay)
            overlay->showToast(QStringLiteral("预览失败：") + text);
    }
}

// Sends the transfer after three checks and, for a refund in cash, a question to the user. Nothing
// is sent until these have passed, and the page closes only on a success reported by the server.
QCoro::Task<> ChangeCardPaymentDialog::transferOrder()
{
    QPointer<ChangeCardPaymentDialog> self(this);
    const ScreenBusy report(this, nullptr); // the reports outlive the page, which closes on success
    if (!m_state->newCardId) {
        report.toast(QStringLiteral("请先选择新卡"));
        co_return;
    }
    if (!m_state->preview) {
        report.toast(QStringLiteral("金额预览尚未加载，请稍候"));
        co_return;
    }
    // Guards against a second send while the first is under way, without a toast, since the ring
    // on the button already shows it.
    if (m_state->submitting)
        co_return;
    // The money is handed over outside the program, so the user has to confirm that before the
    // order changes.
    if (m_state->needsCashConfirmation()) {
        const QString amount = m_state->cashRefundAmountText();
        // A function set in confirmCashRefund replaces the built-in dialog; both return the same
        // kind of task, so the code below does not care which one asked.
        auto asking = confirmCashRefund ? confirmCashRefund(amount) : confirmCashRefundDialog(this, amount);
        const std::optional<bool> answer = co_await asking;
        // An empty answer differs from true just as false does, so closing the question without a
        // choice also sends nothing.
        if (!self || !self->shown() || answer != true)
            co_return;
        // Nothing else can run while the dialog is up, but the chosen card must still have its preview.
        if (!self->m_state->canConfirm())
            co_return;
    }
    PaymentApi api(self->m_env.api);
    // Built after the question and before the wait for the server, so it holds the choices as they
    // stood when the user confirmed.
    Json body = self->m_state->transferBody(self->m_orderId);
    // While this is set, refresh() disables close, cancel and confirm and puts the ring in place
    // of the text.
    self->m_state->setSubmitting(true);
    try {
        auto reply = api.transferOrder(std::move(body));
        const Json data = co_await reply;
        // A reply can arrive without an exception and still report no success. The page then stays
        // open with its choices.
        if (parseLenientBool(valueAt(data, "success"))) {
            if (self && self->shown())
                self->closePage();
            report.toast(QStringLiteral("换卡支付成功，新订单 ") + textAt(data, "order_number"));
        } else {
            report.toast(QStringLiteral("换卡支付失败"));
        }
    } catch (...) {
        // This also catches an answer that could not be read, so the toast says that the call
        // failed and not which step of it did.
        const QString text = exceptionText(std::current_exception());
        debugConsole(QStringLiteral("0xE13: transferOrder error: ") + text);
        report.toast(QStringLiteral("换卡支付失败：") + text);
    }
    // After a failure this makes the buttons usable again for another attempt.
    if (self && self->shown())
        self->m_state->setSubmitting(false);
}

// Hides the page and announces the end but does not delete it; openChangeCardPayment() hands it to
// the overlay for that. The flag is set before the signal, so a listener that calls back in here
// gets no second one.
void ChangeCardPaymentDialog::closePage()
{
    if (m_closed)
        return;
    m_closed = true;
    hide();
    emit closed();
}

QCoro::Task<> ChangeCardPaymentDialog::closedTask()
{
    // The signal comes once. Waiting for it after the page has closed would never end, so the flag
    // is asked first.
    if (!m_closed) {
        auto closing = qCoro(this, &ChangeCardPaymentDialog::closed);
        co_await closing;
    }
}

// Asks whether the cash has been handed back and returns true for continue and false for cancel.
// The caller takes anything but true as a refusal.
QCoro::Task<std::optional<bool>> confirmCashRefundDialog(QWidget *host, QString amount)
{
    Overlay *overlay = Overlay::of(host);
    // Without an overlay the question can not be asked. The box has not been created yet, so
    // nothing is left behind.
    if (!overlay)
        co_return std::nullopt;
    // Created without a parent and handed to the overlay by showDialog() below.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("cashRefundConfirm"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#cashRefundConfirm{background:white;border-radius:12px;}"));
    box->setMinimumWidth(wpx(380));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    column->setSpacing(hpx(12));
    auto *title = namedLabel(QStringLiteral("cashRefundTitle"), QStringLiteral("确认现金提现"), box);
    title->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;").arg(sppx(18)));
    column->addWidget(title);
    auto *text = namedLabel(QStringLiteral("cashRefundText"),
                            QStringLiteral("请确认已将 ¥") + amount + QStringLiteral(" 元现金退还给客户，再继续换卡支付。"), box);
    text->setWordWrap(true);
    text->setStyleSheet("font-size:%1px;color:@grey800;"_qss.arg(sppx(15)));
    column->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), box);
    cancel->setObjectName(QStringLiteral("cashRefundCancel"));
    auto *confirm = new QPushButton(QStringLiteral("已退款，继续"), box);
    confirm->setObjectName(QStringLiteral("cashRefundContinue"));
    confirm->setStyleSheet("QPushButton{background:@orange900;color:white;font-weight:bold;border:none;"_qss
                                          "border-radius:6px;padding:8px 18px;font-size:%1px;}"
                               .arg(sppx(14)));
    cancel->setStyleSheet("QPushButton{background:white;color:@grey800;border:1px solid @grey400;"_qss
                                         "border-radius:6px;padding:8px 18px;font-size:%1px;}"
                              .arg(sppx(14)));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // The buttons live in the box and could be pressed when the overlay is already going away, so
    // their handlers test this pointer first.
    QPointer<Overlay> guard(overlay);
    // The second argument is the answer that the wait on showDialog() below receives.
    QObject::connect(cancel, &QPushButton::clicked, box, [guard, box] {
        if (guard)
            guard->dismissContaining(box, false);
    });
    QObject::connect(confirm, &QPushButton::clicked, box, [guard, box] {
        if (guard)
            guard->dismissContaining(box, true);
    });
    DialogOptions options;
    options.tag = QStringLiteral("cashRefundConfirm");
    auto shown = overlay->showDialog(box, options);
    const std::optional<bool> answer = co_await shown;
    co_return answer;
}

// Covers the whole life of the page: the task finishes when the page has closed, so a caller that
// awaits it can reload its own data afterwards.
QCoro::Task<> openChangeCardPayment(QWidget *host, ChangeCardPaymentEnv env, QString orderId)
{
    // Held as a guarded pointer because the wait below lasts as long as the page is open, and the
    // overlay may not survive that.
    QPointer<Overlay> overlay = Overlay::forPages(host);
    if (!overlay)
        co_return;
    QPointer<ChangeCardPaymentDialog> page = new ChangeCardPaymentDialog(env, std::move(orderId), overlay->host());
    overlay->openPage(page);
    // Comes after openPage(), since the loader applies its answer only to a page that is shown.
    page->initChangeCardPayment();
    auto closing = page->closedTask();
    co_await closing;
    // The page has merely hidden itself by now; this takes it out of the overlay.
    if (overlay)
        overlay->closePage(page);
}
