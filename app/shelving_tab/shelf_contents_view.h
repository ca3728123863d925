#pragma once
// The garments hanging on one occupied shelf ("格架: …"): tick garments, set the status of the
// whole shelf, the wash status of the ticked garments, or move them to another shelf (the
// target shelf picker). The page closes itself once its shelf is empty or no longer occupied.

#include "core/json.h"
#include "shelving_tab/shelving_env.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

class ShelfContentsView : public QWidget {
    Q_OBJECT
public:
    ShelfContentsView(ShelvingEnv env, Json openedShelf, QWidget *parent = nullptr);

    void toggleGarment(int place);
    void toggleAllGarments();
    void untickAll();
    QCoro::Task<> changeShelfStatus();
    QCoro::Task<> changeWashStatus();
    QCoro::Task<> moveSelectedLines();
    QCoro::Task<> refreshShelfContents();
    QCoro::Task<> runShelfAction(std::function<QCoro::Task<>()> action);

    const Json &currentShelf() const { return m_currentShelf; }
    const Json &garments() const { return m_garments; }
    const QList<int> &tickedIndexes() const { return m_ticked; }
    bool acting() const { return m_acting; }
    bool saving() const { return m_saving; }
    QString currentMessage() const;

signals:
    void rendered();
    void closedByItself();

private:
    void render();
    void applySizes();
    void showMessage(const QString &text);
    void closeSelf();
    QStringList tickedGarmentLineIds() const;
    // Sends one change of the shelf; its message, then the refreshed contents, or the failure.
    // `closesView`, asked after a change went through, ends the view (true) in place of a refresh.
    QCoro::Task<> sendChange(QCoro::Task<> request, QString done, std::function<bool()> closesView = {});

    ShelvingEnv m_env;
    Json m_currentShelf;
    Json m_garments = Json::array();
    QList<int> m_ticked; // in ticking order
    bool m_saving = false;
    bool m_acting = false;
    QLabel *m_title = nullptr;
    QPushButton *m_titleToggle = nullptr;
    QWidget *m_header = nullptr;
    QVBoxLayout *m_headerRow = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_actionBar = nullptr;
    QLabel *m_tickedCount = nullptr;
    QPushButton *m_tickAll = nullptr;
    QPushButton *m_untick = nullptr;
    QList<QPushButton *> m_actions;
    QWidget *m_progress = nullptr;
    QLabel *m_message = nullptr;
    QTimer *m_messageTimer = nullptr;
};

// "选择目标格架": the shelves ranked by the search text, a typed free number offered as a new
// shelf; closes with the chosen map (a virtual one carries "_virtual") or nothing.
class TargetShelfPicker : public QWidget {
    Q_OBJECT
public:
    TargetShelfPicker(Json shelves, bool largePrint, QWidget *parent = nullptr);
    QLineEdit *searchField() const { return m_search; }
    const Json &entries() const { return m_entries; }
    void choose(int index);

private:
    void render();
    Json m_shelves;
    bool m_large;
    Json m_entries = Json::array();
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

// "选择货架状态" and the like: one row per option; the option, or none.
QCoro::Task<std::optional<QString>> pickStatusOption(QWidget *context, QString title, QStringList options,
                                                     bool largePrint = false);
