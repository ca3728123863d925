/*
 * Builds the panel that card dialogs fill with rows, notes, fields and a submit button, and
 * carries it from display to closing. run hands the panel to the host's overlay and waits; finish,
 * reached from the close icon or a derived class, dismisses the panel with the answer. Both set
 * m_closed and clear the controllers handed out by secret, so a panel the overlay takes down by
 * itself is emptied too. While m_busy is set, finish also takes down the loading layer.
 */
#include "card_ops/card_dialog_base.h"

#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CardDialogBase::CardDialogBase(CardOpsEnv env, const QString &objectName, const QString &title,
                               QLatin1String titleColor, int widthUnits, QWidget *parent)
    : QWidget(parent), m_env(std::move(env))
{
    setObjectName(objectName);
    // Large print scales fonts, width and spacing together: a dialog 900 units wide asks for 1170
    // and its 15 px text for 19.5 before the screen adaptation.
    const double scale = m_env.largePrint() ? 1.3 : 1.0;
    m_font = sppx(15 * scale);
    setMinimumWidth(wpx(widthUnits * scale));
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#%1{background:white;border-radius:12px;}").arg(objectName)
                  + "QLabel{font-size:%1px;color:@blueGrey800;}"_qss.arg(m_font));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(wpx(24), hpx(18), wpx(24), hpx(18));
    layout->setSpacing(hpx(8 * scale));
    auto *titleRow = new QHBoxLayout;
    auto *titleLabel = plainLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("cardDialogTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;color:%2;").arg(sppx(19 * scale)).arg(titleColor));
    m_closeButton = new QPushButton(QStringLiteral("✕"), this);
    m_closeButton->setObjectName(QStringLiteral("cardDialogClose"));
    m_closeButton->setFlat(true);
    m_closeButton->setStyleSheet("font-size:%1px;border:none;color:@blueGrey500;"_qss.arg(sppx(18 * scale)));
    connect(m_closeButton, &QPushButton::clicked, this, &CardDialogBase::close);
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);
    titleRow->addWidget(m_closeButton);
    layout->addLayout(titleRow);
    m_body = new QVBoxLayout;
    m_body->setSpacing(hpx(8 * scale));
    layout->addLayout(m_body);
    // Rows go to the body until a derived class calls setColumn.
    m_target = m_body;
}

CardDialogBase::~CardDialogBase()
{
    // Covers a dialog destroyed without being closed. The controllers are children of the dialog,
    // so they still exist here unless deleted earlier, in which case their QPointer is null.
    for (const auto &secret : m_secrets)
        if (secret)
            secret->clear();
}

QCoro::Task<bool> CardDialogBase::run(QWidget *host, CardDialogBase *dialog, QString tag)
{
    Overlay *overlay = host ? Overlay::of(host) : nullptr;
    if (!overlay) {
        // run owns the dialog until the overlay takes it, so without an overlay it must delete it;
        // callers may not use their pointer afterwards.
        delete dialog;
        co_return false;
    }
    dialog->m_overlay = overlay;
    DialogOptions options;
    options.tag = std::move(tag);
    // The dialog may be gone when the wait ends, so it is reached only through this guard.
    QPointer<CardDialogBase> guard(dialog);
    auto shown = overlay->showDialogFor<bool>(dialog, options);
    const std::optional<bool> result = co_await shown;
    if (guard) {
        guard->m_closed = true;
        for (const auto &secret : guard->m_secrets)
            if (secret)
                secret->clear();
    }
    co_return result.value_or(false);
}

void CardDialogBase::finish(bool result)
{
    if (m_closed)
        return;
    // Set before anything else, so that a second finish, or an endRequest that comes late, returns
    // at once.
    m_closed = true;
    for (const auto &secret : m_secrets)
        if (secret)
            secret->clear();
    if (m_busy)
        hideLoading();
    // Only true travels as a value; a plain close sends an empty result, which run turns into
    // false. It stays the last step because the dialog may not outlast its dismissal.
    if (Overlay *o = Overlay::of(this))
        o->dismissContaining(this, result ? std::optional<bool>(true) : std::nullopt);
}

void CardDialogBase::beginRequest(QPushButton *submit, const QString &loading)
{
    m_busy = true;
    submit->setEnabled(false);
    showLoading(loading);
}

void CardDialogBase::endRequest(QPushButton *submit)
{
    // After closing, finish has already dealt with the loading layer and the button stays
    // disabled.
    if (m_closed)
        return;
    m_busy = false;
    submit->setEnabled(true);
}

void CardDialogBase::showLoading(const QString &text) const
{
    // m_overlay is null before run and after the overlay is destroyed; the call then does nothing.
    if (m_overlay)
        m_overlay->showLoading(text);
}

void CardDialogBase::hideLoading() const
{
    if (m_overlay)
        m_overlay->hideLoading();
}

void CardDialogBase::addRow(const QString &label, const QString &value, const QString &objectName)
{
    auto *row = new QHBoxLayout;
    row->addWidget(plainLabel(label, this, "color:@blueGrey500;"_qss));
    row->addStretch(1);
    auto *valueLabel = plainLabel(value, this, "font-weight:bold;color:@blueGrey900;"_qss);
    if (!objectName.isEmpty())
        valueLabel->setObjectName(objectName);
    row->addWidget(valueLabel);
    m_target->addLayout(row);
}

QLabel *CardDialogBase::addNote(const QString &text, QLatin1String color, const QString &objectName)
{
    auto *note = wrappedLabel(text, this, QStringLiteral("color:%1;").arg(color));
    note->setObjectName(objectName);
    m_target->addWidget(note);
    return note;
}

PosTextField *CardDialogBase::addField(const QString &label, TextController *text, const QString &placeholder,
                                       const QString &objectName, bool hidden, bool decimal)
{
    m_target->addWidget(plainLabel(label, this));
    PosTextFieldOptions options;
    options.placeholder = placeholder;
    options.keyboardType = decimal ? KeyboardKind::Decimal : KeyboardKind::Text;
    options.obscureText = hidden;
    options.styleSheet = "QLineEdit{font-size:%1px;padding:8px;border:1px solid @tealGreyL804;border-radius:8px;}"_qss
                             .arg(m_font)
                         + "QLineEdit:disabled{background:@blueGrey50;color:@blueGrey300;}"_qss;
    auto *field = new PosTextField(text, options, this);
    field->setObjectName(objectName);
    m_target->addWidget(field);
    return field;
}

QPushButton *CardDialogBase::addSubmit(const QString &text, QLatin1String color, const QString &objectName)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setMinimumHeight(hpx(44));
    button->setStyleSheet(QStringLiteral("QPushButton{font-size:%1px;background:%2;color:white;border:none;"
                                         "border-radius:8px;}")
                              .arg(sppx(16))
                              .arg(color)
                          + "QPushButton:disabled{background:@blueGrey200;}"_qss);
    // Goes to the outer layout, not to m_target, so the button sits below the whole body even when
    // the body has columns.
    layout()->addWidget(button);
    return button;
}

TextController *CardDialogBase::secret()
{
    // The dialog owns the controller; m_secrets only watches it.
    auto *controller = new TextController(this);
    m_secrets.emplace_back(controller);
    return controller;
}
