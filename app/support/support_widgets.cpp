#include "support/support_widgets.h"

#include "ui/overlay.h"
#include "ui/widget_blocks.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

void showTicketSnack(QWidget *screen, const QString &message)
{
    if (!screen || !screen->isVisible() || message.trimmed().isEmpty())
        return;
    if (Overlay *overlay = Overlay::of(screen))
        overlay->showToast(message, 4000);
    else
        qDebug().noquote() << "[Support]" << message;
}

QFrame *supportCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("supportCard"));
    card->setStyleSheet(QStringLiteral("QFrame#supportCard{background:white;border:1px solid #D9E3E3;border-radius:10px;}"));
    return card;
}

QLabel *supportPill(const QString &text, const QColor &fill, const QColor &ink, QWidget *parent)
{
    auto *pill = new QLabel(text, parent);
    pill->setTextFormat(Qt::PlainText);
    pill->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border-radius:9px;padding:2px 10px;font-size:12px;}")
                            .arg(fill.name(), ink.name()));
    return pill;
}

QPushButton *supportButton(const QString &text, SupportButtonKind kind, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    switch (kind) {
    case SupportButtonKind::filled:
        button->setStyleSheet(QStringLiteral(
            "QPushButton{background:#009688;color:white;border:none;border-radius:8px;padding:8px 18px;}"
            "QPushButton:disabled{background:#C9D6D6;color:#F4F7F7;}"));
        break;
    case SupportButtonKind::tonal:
        button->setStyleSheet(QStringLiteral(
            "QPushButton{background:#DDF1EF;color:#00695C;border:none;border-radius:8px;padding:8px 18px;}"
            "QPushButton:disabled{background:#ECF1F1;color:#A7B5B5;}"));
        break;
    case SupportButtonKind::text:
        button->setStyleSheet(QStringLiteral(
            "QPushButton{background:transparent;color:#00796B;border:none;padding:8px 12px;}"
            "QPushButton:disabled{color:#A7B5B5;}"));
        break;
    }
    return button;
}
