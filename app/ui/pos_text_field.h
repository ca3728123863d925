#pragma once
// The standard text field of every screen. Its text lives in a TextController that the screen
// owns; the field reports each distinct text once (typed or set by the screen), and a tap outside
// every field takes the keyboard focus away.

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

// Holds a field's text; owned by the screen, never by the field.
class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(QObject *parent = nullptr) : QObject(parent) {}
    explicit TextController(const QString &text, QObject *parent = nullptr) : QObject(parent), m_text(text) {}
    QString text() const { return m_text; }
    void setText(const QString &text);
    void clear() { setText(QString()); }
signals:
    void textChanged(const QString &text);

private:
    QString m_text;
};

enum class KeyboardKind { Default, Text, Multiline, Number, Decimal, Phone };

struct PosTextFieldOptions {
    QString placeholder;
    KeyboardKind keyboardType = KeyboardKind::Default; // Text for one line, Multiline otherwise
    bool autofocus = false;
    int maxLines = 1;
    bool obscureText = false; // shown as "•"
    Qt::Alignment textAlign = Qt::AlignLeft;
    bool enabled = true;
    QString styleSheet; // the screen's decoration of the input
};

class PosTextField : public QWidget {
    Q_OBJECT
public:
    // A field over the screen's controller (a controller of its own when null).
    explicit PosTextField(TextController *controller, PosTextFieldOptions options = {}, QWidget *parent = nullptr);
    ~PosTextField() override;

    TextController *controller() const { return m_controller; }
    // Another controller: its text becomes the last reported text, without a report.
    void setController(TextController *controller);

    QString text() const;
    void setText(const QString &text) { m_controller->setText(text); }
    void setEnabledField(bool enabled);

    std::function<void(const QString &)> onChanged;
    std::function<void(const QString &)> onSubmitted;

    QLineEdit *lineEdit() const { return m_line; }          // one-line fields
    QPlainTextEdit *textEdit() const { return m_multi; }    // multi-line fields
    QWidget *editor() const;

    // The name of the tap group: a widget (or window) with this property set counts as inside.
    static const char *tapGroupProperty();

signals:
    void changed(const QString &text);
    void submitted(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void attach(TextController *controller);
    void detach();
    void onControllerText(const QString &text);
    void pushToEditor(const QString &text);

    TextController *m_controller = nullptr;
    TextController *m_ownController = nullptr;
    QMetaObject::Connection m_listener;
    QString m_lastReported;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_multi = nullptr;
    bool m_fromEditor = false;
    bool m_autofocus = false;
    bool m_autofocused = false;
};
