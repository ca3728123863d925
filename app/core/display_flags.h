#pragma once
// The app-wide large-font mode ("elder_mode_dev", off by default) and the ordering of the
// garment picker's lists by use ("collect_dynamic_sort", on by default). Both are read once
// after the first frame; the personal page switches them.

#include <QObject>

inline constexpr const char *kElderModeKey = "elder_mode_dev";
inline constexpr const char *kCollectDynamicSortKey = "collect_dynamic_sort";

class ElderModeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool value() const { return m_value; }
    void setValue(bool on);

signals:
    void changed(bool on);

private:
    bool m_value = false;
};

class CollectDynamicSortNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool value() const { return m_value; }
    void setValue(bool on);

signals:
    void changed(bool on);

private:
    bool m_value = true;
};

// Stored "1" switches large-font mode on; anything else leaves the flag as it is.
void loadElderMode(ElderModeNotifier &notifier);
// Stored "0" switches dynamic ordering off; anything else leaves the flag as it is.
void loadCollectDynamicSort(CollectDynamicSortNotifier &notifier);

// The personal page's switches, stored as "1" or "0"; a failed write is logged, the switch stays.
void storeElderMode(bool on);
void storeCollectDynamicSort(bool on);
