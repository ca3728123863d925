/*
 * Shows the management centre: a grid of tiles, each opening a module page in a frame with a title
 * bar and a back button. Pages are registered as factories under a key, and a tile from the fixed
 * list appears only if its key has one. The centre builds its tile widgets from that filtered
 * list, and each passes its position back when tapped. The list is then built again to find the
 * tile, so the registered keys must be the same at both moments for a position to mean the same
 * module. The factory gets the centre's environment, and the overlay opens the framed result.
 */
#include "admin/management_center.h"

#include "backoffice/backoffice_widgets.h"
#include "core/dotenv.h"
#include "ui/material_icon.h"
#include "ui/overlay.h"
#include "ui/page_back_button.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ManagementPageRegistry::ManagementPageRegistry() = default;

// The one shared registry is created at the first call, so code that registers pages during
// start-up does not depend on the order in which globals are built.
ManagementPageRegistry &ManagementPageRegistry::instance()
{
    static ManagementPageRegistry registry;
    return registry;
}

// Registering a key again replaces its factory; frames already open keep the page they were given.
void ManagementPageRegistry::setPage(const QString &key, ManagementPageFactory factory) { m_pages[key] = std::move(factory); }
void ManagementPageRegistry::removePage(const QString &key) { m_pages.erase(key); }

// An unknown key gives an empty factory rather than an error, so a caller must test the result
// before calling it.
ManagementPageFactory ManagementPageRegistry::page(const QString &key) const
{
    auto it = m_pages.find(key);
    return it == m_pages.end() ? ManagementPageFactory{} : it->second;
}

// The order of this list is the order on screen. A new module needs an entry here and a factory
// registered under exactly the same key; with only one of the two, no tile shows.
const std::vector<ManagementTileInfo> &managementTiles()
{
    static const std::vector<ManagementTileInfo> tiles = [] {
        // Titles and subtitles are Chinese and must be read as UTF-8, while the keys are plain
        // ASCII. The icon is a char32_t because a code such as 0xF01F5 does not fit in 16 bits.
        // QColor ignores the alpha byte of a QRgb, so the six-digit values give opaque colours.
        auto t = [](const char *key, const char *title, const char *subtitle, char32_t icon, QRgb color) {
            return ManagementTileInfo{QString::fromLatin1(key), QString::fromUtf8(title), QString::fromUtf8(subtitle), icon,
                                      QColor(color), false};
        };
        return std::vector<ManagementTileInfo>{
            t("store_report", "报表", "门店日报 / 汇总", 0xF12A, 0x38A1A1),
            t("report_export", "报表导出", "流水 / 收入 Excel 下载", 0xF05B, 0x00796B),
            t("finance", "财务", "收入 / 核销报表", 0xE4C5, 0x5C6BC0),
            t("products", "产品", "产品库与批量修改", 0xF135, 0x00838F),
            t("attributes", "分类管理", "颜色/细节/配饰/后效", 0xEF37, 0x6A1B9A),
            t("printers", "打印机", "打印设备配置", 0xF2CE, 0x546E7A),
            t("staff", "店员", "员工账号管理", 0xE488, 0x7B1FA2),
            t("clients", "客户列表", "门店客户总览", 0xF0DB, 0x00897B),
            t("member_cards", "会员卡列表", "卡片查询管理", 0xEF8F, 0x1565C0),
            t("legacy_members", "历史账号", "会员数据导入", 0xF102, 0x6D4C41),
            t("legacy_orders", "历史订单", "历史订单导入", 0xF2EF, 0x455A64),
            t("coupons", "优惠码", "促销活动管理", 0xF184, 0xC62828),
            t("campaigns", "活动促销", "自建本店活动 / 本店开关 / 报表", 0xF184, 0xEF6C00),
            t("campaign_report", "活动报表", "按活动统计（只看本门店）", 0xF12A, 0xEF6C00),
            t("shop_records", "店铺明细", "消费/充值明细查询", 0xF2EF, 0x00897B),
            t("card_presets", "预设卡管理", "门店预设卡维护", 0xE19F, 0x5C6BC0),
            t("shelf_rules", "货架规则", "分类绑定格架范围", 0xEF4A, 0x00695C),
            t("photos", "门店图片", "图片空间与清理", 0xF29D, 0x2E7D32),
            t("orgs", "团单管理", "组织 / 固定价衣物", 0xEF0A, 0x8E24AA),
            t("game", "娱乐一下", "衣物连连看", 0xF03F, 0xD81B60),
            t("support", "支持", "客服工单 / 常见问题", 0xF01F5, 0x00897B),
        };
    }();
    return tiles;
}

std::vector<ManagementTileInfo> visibleManagementTiles(bool devEnv)
{
    // Registration has to come before the has() test below, or the list could come out empty. It
    // runs at each call, on building the centre and on each tap, so registerAdminPages must
    // tolerate being repeated.
    registerAdminPages();
    std::vector<ManagementTileInfo> out;
    for (const auto &tile : managementTiles()) {
        if (tile.devOnly && !devEnv)
            continue;
        if (ManagementPageRegistry::instance().has(tile.key))
            out.push_back(tile);
    }
    return out;
}

// Counts how many tiles of 160 with gaps of 14 fit: n of them need 174 * n - 14 pixels, hence the
// 14 added first. A width of 1030 gives 1044 / 174 = 6. A narrow page still gets 2 columns, and a
// very wide one stops at 20.
int managementColumnCount(int pageWidth) { return std::clamp((pageWidth + 14) / 174, 2, 20); }

// --- frame -------------------------------------------------------------------------------------------

ModulePageFrame::ModulePageFrame(const ManagementTileInfo &tile, QWidget *page, QWidget *parent)
    : QWidget(parent), m_tile(tile), m_page(page)
{
    setObjectName(QStringLiteral("modulePageFrame"));
    // A subclass paints its style sheet's background only when asked to; without it the module
    // pages that have no background of their own show the centre through.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("ModulePageFrame{background:@greyL967_1;}"_qss);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("moduleTitleBar"));
    bar->setStyleSheet("#moduleTitleBar{background:white;border-bottom:1px solid @grey300;}"_qss);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(wpx(8), hpx(6), wpx(12), hpx(6));
    row->addWidget(pageBackButton(this, QStringLiteral("moduleBack"), bar));
    auto *icon = new QLabel(bar);
    icon->setObjectName(QStringLiteral("moduleIcon"));
    icon->setFixedSize(wpx(32), wpx(32));
    icon->setAlignment(Qt::AlignCenter);
    const QPixmap glyph = material_icon::pixmap(tile.icon, sppx(20), tile.color);
    // Without a glyph for the icon, the first character of the title takes its place; the text
    // colour and font size set below serve that case.
    if (glyph.isNull())
        icon->setText(tile.title.left(1));
    else
        icon->setPixmap(glyph);
    QColor tint = tile.color;
    tint.setAlphaF(0.10);
    // HexArgb writes the tint's alpha into the style sheet. The plain name() drops alpha, which is
    // right for the text colour but would make the background as strong as the character on it.
    icon->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:%3px;font-size:%4px;")
                            .arg(tint.name(QColor::HexArgb), tile.color.name()).arg(rpx(8)).arg(sppx(18)));
    row->addWidget(icon);
    row->addSpacing(wpx(10));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(tile.title, bar);
    title->setObjectName(QStringLiteral("moduleTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:700;font-size:%1px;").arg(sppx(16)));
    auto *subtitle = new QLabel(tile.subtitle, bar);
    subtitle->setObjectName(QStringLiteral("moduleSubtitle"));
    subtitle->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(11)));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts);
    row->addStretch(1);
    column->addWidget(bar);
    // The frame becomes the page's parent and so deletes it along with itself. The page must not
    // be null, and no one else may delete it while the frame still uses it.
    page->setParent(this);
    column->addWidget(page, 1);
}

// --- tile --------------------------------------------------------------------------------------------

ManagementTile::ManagementTile(const ManagementTileInfo &info, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_info(info), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("managementTile"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setMinimumSize(60, 60);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation drives all of the hover look: each step stores the scale and asks for a
    // repaint, and paintEvent derives border and shadow colours from that scale.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_scale = v.toDouble();
        update();
    });
}

void ManagementTile::animateTo(double scale)
{
    // A running animation ignores start(), so it is stopped first. Starting from the current scale
    // keeps the movement smooth when the pointer turns back midway: leaving at 1.02 shrinks from
    // 1.02, without a jump to 1.04.
    m_animation->stop();
    m_animation->setStartValue(m_scale);
    m_animation->setEndValue(scale);
    m_animation->start();
}

double ManagementTile::hoverProgress() const
{
    // Maps the scale 1.0 to 1.04 onto 0 to 1, so 1.02 is 0.5. The 0.04 belongs to the 1.04 in
    // enterEvent; change both together, or the colours finish before or after the growth.
    return std::clamp((m_scale - 1.0) / 0.04, 0.0, 1.0);
}

namespace {

// Blends each channel linearly, alpha included, so a colour can fade in strength while it changes
// hue: t = 0 gives from and t = 1 gives to.
QColor mixed(QColor from, QColor to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t), float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

} // namespace

// Goes from an opaque grey at rest to the tile's own colour at half opacity when fully hovered.
QColor ManagementTile::borderColor() const
{
    QColor hovered = m_info.color;
    hovered.setAlphaF(0.5);
    return mixed(QColor(pal::grey300), hovered, hoverProgress());
}

void ManagementTile::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    animateTo(1.04);
    QWidget::enterEvent(event);
}

void ManagementTile::leaveEvent(QEvent *event)
{
    m_hovered = false;
    animateTo(1.0);
    QWidget::leaveEvent(event);
}

void ManagementTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap counts on release and only inside the tile, so pressing and then dragging off cancels
    // it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void ManagementTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 3% left free on each side is the room for the hover growth. On a 100 pixel tile the card
    // is 94 wide and grows to 97.76, still inside the widget, which would otherwise clip it.
    const double margin = width() * 0.03;
    QRectF card = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    const QPointF centre = card.center();
    // Moving the origin to the centre and back makes the card grow evenly on all sides; scaling
    // alone would push it away from the top left corner. Everything below is drawn in unscaled
    // coordinates.
    p.translate(centre);
    p.scale(m_scale, m_scale);
    p.translate(-centre);
    // The shadow: a faint grey one that turns into the tile's colour, drawn as rings that fade out
    // across the blur.
    const double t = hoverProgress();
    QColor plainShadow(pal::black);
    plainShadow.setAlphaF(0.05);
    QColor hoverShadow = m_info.color;
    hoverShadow.setAlphaF(0.12);
    const QColor shadow = mixed(plainShadow, hoverShadow, t);
    p.setPen(Qt::NoPen);
    const double blur = shadowBlur();
    constexpr int kRings = 4;
    // The widest ring comes first and the smaller ones overlap it, so the shadow is darkest next
    // to the card. With a blur of 8 the rings reach out 4, 3, 2 and 1 pixels, and at rest each has
    // an alpha of 0.05 / 4 * 1.5 = 0.01875. The corner radius grows along with the ring to keep
    // the curves parallel.
    for (int i = kRings; i >= 1; --i) {
        const double grow = blur / 2 * i / kRings;
        QColor ring = shadow;
        ring.setAlphaF(shadow.alphaF() / kRings * 1.5);
        p.setBrush(ring);
        p.drawRoundedRect(card.translated(0, shadowOffset()).adjusted(-grow, -grow, grow, grow), 12 + grow, 12 + grow);
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(borderColor(), borderWidth()));
    p.drawRoundedRect(card, 12, 12);
    // icon square
    const double side = std::min(60.0, card.width() * 0.4);
    QRectF square(centre.x() - side / 2, card.top() + card.height() * 0.22, side, side);
    QColor tint = m_info.color;
    tint.setAlphaF(0.10);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(square, 12, 12);
    // 34 on the 60 square; a smaller tile shrinks both.
    if (!material_icon::paint(p, square, m_info.icon, side * 34 / 60, m_info.color)) {
        QFont iconFont = font();
        iconFont.setPixelSize(static_cast<int>(side * 0.55));
        p.setFont(iconFont);
        p.setPen(m_info.color);
        p.drawText(square, Qt::AlignCenter, m_info.title.left(1));
    }
    QFont titleFont = font();
    titleFont.setPixelSize(std::max(11, sppx(14)));
    titleFont.setWeight(QFont::DemiBold);
    p.setFont(titleFont);
    p.setPen(QColor(pal::grey900));
    QRectF textRect(card.left() + 6, square.bottom() + 12, card.width() - 12, card.bottom() - square.bottom() - 14);
    const QFontMetricsF fm(titleFont);
    // The title may wrap, so it is shortened only past twice the line width: with 100 pixels of
    // width, the ellipsis comes after about 200 pixels of text.
    const QString text = fm.elidedText(m_info.title, Qt::ElideRight, textRect.width() * 2);
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

// --- centre ------------------------------------------------------------------------------------------

ManagementCenterPage::ManagementCenterPage(AdminEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("managementCenter"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    auto *title = makeTitle(QStringLiteral("管理中心"), 20, this);
    column->addWidget(title);
    column->addSpacing(4);
    auto *subtitle = new QLabel(QStringLiteral("选择一个模块开始操作"), this);
    subtitle->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(13)));
    column->addWidget(subtitle);
    column->addSpacing(16);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_gridHost = new QWidget;
    m_gridHost->setStyleSheet(QStringLiteral("background:transparent;"));
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(14);
    m_scroll->setWidget(m_gridHost);
    column->addWidget(m_scroll, 1);

    const auto tiles = visibleManagementTiles(isDevEnv());
    for (size_t i = 0; i < tiles.size(); ++i) {
        // The index is copied into the callback because the loop variable is gone by the time of a
        // tap. It must stay the tile's position in the visible list, which is what
        // openManagementTile looks up.
        const int index = static_cast<int>(i);
        m_tileWidgets.push_back(new ManagementTile(tiles[i], [this, index] { openManagementTile(index); }, m_gridHost));
    }
    // This first layout uses whatever width the page has before it is shown; resizeEvent corrects
    // it once the real size is known.
    layoutTiles();
}

void ManagementCenterPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

void ManagementCenterPage::layoutTiles()
{
    const int columns = managementColumnCount(width());
    // The page's own width less its margins and a scroll bar: the viewport is not laid out yet
    // while the page itself is being resized.
    const int available = std::max(1, width() - 48 - 16);
    // The gaps between the columns come off before dividing. At a width of 1030 there are 6
    // columns, 966 pixels available and (966 - 70) / 6 = 149 a side. The floor of 60 matches the
    // tile's minimum size.
    const int side = std::max(60, (available - 14 * (columns - 1)) / columns);
    // Tiles are placed again only when the column count changes, while their size follows every
    // resize. The position comes from the index: with 6 columns, tile 8 goes to row 1, column 2.
    if (columns != m_columns) {
        m_columns = columns;
        for (auto *tile : m_tileWidgets)
            m_grid->removeWidget(tile);
        for (size_t i = 0; i < m_tileWidgets.size(); ++i)
            m_grid->addWidget(m_tileWidgets[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        m_grid->setRowStretch(static_cast<int>(m_tileWidgets.size()) / columns + 1, 1);
    }
    for (auto *tile : m_tileWidgets)
        tile->setFixedSize(side, side);
}

void ManagementCenterPage::openManagementTile(int index)
{
    const auto tiles = visibleManagementTiles(isDevEnv());
    // The list was built afresh, so the index is checked against its present length, and one
    // outside it opens nothing.
    if (index < 0 || index >= static_cast<int>(tiles.size()))
        return;
    const ManagementTileInfo tile = tiles[static_cast<size_t>(index)];
    const auto factory = ManagementPageRegistry::instance().page(tile.key);
    if (!factory)
        return;
    // The factory runs on each tap, and the widget it returns is handed over to the frame, so it
    // must not already belong to another open frame.
    QWidget *page = factory(m_env);
    auto *frame = new ModulePageFrame(tile, page);
    Overlay::forPages(this)->openPage(frame); // the frame closes through its back button
}
