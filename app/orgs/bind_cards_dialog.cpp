/*
 * Collects card numbers and a card type, asks the server what binding would do to each card, and
 * binds once no listed card is refused. The constructor builds the widgets, and refresh() redraws
 * the changing ones from the members. previewBindCards() fills the preview members, an edit
 * empties them through discardPreview(), and confirmBindCards() sends what the preview saved, so a
 * confirmation needs a completed preview first. The flags m_previewing and m_binding keep the two
 * requests from overlapping.
 */
#include "orgs/bind_cards_dialog.h"

#include "backoffice/backoffice_widgets.h"
#include "backoffice/org_card_api.h"
#include "core/error_handlers.h"
#include "orgs/org_card_rules.h"
#include "orgs/org_card_widgets.h"
#include "orgs/org_cards_state.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

// The organisation's name goes only into the title and the card types only into the combo box;
// neither is kept. The organisation's id, the environment and the callback are stored because the
// later requests need them.
BindCardsDialog::BindCardsDialog(AdminEnv env, QString orgId, QString orgName, Json cardTypes, std::function<void()> onDone,
                                 QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_orgId(std::move(orgId)), m_onDone(std::move(onDone)),
      m_numbers(new TextController(this))
{
    QVBoxLayout *column = setupOrgDialog(this, QStringLiteral("bindCardsDialog"), 1280);
    column->addWidget(makeTitle(QStringLiteral("绑入已有卡 - ") + orgName, 18, this));
    auto *notice = new CaptionText(QStringLiteral("绑入后整卡向团单卡种对齐：折扣、最低续费、有效期按卡种重置，并立即按团单卡计价（含团单专属衣物）。绑入不可撤销。"),
                                   QColor(pal::grey600), this);
    notice->setWordWrap(true);
    column->addWidget(notice);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setObjectName(QStringLiteral("bindMiddle"));
    // The scroll area's viewport is its child and middle is the viewport's child, so the second
    // selector reaches middle. Naming the scroll area in both selectors keeps the transparent
    // background off the fields deeper inside.
    scroll->setStyleSheet(QStringLiteral("#bindMiddle,#bindMiddle>QWidget>QWidget{background:transparent;}"));
    auto *middle = new QWidget;
    auto *inner = new QVBoxLayout(middle);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(hpx(10));
    m_types = new QComboBox(middle);
    m_types->setObjectName(QStringLiteral("bindCardType"));
    m_types->setPlaceholderText(QStringLiteral("请选择卡种"));
    for (const Json &type : cardTypes)
        if (isActiveRow(type))
            m_types->addItem(bindCardTypeLabel(type), textAt(type, "id"));
    m_types->setCurrentIndex(-1);
    // A single active type leaves nothing to choose, so it is selected at once. With two or more
    // the index stays at -1, the placeholder shows and a preview is refused until the user picks
    // one.
    if (m_types->count() == 1) {
        m_selectedCardTypeId = m_types->itemData(0).toString();
        m_types->setCurrentIndex(0);
    }
    // The activated signal comes from a user's pick only, so the setCurrentIndex call inside
    // chooseCardType() does not lead back here.
    connect(m_types, &QComboBox::activated, this, [this](int index) { chooseCardType(m_types->itemData(index).toString()); });
    inner->addWidget(new LabelledFieldRow(QStringLiteral("卡种"), m_types, false, middle));

    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("卡号：可扫码或从 Excel 粘贴，多张用换行/逗号/空格分隔");
    options.keyboardType = KeyboardKind::Multiline;
    options.maxLines = 4;
    options.styleSheet = "border:1px solid @blueGrey100;border-radius:%1px;padding:%2px;font-size:%3px;"_qss
                             .arg(rpx(6))
                             .arg(hpx(6))
                             .arg(sppx(14));
    auto *numbers = new PosTextField(m_numbers, options, middle);
    numbers->setObjectName(QStringLiteral("bindNumbers"));
    inner->addWidget(numbers);
    // Superseding happens on every change, even with no rows on screen, because a preview may
    // still be under way for the old text. Discarding is needed only when rows are shown, which
    // spares a rebuild for each typed character.
    connect(m_numbers, &TextController::textChanged, this, [this] {
        m_previewTags.supersedeAll();
        if (!m_previewRows.empty())
            discardPreview();
    });

    auto *previewLine = new QHBoxLayout;
    m_preview = new QPushButton(QStringLiteral("⟳ 预览对照"), middle);
    m_preview->setObjectName(QStringLiteral("bindPreview"));
    m_preview->setCursor(Qt::PointingHandCursor);
    m_preview->setStyleSheet("QPushButton{background:white;color:@purple700;border:1px solid @purple200;border-radius:%1px;"_qss
                                            "padding:%2px %3px;font-size:%4px;}QPushButton:disabled{color:@grey500;border-color:@grey300;}"_qss
                                 .arg(rpx(6))
                                 .arg(hpx(6))
                                 .arg(wpx(14))
                                 .arg(sppx(14)));
    connect(m_preview, &QPushButton::clicked, this, [this] { spawnGuarded(previewBindCards()); });
    previewLine->addWidget(m_preview);
    m_unbindable = plainLabel(QString(), middle, "color:@red700;font-size:%1px;"_qss.arg(sppx(13)));
    m_unbindable->setObjectName(QStringLiteral("bindUnbindableCount"));
    previewLine->addWidget(m_unbindable);
    previewLine->addStretch(1);
    inner->addLayout(previewLine);

    auto *boxScroll = new QScrollArea(middle);
    boxScroll->setObjectName(QStringLiteral("bindPreviewBox"));
    boxScroll->setWidgetResizable(true);
    boxScroll->setMaximumHeight(hpx(520));
    boxScroll->setStyleSheet("#bindPreviewBox{border:1px solid @grey300;border-radius:%1px;background:white;}"_qss.arg(rpx(8)));
    auto *listHost = new QWidget;
    m_previewList = new QVBoxLayout(listHost);
    m_previewList->setContentsMargins(wpx(10), hpx(6), wpx(10), hpx(6));
    m_previewList->setSpacing(0);
    boxScroll->setWidget(listHost);
    m_previewBox = boxScroll;
    boxScroll->setMinimumHeight(hpx(220));
    inner->addWidget(boxScroll, 1);
    inner->addStretch(0); // takes the height only while the preview box is hidden
    scroll->setWidget(middle);
    column->addWidget(scroll, 1);

    // The confirm button gets its text from refresh(), since the label carries the number of
    // cards.
    const OrgDialogButtons buttons =
        addOrgDialogButtons(column, this, QString(), QStringLiteral("bindCancel"), QStringLiteral("bindConfirm"),
                            [this] { spawnGuarded(confirmBindCards()); });
    m_cancel = buttons.cancel;
    m_confirm = buttons.confirm;
    setMinimumHeight(std::min(hpx(560), hpx(768 * 0.9)));
    // Must stay last: refresh() uses the buttons, the label and the preview box without null
    // checks.
    refresh();
}

// Serves both the combo box and callers in code, which is why it also moves the combo box to the
// given id. Choosing the same type again discards the preview too.
void BindCardsDialog::chooseCardType(const QString &id)
{
    m_selectedCardTypeId = id;
    m_types->setCurrentIndex(id.isEmpty() ? -1 : m_types->findData(id));
    m_previewTags.supersedeAll();
    discardPreview();
}

// Gives 0 for an empty preview as well, so 0 alone does not mean that there is something to bind.
int BindCardsDialog::unbindableCount() const
{
    int count = 0;
    for (const Json &item : m_previewRows)
        count += isBindableItem(item) ? 0 : 1;
    return count;
}

// Drives the confirm button. With three previewed numbers and one refused card it is false, and it
// stays false until a new preview has no refused card.
bool BindCardsDialog::canConfirm() const
{
    return !m_binding && !m_previewing && !m_previewNumbers.isEmpty() && unbindableCount() == 0;
}

// The count of refused cards belongs to one preview: it must not outlive it on screen.
void BindCardsDialog::withdrawUnbindableToast()
{
    // The text is compared so that a different toast shown in the meantime is left alone.
    Overlay *overlay = Overlay::of(this);
    if (overlay && !m_unbindableToast.isEmpty() && overlay->currentToastText() == m_unbindableToast)
        overlay->hideToast();
    m_unbindableToast.clear();
}

// Clears the rows together with the input they were asked for, so that neither can be used without
// the other. It does not supersede a preview under way; callers do that first.
void BindCardsDialog::discardPreview()
{
    withdrawUnbindableToast();
    m_previewRows = Json::array();
    m_previewNumbers.clear();
    m_previewedNumbers.clear();
    m_previewedCardTypeId.clear();
    refresh();
}

// The row is created without a parent; adding it to the preview list's layout hands it to that
// layout's widget.
QWidget *BindCardsDialog::buildPreviewRow(const Json &item)
{
    const BindPreviewLines lines = bindPreviewLines(item);
    const bool bindable = isBindableItem(item);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("bindPreviewRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, hpx(6), 0, hpx(6));
    column->setSpacing(hpx(2));
    auto *first = new QHBoxLayout;
    first->addWidget(plainLabel(lines.number, row, "font-weight:700;color:@grey900;font-size:%1px;"_qss.arg(sppx(14))));
    auto *holder = plainLabel(lines.holder, row, "color:@grey600;font-size:%1px;"_qss.arg(sppx(13)));
    // Ignoring the label's preferred width lets a long holder text shrink instead of pushing the
    // tag out of the row.
    holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(holder, 1);
    auto *tag = new StatusTag(lines.tag, bindable ? QColor(pal::green700) : QColor(pal::red700), row);
    tag->setObjectName(QStringLiteral("bindRowTag"));
    first->addWidget(tag);
    column->addLayout(first);
    auto *money = plainLabel(lines.money, row, "color:@grey800;font-size:%1px;"_qss.arg(sppx(13)));
    money->setObjectName(QStringLiteral("bindRowMoney"));
    column->addWidget(money);
    auto *renewal = plainLabel(lines.renewal, row, "color:@grey800;font-size:%1px;"_qss.arg(sppx(13)));
    renewal->setObjectName(QStringLiteral("bindRowRenewal"));
    column->addWidget(renewal);
    return row;
}

// Rebuilds the whole row list instead of patching it, so it can be called after any change of
// state. Separators go between rows only: three rows get two lines.
void BindCardsDialog::refresh()
{
    m_preview->setText(m_previewing ? QStringLiteral("预览中...") : QStringLiteral("⟳ 预览对照"));
    m_preview->setEnabled(!m_previewing && !m_binding);
    const int unbindable = unbindableCount();
    m_unbindable->setText(unbindable > 0 ? QString::number(unbindable) + QStringLiteral(" 张不可绑入") : QString());
    m_unbindable->setVisible(unbindable > 0);
    clearLayout(m_previewList);
    bool firstRow = true;
    for (const Json &item : m_previewRows) {
        if (!firstRow) {
            auto *line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet("color:@grey200;"_qss);
            m_previewList->addWidget(line);
        }
        firstRow = false;
        m_previewList->addWidget(buildPreviewRow(item));
    }
    m_previewList->addStretch(1);
    m_previewBox->setVisible(!m_previewRows.empty());
    // Cancelling stays possible during a preview, which changes nothing on the server, but not
    // during a binding.
    m_cancel->setEnabled(!m_binding);
    m_confirm->setLabel(QStringLiteral("确认绑入 ") + QString::number(m_previewNumbers.size()) + QStringLiteral(" 张"));
    m_confirm->setBusy(m_binding);
    m_confirm->setEnabled(canConfirm());
}

// A call made while either request runs returns without a signal. A refusal for a missing type or
// number does emit previewFinished(), so a listener is told that this attempt has ended. The type
// and the parsed numbers are held in locals, since the fields can change while the request is out.
QCoro::Task<> BindCardsDialog::previewBindCards()
{
    QPointer<BindCardsDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_previewing || m_binding)
        co_return;
    if (m_selectedCardTypeId.isEmpty()) {
        Overlay::toast(this, QStringLiteral("请选择卡种"));
        emit previewFinished();
        co_return;
    }
    const QStringList numbers = parseCardNumbers(m_numbers->text());
    if (numbers.isEmpty()) {
        Overlay::toast(this, QStringLiteral("请输入至少一个卡号"));
        emit previewFinished();
        co_return;
    }
    const QString cardTypeId = m_selectedCardTypeId;
    const LoadTag tag = m_previewTags.begin();
    m_previewing = true;
    refresh();
    ScreenBusy busy(this, m_previewing, [this] { refresh(); });
    try {
        OrgCardApi api(m_env.client);
        auto asked = api.bindOrgCards(m_orgId, numbers, cardTypeId, true);
        const Json reply = co_await asked;
        // The dialog may have been destroyed during the wait, so this check comes before the first
        // use of a member.
        if (!self)
            co_return;
        // The numbers or the card type changed while the answer was on its way: it belongs to
        // input no longer on screen.
        if (tag) {
            // The old toast has to go before m_unbindableToast is overwritten, because it is
            // recognised by that text.
            withdrawUnbindableToast();
            m_previewRows = bindPreviewItems(reply);
            m_previewNumbers = bindPreviewNumbers(reply);
            m_previewedNumbers = numbers;
            m_previewedCardTypeId = cardTypeId;
            const int unbindable = unbindableCount();
            if (unbindable > 0 && overlay) {
                m_unbindableToast = QString::number(unbindable) + QStringLiteral(" 张卡不可绑入，请查看原因");
                overlay->showToast(m_unbindableToast);
            }
        }
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("预览失败: "), error);
    }
    // After a false result nothing may touch the dialog, not even to emit a signal.
    if (!busy.end())
        co_return;
    emit previewFinished();
}

// The button is disabled in the refused cases, but this coroutine is public, so it checks the
// preview again itself. Like the preview, it emits its signal on a refusal and stays silent when a
// request is already running.
QCoro::Task<> BindCardsDialog::confirmBindCards()
{
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_binding || m_previewing)
        co_return;
    if (m_previewRows.empty()) {
        Overlay::toast(this, QStringLiteral("请先预览"));
        emit bindFinished();
        co_return;
    }
    if (unbindableCount() > 0) {
        Overlay::toast(this, QStringLiteral("存在不可绑入的卡，请移除后重新预览"));
        emit bindFinished();
        co_return;
    }
    // Copies, because the members belong to a dialog that may be gone before the answer comes, and
    // an edit meanwhile would clear them.
    const QStringList numbers = m_previewedNumbers;
    const QString cardTypeId = m_previewedCardTypeId;
    auto done = m_onDone;
    m_binding = true;
    refresh();
    ScreenBusy busy(this, m_binding, [this] { refresh(); });
    if (overlay)
        overlay->showLoading(QStringLiteral("正在绑入..."));
    try {
        OrgCardApi api(m_env.client);
        // The same call as the preview's with the last argument false, which makes it the real
        // binding instead of the dry run.
        auto sent = api.bindOrgCards(m_orgId, numbers, cardTypeId, false);
        const Json reply = co_await sent;
        // From here only locals are used, without a check for the dialog: the cards are bound on
        // the server by now, so the toast and the callback are due even if the dialog has closed.
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(QStringLiteral("已绑入 ") + QString::number(boundCount(reply)) + QStringLiteral(" 张"));
        }
        if (done)
            done();
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("绑入失败: "), error, LoadingLayer::hidden);
    }
    if (!busy.end())
        co_return;
    emit bindFinished();
}
