/*
 * Builds the two modal cards as plain widgets, hands each to the overlay and suspends the
 * coroutine until the overlay ends the dialog. The buttons do not resume the caller themselves:
 * they ask the overlay to dismiss whatever contains the card, and a value passed with that
 * dismissal becomes the awaited result. The input card can therefore end with or without a text,
 * while the warning hands back nothing and simply lets its caller continue.
 */
#include "catalogue/garment_picker_dialogs.h"

#include "catalogue/garment_picker_rules.h"
#include "catalogue/option_picker_grid.h"
#include "catalogue/picker_icons.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <any>

QCoro::Task<std::optional<QString>> showCustomOptionInput(Overlay *overlay, QString title, QString hint)
{
    // Checked before anything is built: the card has no parent, so without an overlay to hand it
    // to it would leak.
    if (!overlay)
        co_return std::nullopt;
    auto *content = new QWidget;
    // The style sheet below selects by this name, so the two must change together. Selecting by
    // name also keeps the white background and the radius off the labels and buttons inside the
    // card.
    content->setObjectName(QStringLiteral("customOptionInput"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#customOptionInput{background:white;border-radius:12px;}"));
    content->setFixedWidth(wpx(340));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(wpx(18), hpx(16), wpx(18), hpx(16));
    auto *titleLabel = new QLabel(title, content);
    // A label left on automatic format would render a title that looks like HTML as rich text.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(QStringLiteral("font-weight:bold;"));
    layout->addWidget(titleLabel);
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = KeyboardKind::Text;
    options.autofocus = true;
    auto *input = new PosTextField(nullptr, options, content);
    input->setObjectName(QStringLiteral("customOptionField"));
    layout->addWidget(input);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("取消"), content);
    cancel->setObjectName(QStringLiteral("customOptionCancel"));
    auto *ok = new QPushButton(QStringLiteral("确定"), content);
    ok->setObjectName(QStringLiteral("customOptionOk"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // The guard turns null if the overlay is destroyed first, so a late click does nothing instead
    // of calling through a dangling pointer.
    QPointer<Overlay> guard(overlay);
    QObject::connect(cancel, &QPushButton::clicked, content, [guard, content] {
        if (guard)
            guard->dismissContaining(content);
    });
    // Shared by the button and the field's submission. The text is trimmed first, so " abc " is
    // handed back as "abc", while blanks alone leave the dialog open for another try. The value is
    // wrapped as a QString to match the type asked of showDialogFor below.
    auto accept = [guard, content, input] {
        const QString text = input->text().trimmed();
        if (!text.isEmpty() && guard)
            guard->dismissContaining(content, std::any(text));
    };
    QObject::connect(ok, &QPushButton::clicked, content, accept);
    // The submitted text is ignored because accept reads the field itself, which gives both routes
    // the same trimming and the same refusal of an empty text.
    input->onSubmitted = [accept](const QString &) { accept(); };
    DialogOptions dialog;
    dialog.tag = QStringLiteral("custom_option_input");
    auto shown = overlay->showDialogFor<QString>(content, dialog);
    // Cancel dismisses without a value, which arrives here as an empty optional rather than as an
    // empty string.
    std::optional<QString> text = co_await shown;
    co_return text;
}

QCoro::Task<> showLuxuryWarning(Overlay *overlay, Brand brand, bool elderMode)
{
    if (!overlay)
        co_return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("luxuryWarning"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#luxuryWarning{background:white;border-radius:16px;}"));
    content->setFixedWidth(wpx(elderMode ? 1120 : 760));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(wpx(28), hpx(22), wpx(28), hpx(22));
    layout->setSpacing(hpx(10));
    auto *titleRow = new QHBoxLayout;
    titleRow->addStretch(1);
    const int warnSize = sppx(elderMode ? 34 : 26);
    auto *warnIcon = new QLabel(content);
    warnIcon->setPixmap(pickerIcon(PickerIcon::warning, warnSize, QColor(pal::orange900)));
    titleRow->addWidget(warnIcon);
    auto *title = new QLabel(QStringLiteral("奢侈品预警"), content);
    title->setStyleSheet("color:@orange900;font-weight:bold;font-size:%1px;"_qss.arg(sppx(elderMode ? 30 : 22)));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    layout->addLayout(titleRow);
    if (brand.logo) {
        const int side = rpx(elderMode ? 240 : 176);
        // A missing logo, or one that cannot be decoded, just leaves the picture out; the warning
        // is still shown with the name and price. The label is a fixed square with its content
        // centred, so a wide or narrow logo takes the same room in the layout.
        if (auto image = decodeImageFitted(*brand.logo, side)) {
            auto *logo = new QLabel(content);
            logo->setPixmap(QPixmap::fromImage(*image));
            logo->setFixedSize(side, side);
            logo->setAlignment(Qt::AlignCenter);
            layout->addWidget(logo, 0, Qt::AlignCenter);
        }
    }
    auto *name = new QLabel(brand.name, content);
    name->setObjectName(QStringLiteral("luxuryBrandName"));
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-weight:bold;font-size:%1px;").arg(sppx(elderMode ? 40 : 30)));
    layout->addWidget(name);
    auto *range = new QLabel(QStringLiteral("参考价 ") + priceRangeText(brand), content);
    range->setObjectName(QStringLiteral("luxuryPriceRange"));
    range->setTextFormat(Qt::PlainText);
    range->setAlignment(Qt::AlignCenter);
    layout->addWidget(range);
    auto *note = new QLabel(QStringLiteral("请与客户确认衣物价值，注意收衣与理赔风险"), content);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *ok = new QPushButton(QStringLiteral("已知悉"), content);
    ok->setObjectName(QStringLiteral("luxuryAcknowledge"));
    ok->setMinimumHeight(hpx(elderMode ? 56 : 44));
    // The suffix on the first literal applies to both joined pieces, so arg still finds the %1
    // that stands in the second one.
    ok->setStyleSheet("QPushButton{background:@orange900;color:white;border:none;border-radius:8px;"_qss
                                     "font-weight:bold;font-size:%1px;}".arg(sppx(elderMode ? 22 : 16)));
    layout->addWidget(ok);
    QPointer<Overlay> guard(overlay);
    QObject::connect(ok, &QPushButton::clicked, content, [guard, content] {
        if (guard)
            guard->dismissContaining(content);
    });
    DialogOptions dialog;
    dialog.tag = QStringLiteral("luxury_warning");
    // With background taps and Escape switched off, a stray touch beside the card or a key press
    // cannot skip the warning before it has been acknowledged.
    dialog.dismissOnBackgroundTap = false;
    dialog.dismissOnEscape = false;
    auto shown = overlay->showDialog(content, dialog);
    co_await shown;
}
