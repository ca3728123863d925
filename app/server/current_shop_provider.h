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

    const std::optional<Shop> &value() const { return shop_; }
    QString shopId() const { return shop_ ? shop_->id : QString(); }
    // Only the session writes it. Every call is a change (also the same shop again: a new login
    // starts the shop's screens over).
    void set(std::optional<Shop> shop);

signals:
    void changed();

private:
    std::optional<Shop> shop_;
};

// Base of the shop-scoped notifiers. On first use and after every change of the current shop the
// notifier starts over: it drops its work in flight, registers and schedules its first load
// (which runs after the rebuild has returned, never inside it) and takes its initial state.
template <class State>
class ShopScopedNotifier : public QObject {
public:
    explicit ShopScopedNotifier(CurrentShopProvider *shop, QObject *parent = nullptr)
        : QObject(parent), shop_(shop)
    {
        if (shop_)
            QObject::connect(shop_, &CurrentShopProvider::changed, this, [this] {
                if (built_)
                    rebuild();
            });
    }

    // The state; the first read builds the notifier.
    const State &state()
    {
        if (!built_)
            rebuild();
        return state_;
    }
    CurrentShopProvider *currentShop() const { return shop_; }
    // Counts the rebuilds, so a late answer can tell it belongs to an earlier shop.
    int generation() const { return generation_; }

protected:
    virtual void dropPendingWork() {}
    virtual void startWork() {}
    virtual State initialState() = 0;

    // For startWork: runs `load` once the rebuild has returned, unless the shop changed again.
    void scheduleAfterBuild(std::function<void()> load)
    {
        const int gen = generation_;
        QTimer::singleShot(0, this, [this, gen, load = std::move(load)] {
            if (gen == generation_)
                load();
        });
    }

    void setState(State state)
    {
        state_ = std::move(state);
        emitChanged();
    }
    virtual void emitChanged() {}

private:
    void rebuild()
    {
        built_ = true;
        ++generation_;
        dropPendingWork();
        startWork();
        state_ = initialState();
        emitChanged();
    }

    QPointer<CurrentShopProvider> shop_;
    State state_{};
    bool built_ = false;
    int generation_ = 0;
};
