#pragma once
// The staff page: the shop's login accounts, adding staff up to four "user" accounts, editing
// name, phone and password, and switching an account on or off. The server checks the role of
// every change; hiding the tab is only a convenience.

#include "backoffice/backoffice_env.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;

inline constexpr int kStaffLimit = 4;

// True for a record whose "role" is "user".
bool isStaffUserRole(const Json &record);
int countStaffUsers(const Json &list);

// The checks of the add and edit dialogs; the first failure's toast text, none when all pass.
std::optional<QString> validateStaffCreate(const QString &name, const QString &phone, const QString &password,
                                           const QString &confirm);
std::optional<QString> validateStaffUpdate(const QString &name, const QString &phone, const QString &password,
                                           const QString &confirm);
// The update body: "name", "phone" only when changed, the passwords only when a new one is typed.
Json staffUpdateBody(const Json &record, const QString &name, const QString &phone, const QString &password,
                     const QString &confirm);

struct StaffFormResult {
    QString name;
    QString phone;
    QString password;
    QString confirm;
};

// The add ("添加店员") and edit ("编辑店员 [...]") dialog; closes with a StaffFormResult once its
// checks pass.
class StaffFormDialog : public QWidget {
    Q_OBJECT
public:
    StaffFormDialog(std::optional<Json> record, int staffCount, QWidget *parent = nullptr);

private:
    void confirm();
    std::optional<Json> m_record;
    TextController *m_name;
    TextController *m_phone;
    TextController *m_password;
    TextController *m_confirm;
};

class StaffPage : public QWidget {
    Q_OBJECT
public:
    explicit StaffPage(AdminEnv env, QWidget *parent = nullptr);

    const Json &staffList() const { return m_staffList; }
    int staffCount() const { return m_staffCount; }
    bool loading() const { return m_loading; }

    QCoro::Task<> loadShopUsers();
    QCoro::Task<> addStaff();
    QCoro::Task<> editStaff(Json record);
    QCoro::Task<> toggleStaffStatus(Json record);

signals:
    void loaded();

private:
    void render();
    QWidget *buildRow(const Json &record);
    AdminEnv m_env;
    Json m_staffList = Json::array();
    int m_staffCount = 0;
    bool m_loading = false;
    QVBoxLayout *m_body = nullptr;
    QPushButton *m_add = nullptr;
};
