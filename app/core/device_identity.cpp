/*
 * Gives this installation a lasting id: get() takes it from memory, then from the key-value store,
 * and otherwise generates one with uuidV7() and stores it. A standard exception on the way leads
 * to a fresh id that is held in memory only. cached() does not generate one, so it is empty until
 * get() has run.
 */
#include "core/device_identity.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/kv_store.h"

#include <QRandomGenerator>

namespace {
QString g_cached;
}

QString hexByte(unsigned char byte)
{
    static const char digits[] = "0123456789abcdef";
    QString out(2, QLatin1Char('0'));
    // The high half comes first: 0xA7 gives a7.
    out[0] = QLatin1Char(digits[byte >> 4]);
    out[1] = QLatin1Char(digits[byte & 0x0F]);
    return out;
}

QString uuidV7(const Clock &clock)
{
    unsigned char bytes[16];
    for (auto &b : bytes)
        b = static_cast<unsigned char>(QRandomGenerator::system()->bounded(256));
    const quint64 ms = static_cast<quint64>(clock.nowMicros() / 1000);
    // The millisecond time replaces the first six random bytes, highest byte first, so ids from
    // later milliseconds sort after earlier ones.
    for (int i = 0; i < 6; ++i)
        bytes[i] = static_cast<unsigned char>((ms >> (8 * (5 - i))) & 0xFF);
    // The high four bits hold version 7, and the top two bits of byte 8 hold the variant; the
    // other bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x70);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    QString hex;
    for (unsigned char b : bytes)
        hex += hexByte(b);
    return hex.left(8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4)
        + QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20);
}

QString uuidV7()
{
    return uuidV7(Clock::current());
}

QString DeviceIdentity::get()
{
    if (!g_cached.isEmpty())
        return g_cached;
    try {
        KVStore &kv = KVStore::instance();
        const auto stored = kv.getString(QLatin1String(kPosDeviceIdKey));
        if (stored && !stored->isEmpty()) {
            g_cached = *stored;
            return g_cached;
        }
        const QString id = uuidV7();
        kv.setString(QLatin1String(kPosDeviceIdKey), id);
        // KVStore swallows write errors; reading back tells a stored id from a lost one.
        if (kv.getString(QLatin1String(kPosDeviceIdKey)) != id)
            throw std::runtime_error("pos_device_id could not be stored");
        g_cached = id;
        debugConsole(QStringLiteral("[DeviceIdentity] generated device id: ") + id);
        return g_cached;
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[DeviceIdentity] init failed, using ephemeral id: ") + QString::fromUtf8(e.what()));
        // Cached as well, so later calls return this same id instead of generating another.
        g_cached = uuidV7();
        return g_cached;
    }
}

QString DeviceIdentity::cached()
{
    return g_cached;
}

void DeviceIdentity::resetCacheForTesting()
{
    g_cached.clear();
}
