#pragma once
// Controls shared by the organisation screens: the busy state of a dialog's primary button, a
// list that reloads when pulled down, a segmented single choice, and a form field with its
// message and unit.

#include <QColor>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class TextController;
enum class KeyboardKind;

// While busy the button is disabled and a small progress ring stands in place of its text.
void setButtonBusy(QPushButton *button, const QString &text, bool busy);

// A scroll area whose content reloads when it is pulled down past its top (a drag of the mouse
// or a finger, or the wheel turned up while at the top).
class PullRefreshArea : public QScrollArea {
    Q_OBJECT
public:
    explicit PullRefreshArea(QWidget *parent = nullptr);
    std::function<void()> onRefresh;
    void triggerRefresh();

protected:
    bool viewportEvent(QEvent *event) override;

private:
    int m_pressY = -1;
    bool m_armed = false;
    int m_wheelAtTop = 0;
};

// A row of segments of which exactly one is selected (marked with a check); `onChosen` gets
// the value of a tapped segment. Object names: prefix + value.
QWidget *makeSegments(const QStringList &values, const QStringList &labels, const QString &selected,
                      const QString &objectPrefix, const QColor &accent, std::function<void(const QString &)> onChosen,
                      bool enabled = true);

// A PosTextField over `controller` with a unit after it and, when `error` is not empty, the
// message under it in red. The field is named `name`, the message name + "Error".
QWidget *makeFormField(TextController *controller, const QString &name, const QString &hint, KeyboardKind kind,
                       const QString &suffix = {}, const QString &error = {}, int maxLines = 1, bool enabled = true);

// The white rounded card of a modal dialog of these screens, `width` design units wide.
void styleDialogCard(QWidget *dialog, const QString &objectName, int width);
