#pragma once
// The card of one paid order on the "上架" tab: its header (tick box, number, status, client,
// photos, pieces); expanded, the whole-order actions ("整单操作") and one card per garment with
// its statuses, its shelf chip (the line shelf dialog) and the printing of one piece. It draws
// the order it is given; every change goes through ShelvingNotifier.

#include "core/json.h"
#include "shelving/shelf_sizes.h"
#include "shelving_tab/shelving_env.h"

#include <QCoro/QCoroTask>
#include <QFrame>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;

// A framed drop-down over `options`: the current value, or the label while there is none.
QComboBox *makeStatusDropdown(const QString &label, const QStringList &options, const std::optional<QString> &value,
                              std::function<void(const QString &)> onChosen, bool enabled, QWidget *parent,
                              const ShelfSizes &sizes = ShelfSizes{});

class ShelvingOrderCard : public QFrame {
    Q_OBJECT
public:
    ShelvingOrderCard(ShelvingEnv env, Json order, bool selected, std::function<void(bool)> onSelectedChanged,
                      QWidget *parent = nullptr);

    void setOrder(Json order, bool selected);
    const Json &order() const { return m_order; }
    QString orderId() const;

    void toggleExpanded();
    bool expanded() const { return m_expanded; }
    bool busy() const { return m_busy; }
    void chooseShelfStatus(const QString &status);
    void chooseServiceStatus(const QString &status);

    QCoro::Task<> submitWholeOrderStatus();
    QCoro::Task<> changeLineStatus(Json line, std::optional<QString> serviceStatus, std::optional<QString> shelfStatus);
    QCoro::Task<> openLineShelfDialog(Json line);
    QCoro::Task<> openOrderShelfAssign();
    QCoro::Task<> confirmRestoreInProgress();
    QCoro::Task<> printLinePiece(Json line, bool sticker);

signals:
    void rendered();

private:
    void render();
    QWidget *buildHeader();
    QWidget *buildActions();
    QWidget *buildLineCard(int place, const Json &line);
    QCoro::Task<bool> confirmCompletedStatus(const std::optional<QString> &shelfStatus);
    // One change of the order with the card busy meanwhile: its refusal, or `done`, as a toast;
    // `settled` runs before the card is drawn again.
    QCoro::Task<> runChange(std::function<QCoro::Task<std::optional<QString>>()> change, QString done,
                            std::function<void()> settled = {});

    ShelvingEnv m_env;
    Json m_order;
    bool m_selected = false;
    std::function<void(bool)> m_onSelectedChanged;
    std::optional<QString> m_shelfStatusChoice;
    std::optional<QString> m_serviceStatusChoice;
    bool m_busy = false;
    bool m_expanded = false;
    QVBoxLayout *m_column = nullptr;
};

// "打印第几件": one chip per piece, the first chosen; the piece, or none on "取消".
QCoro::Task<std::optional<int>> choosePiece(QWidget *context, int pieces, ShelfSizes sizes = ShelfSizes{});
