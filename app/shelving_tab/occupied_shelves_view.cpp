/*
 * Shows the occupied shelves as cards and narrows them while the user types, without a new
 * request. The shared notifier in the environment owns the data: the refresh button and the pull
 * gesture ask it to load, and its change signal leads back to render. render is the single place
 * where the list is built, from the notifier's state, the search text and the print mode, so
 * whatever alters one of these has to end there. Tapping a card opens the contents page with a
 * copy of that shelf.
 */
#include "shelving_tab/occupied_shelves_view.h"

#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_sizes.h"
#include "shelving/shelf_views.h"
#include "shelving_tab/shelf_contents_view.h"
#include "shelving_tab/shelving_widgets.h"
#include "ui/elided_label.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/pull_refresh_area.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the widgets that live as long as the view; the cards inside the list are made anew by
// render.
OccupiedShelvesView::OccupiedShelvesView(ShelvingEnv env, QWidget *parent) : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("occupiedShelvesView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    auto *top = new QHBoxLayout;
    m_searchBox = new ShelfSearchBox(QStringLiteral("shelfSearch"), QStringLiteral("搜索: 货架号 / 品名 / 客户名"), this);
    m_searchText = m_searchBox->text();
    m_search = m_searchBox->field();
    // Every change and a submit filter again; nothing is fetched.
    connect(m_searchText, &TextController::textChanged, this, &OccupiedShelvesView::render);
    m_search->onSubmitted = [this](const QString &) { render(); };
    top->addWidget(m_searchBox, 1);
    m_refresh = new QPushButton(QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("shelvesRefresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        // The environment may come without a notifier; the button and the pull then do nothing,
        // and render shows the empty message.
        if (m_env.shelves)
            spawnGuarded(m_env.shelves->loadOccupiedShelves(true));
    });
    top->addWidget(m_refresh);
    column->addLayout(top);
    m_scroll = new PullRefreshArea(this);
    m_scroll->setObjectName(QStringLiteral("shelvesList"));
    m_scroll->onRefresh = [this] {
        if (m_env.shelves)
            spawnGuarded(m_env.shelves->loadOccupiedShelves(false));
    };
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(hpx(8));
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);
    if (m_env.shelves)
        connect(m_env.shelves, &OccupiedShelvesNotifier::changed, this, &OccupiedShelvesView::render);
    // The callback uses the search box, the refresh button and the list layout, so it is
    // registered after they exist. Cards take their sizes while being built, which is why a change
    // of the mode needs render as well as applySizes.
    m_env.followSizes(this, [this] {
        applySizes();
        render();
    });
}

// Restyles the lasting widgets alone: the root, the search box and the refresh button.
void OccupiedShelvesView::applySizes()
{
    const ShelfSizes sizes = ShelfSizes::of(m_env.largePrint());
    setStyleSheet(sizes.rootSheet());
    m_searchBox->applySizes(sizes);
    m_refresh->setStyleSheet(FlatButtonStyle()
                                 .colors(pal::blue500)
                                 .radius(sizes.corner(6))
                                 .font(sizes.button())
                                 .disabled(pal::grey300, "white")
                                 .sheet());
    fitControl(m_refresh, sizes);
}

void OccupiedShelvesView::openShelf(const Json &shelf)
{
    // Without an overlay to hold pages the tap has no effect.
    Overlay *overlay = Overlay::forPages(this);
    if (!overlay)
        return;
    overlay->openPage(new ShelfContentsView(m_env, shelf));
}

// Rebuilds the whole list from the present state, so it can be called at any time after
// construction and as often as needed.
void OccupiedShelvesView::render()
{
    clearLayout(m_list);
    // A named local, so that state can refer to it until the end of the method when there is no
    // notifier.
    const OccupiedShelvesState empty;
    const OccupiedShelvesState &state = m_env.shelves ? m_env.shelves->state() : empty;
    // Keeps the button from starting another load while one is running.
    m_refresh->setEnabled(!state.loading);
    const bool large = m_env.largePrint();
    const ShelfSizes sizes = ShelfSizes::of(large);
    const QString text = m_searchText->text().trimmed();
    // No free number is offered here: typing 7 when shelf 7 is not occupied leads to the no-match
    // message, while the target picker would add an entry for it.
    m_shown = rankedShelves(state.shelves, text);
    // Looks at the unfiltered list, which separates having no occupied shelves from a search that
    // matches none of them.
    const bool none = state.shelves.empty();
    const auto centred = [this](const QString &message, const QString &sheet) {
        m_list->addWidget(namedLabel(QStringLiteral("shelvesMessage"), message, nullptr, sheet), 0, Qt::AlignCenter);
    };
    // Loading and failure take the place of the list just while there is nothing to show. With
    // shelves at hand the cards stay up during a reload and after a failed one. Loading is tested
    // first, so an error left from an earlier attempt does not cover the waiting sign.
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
            // The tap handler holds its own copy of the record, because a later render replaces
            // m_shown.
            auto *card = new TapArea([this, shelf] { openShelf(shelf); }, nullptr);
            card->setObjectName(QStringLiteral("shelfCard"));
            card->setStyleSheet("#shelfCard{background:white;border:1px solid @grey200;border-radius:%1px;}"_qss.arg(sizes.corner(8)));
            card->setCursor(Qt::PointingHandCursor);
            auto *row = new QHBoxLayout(card);
            row->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
            QLabel *badge = plainLabel(textAt(shelf, "name", QStringLiteral("??")), card,
                                       "background:@blue500;color:white;font-weight:bold;border-radius:%1px;padding:8px 10px;font-size:%2px;"_qss
                                           .arg(sizes.corner(6))
                                           .arg(sizes.badge()));
            badge->setObjectName(QStringLiteral("shelfBadge"));
            row->addWidget(badge);
            auto *texts = new QVBoxLayout;
            const QStringList garments = shelfGarmentTexts(shelf);
            auto *head = new QHBoxLayout;
            // Counts the garment texts, so the number agrees with the lines below and the
            // remainder: 5 texts give "共 5 件", three lines and "...还有 2 件".
            QLabel *count = plainLabel(QStringLiteral("共 %1 件").arg(garments.size()), card, "font-weight:bold;"_qss);
            count->setObjectName(QStringLiteral("shelfCount"));
            head->addWidget(count);
            const QString status = textAt(shelf, "status");
            const QColor color = shelfStatusColor(status, large);
            // Text and background share the status colour; an alpha of 30 out of 255 leaves the
            // background a pale tint of about 12 percent.
            head->addWidget(plainLabel(status, card,
                                       QStringLiteral("color:%1;background:rgba(%2,%3,%4,30);border-radius:%5px;padding:1px 6px;font-size:%6px;")
                                           .arg(color.name())
                                           .arg(color.red())
                                           .arg(color.green())
                                           .arg(color.blue())
                                           .arg(sizes.corner(4))
                                           .arg(sizes.caption())));
            head->addStretch();
            texts->addLayout(head);
            for (int i = 0; i < garments.size() && i < 3; ++i) {
                // One line each: a long garment text ends in "…" instead of widening the card.
                auto *line = new ElidedLabel(1, card);
                line->setObjectName(QStringLiteral("shelfGarmentText"));
                line->setTextColor(QColor(large ? pal::grey900 : pal::grey800));
                line->setText(garments[i]);
                texts->addWidget(line);
            }
            if (garments.size() > 3)
                texts->addWidget(plainLabel(QStringLiteral("...还有 %1 件").arg(garments.size() - 3), card,
                                            (large ? "color:@grey800;font-size:%1px;"_qss : "color:@grey500;font-size:%1px;"_qss)
                                                .arg(sizes.caption())));
            row->addLayout(texts, 1);
            row->addWidget(plainLabel(QStringLiteral("›"), card, "color:@grey500;font-size:%1px;"_qss.arg(sizes.text(22, 30))));
            m_list->addWidget(card);
        }
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading out.
    m_list->addStretch();
    // Comes last, when m_shown and the cards agree with each other.
    emit rendered();
}
