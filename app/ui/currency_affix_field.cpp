/*
 * Keeps a one-line affix input and its save button in step with a stored value. Each text change
 * passes through the textChanged handler, which strips ASCII digits and sets m_dirty; Enter, the
 * button and a genuine loss of focus lead to commit(), which trims the text, clears the flag and
 * reports through onSave and then the signal. Values from outside arrive by setInitialValue() and
 * give way to an unsaved edit.
 */
#include "ui/currency_affix_field.h"

#include "ui/money_format.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

CurrencyAffixField::CurrencyAffixField(const QString &initialValue, QWidget *parent)
    : QWidget(parent), m_initialValue(initialValue)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(wpx(8));
    m_input = new QLineEdit(initialValue, this);
    m_input->setObjectName(QStringLiteral("currencyAffixInput"));
    m_input->setPlaceholderText(QStringLiteral("留空"));
    m_input->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_input->setFixedWidth(wpx(80));
    m_input->setStyleSheet("QLineEdit{border:1px solid @tealGreyL85;border-radius:%1px;padding:2px 6px;background:white;}"_qss
                                          "QLineEdit:focus{border:1px solid @tealL40;}"_qss
                               .arg(rpx(8)));
    m_input->installEventFilter(this);
    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_save->setObjectName(QStringLiteral("currencyAffixSave"));
    m_save->setStyleSheet("QPushButton{background:@tealL40;color:white;border:none;border-radius:%1px;padding:4px 12px;}"_qss
                              .arg(rpx(8)));
    row->addWidget(m_input);
    row->addWidget(m_save);
    row->addStretch();

    connect(m_input, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Typed and pasted digits are dropped where they were put.
        if (containsAsciiDigit(text)) {
            // The cursor moves back by the digits removed in front of it: "1a2b" with the cursor
            // at 3 has two there, so the text becomes "ab" with the cursor at 1.
            const int cursor = m_input->cursorPosition();
            const int digitsBefore = static_cast<int>(std::count_if(text.begin(), text.begin() + cursor,
                                                                    [](QChar c) { return c >= u'0' && c <= u'9'; }));
            // Without the blocker, setText would emit textChanged and enter this handler again.
            QSignalBlocker block(m_input);
            m_input->setText(removeAsciiDigits(text));
            m_input->setCursorPosition(cursor - digitsBefore);
        }
        m_dirty = true;
    });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { commit(m_input->text()); });
    connect(m_save, &QPushButton::clicked, this, [this] { commit(m_input->text()); });
}

void CurrencyAffixField::setInitialValue(const QString &value)
{
    // Compared with the last value given from outside, not with what the input shows.
    if (value == m_initialValue)
        return;
    m_initialValue = value;
    if (m_dirty)
        return; // an uncommitted edit wins over outside values
    // Blocked so that this text is not marked as an edit; the digit filter does not run on it
    // either.
    QSignalBlocker block(m_input);
    m_input->setText(value);
}

bool CurrencyAffixField::eventFilter(QObject *watched, QEvent *event)
{
    // Only a real move of the focus commits: not the window losing activation, a popup, or the
    // field being hidden or torn down.
    if (watched == m_input && event->type() == QEvent::FocusOut && m_dirty) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isVisible())
            commit(m_input->text());
    }
    return QWidget::eventFilter(watched, event);
}

void CurrencyAffixField::commit(const QString &text)
{
    const QString value = text.trimmed();
    // Cleared before the callbacks, so that a setInitialValue() made from them can update the
    // input.
    m_dirty = false;
    if (onSave)
        onSave(value);
    emit saved(value);
}
