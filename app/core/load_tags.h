#pragma once
// Tags the loads of a page, so that an answer is applied only while it still matters: a page
// starts a load with begin(), which supersedes every earlier load of the same channel, and
// checks its tag after each co_await. Closing the page (or destroying the LoadTags) makes every
// tag stale. A further page of a list joins the current load with join(): a reload supersedes it,
// another further page does not. Tags share their state with the owner, so a tag may be checked
// after the page itself is gone.

#include <QHash>
#include <QString>

#include <memory>

class LoadTag {
public:
    LoadTag() = default;
    // The page is open and no later load of this channel has begun.
    bool live() const;
    explicit operator bool() const { return live(); }

private:
    friend class LoadTags;
    struct State;
    LoadTag(std::shared_ptr<const State> state, QString channel, quint64 generation)
        : m_state(std::move(state)), m_channel(std::move(channel)), m_generation(generation)
    {
    }
    std::shared_ptr<const State> m_state;
    QString m_channel;
    quint64 m_generation = 0;
};

class LoadTags {
public:
    LoadTags();
    ~LoadTags();
    LoadTags(const LoadTags &) = delete;
    LoadTags &operator=(const LoadTags &) = delete;

    // A new load of the channel; earlier tags of the channel become stale.
    LoadTag begin(const QString &channel = {});
    // A tag of the channel's current load, without superseding it.
    LoadTag join(const QString &channel = {}) const;
    // Every tag of every channel becomes stale; later begin() calls give live tags again.
    void supersedeAll();
    // The page is closed: every tag, present and future, is stale.
    void close();
    bool closed() const;

private:
    std::shared_ptr<LoadTag::State> m_state;
};
