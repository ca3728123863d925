#pragma once
// The app-wide large-font mode ("elder_mode_dev", off by default) and the ordering of the
// garment picker's lists by use ("collect_dynamic_sort", on by default). Both are read once
// after the first frame; the personal page switches them.

#include <QObject>

inline constexpr const char *kElderModeKey = "elder_mode_dev";
inline constexpr const char *kCollectDynamicSortKey = "collect_dynamic_sort";

// A flag that screens follow: `changed` on every real change.
class FlagNotifier : public QObject {
    Q_OBJECT
public:
    bool value() const { return m_value; }
    void setValue(bool on);

signals:
    void changed(bool on);

protected:
    FlagNotifier(bool initial, QObject *parent) : QObject(parent), m_value(initial) {}

private:
    bool m_value;
};

class ElderModeNotifier : public FlagNotifier {
public:
    explicit ElderModeNotifier(QObject *parent = nullptr) : FlagNotifier(false, parent) {}
};

class CollectDynamicSortNotifier : public FlagNotifier {
public:
    explicit CollectDynamicSortNotifier(QObject *parent = nullptr) : FlagNotifier(true, parent) {}
};

// Stored "1" switches large-font mode on; anything else leaves the flag as it is.
void loadElderMode(ElderModeNotifier &notifier);
// Stored "0" switches dynamic ordering off; anything else leaves the flag as it is.
void loadCollectDynamicSort(CollectDynamicSortNotifier &notifier);

// The personal page's switches, stored as "1" or "0"; a failed write is logged, the switch stays.
void storeElderMode(bool on);
void storeCollectDynamicSort(bool on);
