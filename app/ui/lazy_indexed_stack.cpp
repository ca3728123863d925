/*
 * Gives each builder an empty holder widget in the stack and fills that holder the first time its
 * index is selected. Later selections only switch holders, so a built page keeps its state.
 */
#include "ui/lazy_indexed_stack.h"

#include "core/debug_console.h"

#include <QStackedLayout>
#include <QVBoxLayout>

LazyIndexedStack::LazyIndexedStack(QWidget *parent) : QWidget(parent)
{
    m_layout = new QStackedLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_empty = new QWidget(this);
    m_layout->addWidget(m_empty);
}

void LazyIndexedStack::resetCache()
{
    // A built page is a child of its holder and goes with it. Deferred deletion lets a page's
    // handler that led here finish first.
    for (QWidget *slot : m_slots) {
        m_layout->removeWidget(slot);
        slot->deleteLater();
    }
    m_slots.clear();
    m_cache.assign(m_builders.size(), nullptr);
    for (size_t i = 0; i < m_builders.size(); ++i) {
        auto *slot = new QWidget(this);
        auto *slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        m_layout->addWidget(slot);
        m_slots.push_back(slot);
    }
}

void LazyIndexedStack::setBuilders(std::vector<PageBuilder> builders)
{
    // With an equal count, built pages stay and the new builders serve only pages not built yet.
    const bool sameLength = builders.size() == m_builders.size() && !m_slots.empty();
    m_builders = std::move(builders);
    if (!sameLength)
        resetCache();
    setIndex(m_index);
}

void LazyIndexedStack::setIndex(int index)
{
    // Kept even when out of range: index 2 with two builders shows the blank widget, and a later
    // list of three builds page 2.
    m_index = index;
    if (index < 0 || index >= count()) {
        m_layout->setCurrentWidget(m_empty);
        return;
    }
    const auto i = static_cast<size_t>(index);
    if (!m_cache[i]) {
        debugConsole(QStringLiteral("[LazyIndexedStack] 首次构造页面 #%1").arg(index));
        QWidget *page = m_builders[i] ? m_builders[i]() : nullptr;
        // A blank page is cached too, so a builder that returned null is not called again at each
        // visit.
        if (!page)
            page = new QWidget;
        m_cache[i] = page;
        m_slots[i]->layout()->addWidget(page);
    }
    m_layout->setCurrentWidget(m_slots[i]);
}

QWidget *LazyIndexedStack::builtPage(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_cache.size()))
        return nullptr;
    return m_cache[static_cast<size_t>(index)];
}
