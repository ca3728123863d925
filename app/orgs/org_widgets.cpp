#include "orgs/org_widgets.h"

#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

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

PullRefreshArea::PullRefreshArea(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

void PullRefreshArea::triggerRefresh()
{
    if (onRefresh)
        onRefresh();
}

bool PullRefreshArea::viewportEvent(QEvent *event)
{
    const bool atTop = verticalScrollBar()->value() <= verticalScrollBar()->minimum();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pressY = static_cast<QMouseEvent *>(event)->position().toPoint().y();
        m_armed = atTop;
        break;
    case QEvent::MouseMove:
        if (m_armed && m_pressY >= 0 && static_cast<QMouseEvent *>(event)->position().y() - m_pressY > hpx(60)) {
            m_armed = false;
            triggerRefresh();
        }
        break;
    case QEvent::MouseButtonRelease:
        m_pressY = -1;
        m_armed = false;
        break;
    case QEvent::Wheel: {
        const int dy = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (atTop && dy > 0) {
            // Three notches up against the top count as a pull.
            m_wheelAtTop += dy;
            if (m_wheelAtTop >= 360) {
                m_wheelAtTop = 0;
                triggerRefresh();
            }
        } else {
            m_wheelAtTop = 0;
        }
        break;
    }
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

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
            if (!on && onChosen)
                onChosen(value);
        });
        line->addWidget(part);
    }
    line->addStretch(1);
    return box;
}

QWidget *makeFormField(TextController *controller, const QString &name, const QString &hint, KeyboardKind kind,
                       const QString &suffix, const QString &error, int maxLines, bool enabled)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *line = new QHBoxLayout;
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = kind;
    options.maxLines = maxLines;
    options.enabled = enabled;
    auto *input = new PosTextField(controller, options, box);
    input->setObjectName(name);
    line->addWidget(input, 1);
    if (!suffix.isEmpty())
        line->addWidget(new QLabel(suffix, box));
    column->addLayout(line);
    if (!error.isEmpty()) {
        auto *message = new QLabel(error, box);
        message->setObjectName(name + QStringLiteral("Error"));
        message->setStyleSheet("color:@red700;font-size:%1px;"_qss.arg(sppx(12)));
        column->addWidget(message);
    }
    return box;
}

void styleDialogCard(QWidget *dialog, const QString &objectName, int width)
{
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(QStringLiteral("#%1{background:white;border-radius:14px;}").arg(objectName));
    dialog->setFixedWidth(wpx(width));
}
