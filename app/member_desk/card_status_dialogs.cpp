/*
 * Builds two small panels in code, shows each through the given Overlay and waits in a coroutine
 * until it is dismissed. The buttons do not end the coroutine themselves: a click calls
 * dismissContaining with the panel, and the value passed there comes back from the awaited
 * showDialogFor. Neither function changes the card, so the caller acts on the returned answer. A
 * QCoro task starts running at the call, so the panel is already built when the caller gets its
 * task. The helpers at the top give both panels the same frame, buttons and card number label.
 */
#include "member_desk/card_status_dialogs.h"

#include "members/member_desk_rules.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Made without a parent, as the callers hand the panel to the overlay. `name` is both the object
// name and the `#name` selector; the selector keeps the white rounded background from being
// applied to the child widgets.
QWidget *box(const QString &name, int width)
{
    auto *content = new QWidget;
    content->setObjectName(name);
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:12px;}").arg(name, pal::white));
    content->setFixedWidth(width);
    return content;
}

// `font` goes into the style sheet as it is, so callers apply the large print factor and sppx
// before the call.
QPushButton *button(const QString &name, const QString &text, const QString &fill, const QString &color, int font,
                    QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(FlatButtonStyle().colors(fill, color).font(font).sheet());
    return b;
}

QLabel *mono(const QString &text, int font, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-family:monospace;font-size:%1px;color:%2;").arg(font).arg(pal::blueGrey700));
    return label;
}

} // namespace

// Builds the panel, then suspends until it is dismissed. The card is taken by value, so the
// coroutine holds its own copy and does not depend on the caller's.
QCoro::Task<bool> showCardStatusConfirmDialog(Overlay *overlay, MemberCard card, bool disabling, bool largePrint)
{
    // Without an overlay nothing is built, and the caller gets the same answer as after a refusal.
    if (!overlay)
        co_return false;
    // Multiplied in before the screen conversion: the panel width of 360 becomes 468 in large
    // print, the title size of 17 becomes 22.1.
    const double scale = largePrint ? 1.3 : 1.0;
    const QString word = disabling ? QStringLiteral("禁用") : QStringLiteral("启用");
    // One colour marks the direction of the change, red for disabling and green for enabling; the
    // title text and the fill of the confirm button share it.
    const QString tone = disabling ? QString(pal::red600) : QString(pal::green700);
    QWidget *content = box(QStringLiteral("cardStatusConfirm"), wpx(360 * scale));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(wpx(20), hpx(18), wpx(20), hpx(16));
    layout->setSpacing(hpx(10));
    QLabel *title = plainLabel(word + QStringLiteral("卡片确认"), content);
    title->setObjectName(QStringLiteral("cardStatusTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;color:%2;").arg(sppx(17 * scale)).arg(tone));
    layout->addWidget(title);
    QLabel *message = wrappedLabel(disabling ? QStringLiteral("确定要禁用该卡吗？禁用后该卡无法继续使用。")
                                             : QStringLiteral("确定要启用该卡吗？启用后该卡可恢复正常使用。"),
                                   content);
    message->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;").arg(sppx(14 * scale)).arg(pal::blueGrey800));
    layout->addWidget(message);
    layout->addWidget(mono(QStringLiteral("卡号: ") + card.number, sppx(14 * scale), content));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = button(QStringLiteral("cardStatusCancel"), QStringLiteral("取消"), pal::white, pal::blueGrey600,
                                 sppx(14 * scale), content);
    QPushButton *confirm = button(QStringLiteral("cardStatusConfirmButton"), QStringLiteral("确认") + word, tone, pal::white,
                                  sppx(14 * scale), content);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    // The handlers can run after the overlay is gone. QPointer turns null then, where a plain
    // pointer would dangle. `content` needs no guard, because it is also the context object of
    // both connections and they end with it.
    QPointer<Overlay> guard(overlay);
    QObject::connect(cancel, &QPushButton::clicked, content, [guard, content] {
        if (guard)
            guard->dismissContaining(content, false);
    });
    QObject::connect(confirm, &QPushButton::clicked, content, [guard, content] {
        if (guard)
            guard->dismissContaining(content, true);
    });
    DialogOptions options;
    options.tag = QStringLiteral("card_status_confirm");
    auto shown = overlay->showDialogFor<bool>(content, options);
    const std::optional<bool> answer = co_await shown;
    // A dismissal that brings no value counts as a refusal, so a card is not disabled or enabled
    // unless the confirm button was clicked.
    co_return answer.value_or(false);
}

// Edits the remark through the caller's controller and returns the text, without saving it. The
// controller must live until the dialog has ended, since the save button reads it at the click.
// Nothing here puts the earlier text back after a cancel.
QCoro::Task<std::optional<QString>> showCardRemarkDialog(Overlay *overlay, MemberCard card, TextController *text,
                                                         bool largePrint)
{
    if (!overlay)
        co_return std::nullopt;
    const double scale = largePrint ? 1.3 : 1.0;
    QWidget *content = box(QStringLiteral("cardRemarkDialog"), wpx(440 * scale));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(wpx(20), hpx(16), wpx(20), hpx(16));
    layout->setSpacing(hpx(10));
    auto *header = new QHBoxLayout;
    QLabel *icon = plainLabel(QStringLiteral("✎"), content);
    QLabel *title = plainLabel(QStringLiteral("修改卡备注"), content);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;color:%2;").arg(sppx(17 * scale)).arg(pal::blueGrey900));
    QPushButton *close = button(QStringLiteral("cardRemarkClose"), QStringLiteral("✕"), pal::white, pal::blueGrey500,
                                sppx(16 * scale), content);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(close);
    layout->addLayout(header);

    auto *tinted = new QWidget(content);
    tinted->setObjectName(QStringLiteral("cardRemarkCardBox"));
    tinted->setAttribute(Qt::WA_StyledBackground);
    tinted->setStyleSheet(QStringLiteral("#cardRemarkCardBox{background:%1;border-radius:8px;}").arg(pal::blue50));
    auto *tintedLayout = new QVBoxLayout(tinted);
    QLabel *name = plainLabel(cardDisplayName(card), tinted);
    name->setObjectName(QStringLiteral("cardRemarkCardName"));
    name->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;").arg(sppx(15 * scale)));
    tintedLayout->addWidget(name);
    tintedLayout->addWidget(mono(QStringLiteral("卡号: ") + card.number, sppx(13 * scale), tinted));
    layout->addWidget(tinted);

    layout->addWidget(plainLabel(QStringLiteral("备注内容"), content));
    PosTextFieldOptions fieldOptions;
    fieldOptions.placeholder = QStringLiteral("请输入备注，留空表示清空备注");
    fieldOptions.maxLines = 3;
    fieldOptions.keyboardType = KeyboardKind::Multiline;
    fieldOptions.autofocus = true;
    auto *field = new PosTextField(text, fieldOptions, content);
    field->setObjectName(QStringLiteral("cardRemarkField"));
    // Room for several lines even while the field is empty: 80 units high, 104 in large print.
    field->setMinimumHeight(hpx(80 * scale));
    layout->addWidget(field);
    QLabel *note = plainLabel(QStringLiteral("提示：保存后当前卡片会立即刷新显示。"), content);
    note->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;").arg(sppx(12 * scale)).arg(pal::blueGrey500));
    layout->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = button(QStringLiteral("cardRemarkCancel"), QStringLiteral("取消"), pal::white, pal::blueGrey600,
                                 sppx(14 * scale), content);
    QPushButton *save = button(QStringLiteral("cardRemarkSave"), QStringLiteral("保存备注"), pal::blue700, pal::white,
                               sppx(14 * scale), content);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    QPointer<Overlay> guard(overlay);
    // Both buttons dismiss without a value, so the caller receives nullopt and can leave the
    // remark as it was.
    for (QPushButton *dismiss : {cancel, close})
        QObject::connect(dismiss, &QPushButton::clicked, content, [guard, content] {
            if (guard)
                guard->dismissContaining(content);
        });
    // The text is read at the click, not when the panel is built. A field with only spaces gives
    // an empty string, which is still a value: the caller must tell it, meaning "clear the
    // remark", from nullopt, meaning "no change".
    QObject::connect(save, &QPushButton::clicked, content, [guard, content, text] {
        if (guard)
            guard->dismissContaining(content, text->text().trimmed());
    });
    DialogOptions options;
    options.tag = QStringLiteral("card_remark");
    auto shown = overlay->showDialogFor<QString>(content, options);
    std::optional<QString> answer = co_await shown;
    co_return answer;
}
