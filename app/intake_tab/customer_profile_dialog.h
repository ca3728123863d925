#pragma once
// "设置客户资料": the holder's name and phone of an organisation's card. "保存" needs a phone.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class PosTextField;
class QPushButton;
class TextController;

class CustomerProfileDialog : public QWidget {
    Q_OBJECT
public:
    CustomerProfileDialog(QString name, QString phone, bool largePrint, QWidget *parent = nullptr);

    // {"name", "phone"} trimmed after "保存", none after "取消" or any other close.
    static QCoro::Task<std::optional<Json>> open(QWidget *host, QString name, QString phone, bool largePrint);

    void save();
    void cancel();

    PosTextField *nameField() const { return m_name; }
    PosTextField *phoneField() const { return m_phone; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    TextController *m_nameText;
    TextController *m_phoneText;
    PosTextField *m_name = nullptr;
    PosTextField *m_phone = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};
