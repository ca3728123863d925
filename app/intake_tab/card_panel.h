#pragma once
// The selected member card at the top of the intake tab: holder, balances, discount, the
// uses of a count card and, for an organisation's card, the account that pays for it. The
// holder's phone and the card number copy to the clipboard with a tap. A view only: the tab
// builds a new panel from its values after every change.

#include "core/json.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

class ElidedLabel;
class QLabel;
class QToolButton;

struct CardPanelInputs {
    Json card;                            // the selected card's map
    std::function<void()> onCancel;       // drops the card
    bool largePrint = false;
    Json orgContext;                      // the organisation context of a group card; null: none
    std::function<void()> onSetCustomer;  // sets a group card's holder; empty: not offered
};

// What the panel shows, worked out from its inputs.
struct CardPanelValues {
    QString holderName;
    QString holderPhone;
    QString cardName;
    QString cardNumber;
    QString discountText;
    bool premium = false;
    bool countCard = false;
    long long remainingUses = 0;
    double costPerUse = 0;
    double storedBalance = 0;
    double bonusFunds = 0;
    bool groupCard = false;
    QString organisationName;
    QString groupBalanceLabel;
    double groupBalance = 0;
    QString groupNote; // empty: none
    bool offerHolderDetails = false;
};
CardPanelValues cardPanelValues(const CardPanelInputs &inputs);

// A text that copies itself (trimmed) to the clipboard on a tap, with a toast naming `label`.
// An empty text shows the placeholder and does nothing.
class CopyableText : public QWidget {
    Q_OBJECT
public:
    CopyableText(const QString &text, const QString &label, const QFont &font, const QColor &textColour,
                 const QColor &iconColour, int iconSize, const QString &placeholder = {}, QWidget *parent = nullptr);

    QString shownText() const;
    bool isCopyable() const { return !m_text.isEmpty(); }
    void copy();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_text; // trimmed
    QString m_label;
    ElidedLabel *m_shown = nullptr;
    QLabel *m_placeholder = nullptr;
};

// One balance of the large-print panel: grey label, large value, small grey note.
class BalanceTile : public QWidget {
    Q_OBJECT
public:
    BalanceTile(const QString &label, const QString &value, const QColor &valueColour, const QString &note,
                QWidget *parent = nullptr);
};

class CardPanel : public QWidget {
    Q_OBJECT
public:
    explicit CardPanel(CardPanelInputs inputs, QWidget *parent = nullptr);

    // The rate as "8.5折": clamped to 0..1, three decimals, times ten, trailing zeros dropped.
    static QString discountText(double rate);

    const CardPanelValues &values() const { return m_values; }
    bool isLargePrint() const { return m_inputs.largePrint; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildStandard();
    void buildLarge();

    CardPanelInputs m_inputs;
    CardPanelValues m_values;
};
