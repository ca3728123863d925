/*
 * Builds the styled pieces the support screens are put together from, and shows their brief
 * messages. The factories return a new widget that belongs to the parent passed in, or to the
 * caller when that is null, and leave placing it in a layout to the caller.
 */
#include "support/support_widgets.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/widget_blocks.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

void showTicketSnack(QWidget *screen, const QString &message)
{
    // The null test has to come first, since the visibility test dereferences the screen.
    if (!screen || !screen->isVisible() || message.trimmed().isEmpty())
        return;
    // When the toast cannot be shown, the message goes to the debug log instead of vanishing.
    if (!Overlay::toast(screen, message, 4000))
        qDebug().noquote() << "[Support]" << message;
}

QFrame *supportCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    // The style selects by this name, so the border stays on the card and does not spread to
    // frames inside it. Change both together.
    card->setObjectName(QStringLiteral("supportCard"));
    card->setStyleSheet("QFrame#supportCard{background:white;border:1px solid @tealGreyL871;border-radius:10px;}"_qss);
    return card;
}

QLabel *supportPill(const QString &text, const QColor &fill, const QColor &ink, QWidget *parent)
{
    auto *pill = new QLabel(text, parent);
    // Keeps markup in the text from being interpreted as rich text.
    pill->setTextFormat(Qt::PlainText);
    // QColor::name() yields "#rrggbb", so an alpha value in either colour is dropped.
    pill->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border-radius:9px;padding:2px 10px;font-size:12px;}")
                            .arg(fill.name(), ink.name()));
    return pill;
}

QPushButton *supportButton(const QString &text, SupportButtonKind kind, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // Each kind brings its own disabled colours, because the custom style also replaces the usual
    // greyed look.
    switch (kind) {
    case SupportButtonKind::filled:
        button->setStyleSheet("QPushButton{background:@teal500;color:white;border:none;border-radius:8px;padding:8px 18px;}"_qss
            "QPushButton:disabled{background:@tealGreyL81;color:@greyL963_1;}"_qss);
        break;
    case SupportButtonKind::tonal:
        button->setStyleSheet("QPushButton{background:@tealGreyL91;color:@teal800;border:none;border-radius:8px;padding:8px 18px;}"_qss
            "QPushButton:disabled{background:@greyL935;color:@tealGreyL68;}"_qss);
        break;
    case SupportButtonKind::text:
        button->setStyleSheet("QPushButton{background:transparent;color:@teal700;border:none;padding:8px 12px;}"_qss
            "QPushButton:disabled{color:@tealGreyL68;}"_qss);
        break;
    }
    return button;
}
