/*
 * Keeps the form's input apart from any window and announces changes through changed().
 * initCollectRefundDialog() fills it once before use; afterwards the tab listener and the error
 * setters modify it.
 */
#include "payment/collect_refund_state.h"

#include "ui/pos_text_field.h"

#include <QLocale>

#include <cmath>

CollectRefundDialogState::CollectRefundDialogState(QObject *parent)
    : QObject(parent), m_amount(std::make_unique<TextController>()), m_remark(std::make_unique<TextController>())
{
}

// Defined here because the header only declares TextController, and unique_ptr needs the complete
// type to delete it.
CollectRefundDialogState::~CollectRefundDialogState() = default;

void CollectRefundDialogState::initCollectRefundDialog(const std::optional<OrderAdjustment> &initial)
{
    m_modeIndex = initial && initial->type == QLatin1String(kAdjustmentRefund) ? kRefundTab : kCollectTab;
    if (initial) {
        m_amount->setText(formatAdjustmentAmount(initial->amount));
        adjustmentPaymentType = initial->paymentType;
        m_remark->setText(initial->remark.value_or(QString()));
    }
    emit changed();
}

void CollectRefundDialogState::onAdjustmentModeChanged(int index)
{
    if (index < 0 || index >= kTabCount)
        return;
    // An unchanged index emits nothing, which lets the dialog's redraw set the tab without
    // looping.
    const bool moved = index != m_modeIndex;
    m_modeIndex = index;
    if (moved)
        clearAmountError();
}

void CollectRefundDialogState::clearAmountError()
{
    adjustmentError.reset();
    emit changed();
}

void CollectRefundDialogState::setAdjustmentError(const QString &message)
{
    adjustmentError = message;
    emit changed();
}

QString formatAdjustmentAmount(double amount)
{
    if (amount == 0)
        return QStringLiteral("0");
    // The bound keeps the cast within qint64; NaN and infinity fall through to the general form.
    if (std::isfinite(amount) && std::floor(amount) == amount && std::fabs(amount) < 1e15)
        return QString::number(static_cast<qint64>(amount));
    return QString::number(amount, 'f', QLocale::FloatingPointShortest);
}
