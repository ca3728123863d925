#pragma once
// This till's stable device id: a UUID version 7 text kept in KVStore under "pos_device_id",
// created on first use and cached for the process. Without a working KVStore the process runs
// on a temporary id that is never stored.

#include <QString>

class Clock;

inline constexpr const char *kPosDeviceIdKey = "pos_device_id";

class DeviceIdentity {
public:
    // Never throws.
    static QString get();
    // The id as far as get() has resolved it, without resolving it: empty before the first get().
    static QString cached();
    static void resetCacheForTesting();
};

// A new UUID version 7 (48-bit Unix milliseconds, version and variant bits, the rest from the
// system's cryptographically secure random source).
QString uuidV7();
QString uuidV7(const Clock &clock);
// Two lower-case hexadecimal digits.
QString hexByte(unsigned char byte);
