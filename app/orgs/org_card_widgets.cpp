/*
 * Supplies the styled pieces that card screens and dialogs are assembled from. A dialog first
 * calls setupOrgDialog for its frame and column, then fills the column with fields from
 * makeOrgField and closes it with addOrgDialogButtons. The returned OrgDialogButtons holds plain
 * pointers to buttons the dialog owns, and its setBusy switches both of them around a request.
 * BusyButton keeps its label apart from the shown text, so the two may differ while it is busy.
 */
#include "orgs/org_card_widgets.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

// Plain text format keeps names and states from being read as markup.
StatusTag::StatusTag(const QString &text, const QColor &color, QWidget *parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("statusTag"));
    setTextFormat(Qt::PlainText);
    // HexArgb is needed below because the default colour name drops the alpha, which would turn
    // the 12% tint into a solid fill.
    QColor tint = color;
    tint.setAlphaF(0.12);
    const QColor dark = color.darker(125);
    setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:%3px;padding:%4px %5px;font-size:%6px;")
                      .arg(tint.name(QColor::HexArgb), dark.name())
                      .arg(rpx(6))
                      .arg(hpx(2))
                      .arg(wpx(8))
                      .arg(sppx(12)));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

BusyButton::BusyButton(const QString &text, const QString &objectName, const QColor &fill, QWidget *parent)
    : QPushButton(text, parent), m_label(text)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet("QPushButton{background:%1;color:white;border:none;border-radius:%2px;"
                                 "padding:%3px %4px;font-size:%5px;}QPushButton:disabled{background:@grey400;}"_qss
                      .arg(fill.name())
                      .arg(rpx(6))
                      .arg(hpx(7))
                      .arg(wpx(16))
                      .arg(sppx(14)));
    // The button has no layout, so the ring is placed by hand. Its size never falls below 12: an
    // hpx(16) of 9 still gives 12.
    m_ring = new ProgressRing(std::max(12, hpx(16)), Qt::white, this);
    m_ring->hide();
}

void BusyButton::setLabel(const QString &text)
{
    // A label set while busy is only stored; setBusy(false) shows it later.
    m_label = text;
    if (!m_busy)
        setText(text);
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    if (busy) {
        // Keep the width of the label so the row does not jump.
        setMinimumWidth(sizeHint().width());
        setText(QString());
    } else {
        setText(m_label);
    }
    // The ring is centred here as well as on resize, since going busy need not change the button's
    // size. With a width of 100 and a ring of 16 it sits at x = 42.
    setEnabled(!busy);
    m_ring->setVisible(busy);
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

QVBoxLayout *setupOrgDialog(QWidget *dialog, const QString &objectName, int designWidth)
{
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(QStringLiteral("#%1{background:white;border-radius:%2px;}").arg(objectName).arg(rpx(14)));
    // The cap is 1024 * 0.96 = 983.04 design units, so a designWidth of 1200 is cut to that and
    // 520 stays as it is.
    dialog->setFixedWidth(std::min(wpx(designWidth), wpx(1024 * 0.96)));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(wpx(24), hpx(18), wpx(24), hpx(16));
    column->setSpacing(hpx(10));
    return column;
}

QPushButton *makeOrgTextButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton{background:transparent;color:@blueGrey700;border:none;padding:%1px %2px;"_qss
                                         "font-size:%3px;}QPushButton:disabled{color:@grey400;}"_qss
                              .arg(hpx(7))
                              .arg(wpx(14))
                              .arg(sppx(14)));
    return button;
}

void OrgDialogButtons::setBusy(bool busy) const
{
    cancel->setEnabled(!busy);
    confirm->setBusy(busy);
}

OrgDialogButtons addOrgDialogButtons(QVBoxLayout *column, QWidget *dialog, const QString &confirmText,
                                     const QString &cancelName, const QString &confirmName,
                                     std::function<void()> onConfirm)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    OrgDialogButtons buttons;
    buttons.cancel = makeOrgTextButton(QStringLiteral("取消"), cancelName, dialog);
    buttons.confirm = new BusyButton(confirmText, confirmName, QColor(pal::purple700), dialog);
    // The overlay is looked up at the click, because the dialog is built before it is put on one.
    // With no overlay the click does nothing.
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, [dialog] {
        if (Overlay *overlay = Overlay::of(dialog))
            overlay->dismissContaining(dialog);
    });
    QObject::connect(buttons.confirm, &QPushButton::clicked, dialog, std::move(onConfirm));
    row->addWidget(buttons.cancel);
    row->addWidget(buttons.confirm);
    column->addLayout(row);
    return buttons;
}

QWidget *makeOrgField(TextController *controller, const QString &objectName, const QString &hint, const QString &suffix,
                      KeyboardKind keyboard, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(wpx(8));
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = keyboard;
    options.styleSheet = "border:1px solid @blueGrey100;border-radius:%1px;padding:%2px %3px;font-size:%4px;"_qss
                             .arg(rpx(6))
                             .arg(hpx(6))
                             .arg(wpx(8))
                             .arg(sppx(14));
    // The field edits the caller's controller, through which the text is read. What is returned is
    // the surrounding box, so the field itself has to be found by objectName.
    auto *field = new PosTextField(controller, options, box);
    field->setObjectName(objectName);
    line->addWidget(field, 1);
    if (!suffix.isEmpty()) {
        auto *after = new QLabel(suffix, box);
        after->setStyleSheet("color:@grey700;font-size:%1px;"_qss.arg(sppx(13)));
        line->addWidget(after);
    }
    return box;
}
