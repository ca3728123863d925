/*
 * Swaps a button between its label and a progress ring that is its child. The ring is looked up by
 * object name, so a repeated busy call reuses it; a null button is ignored.
 */
#include "ui/busy_button.h"

#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>

void setButtonBusy(QPushButton *button, const QString &text, bool busy)
{
    if (!button)
        return;
    auto *ring = button->findChild<ProgressRing *>(QStringLiteral("busyRing"));
    button->setEnabled(!busy);
    if (!busy) {
        delete ring;
        button->setText(text);
        return;
    }
    // The label's width is kept so the button does not shrink under the ring.
    button->setMinimumWidth(button->sizeHint().width());
    // Cleared after the size hint is read, because the hint depends on the text.
    button->setText(QString());
    if (!ring) {
        ring = new ProgressRing(wpx(16), QColor(Qt::white), button);
        ring->setObjectName(QStringLiteral("busyRing"));
        auto *layout = new QHBoxLayout(button);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(ring, 0, Qt::AlignCenter);
    }
    ring->show();
}
