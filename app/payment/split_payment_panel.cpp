/*
 * Keeps the split channels in the page state and shows them as editable rows with a summary line.
 * Clicks go through the free functions, which change splitEntries and call notifyChanged; the
 * state's changed signal then brings the panel to refresh, so the widgets don't update themselves
 * from a click. Each entry owns the controller that holds its amount text, while its row knows the
 * entry by index and by a bare pointer to that controller. Rows therefore have to be rebuilt
 * whenever the list of channels changes.
 */
#include "payment/split_payment_panel.h"

#include "payment/order_payment_state.h"

#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

// The order matters: addSplitChannel offers the first unused name, so the shop's own types are
// taken before the built-in ones. The dropdowns of the rows show the same list.
QStringList splitPaymentMethods(const OrderPaymentDialogState &state)
{
    QStringList methods = state.customPaymentTypes;
    for (const PaymentMethodInfo &method : state.builtInPaymentMethods)
        if (method.name != QString::fromUtf8(kBalancePayment))
            methods << method.name;
    return methods;
}

void addSplitChannel(OrderPaymentDialogState &state)
{
    const QStringList offered = splitPaymentMethods(state);
    if (offered.isEmpty() || state.splitEntries.size() >= size_t(kMaxSplitChannels))
        return;
    // The first method stays as the fallback when every one is in use, so two channels can carry
    // the same type.
    QString method = offered.first();
    for (const QString &name : offered) {
        const bool used = std::any_of(state.splitEntries.begin(), state.splitEntries.end(),
                                      [&](const SplitPaymentEntry &e) { return e.paymentType == name; });
        if (!used) {
            method = name;
            break;
        }
    }
    // With a target of 50 and 30 assigned, the new channel starts with 20. A rest of a cent or
    // less, or an excess, leaves the field empty.
    const double rest = state.splitTarget() - state.splitTotal();
    auto field = std::make_shared<TextController>(rest > 0.01 ? moneyTextFixed2(rest) : QString());
    state.splitEntries.push_back(SplitPaymentEntry{method, std::move(field)});
    state.notifyChanged();
}

void removeSplitChannel(OrderPaymentDialogState &state, int index)
{
    // An index outside the list changes nothing and sends no notification.
    if (index < 0 || size_t(index) >= state.splitEntries.size())
        return;
    state.splitEntries.erase(state.splitEntries.begin() + index); // its amount field goes with it
    state.notifyChanged();
}

void setSplitChannelType(OrderPaymentDialogState &state, int index, const QString &paymentType)
{
    if (index < 0 || size_t(index) >= state.splitEntries.size())
        return;
    state.splitEntries[size_t(index)].paymentType = paymentType;
    state.notifyChanged();
}

QString filterSplitAmountText(const QString &text)
{
    // Each part of the pattern is optional, so it matches at the start of any text, if need be
    // with nothing: "12.345" gives "12.34", "1.2.3" gives "1.2", ".5" stays and "abc" becomes
    // empty. The number of digits before the point isn't limited.
    static const QRegularExpression amount(QStringLiteral("^\\d*\\.?\\d{0,2}"));
    return amount.match(text).captured(0);
}

SplitSummary splitSummary(const OrderPaymentDialogState &state)
{
    const double total = state.splitTotal();
    const double target = state.splitTarget();
    const double d = target - total;
    QString status;
    // One cent either way counts as complete. The small extra absorbs binary rounding: 100 - 99.99
    // comes out slightly above 0.01 and would otherwise be reported as a remainder.
    const bool complete = std::abs(d) <= 0.01 + 1e-9;
    if (complete)
        status = QStringLiteral("已分配完");
    else if (d > 0)
        status = QStringLiteral("剩余 ") + formatMoney(d);
    else
        status = QStringLiteral("超出 ") + formatMoney(-d);
    return {QStringLiteral("已分配 ") + formatMoney(total) + QStringLiteral(" / 应付 ") + formatMoney(target)
                + QStringLiteral("（") + status + QStringLiteral("）"),
            complete};
}

// `state` must not be null here, as it is read at once; later uses go through the QPointer, which
// turns null when the state is destroyed. The large print setting is read only at construction.
SplitPaymentPanel::SplitPaymentPanel(OrderPaymentDialogState *state, QWidget *parent)
    : QWidget(parent), m_state(state), m_large(state->inputs().largePrint)
{
    setObjectName(QStringLiteral("splitPaymentPanel"));
    // A QWidget subclass needs this attribute for the background and border of its style sheet to
    // be painted.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#splitPaymentPanel{background:@grey50;border:1px solid @grey300;border-radius:8px;}"_qss);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    m_creditNote = new QLabel(QStringLiteral("赊账（挂账）订单不支持使用饭卡/券分账"), this);
    m_creditNote->setObjectName(QStringLiteral("splitCreditNote"));
    m_creditNote->setStyleSheet("color:@orange800;font-size:%1px;"_qss.arg(font(13)));
    column->addWidget(m_creditNote);

    m_body = new QWidget(this);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("分开付"), m_body);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;").arg(font(15)));
    header->addWidget(title);
    header->addStretch(1);
    m_add = new QPushButton(QStringLiteral("＋ 添加渠道"), m_body);
    m_add->setObjectName(QStringLiteral("splitAddChannel"));
    m_add->setStyleSheet("QPushButton{color:@teal700;border:1px solid @teal700;border-radius:6px;"_qss
                                        "padding:4px 10px;font-size:%1px;background:white;}"
                                        "QPushButton:disabled{color:@grey500;border-color:@grey400;}"_qss
                             .arg(font(13)));
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_state)
            addSplitChannel(*m_state);
    });
    header->addWidget(m_add);
    body->addLayout(header);
    m_rows = new QVBoxLayout;
    body->addLayout(m_rows);
    m_summary = new QLabel(m_body);
    m_summary->setObjectName(QStringLiteral("splitSummary"));
    body->addWidget(m_summary);
    column->addWidget(m_body);

    // Connected once all the widgets exist, since refresh touches each of them. The direct call
    // draws the entries already in the state, for which no signal will come.
    connect(state, &OrderPaymentDialogState::changed, this, [this] { refresh(); });
    refresh();
}

int SplitPaymentPanel::font(double size) const { return sppx(m_large ? size * 1.25 : size); }

// On credit only the note shows. The channels are hidden, not removed, so they reappear when
// credit is switched off. The add button is disabled under the same two conditions in which
// addSplitChannel does nothing.
void SplitPaymentPanel::refresh()
{
    if (!m_state)
        return;
    m_creditNote->setVisible(m_state->onCredit);
    m_body->setVisible(!m_state->onCredit);
    m_add->setEnabled(m_state->splitEntries.size() < size_t(kMaxSplitChannels) && !splitPaymentMethods(*m_state).isEmpty());
    rebuildRows();
    refreshSummary();
}

// Compares a key of each channel's type and controller address with the one last built. Typing
// changes neither, so the notification sent by each edit stops here. The address tells apart
// channels of the same type, so removing one of two equal ones still causes a rebuild.
void SplitPaymentPanel::rebuildRows()
{
    QStringList key;
    for (const SplitPaymentEntry &entry : m_state->splitEntries)
        key << entry.paymentType + QLatin1Char('@')
                   + QString::number(reinterpret_cast<quintptr>(entry.amountField.get()));
    if (key.join(QLatin1Char('|')) == m_rowsKey)
        return; // typing keeps its row and caret
    m_rowsKey = key.join(QLatin1Char('|'));
    clearLayout(m_rows); // a row may be in its own click or edit
    const QStringList methods = splitPaymentMethods(*m_state);
    for (size_t i = 0; i < m_state->splitEntries.size(); ++i) {
        const SplitPaymentEntry &entry = m_state->splitEntries[i];
        const int index = int(i);
        auto *row = new QWidget(m_body);
        row->setObjectName(QStringLiteral("splitRow%1").arg(index));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *type = new QComboBox(row);
        type->setObjectName(QStringLiteral("splitType"));
        type->addItems(methods);
        // A type that is no longer offered is added for this row alone. Without it setCurrentText
        // would find no match, and the box would show its first method while the entry kept
        // another.
        if (!methods.contains(entry.paymentType))
            type->addItem(entry.paymentType);
        type->setCurrentText(entry.paymentType);
        type->setStyleSheet(QStringLiteral("font-size:%1px;").arg(font(14)));
        // textActivated fires on the user's choice, not on setCurrentText, so building a row
        // doesn't write to the state. The captured index holds because adding or removing a
        // channel changes the key and replaces the rows.
        connect(type, &QComboBox::textActivated, this, [this, index](const QString &name) {
            if (m_state)
                setSplitChannelType(*m_state, index, name);
        });
        line->addWidget(type, 2);
        line->addWidget(new QLabel(QStringLiteral("金额"), row));
        PosTextFieldOptions amountOptions;
        amountOptions.placeholder = QStringLiteral("0.00");
        amountOptions.keyboardType = KeyboardKind::Decimal;
        amountOptions.styleSheet = QStringLiteral("font-size:%1px;").arg(font(14));
        // The field works on the entry's own controller, so the text outlives a rebuilt row. The
        // row doesn't own it and must not be used once the entry is erased.
        auto *amount = new PosTextField(entry.amountField.get(), amountOptions, row);
        amount->setObjectName(QStringLiteral("splitAmount"));
        // Each edit keeps the leading part that reads as an amount, as the cashier types.
        QLineEdit *editor = amount->lineEdit();
        // setText raises textChanged again, but the kept text passes the filter unchanged, so the
        // second call ends the loop. With the editor as context the connection goes when the row
        // does.
        connect(editor, &QLineEdit::textChanged, editor, [editor](const QString &text) {
            const QString kept = filterSplitAmountText(text);
            if (kept != text)
                editor->setText(kept);
        });
        // Leads back to refresh, where the unchanged key keeps the rows and only the summary and
        // the button state are brought up to date.
        amount->onChanged = [this](const QString &) {
            if (m_state)
                m_state->notifyChanged();
        };
        line->addWidget(amount, 2);
        auto *remove = new QPushButton(QStringLiteral("✕ 删除"), row);
        remove->setObjectName(QStringLiteral("splitRemove"));
        remove->setStyleSheet("QPushButton{color:@red700;border:none;font-size:%1px;background:transparent;}"_qss
                                  .arg(font(13)));
        connect(remove, &QPushButton::clicked, this, [this, index] {
            if (m_state)
                removeSplitChannel(*m_state, index);
        });
        line->addWidget(remove);
        m_rows->addWidget(row);
    }
}

// Without channels the line is hidden and its old text left alone; the next channel makes it
// visible and rewrites it.
void SplitPaymentPanel::refreshSummary()
{
    const bool any = !m_state->splitEntries.empty();
    m_summary->setVisible(any);
    if (!any)
        return;
    const SplitSummary summary = splitSummary(*m_state);
    m_summary->setText(summary.text);
    m_summary->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;")
                                 .arg(font(13))
                                 .arg(summary.complete ? QString(pal::green800) : QString(pal::orange800)));
}
