#pragma once
// "编辑客户信息": the client's name, phone, sex, birthday (month and day, the year only when the
// client gives it) and address. Saving sends the whole profile and checks that the server kept
// the name and phone it was sent; the dialog closes with the saved phone.

#include "members/card_service.h"
#include "members/member_card.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <optional>

class PosTextField;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;
class TextController;

// "选择月日": a month wheel and a day wheel whose length follows the month.
class MonthDayPickerDialog : public QWidget {
    Q_OBJECT
public:
    MonthDayPickerDialog(QDate start, bool largePrint, QWidget *parent = nullptr);
    // The chosen month and day in the year 2000 after "确定"; none otherwise.
    static QCoro::Task<std::optional<QDate>> open(QWidget *host, QDate start, bool largePrint);

    void setMonth(int month);
    void setDay(int day);
    int month() const { return m_month; }
    int day() const { return m_day; }
    QListWidget *monthWheel() const { return m_months; }
    QListWidget *dayWheel() const { return m_days; }

private:
    void rebuildDays();
    int m_month;
    int m_day;
    bool m_largePrint;
    QListWidget *m_months = nullptr;
    QListWidget *m_days = nullptr;
};

class ClientEditDialog : public QWidget {
    Q_OBJECT
public:
    ClientEditDialog(Client client, CardService service, int currentYear, bool largePrint, QWidget *parent = nullptr);
    // Shown over the window of `host`; the saved phone, or none when closed without saving.
    static QCoro::Task<std::optional<QString>> open(QWidget *host, Client client, CardService service, int currentYear,
                                                    bool largePrint);

    QCoro::Task<> save();
    QCoro::Task<> pickMonthDay();
    void chooseYear(int year);
    void setSex(const QString &sex);

    const QString &sex() const { return m_sex; }
    const std::optional<QDate> &monthDay() const { return m_monthDay; }
    bool pickerOpen() const { return m_pickerOpen; }
    TextController *nameText() const { return m_name; }
    TextController *phoneText() const { return m_phone; }
    TextController *yearText() const { return m_year; }
    TextController *addressText() const { return m_address; }
    QPushButton *monthDayBox() const { return m_monthDayBox; }
    QToolButton *yearMenuButton() const { return m_yearMenu; }
    QPushButton *saveButton() const { return m_save; }

private:
    void refresh();
    void toast(const QString &text) const;
    void close(std::optional<QString> phone);

    Client m_client;
    CardService m_service;
    int m_currentYear;
    bool m_largePrint;
    TextController *m_name;
    TextController *m_phone;
    TextController *m_year;
    TextController *m_address;
    QString m_sex;
    std::optional<QDate> m_monthDay;
    bool m_pickerOpen = false;
    QPointer<QWidget> m_toastHost;
    QList<QPushButton *> m_sexChips;
    QPushButton *m_monthDayBox = nullptr;
    QToolButton *m_yearMenu = nullptr;
    QPushButton *m_save = nullptr;
};
