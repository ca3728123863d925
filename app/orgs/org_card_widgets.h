#pragma once
// Small controls of the organisation card screens: the status tag, the primary button that shows
// a progress ring while its request runs, and the frame and fields of the card dialogs.

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class ProgressRing;
class QVBoxLayout;
class TextController;
enum class KeyboardKind;

// A small rounded label: a light tint of its colour behind the text in a dark shade of it.
class StatusTag : public QLabel {
    Q_OBJECT
public:
    StatusTag(const QString &text, const QColor &color, QWidget *parent = nullptr);
};

// A filled button whose label gives way to a small progress ring while busy (and it is disabled).
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(const QString &text, const QString &objectName, const QColor &fill, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QString label() const { return m_label; }
    void setLabel(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_label;
    ProgressRing *m_ring;
    bool m_busy = false;
};

// Makes `dialog` the white rounded panel of a card dialog, `designWidth` units wide (never wider
// than the screen allows), and gives it its column layout.
QVBoxLayout *setupOrgDialog(QWidget *dialog, const QString &objectName, int designWidth);
// A plain text button of a dialog's button row.
QPushButton *makeOrgTextButton(const QString &text, const QString &objectName, QWidget *parent = nullptr);
// The foot of a card dialog, right-aligned: "取消", which takes the dialog off the overlay, and the
// confirm button in the dialogs' purple, which runs `onConfirm`.
struct OrgDialogButtons {
    QPushButton *cancel = nullptr;
    BusyButton *confirm = nullptr;
    // While a request runs: cancel disabled, the confirm button's ring shown.
    void setBusy(bool busy) const;
};
OrgDialogButtons addOrgDialogButtons(QVBoxLayout *column, QWidget *dialog, const QString &confirmText,
                                     const QString &cancelName, const QString &confirmName,
                                     std::function<void()> onConfirm);
// A single-line outlined field over `controller` with its hint and, when given, a suffix after it;
// the field itself is named `objectName`.
QWidget *makeOrgField(TextController *controller, const QString &objectName, const QString &hint, const QString &suffix,
                      KeyboardKind keyboard, QWidget *parent = nullptr);
