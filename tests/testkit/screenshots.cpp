/*
 * Renders widgets to picture files and inspects live widget trees for text a user could not read.
 * The checks work on the widgets rather than on pixels: one gathers each widget's texts and asks
 * its font about every character, another compares sizes and parent rectangles, a third hit-tests
 * the window. Saving a picture runs the font check as well, so a missing glyph fails the test that
 * took it. Event flushing comes first where stale or not yet shown children would distort the
 * result.
 */
#include "testkit/screenshots.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QWidget>

QString screenshotPath(const QString &fileName)
{
    const QString dir = qEnvironmentVariable("DRAVIX_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/artifacts/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + fileName;
}

void flushWidgetEvents()
{
    // processEvents() leaves out deletions deferred at the current loop level, so they are sent by
    // hand. The second round removes what the handlers run in between have just scheduled for
    // deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void saveScreenshot(QWidget *widget, const QString &fileName, int minColours)
{
    // Laid-out widgets are shown by queued events; let them through before grabbing.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // The picture is written before the text and colour checks, so it is there to look at when one
    // of those fails. QVERIFY2 marks the test failed but returns from this function only; the
    // caller carries on.
    const QImage image = widget->grab().toImage();
    QVERIFY2(!image.isNull(), qPrintable(fileName));
    QVERIFY2(image.save(screenshotPath(fileName)), qPrintable(fileName));
    const QStringList uncovered = uncoveredTexts(widget);
    QVERIFY2(uncovered.isEmpty(), qPrintable(fileName + QStringLiteral(": no font draws ") + uncovered.join(QStringLiteral("; "))));
    if (minColours <= 0)
        return;
    // Every seventh pixel in both directions is enough to tell a blank page: 1024 x 768 gives 147
    // x 110 = 16170 samples. The count must exceed minColours, so with 1 a single-coloured picture
    // fails.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > minColours, qPrintable(fileName));
}

QStringList visibleLabelTexts(QWidget *root)
{
    flushWidgetEvents();
    QStringList out;
    // isVisibleTo() ignores whether root itself is shown, so this also works on a window that was
    // never opened. Rich labels give their markup, not the plain text.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            out << label->text();
    return out;
}

namespace {

// Characters that draw nothing of their own: blanks, controls, joiners and emoji variation selectors.
bool drawsNoGlyph(char32_t c)
{
    // Variation selectors are classed as nonspacing marks, so the category test below would not
    // catch them.
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    const QChar::Category category = QChar::category(c);
    return QChar::isSpace(c) || category == QChar::Other_Control || category == QChar::Other_Format;
}

// The first matching class decides which texts are read. Placeholders are included even while a
// field holds text, so they are checked in either state.
QStringList shownTexts(QWidget *w)
{
    QStringList texts;
    if (auto *label = qobject_cast<QLabel *>(w)) {
        // Markup is turned into plain text first; otherwise tags would be checked as if drawn and
        // entities such as &euro; would hide the character they stand for.
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        texts << (rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text());
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        texts << button->text();
    } else if (auto *line = qobject_cast<QLineEdit *>(w)) {
        texts << line->placeholderText();
        // In the other echo modes the typed text is not drawn as it is, so it is left out.
        if (line->echoMode() == QLineEdit::Normal)
            texts << line->text();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
        texts << plain->placeholderText() << plain->toPlainText();
    } else if (auto *rich = qobject_cast<QTextEdit *>(w)) {
        texts << rich->placeholderText() << rich->toPlainText();
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        texts << combo->placeholderText() << combo->currentText();
    } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
    } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
        texts << group->title();
    } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
        // Reads the model instead of the painted cells, so rows scrolled out of sight count too.
        // Only top-level rows are visited, at most 200 of them.
        if (const QAbstractItemModel *model = view->model())
            for (int row = 0; row < std::min(model->rowCount(), 200); ++row)
                for (int column = 0; column < model->columnCount(); ++column)
                    texts << model->index(row, column).data(Qt::DisplayRole).toString();
    } else if (w->metaObject() != &QWidget::staticMetaObject) {
        // A widget that paints its own text names it for accessibility (the rail's tabs, tiles).
        texts << w->accessibleName();
    }
    return texts;
}

} // namespace

QStringList uncoveredTexts(QWidget *root)
{
    QStringList out;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren() gives descendants only. The root is added by hand and is checked even while
    // hidden.
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        // The font as styled, with the fallback Qt merges in for characters it lacks.
        const QFontMetrics metrics(w->font());
        for (const QString &text : shownTexts(w)) {
            for (char32_t c : text.toUcs4()) {
                if (drawsNoGlyph(c) || metrics.inFontUcs4(c))
                    continue;
                const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
                // The code point is padded to four digits: 0xE9 becomes U+00E9. The break below
                // ends this text at its first missing character, so a text gives at most one
                // entry.
                out << QStringLiteral("%1: %2 [U+%3]").arg(name, text, QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
                break;
            }
        }
    }
    return out;
}

QStringList clippedTexts(QWidget *root)
{
    flushWidgetEvents();
    QStringList out;
    const auto report = [&out](QWidget *w, const QString &text, QSize needs) {
        out << QStringLiteral("%1: %2 (needs %3x%4, has %5x%6)")
                   .arg(w->objectName(), text)
                   .arg(needs.width())
                   .arg(needs.height())
                   .arg(w->width())
                   .arg(w->height());
    };
    QList<QWidget *> shown;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->isVisibleTo(root) && (qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)))
            shown << w;
    for (QWidget *w : shown) {
        QString text;
        QSize needs;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            // A wrapped label is asked for its height at its present width, so only its height can
            // fall short: 200 x 40 with text that needs 60 is reported as needing 200x60.
            needs = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width())) : label->sizeHint();
        } else {
            auto *button = static_cast<QAbstractButton *>(w);
            text = button->text();
            if (text.isEmpty())
                continue;
            needs = button->sizeHint();
        }
        // A widget too small for its text is reported here and skips the parent check, which keeps
        // it to one entry.
        if (needs.width() > w->width() || needs.height() > w->height()) {
            report(w, text, needs);
            continue;
        }
        // Cut off by a parent: its rectangle must hold the widget's.
        QRect area = w->rect();
        // Each step moves the rectangle into the parent's coordinates, root included as the last
        // parent. A 100 x 20 label at (10, 90) in a 200 x 100 parent ends at 110 and is reported.
        // Content scrolled partly out of a viewport counts as cut off too.
        for (QWidget *p = w; p != root && p->parentWidget(); p = p->parentWidget()) {
            area.translate(p->pos());
            if (!p->parentWidget()->rect().contains(area)) {
                report(w, text, needs);
                break;
            }
        }
    }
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
    // Cleared just for the lookup and put back right after it, so the widget's handling of the
    // mouse does not change.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    QWidget *hit = window->childAt(centre);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, transparent);
    // A child at the centre counts as the widget itself. Any other widget there covers it, and
    // null means that no child of the window was found at that point.
    return hit && (hit == widget || widget->isAncestorOf(hit));
}
