/*
 * Shows a small form for a card holder's name and phone and hands the entry back to the coroutine
 * that asked for it. open() places the form in the host's Overlay and suspends. save() or cancel()
 * then ends that wait by dismissing the form through the Overlay, the first with a Json map and
 * the second with an empty std::any. The typed text is read from the two TextControllers, which
 * the fields are built on.
 */
#include "intake_tab/customer_profile_dialog.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Both controllers are made in the initialiser list because the fields built in the body take them
// as arguments. As children of the dialog they are deleted along with it.
CustomerProfileDialog::CustomerProfileDialog(QString name, QString phone, bool largePrint, QWidget *parent)
    : QWidget(parent), m_nameText(new TextController(name, this)), m_phoneText(new TextController(phone, this))
{
    setObjectName(QStringLiteral("customerProfileDialog"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the white rounded box would be missing.
    setAttribute(Qt::WA_StyledBackground);
    // Large print enlarges fonts and minimum width before they are adapted to the screen: 15
    // becomes 19.5 and 400 becomes 520. The layout margins stay the same in both modes.
    const double s = largePrint ? 1.3 : 1.0;
    const int font = sppx(15 * s);
    setMinimumWidth(wpx(400 * s));
    setStyleSheet("#customerProfileDialog{background:white;border-radius:12px;}"
                                 "QLabel{font-size:%1px;color:@blueGrey800;}"_qss
                      .arg(font));
    const QString fieldStyle =
        "QLineEdit{font-size:%1px;padding:8px;border:1px solid @tealGreyL804;border-radius:8px;}"_qss.arg(font);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(20));
    auto *title = new QLabel(QStringLiteral("设置客户资料"), this);
    title->setStyleSheet("font-size:%1px;font-weight:bold;color:@blueGrey900;"_qss.arg(sppx(18 * s)));
    layout->addWidget(title);

    layout->addWidget(new QLabel(QStringLiteral("姓名"), this));
    PosTextFieldOptions nameOptions;
    nameOptions.keyboardType = KeyboardKind::Text;
    nameOptions.styleSheet = fieldStyle;
    m_name = new PosTextField(m_nameText, nameOptions, this);
    m_name->setObjectName(QStringLiteral("profileName"));
    layout->addWidget(m_name);

    layout->addWidget(new QLabel(QStringLiteral("手机号"), this));
    PosTextFieldOptions phoneOptions;
    phoneOptions.keyboardType = KeyboardKind::Phone;
    phoneOptions.styleSheet = fieldStyle;
    m_phone = new PosTextField(m_phoneText, phoneOptions, this);
    m_phone->setObjectName(QStringLiteral("profilePhone"));
    layout->addWidget(m_phone);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Chained arg() calls fill the lowest marker left, so the font size must be given first and
    // the button's own colours second.
    const QString button = QStringLiteral("QPushButton{font-size:%1px;border-radius:8px;padding:8px 20px;%2}");
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("profileCancel"));
    m_cancel->setStyleSheet(button.arg(font).arg("background:@blueGrey50;color:@blueGrey800;border:none;"_qss));
    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_save->setObjectName(QStringLiteral("profileSave"));
    m_save->setStyleSheet(button.arg(font).arg("background:@blue700;color:white;border:none;"_qss));
    connect(m_cancel, &QPushButton::clicked, this, &CustomerProfileDialog::cancel);
    connect(m_save, &QPushButton::clicked, this, &CustomerProfileDialog::save);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
}

QCoro::Task<std::optional<Json>> CustomerProfileDialog::open(QWidget *host, QString name, QString phone,
                                                             bool largePrint)
{
    // Without a host or an overlay the answer is an immediate nullopt, which the caller cannot
    // tell from a cancel.
    Overlay *overlay = host ? Overlay::of(host) : nullptr;
    if (!overlay)
        co_return std::nullopt;
    DialogOptions options;
    options.tag = QStringLiteral("customer_profile");
    // Keeps a stray tap beside the form from discarding what was typed.
    options.dismissOnBackgroundTap = false;
    auto shown = overlay->showDialogFor<Json>(new CustomerProfileDialog(std::move(name), std::move(phone), largePrint),
                                              options);
    std::optional<Json> profile = co_await shown;
    co_return profile;
}

// Only the phone is required, and it is tested after trimming, so a phone of spaces alone counts
// as empty: the toast appears and the dialog stays open for another try. An empty name is passed
// on as an empty string.
void CustomerProfileDialog::save()
{
    Overlay *overlay = Overlay::of(this);
    const QString name = m_nameText->text().trimmed();
    const QString phone = m_phoneText->text().trimmed();
    if (phone.isEmpty()) {
        if (overlay)
            overlay->showToast(QStringLiteral("请输入手机号"));
        return;
    }
    // The value has to be a Json, the type open() named in showDialogFor.
    if (overlay)
        overlay->dismissContaining(this, Json{{"name", name.toStdString()}, {"phone", phone.toStdString()}});
}

// The empty std::any carries no Json, so the waiting open() yields nullopt.
void CustomerProfileDialog::cancel()
{
    if (Overlay *overlay = Overlay::of(this))
        overlay->dismissContaining(this, std::any{});
}
