#pragma once
// The former system's data on the server: its member accounts ("门店历史账号", import as a client
// with a card, or roll an import back) and its orders ("门店历史订单", mark as picked up). Both
// lists load 20 rows a page as they scroll. An id that is not a positive whole number disables
// the row's action, so that nothing is ever sent for id 0.

#include "admin/legacy_data_api.h"
#include "backoffice/paged_list.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TextController;

bool isLegacyMemberImported(const Json &row);
QString legacyMoneyText(const Json &value);
QString legacyNumberText(const Json &value);
bool isValidLegacyPhone(const QString &phone, bool allowInternational);
QString normaliseSex(const Json &value);
bool isLegacyCountCard(const Json &row);

// The import form's values; the answer of the check is merged into it.
struct LegacyImportFields {
    QString phone, name, address, birthdate, discount, totalBalance, totalActualRecharge, totalBonusRecharge, points, importNote;
    QString sex = QStringLiteral("未知");
    static LegacyImportFields fromRecord(const Json &record);
    // Sets the fields from the check's suggestion; a key the suggestion lacks keeps the value
    // the form holds (the record's), so that a partial suggestion never blanks a balance.
    void applySuggestedImport(const Json &suggestion, const QString &checkedPhone);
};
// The import body, or the text of the first value that cannot be sent as typed.
std::variant<Json, QString> legacyImportBody(const Json &record, const std::optional<Json> &matchedClient,
                                             const LegacyImportFields &fields);

// The search bar, the header line and the banner of a former-system list over the paged-list base.
class LegacyListPage : public ShopPagedListPage {
    Q_OBJECT
public:
    TextController *search() const { return m_search; }

protected:
    LegacyListPage(AdminEnv env, QString title, QString searchLabel, QString searchHint, QString emptyText,
                   QString failureToast, QWidget *parent);
    virtual QCoro::Task<Json> fetchPage(LegacyDataApi api, int page, QString keyword) = 0;
    virtual QList<QPair<QString, int>> headers() const = 0;

    QCoro::Task<Json> fetch(int page) override;
    qint64 totalOf(const Json &answer, qint64 held) override;
    void takeFailure(std::exception_ptr failure, bool reset) override;
    QWidget *buildHeaderRow() override;
    void renderControls() override;

private:
    TextController *m_search = nullptr;
    QLabel *m_header = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_query = nullptr;
    QPushButton *m_clear = nullptr;
    QVBoxLayout *m_banner = nullptr;
};

class LegacyMemberListPage : public LegacyListPage {
    Q_OBJECT
public:
    explicit LegacyMemberListPage(AdminEnv env, QWidget *parent = nullptr);
    QCoro::Task<> reloadLegacyMembers() { return load(true); }
    QCoro::Task<> rollbackLegacyImport(Json row);
    QCoro::Task<> openLegacyImportDialog(Json row);
    const QSet<QString> &busyIds() const { return m_busy; }

protected:
    QCoro::Task<Json> fetchPage(LegacyDataApi api, int page, QString keyword) override;
    Json rowsOf(const Json &answer) override;
    QList<QPair<QString, int>> headers() const override;
    QWidget *buildRow(const Json &row, int index) override;

private:
    QSet<QString> m_busy;
};

class LegacyOrderListPage : public LegacyListPage {
    Q_OBJECT
public:
    explicit LegacyOrderListPage(AdminEnv env, QWidget *parent = nullptr);
    QCoro::Task<> reloadLegacyOrders() { return load(true); }
    QCoro::Task<> completeLegacyOrder(Json row);
    const QSet<qint64> &busyIds() const { return m_busy; }

protected:
    QCoro::Task<Json> fetchPage(LegacyDataApi api, int page, QString keyword) override;
    Json rowsOf(const Json &answer) override;
    QList<QPair<QString, int>> headers() const override;
    QWidget *buildRow(const Json &row, int index) override;

private:
    QSet<qint64> m_busy;
};

class LegacyMemberImportDialog : public QWidget {
    Q_OBJECT
public:
    LegacyMemberImportDialog(AdminEnv env, Json record, bool allowInternational, std::function<QCoro::Task<>()> afterImport,
                             QWidget *parent = nullptr);

    bool canImportLegacyMember() const;
    std::optional<QString> checkedPhone() const { return m_checkedPhone; }
    std::optional<Json> matchedClient() const { return m_matchedClient; }
    std::optional<QString> errorText() const { return m_error; }
    LegacyImportFields fields() const;
    TextController *field(const QString &key) const { return m_fields.value(key); }

    QCoro::Task<> checkLegacyMemberPhone();
    QCoro::Task<> importLegacyMember();

signals:
    void checkFinished();
    void importFinished();

private:
    void render();
    void onPhoneChanged(const QString &text);
    void setFields(const LegacyImportFields &fields);
    AdminEnv m_env;
    Json m_record;
    bool m_international;
    std::function<QCoro::Task<>()> m_afterImport;
    QMap<QString, TextController *> m_fields;
    QString m_sex = QStringLiteral("未知");
    bool m_checking = false;
    bool m_importing = false;
    std::optional<QString> m_error;
    std::optional<QString> m_checkedPhone;
    std::optional<Json> m_matchedClient;
    Json m_matchedCards = Json::array();
    QVBoxLayout *m_body = nullptr;
    QPointer<QPushButton> m_confirmButton;
};
