/*
 * Builds the intake screen once and then refreshes it in place. The constructor creates the
 * widgets, connects the watched objects and ends with a first refresh; after that, user actions
 * call the tab state's operations, whose change signal leads back to rebuild(). That method first
 * adjusts the styling if the print size changed, then copies the current card, lines and flags
 * into the child widgets. The card panel is the exception: it is thrown away and created anew on
 * each refresh.
 */
#include "intake_tab/intake_tab.h"

#include "camera/photo_upload_queue.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "intake/card_discount_void.h"
#include "intake_tab/card_panel.h"
#include "intake_tab/intake_icons.h"
#include "intake_tab/intake_tab_state.h"
#include "intake_tab/intake_work_area.h"
#include "intake_tab/photo_upload_banner.h"
#include "intake/pricing.h"
#include "server/current_shop_provider.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Returns null without a shop. Otherwise the settings are copied into the caller's holder and its
// address is returned, so the pointer is valid only as long as that holder. A shop without
// settings gives a pointer to a null value.
const Json *shopSettings(const CurrentShopProvider *shop, Json &holder)
{
    if (!shop || !shop->value())
        return nullptr;
    holder = shop->value()->shopSettings.value_or(Json());
    return &holder;
}

// Sums the tag amounts and discounts separately and rounds only the final difference, so rounding
// does not build up per line. Tags of 100 and 50 with discounts of 10 and 0 give 140. Entries that
// are not objects are skipped.
double discountedTotal(const CartLines &lines)
{
    double tags = 0;
    double discounts = 0;
    for (const Json &line : lines) {
        if (!line.is_object())
            continue;
        tags += lenientDoubleAt(line, "tagAmount");
        discounts += lenientDoubleAt(line, "discount");
    }
    return roundMoney(tags - discounts);
}

} // namespace

IntakeTab::IntakeTab(IntakeTabState &state, IntakeTabWatch watch, QWidget *parent)
    : QWidget(parent), m_state(state), m_watch(watch)
{
    setObjectName(QStringLiteral("intakeTab"));
    setAttribute(Qt::WA_StyledBackground);
    // This can already start a search, if a card was waiting to be taken. The change signal is not
    // connected yet at this point; the rebuild() at the end of the constructor shows whatever
    // happened in between.
    m_state.setHost(this);

    auto *outer = new QVBoxLayout(this);
    m_searchRow = new QHBoxLayout;
    // The search box and its button: one half of the row in large print.
    m_searchHalf = new QWidget(this);
    m_searchHalf->setObjectName(QStringLiteral("intakeSearchHalf"));
    auto *half = new QHBoxLayout(m_searchHalf);
    half->setContentsMargins(0, 0, 0, 0);
    m_searchBox = new QWidget(m_searchHalf);
    m_searchBox->setObjectName(QStringLiteral("intakeSearchBox"));
    m_searchBox->setAttribute(Qt::WA_StyledBackground);
    auto *box = new QHBoxLayout(m_searchBox);
    box->setContentsMargins(wpx(10), 0, wpx(4), 0);
    box->setSpacing(wpx(6));
    auto *icon = new QLabel(m_searchBox);
    // Kept as a plain widget pointer, but restyle() casts it back to QLabel, so it has to remain a
    // label.
    m_searchIcon = icon;
    box->addWidget(icon);

    PosTextFieldOptions options;
    options.keyboardType = KeyboardKind::Text;
    // The text lives in the state's controller, not in the field. That is how the state can fill
    // in a card number or clear the box without knowing this widget.
    m_search = new PosTextField(&m_state.searchController(), options, m_searchBox);
    m_search->setObjectName(QStringLiteral("intakeSearchField"));
    m_search->onSubmitted = [this](const QString &) { spawnGuarded(m_state.searchCard()); };
    box->addWidget(m_search, 1);
    m_clear = new QToolButton(m_searchBox);
    m_clear->setObjectName(QStringLiteral("intakeSearchClear"));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:2px;}"));
    connect(m_clear, &QToolButton::clicked, this, [this] { m_state.searchController().clear(); });
    box->addWidget(m_clear);
    connect(&m_state.searchController(), &TextController::textChanged, this,
            [this](const QString &text) { m_clear->setVisible(!text.isEmpty()); });
    // The connection above reacts only to later edits, so the button's first visibility is set
    // from the text already in the controller.
    m_clear->setVisible(!m_state.searchController().text().isEmpty());

    m_searchButton = new QPushButton(QStringLiteral("搜索"), m_searchHalf);
    m_searchButton->setObjectName(QStringLiteral("intakeSearchButton"));
    m_searchButton->setCursor(Qt::PointingHandCursor);
    connect(m_searchButton, &QPushButton::clicked, this, [this] { spawnGuarded(m_state.searchCard()); });
    // A child of the button, so rebuild() places it in the button's own coordinates.
    m_ring = new ProgressRing(rpx(20), Qt::white, m_searchButton);
    m_ring->hide();

    half->addWidget(m_searchBox, 1);
    half->addWidget(m_searchButton);
    m_searchRow->addWidget(m_searchHalf, 1);
    outer->addLayout(m_searchRow);

    m_divider = new QFrame(this);
    m_divider->setObjectName(QStringLiteral("intakeDivider"));
    m_divider->setFrameShape(QFrame::NoFrame);
    m_divider->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_divider);

    // The banner is created even without a photo queue; its callback then does nothing and
    // rebuild() keeps it hidden.
    m_banner = new PhotoUploadBanner([this] {
        if (m_watch.photos)
            spawnGuarded(m_watch.photos->refreshQueueCounts());
    }, this);
    outer->addWidget(m_banner);

    m_workArea = new IntakeWorkArea(this);
    outer->addWidget(m_workArea, 1);

    // Four sources can trigger a refresh: the state, the print size, the shop and the photo queue.
    // Only the state is required, so the others are connected when present.
    connect(&m_state, &IntakeTabState::changed, this, &IntakeTab::rebuild);
    if (m_watch.elderMode)
        connect(m_watch.elderMode, &ElderModeNotifier::changed, this, &IntakeTab::rebuild);
    if (m_watch.shop)
        connect(m_watch.shop, &CurrentShopProvider::changed, this, &IntakeTab::rebuild);
    if (m_watch.photos)
        connect(m_watch.photos, &PhotoUploadQueue::changed, this, &IntakeTab::rebuild);
    rebuild();
}

CardPanel *IntakeTab::cardPanel() const
{
    return m_cardPanel;
}

bool IntakeTab::largePrint() const
{
    return m_watch.elderMode && m_watch.elderMode->value();
}

// Applies everything that depends on the print size and returns early if that has not changed,
// since rebuild() calls it on each refresh. m_styled is needed for the first call: m_styledLarge
// starts as false, which would otherwise look like standard print already applied.
void IntakeTab::restyle()
{
    const bool large = largePrint();
    if (m_styled && m_styledLarge == large)
        return;
    m_styled = true;
    m_styledLarge = large;
    // The cast relies on the constructor having installed a QVBoxLayout on this widget.
    auto *outer = static_cast<QVBoxLayout *>(layout());
    outer->setContentsMargins(wpx(large ? 12 : 16), hpx(large ? 10 : 12), wpx(large ? 12 : 16), hpx(large ? 10 : 12));
    outer->setSpacing(hpx(large ? 10 : 12));
    m_searchRow->setSpacing(wpx(large ? 16 : 14));
    m_searchHalf->layout()->setSpacing(wpx(large ? 12 : 10));
    setStyleSheet(large ? QStringLiteral("#intakeTab{background:white;}") : "#intakeTab{background:@greyL963;}"_qss);

    const int fieldFont = sppx(large ? 26 : 16);
    const int height = large ? hpx(72) : hpx(48);
    m_searchBox->setFixedHeight(height);
    m_searchBox->setStyleSheet(
        large ? "#intakeSearchBox{background:white;border:3px solid @grey900;border-radius:8px;}"_qss
              : "#intakeSearchBox{background:white;border:1px solid @blueGrey100;border-radius:10px;}"_qss);
    static_cast<QLabel *>(m_searchIcon)->setPixmap(intakeIcon(IntakeIcon::search, fieldFont + 4,
                                                              large ? QColor(pal::grey900) : QColor(pal::blueGrey400)));
    m_search->lineEdit()->setPlaceholderText(large ? QStringLiteral("手机号 / 卡号 / 姓名")
                                                   : QStringLiteral("手机号 / 卡号后四位"));
    m_search->lineEdit()->setStyleSheet(QStringLiteral("QLineEdit{border:none;background:transparent;font-size:%1px;color:%2;}")
                                            .arg(fieldFont)
                                            .arg(large ? QString(pal::black) : QString(pal::blueGrey900)));
    m_clear->setIcon(intakeIconSet(IntakeIcon::close, fieldFont, QColor(pal::blueGrey300)));
    m_clear->setIconSize(QSize(fieldFont, fieldFont));
    m_searchButton->setFixedHeight(height);
    m_searchButton->setMinimumWidth(wpx(large ? 130 : 96));
    // The adjacent literals join into one string before the suffix is applied, so the placeholders
    // count across the whole sheet: %1 is the corner radius, %2 the font size and %3 the side
    // padding.
    m_searchButton->setStyleSheet(
        "QPushButton{background:@blue700;color:white;border:none;border-radius:%1px;font-size:%2px;"_qss
                       "font-weight:700;padding:0 %3px;}QPushButton:pressed{background:@blue800;}"_qss
                       "QPushButton:disabled{background:@blue300;}"_qss
            .arg(large ? 8 : 10)
            .arg(sppx(large ? 28 : 17))
            .arg(wpx(18)));
    m_divider->setFixedHeight(large ? rpx(3) : 1);
    m_divider->setStyleSheet(large ? "#intakeDivider{background:@grey800;}"_qss
                                   : "#intakeDivider{background:@blueGreyL90;}"_qss);
}

// Reads the state and writes to the widgets. It runs on the state's change signal, so it must not
// itself call an operation that emits that signal, or it would call itself again.
void IntakeTab::rebuild()
{
    restyle();
    const bool large = largePrint();
    const Json &card = m_state.selectedCard();

    // The search button turns into a ring while a search runs.
    const bool searching = m_state.searching();
    m_searchButton->setEnabled(!searching);
    m_searchButton->setText(searching ? QString() : QStringLiteral("搜索"));
    // Centred by hand because the ring is in no layout: a button 100 wide and a ring 20 wide give
    // x = 40. Recomputed on each refresh, as the button's size can change in between.
    m_ring->move((m_searchButton->width() - m_ring->width()) / 2, (m_searchButton->height() - m_ring->height()) / 2);
    m_ring->setVisible(searching);

    // The card panel, only while a card is selected; a new one after every change.
    Json orgContext;
    if (m_state.groupCardContext())
        orgContext = m_state.groupCardContext()->context;
    // The refresh may have been started by the panel's own cancel callback, so deleting it
    // directly would destroy an object still running its code. deleteLater() waits for the event
    // loop, and hiding it at once keeps the old panel from showing beside the new one.
    if (m_cardPanel) {
        m_searchRow->removeWidget(m_cardPanel);
        m_cardPanel->hide();
        m_cardPanel->deleteLater();
        m_cardPanel = nullptr;
    }
    if (m_state.hasCard()) {
        CardPanelInputs inputs;
        inputs.card = card;
        inputs.largePrint = large;
        inputs.orgContext = orgContext;
        inputs.onCancel = [this] { m_state.deselectCard(); };
        inputs.onSetCustomer = [this] { spawnGuarded(m_state.bindGroupCardCustomer()); };
        m_cardPanel = new CardPanel(std::move(inputs), this);
        m_searchRow->addWidget(m_cardPanel, large ? 1 : 0);
    }
    // In large print the search half and the card panel share the row equally; otherwise the
    // panel takes what it needs and the search box the rest.
    m_searchHalf->setSizePolicy(large && m_cardPanel ? QSizePolicy::Ignored : QSizePolicy::Expanding,
                                QSizePolicy::Preferred);
    // The Ignored policy makes the layout disregard the size hint, so a wide panel cannot push the
    // equal stretch factors out of balance.
    if (large && m_cardPanel)
        m_cardPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Declared before the pointer that may refer to it, and it has to live until the discount
    // check below is done.
    Json settingsHolder;
    const Json *settings = shopSettings(m_watch.shop, settingsHolder);
    const CartLines lines = m_state.linesForCard();
    IntakeWorkAreaInputs inputs;
    inputs.card = card;
    inputs.lines = lines;
    inputs.submitting = m_state.submitting();
    inputs.submitBlocked = !m_state.canSubmit();
    inputs.onDeleteLine = [this](int index) { m_state.removeLine(index); };
    inputs.onSubmit = [this](bool walkIn) { spawnGuarded(m_state.submitOrder(walkIn)); };
    inputs.onEditLines = [this] { spawnGuarded(m_state.editLines()); };
    // For other cards the callback stays empty, so the work area has no group intake to start.
    if (m_state.isOrganisationCard())
        inputs.onGroupIntake = [this] { spawnGuarded(m_state.openGroupIntake()); };
    inputs.largePrint = large;
    // The total comes from the raw cart lines, not from the lines prepared for the card above.
    // Without a card or shop settings, null values are passed in their place.
    inputs.discountVoid = discountVoidOnLowBalance(card.is_object() ? card : Json(),
                                                   discountedTotal(m_state.lines()), settings ? *settings : Json());
    m_workArea->setInputs(std::move(inputs));

    if (m_watch.photos)
        m_banner->setState(m_watch.photos->state(), large);
    else
        m_banner->hide();
}

// Amounts depend on values whose changes do not all arrive as a signal here, so each time the tab
// is shown it is refreshed in full.
void IntakeTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The money settings are changed on the personal page: coming back redraws every amount.
    rebuild();
}
