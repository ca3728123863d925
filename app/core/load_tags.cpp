/*
 * Compares the generation a tag remembers with the one its channel holds now, in state shared by
 * owner and tags.
 */
#include "core/load_tags.h"

struct LoadTag::State {
    bool closed = false;
    QHash<QString, quint64> generations;
    quint64 next = 0;
};

bool LoadTag::live() const
{
    if (!m_state || m_state->closed || m_generation == 0)
        return false;
    // A channel not in the table reads as 0, which begin() never gives out, so clearing the table
    // stales all tags.
    return m_state->generations.value(m_channel) == m_generation;
}

LoadTags::LoadTags() : m_state(std::make_shared<LoadTag::State>()) {}

LoadTags::~LoadTags() { close(); }

LoadTag LoadTags::begin(const QString &channel)
{
    const quint64 generation = ++m_state->next;
    m_state->generations.insert(channel, generation);
    return LoadTag(m_state, channel, generation);
}

LoadTag LoadTags::join(const QString &channel) const
{
    return LoadTag(m_state, channel, m_state->generations.value(channel));
}

void LoadTags::supersedeAll() { m_state->generations.clear(); }

void LoadTags::close() { m_state->closed = true; }

bool LoadTags::closed() const { return m_state->closed; }
