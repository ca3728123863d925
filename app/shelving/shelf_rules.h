#pragma once
// The checks and states behind the shelf pages: rules whose position ranges overlap, the style
// and stuff lists the rule editor offers, the loading states of the rules page, the occupied
// shelves list with its notifier, and the order lines hanging on one shelf.

#include "catalogue/catalog_models.h"
#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class ShelfService;

struct StyleStuffOptions {
    QStringList styles;
    QHash<QString, QStringList> stuffsByStyle;
};

struct ShelfRulesPageState {
    bool loading = false;
    bool optionsLoading = false;
    std::optional<QString> error;
    Json rules = Json::array();
    QStringList styles;
    QHash<QString, QStringList> stuffsByStyle;
    QSet<int> overlappingRules;

    // The four changes of the rules loader.
    void noCurrentShop();
    void requestStarted();
    void rulesArrived(Json arrived);
    void requestFailed(const QString &errorText);
    // "检测到 N 条规则的格架号范围存在叠加，已用橙色高亮标记", empty while nothing overlaps.
    QString overlapBanner() const;
};

// Replaces the page's overlap set with the places (from 0) of every rule whose range overlaps
// another's; bounds read leniently, a missing bound as 0.
void markOverlappingRules(ShelfRulesPageState &state, const Json &rules);

StyleStuffOptions buildStyleStuffOptions(const QList<Category> &categories);

struct OccupiedShelvesState {
    Json shelves = Json::array();
    bool loading = false;
    std::optional<QString> errorMessage;

    // The shelves are kept unless a list is given; the error is never carried over.
    OccupiedShelvesState copyWith(bool loadingFlag, std::optional<QString> error = std::nullopt,
                                  std::optional<Json> newShelves = std::nullopt) const;
};

class OccupiedShelvesNotifier : public QObject {
    Q_OBJECT
public:
    explicit OccupiedShelvesNotifier(ShelfService *service, QObject *parent = nullptr);
    const OccupiedShelvesState &state() const { return m_state; }
    // Nothing while a load runs unless forced.
    QCoro::Task<> loadOccupiedShelves(bool force = false);

signals:
    void changed();

private:
    void set(OccupiedShelvesState state);
    ShelfService *m_service;
    OccupiedShelvesState m_state;
    LoadTags m_loads; // a forced load supersedes the one running
};

// The order lines of one shelf map: each "shelf_items" element's "order_lines" with its "order"
// as "_order", then the shelf's own "order_line" unless it was already listed.
Json shelfOrderLines(const Json &shelf);

// The rule editor's inputs as typed.
struct ShelfRuleDraft {
    QString name;
    QString shortName;
    QString start;
    QString end;
    std::optional<QString> style;
    std::optional<QString> stuff;
    bool enabled = true;
    bool autoAssign = true;

    // The inputs of an edited rule: a stored bound of 1 or more as text, the flags on when absent.
    static ShelfRuleDraft fromRule(const Json &rule);
};

// The first fault of the draft as the text to show, else the rule map to send ("name",
// "short_name", "position_start", "position_end", "style", "stuff", "enabled", "auto_assign").
struct ShelfRuleCheck {
    std::optional<QString> message;
    Json rule;
};
ShelfRuleCheck validateShelfRule(const ShelfRuleDraft &draft);
