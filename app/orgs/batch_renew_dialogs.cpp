/*
 * Two dialogs that each read a number, check it and pass it to a submit callback given by their
 * creator. Both take the same course: a refused number gives a toast and ends the dialog, while an
 * accepted one locks the buttons, awaits the submission and ends the dialog whether that succeeded
 * or failed. A shared helper turns the outcome into the onDone call or a failure message, and the
 * finished signal tells the owner that the dialog is through.
 */
#include "orgs/batch_renew_dialogs.h"

#include "backoffice/backoffice_widgets.h"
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

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Awaits the cards page's submit operation: success goes to onDone, a failure is shown.
QCoro::Task<> awaitSubmission(QPointer<Overlay> overlay, QCoro::Task<> submitted, std::function<void()> onDone,
                              QString failurePrefix)
{
    // Catching here lets the dialogs unlock and finish after a failure too, as the exception does
    // not reach them. onDone runs inside the same block, so an exception from it is shown with the
    // same prefix.
    try {
        co_await submitted;
        if (onDone)
            onDone();
    } catch (const std::exception &error) {
        showFailure(overlay, failurePrefix, error);
    }
}

} // namespace

// --- batch renewal ---------------------------------------------------------------------------------------

BatchRenewDialog::BatchRenewDialog(Json cardTypes, int selectedCount, Submit onSubmit, std::function<void()> onDone,
                                   QWidget *parent)
    : QWidget(parent), m_onSubmit(std::move(onSubmit)), m_onDone(std::move(onDone)),
      m_days(new TextController(QStringLiteral("365"), this))
{
    QVBoxLayout *column = setupOrgDialog(this, QStringLiteral("batchRenewDialog"), 840);
    column->addWidget(makeTitle(QStringLiteral("批量续期（已选 ") + QString::number(selectedCount) + QStringLiteral(" 张）"), 18, this));
    column->addWidget(new LabelledFieldRow(QStringLiteral("续期天数"),
                                           makeOrgField(m_days, QStringLiteral("renewDays"), QStringLiteral("从当前时间起算的天数"),
                                                        QStringLiteral("天"), KeyboardKind::Number),
                                           false, this));
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("renewCardType"));
    m_types->setPlaceholderText(QString());
    // Carries an empty id, which reaches the submit callback as the sign that no new card type was
    // chosen.
    m_types->addItem(QStringLiteral("不换绑"), QString());
    // Inactive types are skipped, so a row's position says nothing about its place in cardTypes.
    // With A, an inactive B and C, the box holds 不换绑, A and C; the id is therefore kept as the
    // row's data.
    for (const Json &type : cardTypes)
        if (isActiveRow(type))
            m_types->addItem(textAt(type, "name"), textAt(type, "id"));
    // Qt makes the first added row current when the placeholder is empty, so the choice is cleared
    // after filling.
    m_types->setCurrentIndex(-1);
    // activated reports only choices made by the user, so resetting the index inside the handler
    // does not call it again.
    connect(m_types, &QComboBox::activated, this, [this](int index) {
        m_selectedCardTypeId = m_types->itemData(index).toString();
        // "不换绑" leaves the choice empty again.
        if (m_selectedCardTypeId.isEmpty())
            m_types->setCurrentIndex(-1);
    });
    column->addWidget(new LabelledFieldRow(QStringLiteral("换绑卡种"), m_types, false, this));
    const OrgDialogButtons buttons =
        addOrgDialogButtons(column, this, QStringLiteral("确认续期"), QStringLiteral("renewCancel"), QStringLiteral("renewConfirm"),
                            [this] { spawnGuarded(confirmRenewal()); });
    m_cancel = buttons.cancel;
    m_confirm = buttons.confirm;
}

// Cancel is disabled for the length of the request, and confirmRenewal tests m_saving so that a
// second press sends nothing.
void BatchRenewDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_cancel->setEnabled(!saving);
    m_confirm->setBusy(saving);
}

QCoro::Task<> BatchRenewDialog::confirmRenewal()
{
    // Both pointers are taken before the wait, during which the dialog or the overlay may be
    // destroyed.
    QPointer<BatchRenewDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_saving)
        co_return;
    const qint64 days = renewalDays(m_days->text());
    // Zero is refused here, so 1 is the smallest number submitted.
    if (days <= 0) {
        if (overlay)
            overlay->showToast(QStringLiteral("续期天数必须大于0"));
        // A refused number ends the dialog as well; the toast goes to the overlay, not into the
        // dialog.
        emit finished();
        co_return;
    }
    setSaving(true);
    // The helper gets its own copy of m_onDone, so that callback can still run if the dialog is
    // destroyed during the wait.
    auto submitting = awaitSubmission(overlay, m_onSubmit(days, m_selectedCardTypeId), m_onDone, QStringLiteral("续期失败: "));
    co_await submitting;
    // Only the dialog's own clean-up depends on it still existing; the outcome was handled in the
    // helper.
    if (!self)
        co_return;
    setSaving(false);
    emit finished();
}

// --- annual cap -----------------------------------------------------------------------------------------

AnnualCapDialog::AnnualCapDialog(int selectedCount, Submit onSubmit, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent), m_onSubmit(std::move(onSubmit)), m_onDone(std::move(onDone)), m_amount(new TextController(this))
{
    QVBoxLayout *column = setupOrgDialog(this, QStringLiteral("annualCapDialog"), 800);
    column->addWidget(makeTitle(QStringLiteral("设置年消费上限（已选 ") + QString::number(selectedCount) + QStringLiteral(" 张）"), 18, this));
    column->addWidget(new CaptionText(QStringLiteral("每张子卡每自然年的消费上限；填 0 表示取消限额"), QColor(pal::grey600), this));
    column->addWidget(makeOrgField(m_amount, QStringLiteral("capAmount"), QStringLiteral("年上限金额"), QStringLiteral("元/卡"),
                                   KeyboardKind::Decimal, this));
    const OrgDialogButtons buttons =
        addOrgDialogButtons(column, this, QStringLiteral("确认"), QStringLiteral("capCancel"), QStringLiteral("capConfirm"),
                            [this] { spawnGuarded(confirmAnnualCap()); });
    m_cancel = buttons.cancel;
    m_confirm = buttons.confirm;
}

void AnnualCapDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_cancel->setEnabled(!saving);
    m_confirm->setBusy(saving);
}

QCoro::Task<> AnnualCapDialog::confirmAnnualCap()
{
    QPointer<AnnualCapDialog> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (m_saving)
        co_return;
    const double amount = annualCapAmount(m_amount->text());
    // Zero passes, because it lifts the limit, whereas the renewal dialog refuses it. An amount of
    // 0 is submitted, and -1 gives the toast.
    if (amount < 0) {
        if (overlay)
            overlay->showToast(QStringLiteral("请输入年消费上限（0 = 取消限额）"));
        emit finished();
        co_return;
    }
    setSaving(true);
    auto submitting = awaitSubmission(overlay, m_onSubmit(amount), m_onDone, QStringLiteral("设置失败: "));
    co_await submitting;
    if (!self)
        co_return;
    // Reached after a failure too, so the buttons are released before the owner hears that the
    // dialog is finished.
    setSaving(false);
    emit finished();
}
