#pragma once
// The SMS switches ("短信开关") and the SMS log ("短信日志"), two dialogs of the personal page.

#include "backoffice/backoffice_env.h"
#include "backoffice/paged_list.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

struct SmsLogPage {
    Json items = Json::array();
    std::optional<qint64> total;
    // Throws FormatError for a "total" that is not a number or "logs" that is not a list.
    static SmsLogPage parse(const Json &answer);
};

// The first key whose value, as trimmed text, is neither empty nor "null"; "" when none.
QString firstLogText(const Json &entry, const QStringList &keys);
// Whether another page may follow: with a total, held + received < total; else received >= 20.
bool smsLogsHaveMore(std::optional<qint64> total, int existing, int received);

class SmsSettingsDialog : public QWidget {
    Q_OBJECT
public:
    explicit SmsSettingsDialog(AdminEnv env, QWidget *parent = nullptr);

    bool chargeSms = false;
    bool consumeSms = false;
    bool pickupSms = false;
    bool pickupProgressSms = false;
    bool saving() const { return m_saving; }
    bool loaded() const { return m_loaded; }
    std::optional<QString> loadError() const { return m_loadError; }

    QCoro::Task<> loadSmsSettings();
    QCoro::Task<> saveSmsSettings();

signals:
    void loadFinished();

private:
    void render();
    AdminEnv m_env;
    bool m_saving = false;
    bool m_loaded = false;
    std::optional<QString> m_loadError;
    QVBoxLayout *m_body = nullptr;
};

// The log over the paged-list base, drawn as cards; a failed page shows the failure in place of
// the list.
class SmsLogDialog : public PagedListPage {
    Q_OBJECT
public:
    explicit SmsLogDialog(AdminEnv env, QWidget *parent = nullptr);

    const Json &logs() const { return m_state.rows; }
    int page() const { return m_state.nextPage; }
    std::optional<qint64> total() const { return m_total; }
    bool loading() const { return m_state.loading; }
    bool loadingMore() const { return m_state.loadingMore; }
    bool hasMore() const { return m_state.hasMore; }
    std::optional<QString> loadError() const { return m_state.error; }

    QCoro::Task<> loadSmsLogs(bool reset = false) { return load(reset); }
    void onSmsLogScroll() { onScroll(); }

protected:
    QCoro::Task<Json> fetch(int page) override;
    Json rowsOf(const Json &answer) override;
    qint64 totalOf(const Json &answer, qint64 held) override;
    bool moreAfter(qint64 received) const override;
    void takeAnswer(const Json &answer, bool reset) override;
    QString failureText(std::exception_ptr failure) const override;
    void resetExtras() override { m_total.reset(); }
    void render() override;

private:
    QWidget *buildEntry(const Json &entry, int index);
    AdminEnv m_env;
    std::optional<qint64> m_total; // the last total the server reported
    QLabel *m_count = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

// Opens each dialog over the context's window; neither result is awaited by the caller.
void openSmsSettingsDialog(QWidget *context, const AdminEnv &env);
void openSmsLogDialog(QWidget *context, const AdminEnv &env);
