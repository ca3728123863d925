/*
 * Lets widget tests settle the event queue, save pictures and ask what is visible. Pictures and
 * label texts are taken after queued events have run, so they show the current layout. Failed
 * checks in the saving helper mark the running test as failed but return only from the helper.
 */
#include "support/screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QWidget>

QString screenshotPath(const QString &fileName)
{
    const QString dir = qEnvironmentVariable("DRAVIX_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/artifacts/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + fileName;
}

void flushWidgetEvents()
{
    // processEvents() alone may leave deferred deletions pending, so they are sent explicitly, and
    // again for those queued meanwhile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void saveScreenshot(QWidget *widget, const QString &fileName, int minColours)
{
    // Laid-out widgets are shown by queued events; let them through before grabbing.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    QVERIFY2(!image.isNull(), qPrintable(fileName));
    QVERIFY2(image.save(screenshotPath(fileName)), qPrintable(fileName));
    if (minColours <= 0)
        return;
    QSet<QRgb> colours;
    // A sample of every seventh pixel is enough to tell a drawn page from a blank one.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > minColours, qPrintable(fileName));
}

QStringList visibleLabelTexts(QWidget *root)
{
    flushWidgetEvents();
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            out << label->text();
    return out;
}

bool showsOnTop(QWidget *widget)
{
    if (!widget || !widget->isVisible())
        return false;
    QWidget *window = widget->window();
    const QPoint centre = widget->mapTo(window, widget->rect().center());
    // childAt() passes over widgets that let the mouse through, the toast among them.
    const bool transparent = widget->testAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    QWidget *hit = window->childAt(centre);
    // Restored at once, so the probe leaves the widget's mouse behaviour unchanged.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, transparent);
    return hit && (hit == widget || widget->isAncestorOf(hit));
}
