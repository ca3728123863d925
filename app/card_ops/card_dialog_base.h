#pragma once
// The frame the card dialogs share: a white panel with a title and a close icon, the overlay it
// reports on (toasts and loading outlive the dialog), and the one way it closes. A dialog closes
// with true only after its operation succeeded; closing clears every hidden field it registered,
// so that no password or code stays in memory with the closed dialog.

#include "card_ops/card_ops_env.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui/overlay.h"
class PosTextField;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;

class CardDialogBase : public QWidget {
    Q_OBJECT
public:
    ~CardDialogBase() override;

    QPushButton *closeButton() const { return m_closeButton; }
    bool isClosed() const { return m_closed; }
    // Closes without a result.
    void close() { finish(false); }

protected:
    CardDialogBase(CardOpsEnv env, const QString &objectName, const QString &title, QLatin1String titleColor,
                   int widthUnits, QWidget *parent);

    // Shows `dialog` over the window of `host` and waits: true only after a success.
    static QCoro::Task<bool> run(QWidget *host, CardDialogBase *dialog, QString tag);

    void finish(bool result);
    // The request of `submit` starts: busy, the button disabled and the loading text shown.
    void beginRequest(QPushButton *submit, const QString &loading);
    // The request of `submit` has ended: busy cleared and the button enabled, unless closed.
    void endRequest(QPushButton *submit);
    void showLoading(const QString &text) const;
    void hideLoading() const;
    Overlay *overlay() const { return m_overlay.data(); }

    // Body building blocks.
    QVBoxLayout *body() const { return m_body; }
    // Where the building blocks below go (the body unless a dialog lays out columns).
    void setColumn(QVBoxLayout *column) { m_target = column; }
    void addRow(const QString &label, const QString &value, const QString &objectName = {});
    QLabel *addNote(const QString &text, QLatin1String color, const QString &objectName);
    PosTextField *addField(const QString &label, TextController *text, const QString &placeholder,
                           const QString &objectName, bool hidden, bool decimal);
    QPushButton *addSubmit(const QString &text, QLatin1String color, const QString &objectName);
    // A text controller that the dialog clears when it closes.
    TextController *secret();
    int fontPx() const { return m_font; }

    CardOpsEnv m_env;
    bool m_busy = false; // a request runs; closing then dismisses its loading

private:
    QPointer<Overlay> m_overlay;
    QVBoxLayout *m_body = nullptr;
    QVBoxLayout *m_target = nullptr;
    QPushButton *m_closeButton = nullptr;
    std::vector<QPointer<TextController>> m_secrets;
    bool m_closed = false;
    int m_font = 15;
};
