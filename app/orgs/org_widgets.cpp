/*
 * Builds widgets for the organisation screens and wires their clicks to callbacks, keeping no
 * state of its own. The caller holds the choice behind a segment row and the record behind a form;
 * these functions draw what they are given and report taps. The form frame comes back with an
 * empty body for the caller to fill.
 */
#include "orgs/org_widgets.h"

#include "backoffice/backoffice_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

QWidget *makeSegments(const QStringList &values, const QStringList &labels, const QString &selected,
                      const QString &objectPrefix, const QColor &accent, std::function<void(const QString &)> onChosen,
                      bool enabled)
{
    auto *box = new QWidget;
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    for (int i = 0; i < values.size(); ++i) {
        const QString value = values[i];
        const bool on = value == selected;
        // value(i) gives an empty text when labels is shorter than values.
        auto *part = new QPushButton((on ? QStringLiteral("✓ ") : QString()) + labels.value(i), box);
        part->setObjectName(objectPrefix + value);
        part->setCheckable(true);
        part->setChecked(on);
        part->setEnabled(enabled);
        part->setCursor(Qt::PointingHandCursor);
        part->setStyleSheet(on ? "QPushButton{background:%1;color:white;border:1px solid %1;padding:6px 18px;}"
                                                "QPushButton:disabled{background:@grey400;border-color:@grey400;}"_qss
                                     .arg(accent.name())
                               : "QPushButton{background:white;color:%1;border:1px solid %1;padding:6px 18px;}"
                                                "QPushButton:disabled{color:@grey500;border-color:@grey300;}"_qss
                                     .arg(accent.name()));
        QObject::connect(part, &QPushButton::clicked, box, [part, value, on, onChosen] {
            // A selection can not be emptied: tapping the chosen segment keeps it.
            part->setChecked(true);
            // `on` is the state at build time, and so is the colouring: after onChosen the caller
            // has to build a new row to show the new choice.
            if (!on && onChosen)
                onChosen(value);
        });
        line->addWidget(part);
    }
    line->addStretch(1);
    return box;
}

void styleDialogCard(QWidget *dialog, const QString &objectName, int width)
{
    dialog->setObjectName(objectName);
    // A plain QWidget paints its style sheet background only with this attribute. The id selector
    // below keeps the look off the child widgets.
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(QStringLiteral("#%1{background:white;border-radius:14px;}").arg(objectName));
    dialog->setFixedWidth(wpx(width));
}

OrgFormFrame buildOrgFormFrame(QWidget *dialog, const QString &prefix, bool editing, const QColor &saveColor,
                               std::function<void()> onSave)
{
    OrgFormFrame frame;
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(wpx(24), hpx(20), wpx(24), hpx(16));
    auto *host = new QWidget(dialog);
    // The body has a host widget of its own, so its contents can be rebuilt without touching the
    // button row.
    frame.body = new QVBoxLayout(host);
    frame.body->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(host);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    frame.cancel = makeButton(QStringLiteral("取消"), prefix + QStringLiteral("Cancel"), std::nullopt, dialog);
    frame.save = makeButton(editing ? QStringLiteral("保存") : QStringLiteral("创建"), prefix + QStringLiteral("Save"), saveColor, dialog);
    // The overlay is looked up at the click, so the frame can be built before the dialog is in
    // one.
    QObject::connect(frame.cancel, &QPushButton::clicked, dialog, [dialog] {
        if (Overlay *o = Overlay::of(dialog))
            o->dismissContaining(dialog);
    });
    // Saving does not close the dialog; that is left to onSave.
    QObject::connect(frame.save, &QPushButton::clicked, dialog, std::move(onSave));
    buttons->addWidget(frame.cancel);
    buttons->addWidget(frame.save);
    outer->addLayout(buttons);
    return frame;
}
