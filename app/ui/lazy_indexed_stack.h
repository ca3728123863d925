#pragma once
// A stack of pages that builds each page the first time it is shown and keeps it (with its
// state) while others show. A new list of builders of another length starts an empty cache.

#include <QWidget>

#include <functional>
#include <vector>

class QStackedLayout;

using PageBuilder = std::function<QWidget *()>;

class LazyIndexedStack : public QWidget {
    Q_OBJECT
public:
    explicit LazyIndexedStack(QWidget *parent = nullptr);

    void setBuilders(std::vector<PageBuilder> builders);
    void setIndex(int index);
    int index() const { return m_index; }
    int count() const { return static_cast<int>(m_builders.size()); }
    // The page at `index` when it has been built, else null.
    QWidget *builtPage(int index) const;
    QWidget *currentPage() const { return builtPage(m_index); }

private:
    void resetCache();
    QStackedLayout *m_layout;
    std::vector<PageBuilder> m_builders;
    std::vector<QWidget *> m_cache;   // null until built
    std::vector<QWidget *> m_slots;   // holder of each page in the stack
    QWidget *m_empty = nullptr;       // shown for an index outside the list
    int m_index = 0;
};
