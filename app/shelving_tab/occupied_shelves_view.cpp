#include "shelving_tab/occupied_shelves_view.h"

#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_views.h"
#include "shelving_tab/shelf_contents_view.h"
#include "shelving_tab/shelving_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

OccupiedShelvesView::OccupiedShelvesView(ShelvingEnv env, QWidget *parent) : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("occupiedShelvesView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    auto *top = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("shelfSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索: 货架号 / 品名 / 客户名"));
    connect(m_search, &QLineEdit::textChanged, this, &OccupiedShelvesView::render);
    top->addWidget(m_search, 1);
    m_clear = new QToolButton(this);
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setAutoRaise(true);
    connect(m_clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    top->addWidget(m_clear);
    m_refresh = new QPushButton(QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("shelvesRefresh"));
    m_refresh->setStyleSheet(FlatButtonStyle().colors(pal::blue500).disabled(pal::grey300, "white").sheet());
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_env.shelves)
            spawnGuarded(m_env.shelves->loadOccupiedShelves(true));
    });
    top->addWidget(m_refresh);
    column->addLayout(top);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(hpx(8));
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    if (m_env.shelves)
        connect(m_env.shelves, &OccupiedShelvesNotifier::changed, this, &OccupiedShelvesView::render);
    render();
}

void OccupiedShelvesView::openShelf(const Json &shelf)
{
    Overlay *overlay = Overlay::forPages(this);
    if (!overlay)
        return;
    overlay->openPage(new ShelfContentsView(m_env, shelf));
}

void OccupiedShelvesView::render()
{
    clearLayout(m_list);
    m_clear->setVisible(!m_search->text().isEmpty());
    const OccupiedShelvesState empty;
    const OccupiedShelvesState &state = m_env.shelves ? m_env.shelves->state() : empty;
    m_refresh->setEnabled(!state.loading);
    const bool large = m_env.largePrint();
    const QString text = m_search->text().trimmed();
    m_shown = rankedShelves(state.shelves, text);
    const bool none = state.shelves.empty();
    const auto centred = [this](const QString &message, const QString &sheet) {
        m_list->addWidget(namedLabel(QStringLiteral("shelvesMessage"), message, nullptr, sheet), 0, Qt::AlignCenter);
    };
    if (state.loading && none) {
        centred(QStringLiteral("…"), "color:@grey500;"_qss);
    } else if (state.errorMessage && none) {
        centred(QStringLiteral("⚠ ") + *state.errorMessage, "color:@red700;"_qss);
    } else if (none) {
        centred(QStringLiteral("暂无占用货架"), "color:@grey600;"_qss);
    } else if (m_shown.empty()) {
        centred(QStringLiteral("未找到匹配「") + text + QStringLiteral("」的货架"), "color:@grey600;"_qss);
    } else {
        for (const Json &shelf : m_shown) {
            auto *card = new TapArea([this, shelf] { openShelf(shelf); }, nullptr);
            card->setObjectName(QStringLiteral("shelfCard"));
            card->setStyleSheet("#shelfCard{background:white;border:1px solid @grey200;border-radius:8px;}"_qss);
            card->setCursor(Qt::PointingHandCursor);
            auto *row = new QHBoxLayout(card);
            row->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
            row->addWidget(plainLabel(textAt(shelf, "name", QStringLiteral("??")), card,
                                      "background:@blue500;color:white;font-weight:bold;border-radius:6px;padding:8px 10px;font-size:%1px;"_qss
                                          .arg(large ? 20 : sppx(16))));
            auto *texts = new QVBoxLayout;
            const QStringList garments = shelfGarmentTexts(shelf);
            auto *head = new QHBoxLayout;
            head->addWidget(plainLabel(QStringLiteral("共 %1 件").arg(garments.size()), card, "font-weight:bold;"_qss));
            const QString status = textAt(shelf, "status");
            const QColor color = shelfStatusColor(status, large);
            head->addWidget(plainLabel(status, card,
                                       QStringLiteral("color:%1;background:rgba(%2,%3,%4,30);border-radius:4px;padding:1px 6px;")
                                           .arg(color.name())
                                           .arg(color.red())
                                           .arg(color.green())
                                           .arg(color.blue())));
            head->addStretch();
            texts->addLayout(head);
            for (int i = 0; i < garments.size() && i < 3; ++i)
                texts->addWidget(plainLabel(garments[i], card, "color:@grey800;"_qss));
            if (garments.size() > 3)
                texts->addWidget(plainLabel(QStringLiteral("...还有 %1 件").arg(garments.size() - 3), card, "color:@grey500;"_qss));
            row->addLayout(texts, 1);
            row->addWidget(plainLabel(QStringLiteral("›"), card, "color:@grey500;font-size:22px;"_qss));
            m_list->addWidget(card);
        }
    }
    m_list->addStretch();
    emit rendered();
}
