/*
 * Shows the discount form in an overlay and returns the cashier's answer through a coroutine. The
 * form and the coroutine share one TemporaryDiscountState: clicks and typing change it, and
 * refresh redraws the mode buttons, rows and preview from it. Confirm, clear and cancel all end in
 * close, which hands an optional result to the overlay; the waiting coroutine then releases the
 * text fields and returns that result. No value means nothing is to change, while a result marked
 * cleared asks for the discount in force to be removed.
 */
#include "payment/temporary_discount_dialog.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kAccent = QString(pal::teal700);

QString modeButtonStyle(bool selected)
{
    // %1 stands twice in this sheet, and the one arg fills both, so fill and border share the
    // accent colour.
    return selected ? QStringLiteral("QPushButton{background:%1;color:white;border:1px solid %1;border-radius:6px;"
                                     "padding:6px 12px;font-weight:bold;}")
                          .arg(kAccent)
                    : "QPushButton{background:white;color:@grey800;border:1px solid @grey400;"_qss
                                     "border-radius:6px;padding:6px 12px;}";
}

} // namespace

// The pointer is moved into m_state, so the body has to use the member; the parameter is empty by
// then. The state must still have its three controllers, since the fields and connections below
// are built on them.
TemporaryDiscountDialog::TemporaryDiscountDialog(std::shared_ptr<TemporaryDiscountState> state, bool largeLayout,
                                                 QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_large(largeLayout)
{
    setObjectName(QStringLiteral("temporaryDiscountDialog"));
    setAttribute(Qt::WA_StyledBackground);
    // The suffix applies to both joined literals. The QLabel rule sets the default for the labels
    // inside, and those with a sheet of their own, such as the title, override it.
    setStyleSheet("#temporaryDiscountDialog{background:white;border-radius:12px;}"
                                 "QLabel{font-size:%1px;color:@grey900;}"_qss
                      .arg(font(14)));
    setMinimumWidth(wpx(m_large ? 480 : 400));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    column->setSpacing(hpx(10));

    auto *title = new QLabel(QStringLiteral("临时折扣"), this);
    title->setObjectName(QStringLiteral("tdTitle"));
    title->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:bold;").arg(font(18)));
    column->addWidget(title);
    auto *payable = new QLabel(QStringLiteral("应付金额：") + twoDecimals(m_state->payable()) + QStringLiteral(" 元"), this);
    payable->setObjectName(QStringLiteral("tdPayable"));
    column->addWidget(payable);

    auto *modes = new QHBoxLayout;
    m_fixedButton = new QPushButton(QStringLiteral("抹零（减免金额）"), this);
    m_fixedButton->setObjectName(QStringLiteral("tdFixedMode"));
    m_percentButton = new QPushButton(QStringLiteral("折扣（打折）"), this);
    m_percentButton->setObjectName(QStringLiteral("tdPercentMode"));
    modes->addWidget(m_fixedButton, 1);
    modes->addWidget(m_percentButton, 1);
    column->addLayout(modes);
    // Changing the mode sends no signal of its own, and the remark may already hold the same word,
    // so refresh is called directly. It comes before setFocus because it makes the row with the
    // field visible.
    connect(m_fixedButton, &QPushButton::clicked, this, [this] {
        m_state->selectFixedMode();
        refresh();
        m_amountField->editor()->setFocus();
    });
    connect(m_percentButton, &QPushButton::clicked, this, [this] {
        m_state->selectPercentMode();
        refresh();
        m_percentField->editor()->setFocus();
    });

    const QString fieldStyle = QStringLiteral("font-size:%1px;").arg(font(16));
    // Each field edits a controller owned by the state. The dialog thus keeps no copy of the text,
    // and the state's calculations see what was typed without any transfer.
    const auto makeField = [&fieldStyle](TextController *controller, const QString &hint, KeyboardKind keyboard,
                                         bool autofocus, const char *name, QWidget *parent) {
        PosTextFieldOptions fieldOptions;
        fieldOptions.placeholder = hint;
        fieldOptions.keyboardType = keyboard;
        fieldOptions.autofocus = autofocus;
        fieldOptions.styleSheet = fieldStyle;
        auto *field = new PosTextField(controller, fieldOptions, parent);
        field->setObjectName(QString::fromLatin1(name));
        return field;
    };
    m_fixedRow = new QWidget(this);
    auto *fixed = new QHBoxLayout(m_fixedRow);
    fixed->setContentsMargins(0, 0, 0, 0);
    fixed->addWidget(new QLabel(QStringLiteral("减免 ¥ "), m_fixedRow));
    // Only this field asks for autofocus, because a new state starts in fixed mode and the rate
    // row is hidden by the first refresh.
    m_amountField =
        makeField(m_state->amountField(), QStringLiteral("0.00"), KeyboardKind::Decimal, true, "tdAmountField", m_fixedRow);
    fixed->addWidget(m_amountField, 1);
    column->addWidget(m_fixedRow);

    m_percentRow = new QWidget(this);
    auto *percentColumn = new QVBoxLayout(m_percentRow);
    percentColumn->setContentsMargins(0, 0, 0, 0);
    auto *percent = new QHBoxLayout;
    percent->addWidget(new QLabel(QStringLiteral("折扣 "), m_percentRow));
    m_percentField = makeField(m_state->percentField(), QStringLiteral("1-99 整数，如 88 表示88折"), KeyboardKind::Number,
                               false, "tdPercentField", m_percentRow);
    percent->addWidget(m_percentField, 1);
    percent->addWidget(new QLabel(QStringLiteral("折"), m_percentRow));
    percentColumn->addLayout(percent);
    m_preview = new QLabel(m_percentRow);
    m_preview->setObjectName(QStringLiteral("tdPreview"));
    m_preview->setTextFormat(Qt::PlainText);
    percentColumn->addWidget(m_preview);
    column->addWidget(m_percentRow);

    column->addWidget(new QLabel(QStringLiteral("折扣备注"), this));
    auto *remark = makeField(m_state->remarkField(), QStringLiteral("选填，如：抹零、折扣、会员优惠等"), KeyboardKind::Text,
                             false, "tdRemarkField", this);
    column->addWidget(remark);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const QString plain = "QPushButton{background:white;color:@grey800;border:1px solid @grey400;"_qss
                                         "border-radius:6px;padding:8px 18px;font-size:%1px;}"
                              .arg(font(14));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("tdCancel"));
    cancel->setStyleSheet(plain);
    buttons->addWidget(cancel);
    // Cancel passes no value, so the caller can tell it from the clear button, which passes a
    // result with cleared set.
    connect(cancel, &QPushButton::clicked, this, [this] { close(std::nullopt); });
    // Decided once, from the amount the dialog was opened with: 5.00 brings the button, 0 leaves
    // it out. Typing another amount doesn't change that.
    if (m_state->offersClear()) {
        auto *clear = new QPushButton(QStringLiteral("取消折扣"), this);
        clear->setObjectName(QStringLiteral("tdClear"));
        clear->setStyleSheet(plain);
        buttons->addWidget(clear);
        connect(clear, &QPushButton::clicked, this, [this] { close(TemporaryDiscountState::clearTemporaryDiscount()); });
    }
    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("tdConfirm"));
    ok->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:6px;"
                                     "padding:8px 22px;font-size:%2px;}")
                          .arg(kAccent)
                          .arg(font(14)));
    buttons->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    column->addLayout(buttons);

    // The preview depends on the typed rate, so each edit redraws it. With the dialog as context
    // these connections end when it is destroyed, even if the state lives on.
    for (TextController *field : {m_state->amountField(), m_state->percentField(), m_state->remarkField()})
        connect(field, &TextController::textChanged, this, [this] { refresh(); });
    refresh();
}

// Large layout adds a quarter before the screen scaling, so 14 goes in as 17.5.
int TemporaryDiscountDialog::font(double size) const { return sppx(m_large ? size * 1.25 : size); }

void TemporaryDiscountDialog::refresh()
{
    const bool percent = m_state->discountMode() == QLatin1String("percent");
    // The second QPushButton rule adds only the font size; the colours and border from
    // modeButtonStyle stay in force. The styles are set anew for both buttons because one is
    // always the reverse of the other.
    m_fixedButton->setStyleSheet(modeButtonStyle(!percent) + QStringLiteral("QPushButton{font-size:%1px;}").arg(font(14)));
    m_percentButton->setStyleSheet(modeButtonStyle(percent) + QStringLiteral("QPushButton{font-size:%1px;}").arg(font(14)));
    m_fixedRow->setVisible(!percent);
    m_percentRow->setVisible(percent);
    // There is no preview in fixed mode or while the rate isn't a whole number, and the label is
    // then hidden. A rate of 120 gives the error text in red, and 88 gives the amount taken off in
    // grey.
    const auto preview = m_state->percentPreviewText();
    m_preview->setVisible(preview.has_value());
    if (preview) {
        m_preview->setText(preview->text);
        m_preview->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;")
                                     .arg(font(13))
                                     .arg(preview->error ? QString(pal::red700) : QString(pal::grey700)));
    }
}

// A refusal is shown as a toast and the dialog stays open with its fields as typed, so the entry
// can be corrected. Only a valid result reaches close.
void TemporaryDiscountDialog::confirm()
{
    auto answer = m_state->confirmTemporaryDiscount();
    if (const QString *refusal = std::get_if<QString>(&answer)) {
        Overlay::toast(this, *refusal);
        return;
    }
    close(std::get<TemporaryDiscountResult>(answer));
}

void TemporaryDiscountDialog::close(std::optional<TemporaryDiscountResult> result)
{
    // The overlay is looked up from the dialog itself and passes the result to whoever awaits it.
    // If the dialog sits in no overlay, nothing happens.
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, result);
}

// Returns no value both on cancel and when `host` has no overlay, so a caller can't tell the two
// apart. `host` is used only before the wait and isn't touched after it.
QCoro::Task<std::optional<TemporaryDiscountResult>> showTemporaryDiscountDialog(QWidget *host, double initialAmount,
                                                                                bool largeLayout, double payable)
{
    Overlay *overlay = Overlay::of(host);
    if (!overlay)
        co_return std::nullopt;
    auto state = std::make_shared<TemporaryDiscountState>(initialAmount, payable);
    DialogOptions options;
    options.tag = QStringLiteral("temporary_discount");
    // The dialog is created without a parent and handed to the overlay. It takes a shared pointer
    // to the state, so the state lasts as long as either side needs it.
    auto shown = overlay->showDialogFor<TemporaryDiscountResult>(new TemporaryDiscountDialog(state, largeLayout), options);
    std::optional<TemporaryDiscountResult> result = co_await shown;
    // Comes after the wait because the dialog's fields work on these controllers until the answer
    // is given. The explicit release frees them even if the dialog still holds its share of the
    // state.
    state->releaseFields();
    co_return result;
}
