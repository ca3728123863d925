#pragma once
// The two dialogs of the selection bar of an organisation's card list: renewing the selected
// cards for a number of days (optionally moving them to another active card type) and setting
// their annual spending cap. Each checks its input and awaits the cards page's submit operation,
// which sends the request; a failure of it is shown here, success goes to `onDone`.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class BusyButton;
class QComboBox;
class QPushButton;
class TextController;

class BatchRenewDialog : public QWidget {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<>(qint64 days, QString cardTypeId)>;
    BatchRenewDialog(Json cardTypes, int selectedCount, Submit onSubmit, std::function<void()> onDone,
                     QWidget *parent = nullptr);

    QString selectedCardTypeId() const { return m_selectedCardTypeId; }
    bool saving() const { return m_saving; }
    TextController *daysField() const { return m_days; }

    QCoro::Task<> confirmRenewal();

signals:
    void finished(); // a confirmation has ended (refused, failed or succeeded)

private:
    void setSaving(bool saving);
    Submit m_onSubmit;
    std::function<void()> m_onDone;
    TextController *m_days;
    QString m_selectedCardTypeId;
    bool m_saving = false;
    QComboBox *m_types = nullptr;
    QPushButton *m_cancel = nullptr;
    BusyButton *m_confirm = nullptr;
};

class AnnualCapDialog : public QWidget {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<>(double amount)>;
    AnnualCapDialog(int selectedCount, Submit onSubmit, std::function<void()> onDone, QWidget *parent = nullptr);

    bool saving() const { return m_saving; }
    TextController *amountField() const { return m_amount; }

    QCoro::Task<> confirmAnnualCap();

signals:
    void finished();

private:
    void setSaving(bool saving);
    Submit m_onSubmit;
    std::function<void()> m_onDone;
    TextController *m_amount;
    bool m_saving = false;
    QPushButton *m_cancel = nullptr;
    BusyButton *m_confirm = nullptr;
};
