#pragma once
// The busy state of a dialog's primary button.

#include <QPushButton>
#include <QString>

// While busy the button is disabled and a small progress ring (16 across) stands in place of its
// text.
void setButtonBusy(QPushButton *button, const QString &text, bool busy);
