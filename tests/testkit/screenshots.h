// Screenshots for review and the small event flushes widget tests need before reading a screen.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// <build>/artifacts/screenshots/ (the temporary folder without a build), made when missing.
QString screenshotPath(const QString &fileName);

// Lets rebuilt content show and replaced content go.
void flushWidgetEvents();

// Grabs `widget` into screenshotPath(fileName) once queued layout has run. Fails the running
// test when the file can't be written, when a text on it has a character no font draws
// (uncoveredTexts), or, with `minColours`, when the picture has fewer colours than that (a blank
// or unstyled page).
void saveScreenshot(QWidget *widget, const QString &fileName, int minColours = 0);

// The visible texts under `root` (labels, buttons, fields, combo boxes, tabs, item views, and the
// accessible names of widgets that paint their own text) holding a character that no font of the
// application's fallback covers, each as "objectName: text [U+XXXX]". Such a character shows as
// an empty box.
QStringList uncoveredTexts(QWidget *root);

// Texts of the labels under `root` that are visible, after a flush.
QStringList visibleLabelTexts(QWidget *root);

// The visible labels and buttons under `root` whose text does not fit where they are shown, each
// as "objectName: text (needs WxH, has WxH)": a wrapped label lower than its height for its width,
// any other label or button smaller than its size hint, or a widget cut off by one of its
// parents up to `root`. What a cashier would see with a line missing or cut through.
QStringList clippedTexts(QWidget *root);

// Whether the window shows `widget` (or one of its children) at the widget's centre, as
// window()->childAt() finds it; a widget that lets mouse events through counts as well.
bool showsOnTop(QWidget *widget);
