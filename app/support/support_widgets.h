#pragma once
// Small pieces both support screens share: the snack bar and the looks of cards, pills and
// buttons.

#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The message (untrimmed) at the bottom of the window for 4 s, when `screen` is still shown and
// the message is not blank.
void showTicketSnack(QWidget *screen, const QString &message);

QFrame *supportCard(QWidget *parent = nullptr);
QLabel *supportPill(const QString &text, const QColor &fill, const QColor &ink, QWidget *parent = nullptr);

enum class SupportButtonKind { filled, tonal, text };
QPushButton *supportButton(const QString &text, SupportButtonKind kind, QWidget *parent = nullptr);
