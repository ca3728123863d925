#pragma once
// The personal page ("我的 Me"): who is logged in and where, the SMS buttons, the display
// settings of this till (large font, dynamic ordering, money for foreign shops), the password,
// the update and reinstall rows, the customer display, the rendering row and the logout.
// Actions of other features come in through the deps; the page decides what shows and when.

#include "server/session_models.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AuthNotifier;
class CollectDynamicSortNotifier;
class CurrencyAffixField;
class CurrentShopProvider;
class ElderModeNotifier;
class GpuConfig;
class GpuSettingTile;
class MoneyCurrencyPrefixNotifier;
class MoneyCurrencySuffixNotifier;
class MoneyThousandSeparatorNotifier;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

struct ProfilePageDeps {
    AuthNotifier *auth = nullptr;               // watched; the user comes from its state
    std::function<std::optional<User>()> user;  // in place of auth (tests)
    CurrentShopProvider *currentShop = nullptr;
    ElderModeNotifier *elderMode = nullptr;
    CollectDynamicSortNotifier *dynamicSort = nullptr;
    std::function<QString()> version;           // empty text while unknown
    std::function<void(QWidget *page)> openSmsLog;
    std::function<void(QWidget *page)> openSmsSettings;
    std::function<QWidget *()> createChangePasswordDialog;
    std::function<void(QWidget *page)> checkForUpdate;
    std::function<void(QWidget *page)> reinstall;
    std::function<void(QWidget *page)> launchCustomerDisplay;
    std::function<QCoro::Task<>(QWidget *page)> logout;
    std::shared_ptr<GpuConfig> gpu;
};

// Fewer than 11 characters unchanged; else the first 3, "****", and the rest from the 8th on.
QString maskProfilePhone(const QString &phone);

// Flip the flag at once, then store "1" or "0"; a failed write is only logged.
void toggleElderMode(ElderModeNotifier &notifier);
void toggleCollectDynamicSort(CollectDynamicSortNotifier &notifier);

class ProfilePage : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePage(ProfilePageDeps deps, QWidget *parent = nullptr);

    // True only for "确认退出".
    QCoro::Task<bool> showLogoutConfirm();

    // Every watched value read again.
    void refresh();

private:
    QWidget *buildHeader();
    QWidget *buildGeneralCard();
    QWidget *buildMoneySettingsSection();
    QWidget *buildSecurityCard();
    QWidget *buildToolsCard();
    void openChangePassword();
    QCoro::Task<> runLogout();

    ProfilePageDeps m_deps;
    MoneyThousandSeparatorNotifier *m_thousands = nullptr;
    MoneyCurrencyPrefixNotifier *m_prefix = nullptr;
    MoneyCurrencySuffixNotifier *m_suffix = nullptr;
    QLabel *m_userLine = nullptr;
    QPushButton *m_smsLog = nullptr;
    QPushButton *m_smsSettings = nullptr;
    QPushButton *m_elderOn = nullptr;
    QPushButton *m_elderOff = nullptr;
    QPushButton *m_sortOn = nullptr;
    QPushButton *m_sortOff = nullptr;
    QLabel *m_sortSubtitle = nullptr;
    QWidget *m_moneyCard = nullptr;
    QCheckBox *m_thousandsSwitch = nullptr;
    QLabel *m_thousandsSubtitle = nullptr;
    CurrencyAffixField *m_prefixField = nullptr;
    CurrencyAffixField *m_suffixField = nullptr;
    QLabel *m_versionSubtitle = nullptr;
    GpuSettingTile *m_gpuTile = nullptr;
};
