// Loading and storing the money display settings through the settings store, and the binding of
// the foreign-shop flag to the current shop.
#include "ui/money_format.h"

#include "core/kv_store.h"
#include "server/current_shop_provider.h"

#include <QDebug>

namespace {
const QString kThousandsKey = QStringLiteral("money_thousand_separator_enabled");
const QString kPrefixKey = QStringLiteral("money_currency_prefix");
const QString kSuffixKey = QStringLiteral("money_currency_suffix");

// A load that runs when a notifier is first read; a missing store leaves the initial state.
template <typename F>
void guardedLoad(const char *what, F &&load)
{
    // The setters use this too: when the store throws, the failure is only logged and the caller
    // goes on with the value it holds in memory.
    try {
        load();
    } catch (const std::exception &error) {
        qInfo().noquote() << QStringLiteral("[Money] %1 load failed: %2").arg(QLatin1String(what), QString::fromUtf8(error.what()));
    }
}
} // namespace

void initMoneyFormatCache()
{
    KVStore &store = KVStore::instance(); // throws KVStoreStateError before initDefault()
    auto &settings = MoneyDisplaySettings::current();

    // The store is fetched before any setting is written, so when that throws, the settings keep
    // their previous values.
    settings.thousandSeparatorEnabled = store.getBool(kThousandsKey).value_or(false);

    QString suffix = store.getString(kSuffixKey).value_or(QString());
    // A stored suffix with a digit is removed from the store as well, so the next load does not
    // meet it again.
    if (containsAsciiDigit(suffix)) {
        suffix.clear();
        store.remove(kSuffixKey);
    }
    settings.currencySuffix = suffix;

    // An absent key means "¥", while a stored empty string is kept and means no prefix at all.
    QString prefix = QStringLiteral("¥");
    if (store.containsKey(kPrefixKey))
        prefix = store.getString(kPrefixKey).value_or(QStringLiteral("¥"));
    if (containsAsciiDigit(prefix)) {
        prefix.clear();
        store.remove(kPrefixKey);
    }
    settings.currencyPrefix = prefix;
    // The foreign-shop flag is not read here: it follows the current shop
    // (bindMoneyFormatToCurrentShop), since no settings key reliably holds it.
}

bool MoneyThousandSeparatorNotifier::state()
{
    load();
    return m_state;
}

void MoneyThousandSeparatorNotifier::load()
{
    if (m_loaded)
        return;
    // Set before the read, so a load that fails is not tried again; the notifier then stays with
    // its initial state.
    m_loaded = true;
    // m_state starts as false, so only a stored true has to change it.
    guardedLoad("thousands", [this] {
        if (KVStore::instance().getBool(kThousandsKey).value_or(false))
            m_state = true;
    });
}

void MoneyThousandSeparatorNotifier::setMoneyThousandSeparator(bool enabled)
{
    // Marks the value as loaded, so a later state() does not replace it with what the store holds.
    m_loaded = true;
    const bool changedValue = m_state != enabled;
    m_state = enabled;
    // Written even when the value is unchanged. The signal follows the write and is sent even if
    // the write failed, since the new value is in force in memory.
    guardedLoad("thousands store", [&] { KVStore::instance().setBool(kThousandsKey, enabled); });
    if (changedValue)
        emit changed(enabled);
}

QString MoneyCurrencySuffixNotifier::state()
{
    load();
    return m_state;
}

void MoneyCurrencySuffixNotifier::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    guardedLoad("suffix", [this] {
        KVStore &store = KVStore::instance();
        const QString stored = store.getString(kSuffixKey).value_or(QString());
        // Absent and empty are the same for a suffix: both leave the initial empty state.
        if (stored.isEmpty())
            return;
        if (containsAsciiDigit(stored)) {
            store.remove(kSuffixKey);
            m_state.clear();
            return;
        }
        m_state = stored;
    });
}

void MoneyCurrencySuffixNotifier::setMoneyCurrencySuffix(const QString &suffix)
{
    m_loaded = true;
    // Digits are stripped rather than the whole text refused: "5元" is kept, stored and announced
    // as "元". A text of digits alone becomes empty.
    const QString value = removeAsciiDigits(suffix);
    const bool changedValue = m_state != value;
    m_state = value;
    guardedLoad("suffix store", [&] { KVStore::instance().setString(kSuffixKey, value); });
    if (changedValue)
        emit changed(value);
}

QString MoneyCurrencyPrefixNotifier::state()
{
    load();
    return m_state;
}

void MoneyCurrencyPrefixNotifier::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    guardedLoad("prefix", [this] {
        KVStore &store = KVStore::instance();
        // Only a missing key keeps the initial "¥". A stored empty string passes on to the
        // assignment below and shows no prefix, which is why this differs from the suffix load.
        if (!store.containsKey(kPrefixKey))
            return;
        const QString stored = store.getString(kPrefixKey).value_or(QString());
        if (containsAsciiDigit(stored)) {
            store.remove(kPrefixKey);
            m_state.clear();
            return;
        }
        m_state = stored;
    });
}

void MoneyCurrencyPrefixNotifier::setMoneyCurrencyPrefix(const QString &prefix)
{
    m_loaded = true;
    // The cleaned text is what is compared, stored and sent with the signal, so listeners may get
    // something shorter than the argument.
    const QString value = removeAsciiDigits(prefix);
    const bool changedValue = m_state != value;
    m_state = value;
    guardedLoad("prefix store", [&] { KVStore::instance().setString(kPrefixKey, value); });
    if (changedValue)
        emit changed(value);
}

void bindMoneyFormatToCurrentShop(CurrentShopProvider *shops)
{
    // Kept across calls, so that a new binding can end the one before it; otherwise two providers
    // would both set the flag. On the first call the connection is empty and disconnecting it does
    // nothing.
    static QMetaObject::Connection binding;
    QObject::disconnect(binding);
    auto apply = [shops] {
        const std::optional<Shop> &shop = shops->value();
        // With no current shop the flag is false, so prefix and suffix are hidden.
        MoneyDisplaySettings::current().isForeignShop = shop && shop->isForeign;
    };
    // A null provider only ends the old binding; the flag keeps its last value.
    if (!shops)
        return;
    apply();
    // The provider is also the context object, so the connection ends when it is destroyed and the
    // captured pointer is not used after that.
    binding = QObject::connect(shops, &CurrentShopProvider::changed, shops, apply);
}
