#pragma once
// The management centre: the page of the home screen's "管理" tab, a grid of module tiles. A
// tile opens its module page inside ModulePageFrame in the overlay's page layer. The pages come
// from ManagementPageRegistry (tile key -> factory): this folder registers its own pages, and
// the composition root adds the pages of other subsystems; a tile without a page is not shown.

#include "backoffice/backoffice_env.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QGridLayout;
class QLabel;
class QScrollArea;
class QVariantAnimation;

struct ManagementTileInfo {
    QString key;      // the registry key of the page
    QString title;
    QString subtitle;
    char32_t icon = 0; // a code point of the Material Icons font (ui/material_icon.h)
    QColor color;
    bool devOnly = false;
};

using ManagementPageFactory = std::function<QWidget *(const AdminEnv &env)>;

class ManagementPageRegistry {
public:
    static ManagementPageRegistry &instance();
    void setPage(const QString &key, ManagementPageFactory factory);
    void removePage(const QString &key);
    ManagementPageFactory page(const QString &key) const;
    bool has(const QString &key) const { return static_cast<bool>(page(key)); }

private:
    ManagementPageRegistry();
    std::map<QString, ManagementPageFactory> m_pages;
};

// The 21 tiles in screen order.
const std::vector<ManagementTileInfo> &managementTiles();
// The tiles shown: all in a development environment, else those not marked development-only;
// of those, the ones whose page is registered.
std::vector<ManagementTileInfo> visibleManagementTiles(bool devEnv);
// floor((width + 14) / 174) clamped to 2..20.
int managementColumnCount(int pageWidth);

// The frame of a module page: a title bar with the back control, the tile's icon, title and
// subtitle, and the page as its body.
class ModulePageFrame : public QWidget {
    Q_OBJECT
public:
    ModulePageFrame(const ManagementTileInfo &tile, QWidget *page, QWidget *parent = nullptr);
    QWidget *page() const { return m_page; }
    const ManagementTileInfo &tile() const { return m_tile; }

private:
    ManagementTileInfo m_tile;
    QWidget *m_page;
};

class ManagementTile : public QWidget {
    Q_OBJECT
public:
    ManagementTile(const ManagementTileInfo &info, std::function<void()> onTap, QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }
    double scale() const { return m_scale; }
    // How far the hover look has come, 0 (plain) to 1 (hovered): the scale, the border and the
    // shadow change together over the same 150 ms.
    double hoverProgress() const;
    double borderWidth() const { return 1.0 + 0.5 * hoverProgress(); }
    QColor borderColor() const;
    double shadowOffset() const { return 2.0 + 2.0 * hoverProgress(); }
    double shadowBlur() const { return 6.0 + 6.0 * hoverProgress(); }
    const ManagementTileInfo &info() const { return m_info; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void animateTo(double scale);
    ManagementTileInfo m_info;
    std::function<void()> m_onTap;
    bool m_hovered = false;
    double m_scale = 1.0;
    QVariantAnimation *m_animation = nullptr;
};

class ManagementCenterPage : public QWidget {
    Q_OBJECT
public:
    explicit ManagementCenterPage(AdminEnv env, QWidget *parent = nullptr);

    // Opens the module page of the visible tile at this grid index.
    void openManagementTile(int index);
    int columnCount() const { return m_columns; }
    std::vector<ManagementTile *> tileWidgets() const { return m_tileWidgets; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutTiles();
    AdminEnv m_env;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
    std::vector<ManagementTile *> m_tileWidgets;
    int m_columns = 0;
};

// Registers the pages of this folder in ManagementPageRegistry (once).
void registerAdminPages();
