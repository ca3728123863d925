#pragma once
// The shop the cashier entered, watched by every data screen, and the base of the notifiers
// whose state belongs to that shop.

#include "server/session_models.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

#include <optional>

class CurrentShopProvider : public QObject {
    Q_OBJECT
public:
    explicit CurrentShopProvider(QObject *parent = nullptr) : QObject(parent) {}

    const std::optional<Shop> &value() const { return m_shop; }
    QString shopId() const { return m_shop ? m_shop->id : QString(); }
    // Only the session writes it. Every call is a change (also the same shop again: a new login
    // starts the shop's screens over).
    void set(std::optional<Shop> shop);

signals:
    void changed();

private:
    std::optional<Shop> m_shop;
};

// Base of the shop-scoped notifiers. On first use and after every change of the current shop the
// notifier starts over: it drops its work in flight, registers and schedules its first load
// (which runs after the rebuild has returned, never inside it) and takes its initial state.
template <class State>
class ShopScopedNotifier : public QObject {
public:
    explicit ShopScopedNotifier(CurrentShopProvider *shop, QObject *parent = nullptr)
        : QObject(parent), m_shop(shop)
    {
        if (m_shop)
            QObject::connect(m_shop, &CurrentShopProvider::changed, this, [this] {
                if (m_built)
                    rebuild();
            });
    }

    // The state; the first read builds the notifier.
    const State &state()
    {
        if (!m_built)
            rebuild();
        return m_state;
    }
    CurrentShopProvider *currentShop() const { return m_shop; }
    // Counts the rebuilds, so a late answer can tell it belongs to an earlier shop.
    int generation() const { return m_generation; }

protected:
    virtual void dropPendingWork() {}
    virtual void startWork() {}
    virtual State initialState() = 0;

    // For startWork: runs `load` once the rebuild has returned, unless the shop changed again.
    void scheduleAfterBuild(std::function<void()> load)
    {
        const int gen = m_generation;
        QTimer::singleShot(0, this, [this, gen, load = std::move(load)] {
            if (gen == m_generation)
                load();
        });
    }

    void setState(State state)
    {
        m_state = std::move(state);
        emitChanged();
    }
    virtual void emitChanged() {}

private:
    void rebuild()
    {
        m_built = true;
        ++m_generation;
        dropPendingWork();
        startWork();
        m_state = initialState();
        emitChanged();
    }

    QPointer<CurrentShopProvider> m_shop;
    State m_state{};
    bool m_built = false;
    int m_generation = 0;
};
