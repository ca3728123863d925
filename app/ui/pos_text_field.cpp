/*
 * Keeps a one-line or multi-line Qt editor and a TextController in step. Typed text goes from the
 * editor to the controller, whose signal brings it to onControllerText() for reporting; text set
 * in code takes the same signal and is also pushed into the editor. m_fromEditor tells the two
 * directions apart, and m_lastReported suppresses repeated reports. attach() and detach() move the
 * field between controllers, and one event filter on the application clears the focus when a press
 * lands elsewhere.
 */
#include "ui/pos_text_field.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr const char *kTapGroup = "pos_input_group";

// Climbs through the parents, windows included, so setting the property on a dialog covers
// everything inside it. A null widget counts as outside.
bool insideGroup(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const PosTextField *>(w) || w->property(kTapGroup).toBool())
            return true;
    }
    return false;
}

// Takes the focus away from a field when a press lands outside every field of the group.
class TapOutsideUnfocus : public QObject {
public:
    static void ensureInstalled()
    {
        static QPointer<TapOutsideUnfocus> instance;
        // The application owns the filter and deletes it on exit. The QPointer then turns null, so
        // fields made under a later application object get a new filter instead of a dangling one.
        if (!instance && qApp) {
            instance = new TapOutsideUnfocus(qApp);
            qApp->installEventFilter(instance);
        }
    }

protected:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) {
            // The application filter also sees events for objects that are not widgets, such as
            // native windows; the cast gives null for them and they are ignored.
            auto *target = qobject_cast<QWidget *>(watched);
            QWidget *focused = QApplication::focusWidget();
            if (target && focused && !insideGroup(target) && insideGroup(focused)
                && qobject_cast<PosTextField *>(fieldOf(focused)))
                focused->clearFocus();
        }
        // The press is never swallowed, so a button outside the field still gets its click while
        // the field loses the focus.
        return false;
    }
    // The focus sits on the inner editor, not on the field itself, so the field has to be found
    // among its parents. Focus in a group widget that has no field above it is left alone.
    static QWidget *fieldOf(QWidget *w)
    {
        for (; w; w = w->parentWidget()) {
            if (qobject_cast<PosTextField *>(w))
                return w;
        }
        return nullptr;
    }
};

// The menu of the field is part of the group, so using it keeps the focus.
template <typename Base>
class GroupMenuEditor : public Base {
public:
    using Base::Base;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // The base class depends on the template parameter, so the call needs "this->" to be
        // found.
        QMenu *menu = this->createStandardContextMenu();
        menu->setObjectName(QStringLiteral("posTextFieldMenu"));
        menu->setProperty(kTapGroup, true);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // popup() returns at once while the menu is still open, so the menu must delete itself on
        // closing; the property is set before it can receive a press.
        menu->popup(event->globalPos());
    }
};

using LineEditor = GroupMenuEditor<QLineEdit>;
using MultiEditor = GroupMenuEditor<QPlainTextEdit>;

// These hints only steer an input method such as an on-screen keyboard. They do not filter what a
// hardware keyboard or setText() puts into the field.
Qt::InputMethodHints hintsFor(KeyboardKind kind)
{
    switch (kind) {
    case KeyboardKind::Number: return Qt::ImhDigitsOnly;
    case KeyboardKind::Decimal: return Qt::ImhFormattedNumbersOnly;
    case KeyboardKind::Phone: return Qt::ImhDialableCharactersOnly;
    case KeyboardKind::Multiline: return Qt::ImhMultiLine;
    default: return Qt::ImhNone;
    }
}
} // namespace

void TextController::setText(const QString &text)
{
    // Equal text ends here without a signal, which stops the editor and the controller from
    // answering each other endlessly.
    if (text == m_text)
        return;
    m_text = text;
    // The signal passes a reference to m_text. If a listener calls setText() from here, the inner
    // signal runs first, and listeners later in the outer round see the newer text too.
    emit textChanged(m_text);
}

const char *PosTextField::tapGroupProperty() { return kTapGroup; }

PosTextField::PosTextField(TextController *controller, PosTextFieldOptions options, QWidget *parent)
    : QWidget(parent), m_autofocus(options.autofocus)
{
    TapOutsideUnfocus::ensureInstalled();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    KeyboardKind kind = options.keyboardType;
    if (kind == KeyboardKind::Default)
        kind = options.maxLines <= 1 ? KeyboardKind::Text : KeyboardKind::Multiline;

    // Zero or a negative maxLines also gives the one-line editor.
    if (options.maxLines <= 1) {
        m_line = new LineEditor(this);
        m_line->setObjectName(QStringLiteral("posTextFieldInput"));
        m_line->setPlaceholderText(options.placeholder);
        m_line->setAlignment(options.textAlign | Qt::AlignVCenter);
        if (options.obscureText) {
            m_line->setEchoMode(QLineEdit::Password);
            // A sheet of selector blocks cannot follow a bare declaration: the whole sheet would be dropped.
            m_line->setStyleSheet(options.styleSheet.contains(QLatin1Char('{'))
                                      ? QStringLiteral("QLineEdit{lineedit-password-character: 8226;}") + options.styleSheet
                                      : QStringLiteral("lineedit-password-character: 8226;") + options.styleSheet);
        } else if (!options.styleSheet.isEmpty()) {
            m_line->setStyleSheet(options.styleSheet);
        }
        m_line->setInputMethodHints(hintsFor(kind) | (options.obscureText ? Qt::ImhHiddenText | Qt::ImhSensitiveData : Qt::ImhNone));
        layout->addWidget(m_line);
        connect(m_line, &QLineEdit::textChanged, this, [this](const QString &text) {
            // setText() runs onControllerText() before it returns. The flag keeps that call from
            // writing the text back into the editor in the middle of the edit.
            m_fromEditor = true;
            m_controller->setText(text);
            m_fromEditor = false;
            // A listener may have rewritten what was typed (upper-cased, characters dropped): show
            // its text, the caret moved back by what was dropped.
            if (m_controller && m_controller->text() != m_line->text()) {
                // Length and caret are read before the push, because setText() moves the caret to
                // the end. If "12a3" with the caret at 3 loses its letter, typed is 4 and shown is
                // 3, so the caret goes to 2, still before the "3". The clamp covers rewrites that
                // change the length by more than the caret allows.
                const int typed = static_cast<int>(m_line->text().size());
                const int caret = m_line->cursorPosition();
                pushToEditor(m_controller->text());
                const int shown = static_cast<int>(m_line->text().size());
                m_line->setCursorPosition(std::clamp(caret - (typed - shown), 0, shown));
            }
        });
        connect(m_line, &QLineEdit::returnPressed, this, [this] {
            // The text is copied first, so a callback that clears the field does not change what
            // submitted() carries.
            const QString text = m_line->text();
            if (onSubmitted)
                onSubmitted(text);
            emit submitted(text);
        });
        // Focus given to the field goes on to the editor, so callers need not know which kind is
        // inside.
        setFocusProxy(m_line);
    } else {
        m_multi = new MultiEditor(this);
        m_multi->setObjectName(QStringLiteral("posTextFieldInput"));
        m_multi->setPlaceholderText(options.placeholder);
        m_multi->setInputMethodHints(hintsFor(kind));
        if (!options.styleSheet.isEmpty())
            m_multi->setStyleSheet(options.styleSheet);
        const int lineHeight = m_multi->fontMetrics().lineSpacing();
        // Room for the lines, the document margin above and below, and 6 pixels more: 3 lines of
        // 17 with a margin of 4 give 51 + 8 + 6 = 65.
        m_multi->setFixedHeight(lineHeight * options.maxLines + 2 * static_cast<int>(m_multi->document()->documentMargin()) + 6);
        layout->addWidget(m_multi);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            m_fromEditor = true;
            m_controller->setText(m_multi->toPlainText());
            m_fromEditor = false;
            if (m_controller && m_controller->text() != m_multi->toPlainText())
                pushToEditor(m_controller->text());
        });
        setFocusProxy(m_multi);
    }
    setEnabledField(options.enabled);

    if (!controller) {
        m_ownController = new TextController(this);
        controller = m_ownController;
    }
    // Comes last because attach() writes into the editor, which must exist by then.
    attach(controller);
}

// The field's own controller is a child and dies after this body. Without detach() its destroyed
// signal could call attach() on a half-destroyed field.
PosTextField::~PosTextField() { detach(); }

void PosTextField::attach(TextController *controller)
{
    m_controller = controller;
    // The text is recorded as reported and pushed with the editor's signals blocked before the
    // listener is connected, so taking on a controller is silent.
    m_lastReported = controller->text();
    pushToEditor(controller->text());
    m_listener = connect(controller, &TextController::textChanged, this, &PosTextField::onControllerText);
    // A controller that goes away before the field leaves the field on a fresh one of its own.
    connect(controller, &QObject::destroyed, this, [this](QObject *gone) {
        // By now only the QObject part of the controller is left, so its address is compared and
        // nothing is read from it. The text for a new controller therefore comes from
        // m_lastReported.
        if (gone == m_controller) {
            m_controller = nullptr;
            if (!m_ownController)
                m_ownController = new TextController(m_lastReported, this);
            attach(m_ownController);
        }
    });
}

void PosTextField::detach()
{
    if (m_controller) {
        disconnect(m_listener);
        // A lambda cannot be named as a slot, so the null slot removes every destroyed connection
        // from this controller to the field.
        disconnect(m_controller, &QObject::destroyed, this, nullptr);
    }
}

void PosTextField::setController(TextController *controller)
{
    // Null is ignored rather than cleared, so the field keeps a controller. The replaced one is
    // not deleted.
    if (!controller || controller == m_controller)
        return;
    detach();
    attach(controller);
}

void PosTextField::onControllerText(const QString &text)
{
    if (!m_fromEditor)
        pushToEditor(text);
    if (text == m_lastReported)
        return;
    // Stored before the callbacks run, so a callback that sets the same text again causes no
    // second report.
    m_lastReported = text;
    if (onChanged)
        onChanged(text);
    emit changed(text);
}

void PosTextField::pushToEditor(const QString &text)
{
    if (m_line && m_line->text() != text) {
        // Blocked signals keep this write from coming back as if the user had typed it. The
        // comparison above leaves matching text untouched, which preserves caret and selection.
        QSignalBlocker block(m_line);
        m_line->setText(text);
    } else if (m_multi && m_multi->toPlainText() != text) {
        QSignalBlocker block(m_multi);
        m_multi->setPlainText(text);
    }
}

QString PosTextField::text() const { return m_controller ? m_controller->text() : QString(); }

void PosTextField::setEnabledField(bool enabled)
{
    if (m_line)
        m_line->setEnabled(enabled);
    if (m_multi)
        m_multi->setEnabled(enabled);
}

QWidget *PosTextField::editor() const
{
    return m_line ? static_cast<QWidget *>(m_line) : static_cast<QWidget *>(m_multi);
}

void PosTextField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_autofocus && !m_autofocused) {
        // Only the first showing takes the focus; hiding and showing the field again does not pull
        // it away from another widget.
        m_autofocused = true;
        QPointer<QWidget> target = editor();
        // Waits until the show event has been handled. The guarded pointer covers an editor
        // deleted in the meantime.
        QTimer::singleShot(0, this, [target] {
            if (target)
                target->setFocus(Qt::OtherFocusReason);
        });
    }
}
