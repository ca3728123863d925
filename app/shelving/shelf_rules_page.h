#pragma once
// "格架分配规则": the shop's shelf rules in a table, a warning when number ranges overlap, and the
// rule editor ("新增规则", "编辑") and deletion. The rules live on the server.

#include "shelving/shelf_rules.h"
#include "shelving/shelf_sizes.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CatalogNotifier;
class CurrentShopProvider;
class ElderModeNotifier;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ShelfService;

class ShelfRulesPage : public QWidget {
    Q_OBJECT
public:
    // `catalog` may be null: the editor then offers "不限" alone; `elder` null: standard print.
    ShelfRulesPage(ShelfService *service, CurrentShopProvider *shop, CatalogNotifier *catalog,
                   const ElderModeNotifier *elder = nullptr, QWidget *parent = nullptr);

    QCoro::Task<> loadShelfRules();
    QCoro::Task<> loadStyleStuffOptions(bool force = false);
    QCoro::Task<> openShelfRuleEditor(std::optional<Json> rule = std::nullopt);
    QCoro::Task<> saveShelfRule(std::optional<Json> editedRule, Json result);
    QCoro::Task<> confirmDeleteShelfRule(Json rule);
    QCoro::Task<> deleteShelfRule(Json rule);

    const ShelfRulesPageState &state() const { return m_state; }
    // The first load (options, then rules) has ended.
    bool opened() const { return m_opened; }

signals:
    void rendered();

private:
    void render();
    void applySizes();
    QWidget *buildTable();
    ShelfSizes sizes() const;

    ShelfService *m_service;
    QPointer<const ElderModeNotifier> m_elder;
    QPointer<CurrentShopProvider> m_shop;
    QPointer<CatalogNotifier> m_catalog;
    ShelfRulesPageState m_state;
    bool m_opened = false;
    QLabel *m_shopName = nullptr;
    QToolButton *m_refreshOptions = nullptr;
    QToolButton *m_refreshRules = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_add = nullptr;
    QLabel *m_banner = nullptr;
    QVBoxLayout *m_area = nullptr;
};

// One labelled choice box that opens in place, for 大类 and 小类.
struct DropdownOption {
    std::optional<QString> value;
    QString label;
};

class LabeledDropdown : public QWidget {
    Q_OBJECT
public:
    LabeledDropdown(QString label, std::optional<QString> value, QList<DropdownOption> options,
                    std::function<void(std::optional<QString>)> onChanged, QWidget *parent = nullptr,
                    ShelfSizes sizes = ShelfSizes{});
    QString shownText() const;
    bool isOpen() const { return m_open; }
    void toggle();
    void choose(int index);

private:
    void render();
    QString m_label;
    std::optional<QString> m_value;
    QList<DropdownOption> m_options;
    std::function<void(std::optional<QString>)> m_onChanged;
    bool m_open = false;
    QPushButton *m_box = nullptr;
    QWidget *m_panel = nullptr;
};

// "新增格架规则" / "编辑格架规则": closes with the checked rule map, or nothing.
class ShelfRuleEditor : public QWidget {
    Q_OBJECT
public:
    ShelfRuleEditor(std::optional<Json> rule, QStringList styles, QHash<QString, QStringList> stuffsByStyle,
                    QWidget *parent = nullptr, ShelfSizes sizes = ShelfSizes{});
    ShelfRuleDraft &draft() { return m_draft; }
    // "保存": one message for the first fault, or the dialog closes with the map.
    void validateShelfRule();

signals:
    void accepted(const Json &rule);

private:
    void render();
    ShelfRuleDraft m_draft;
    bool m_editing;
    ShelfSizes m_sizes;
    QStringList m_styles;
    QHash<QString, QStringList> m_stuffsByStyle;
    QVBoxLayout *m_choices = nullptr;
};
