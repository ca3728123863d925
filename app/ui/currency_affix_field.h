#pragma once
// A short input for the currency prefix or suffix with a "保存" button: digits are refused, and
// an edit is committed on Enter, on the button, or when the input loses the focus.

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

class CurrencyAffixField : public QWidget {
    Q_OBJECT
public:
    explicit CurrencyAffixField(const QString &initialValue, QWidget *parent = nullptr);

    // The stored value changed elsewhere: shown unless an edit is uncommitted.
    void setInitialValue(const QString &value);
    bool isDirty() const { return m_dirty; }
    QLineEdit *input() const { return m_input; }
    QPushButton *saveButton() const { return m_save; }

    std::function<void(const QString &)> onSave;

signals:
    void saved(const QString &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commit(const QString &text);

    QLineEdit *m_input = nullptr;
    QPushButton *m_save = nullptr;
    QString m_initialValue;
    bool m_dirty = false;
};
