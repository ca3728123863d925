#pragma once
// The card presets of the shop ("预设卡管理", at most 30) and the dialog that adds or edits one:
// a 标准卡 with a discount and minimum amounts, or a 计次卡 with free uses bound to catalogue
// categories (ticked by name in CategoryTreeList).

#include "backoffice/backoffice_env.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;
struct Category;

inline constexpr int kPresetLimit = 30;

// The presets whose name contains the trimmed search text, case ignored.
Json filterCardPresets(const Json &presets, const QString &search);
// The chips of a preset row, in order.
QStringList cardPresetChips(const Json &preset);
// Each node as {"id","name","type","parent_id","od"}, depth first, each before its children.
Json flattenCategoryTree(const QList<Category> &categories);
bool isBindableCategory(const Json &entry);

struct CardPresetFields {
    QString name, discount, minimumFunds, minimumRecharge, freeTimes, maximumBonusFunds, remark, validDays;
};
// The field messages of a save attempt (field key -> message); empty when every shown field passes.
QMap<QString, QString> validateCardPreset(const QString &type, const CardPresetFields &fields);
Json cardPresetBody(const QString &type, const CardPresetFields &fields, bool enabled, const QStringList &allowedStyles);

// The check list of categories: roots are entries without "parent_id"; children nest under the
// entry whose "id" they name; a tick toggles the name and reports a copy of the list.
class CategoryTreeList : public QWidget {
    Q_OBJECT
public:
    CategoryTreeList(Json categories, QStringList selectedNames, std::function<void(QStringList)> onChanged,
                     QWidget *parent = nullptr);
    const QStringList &selected() const { return m_selected; }

private:
    void render();
    void addLevel(QVBoxLayout *column, const Json &parentId, int level, QList<QString> path);
    Json m_categories;
    QStringList m_selected;
    std::function<void(QStringList)> m_onChanged;
};

class CardPresetDialog : public QWidget {
    Q_OBJECT
public:
    CardPresetDialog(AdminEnv env, std::optional<Json> preset, std::function<void()> onSaved, QWidget *parent = nullptr);

    QString presetType() const { return m_type; }
    bool enabled() const { return m_enabled; }
    const QStringList &allowedStyles() const { return m_allowedStyles; }
    const Json &categoryOptions() const { return m_categoryOptions; }
    bool categoriesLoading() const { return m_categoriesLoading; }
    CardPresetFields fields() const;

    QCoro::Task<> loadPresetCategoryOptions();
    QCoro::Task<> saveCardPreset();

signals:
    void categoriesLoaded();

private:
    void render();
    AdminEnv m_env;
    std::optional<Json> m_preset;
    std::function<void()> m_onSaved;
    QString m_type = QStringLiteral("标准卡");
    bool m_saving = false;
    bool m_enabled = true;
    bool m_categoriesLoading = false;
    QStringList m_allowedStyles;
    Json m_categoryOptions = Json::array();
    QMap<QString, QString> m_errors;
    QMap<QString, TextController *> m_fields;
    QVBoxLayout *m_body = nullptr;
};

class CardPresetListPage : public QWidget {
    Q_OBJECT
public:
    explicit CardPresetListPage(AdminEnv env, QWidget *parent = nullptr);

    const Json &presets() const { return m_presets; }
    int presetCount() const { return m_presetCount; }
    bool loading() const { return m_loading; }

    QCoro::Task<> loadCardPresets();
    QCoro::Task<> openCardPresetDialog(std::optional<Json> preset);
    QCoro::Task<> deleteCardPreset(Json preset);

signals:
    void presetsLoaded();

private:
    void render();
    QWidget *buildRow(const Json &preset);
    AdminEnv m_env;
    Json m_presets = Json::array();
    int m_presetCount = 0;
    bool m_loading = false;
    TextController *m_search = nullptr;
    QLabel *m_counter = nullptr;
    QPushButton *m_add = nullptr;
    QVBoxLayout *m_list = nullptr;
};
