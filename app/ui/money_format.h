#pragma once
// How amounts are written on screen: two decimals (or as asked), optional thousands grouping,
// and for a foreign shop only, the till's currency prefix and suffix.

#include <QObject>
#include <QString>

#include <optional>

class CurrentShopProvider;

// Process-wide values read synchronously by formatMoney and the receipt and report builders.
struct MoneyDisplaySettings {
    bool thousandSeparatorEnabled = false;
    QString currencySuffix;                    // empty: none (printed documents use "元")
    QString currencyPrefix = QStringLiteral("¥");
    bool isForeignShop = false;                // the current shop's "is_foreign"

    static MoneyDisplaySettings &current();
};

// The change signal of those values, process-wide like them: screens that show amounts draw
// them again when the till's grouping, prefix or suffix changes.
class MoneyDisplayChanges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};
MoneyDisplayChanges &moneyDisplayChanges();

// Puts the till's three values in force and reports the change when there is one.
void applyMoneyDisplaySettings(bool thousandSeparator, const QString &prefix, const QString &suffix);

struct MoneyFormatOptions {
    std::optional<bool> thousands;   // default: the till's setting
    std::optional<QString> prefix;   // default: the till's setting
    std::optional<QString> suffix;   // default: the till's setting
    bool trimZeros = false;
    int decimals = 2;                // 0 to 20
};

QString formatMoney(double amount, const MoneyFormatOptions &options = {});
QString groupThousands(const QString &number);

// Loads grouping, prefix and suffix from the settings store into MoneyDisplaySettings; a stored
// prefix or suffix holding a digit is deleted. Throws the settings store's error when it is not
// initialised (the defaults then stay in force).
void initMoneyFormatCache();

// The foreign-shop flag follows the current shop: set now and again after every shop change.
// Calling it again moves the binding to the new provider.
void bindMoneyFormatToCurrentShop(CurrentShopProvider *shops);

// True when the text holds a digit 0 to 9 (such a prefix or suffix is never shown or kept).
bool containsAsciiDigit(const QString &text);
QString removeAsciiDigits(const QString &text);

// The three till settings as watched values for the settings page. Each loads from the settings
// store on first read; the setters store at once.
class MoneyThousandSeparatorNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool state();
    void setMoneyThousandSeparator(bool enabled);
signals:
    void changed(bool enabled);
private:
    void load();
    bool m_loaded = false;
    bool m_state = false;
};

class MoneyCurrencySuffixNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString state();
    void setMoneyCurrencySuffix(const QString &suffix);
signals:
    void changed(const QString &suffix);
private:
    void load();
    bool m_loaded = false;
    QString m_state;
};

class MoneyCurrencyPrefixNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString state();
    void setMoneyCurrencyPrefix(const QString &prefix);
signals:
    void changed(const QString &prefix);
private:
    void load();
    bool m_loaded = false;
    QString m_state = QStringLiteral("¥");
};
