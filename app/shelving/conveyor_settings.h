#pragma once
// Where the till's conveyor controller is reached, kept in KVStore for the till (no shop scope),
// and the switch of the floating conveyor button. Every function here throws KVStoreStateError
// before KVStore is initialised.

#include <QObject>
#include <QString>

#include <optional>

inline constexpr const char *kConveyorIpKey = "conveyor_ip";
inline constexpr const char *kConveyorPortKey = "conveyor_port";
inline constexpr const char *kConveyorFloatEnabledKey = "conveyor_float_enabled";
inline constexpr int kDefaultConveyorPort = 1000;

struct ConveyorSettings {
    QString ip; // never empty
    int port = kDefaultConveyorPort;
};

// None when "conveyor_ip" is unset or empty; the port 1000 when it is absent.
std::optional<ConveyorSettings> loadConveyorSettings();
void saveConveyorSettings(const ConveyorSettings &settings);

// Whether the floating conveyor button is shown: false until the stored flag has been read.
class ConveyorFloatEnabledNotifier : public QObject {
    Q_OBJECT
public:
    explicit ConveyorFloatEnabledNotifier(QObject *parent = nullptr);
    bool state() const { return m_state; }
    void loadConveyorFloatEnabled();
    // The state first (the button follows at once), then the stored flag.
    void setConveyorFloatEnabled(bool enabled);

signals:
    void changed(bool enabled);

private:
    bool m_state = false;
};
