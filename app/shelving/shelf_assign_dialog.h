#pragma once
// The page "自定义挂架": the order's garments on the left, the "安排" control in the middle, the
// shelf rules, the number search and the slot list on the right. It edits its own copy of the
// plan (ShelfAssignDialogState), reads only what hangs on occupied positions from the server,
// and closes with a ShelfAssignResult on "确定" or with nothing otherwise. The opener sends it.

#include "shelving/shelf_assign_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class ConveyorFloatEnabledNotifier;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class ShelfService;

// Takes the lines off their shelves on the server: none on success, else the text to show.
using ClearLinesAction = std::function<QCoro::Task<std::optional<QString>>(QStringList)>;

class ShelfAssignDialog : public QWidget {
    Q_OBJECT
public:
    // `onClearLines` given only by the shelf management of one order ("选中不上架").
    ShelfAssignDialog(ShelfAssignInputs inputs, ShelfService *service, ClearLinesAction onClearLines = {},
                      QWidget *parent = nullptr);
    ~ShelfAssignDialog() override;

    // Shows the page over the whole window of `host` and waits until it closes.
    static QCoro::Task<std::optional<ShelfAssignResult>> open(QWidget *host, ShelfAssignInputs inputs,
                                                              ShelfService *service,
                                                              ClearLinesAction onClearLines = {});
    QCoro::Task<std::optional<ShelfAssignResult>> result();
    bool isClosed() const { return m_closed; }

    // The app-wide float flag: while it is on, every dialog shows the conveyor button over
    // itself. Set once by the composition root; none in bare tests.
    static void setConveyorFloat(ConveyorFloatEnabledNotifier *flag);
    QWidget *conveyorButton() const { return m_conveyorButton; }

    // The controls' operations (tests may call them too).
    void confirmAssign();
    void cancelAssign();
    QCoro::Task<> clearSelectedAssignment();
    QCoro::Task<> loadOccupiedLines(QList<int> positions);
    void loadNextGridPage();
    void showAssignMessage(const QString &text);

    ShelfAssignDialogState &state() { return m_state; }
    // Every message shown so far, oldest first, and the one on screen now.
    const QStringList &shownMessages() const { return m_shownMessages; }
    QString currentMessage() const;
    QScrollArea *slotList() const { return m_slotScroll; }
    QWidget *slotTile(const QString &key) const; // "7" for number 7, "rule:<id>" for a rule slot

signals:
    void closed();
    void refreshed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    void refresh();
    void rebuildGarments();
    void rebuildRules();
    void rebuildSlots();
    QWidget *makeSlotTile(const ShelfAllocationEntry &slot);
    void onGridScroll();
    void highlightFilledSlots();
    void scrollToSlot(const QString &key, int triesLeft);
    void runSearch();
    void close(std::optional<ShelfAssignResult> result);
    void nextMessage();
    void startLoad(const QList<int> &positions);
    void followConveyorFloat();
    void placeConveyorButton();

    ShelfAssignDialogState m_state;
    ShelfService *m_service;
    ClearLinesAction m_onClearLines;
    bool m_closed = false;
    std::optional<ShelfAssignResult> m_result;

    QVBoxLayout *m_garmentRows = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_clearSelection = nullptr;
    QToolButton *m_assign = nullptr;
    QLabel *m_assignLabel = nullptr;
    QWidget *m_ruleArea = nullptr;
    QPushButton *m_rulesToggle = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_addShelf = nullptr;
    QScrollArea *m_slotScroll = nullptr;
    QVBoxLayout *m_slotRows = nullptr;
    QLabel *m_message = nullptr;
    QTimer *m_messageTimer = nullptr;
    QTimer *m_highlightTimer = nullptr;
    std::deque<QString> m_pendingMessages;
    QStringList m_shownMessages;
    QHash<QString, QPointer<QWidget>> m_tiles;
    QPointer<QWidget> m_conveyorButton;
};
