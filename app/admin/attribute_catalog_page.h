#pragma once
// The garment attribute catalogue ("分类管理"): colours, details, accessories and after-wash
// effects with their surcharges. Every change raises the shop's "catalog" data version, so the
// pickers at intake reload. Its sizes follow the large-print mode (AdminEnv::elder): a change of
// the mode rebuilds the page's controls over the same list, filter and search text.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QGridLayout;
class QPushButton;
class QVBoxLayout;
class TextController;

const QStringList &attributeTypes();
double attributeItemPrice(const Json &entry);
bool isSystemAttributeItem(const Json &entry);

// The body of a save. "extra" holds only the surcharge: none for an empty field, 0 for a text
// that is no number.
Json attributeItemBody(const std::optional<Json> &entry, const QString &type, const QString &name, const QString &status,
                       const QString &surcharge);

struct AttributeEditState {
    std::optional<Json> entry;
    bool isSystem = false;
    QString type;
    QString status;
    QString name;
    QString surcharge;
    static AttributeEditState from(const std::optional<Json> &entry);
};

// The add/edit dialog; closes with true once the save succeeded.
class AttributeEditDialog : public QWidget {
    Q_OBJECT
public:
    AttributeEditDialog(AdminEnv env, AttributeEditState state, QWidget *parent = nullptr);
    QCoro::Task<> saveAttributeItem();

private:
    void renderChips();
    AdminEnv m_env;
    AttributeEditState m_state;
    TextController *m_name;
    TextController *m_surcharge;
    QWidget *m_typeChips = nullptr;
    QWidget *m_statusChips = nullptr;
    bool m_saving = false;
};

class AttributeCatalogPage : public QWidget {
    Q_OBJECT
public:
    explicit AttributeCatalogPage(AdminEnv env, QWidget *parent = nullptr);

    const Json &entries() const { return m_entries; }
    bool loading() const { return m_loading; }
    Json shownEntries() const;

    QCoro::Task<> loadAttributeItems();
    QCoro::Task<> editAttributeItem(std::optional<Json> entry);
    QCoro::Task<> deleteAttributeItem(Json entry);
    QCoro::Task<> restoreAttributeItem(Json entry);

signals:
    void itemsLoaded();

private:
    void buildControls();
    void render();
    QWidget *buildCard(const Json &entry);
    AdminEnv m_env;
    QWidget *m_controls = nullptr;
    Json m_entries = Json::array();
    QString m_typeFilter;
    QString m_keyword;
    bool m_pricedOnly = false;
    bool m_loading = false;
    TextController *m_search = nullptr;
    QWidget *m_chips = nullptr;
    QCheckBox *m_priced = nullptr;
    QVBoxLayout *m_body = nullptr;
    LoadTags m_tags;
};
