#pragma once
// Controls shared by the organisation screens: a segmented single choice, the dialog card and the
// record form's frame (the form field is the backoffice's; the busy button and the pull-to-refresh
// list are the ui's).

#include "ui/busy_button.h"
#include "ui/pull_refresh_area.h"

#include <QColor>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// A row of segments of which exactly one is selected (marked with a check); `onChosen` gets
// the value of a tapped segment. Object names: prefix + value.
QWidget *makeSegments(const QStringList &values, const QStringList &labels, const QString &selected,
                      const QString &objectPrefix, const QColor &accent, std::function<void(const QString &)> onChosen,
                      bool enabled = true);

// The white rounded card of a modal dialog of these screens, `width` design units wide.
void styleDialogCard(QWidget *dialog, const QString &objectName, int width);

// The frame of a dialog that edits one record: the body it rebuilds, then "取消" (closes it) and
// the save button ("保存" for a change, "创建" for a new record), named prefix + "Cancel"/"Save".
struct OrgFormFrame {
    QVBoxLayout *body = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *save = nullptr;
};
OrgFormFrame buildOrgFormFrame(QWidget *dialog, const QString &prefix, bool editing, const QColor &saveColor,
                               std::function<void()> onSave);
