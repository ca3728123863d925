#pragma once
// A card the member desk hands to the intake tab: the desk switches to the intake tab and sets
// the request; the tab takes it once (setting the state back to none) and searches for the card.

#include <QObject>
#include <QString>

#include <optional>

struct PendingIntakeCard {
    QString cardNumber;
    bool operator==(const PendingIntakeCard &) const = default;
};

class PendingIntakeCardProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<PendingIntakeCard> &value() const { return m_value; }
    // Every set is a change (the same number twice is two requests).
    void set(std::optional<PendingIntakeCard> request)
    {
        m_value = std::move(request);
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<PendingIntakeCard> m_value;
};
