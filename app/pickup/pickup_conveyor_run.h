#pragma once
// The conveyor at pickup: the run that brings the hangers of the ticked garments one garment
// after the other (10 s after the first, 4 s after each later one, none after the last) under
// the progress dialog "conveyor_pickup" with its "停止", and the single send of one garment's
// hangers. Sender and waits are handed in, so that tests step through the countdowns.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PickupOrderDialogState;
class QLabel;

using HangerSender = std::function<QCoro::Task<>(QString ip, int port, int hanger)>;
using PickupWait = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

struct PickupConveyorIo {
    HangerSender send;  // sendPickupHangerCommand when empty
    PickupWait wait;    // a timer when empty
};

// The run's groups: per ticked, pickable line in hanger order, its distinct hanger numbers;
// lines without one are left out.
QList<QList<int>> conveyorRunPlan(const Json &order, const QStringList &tickedLineIds);

// What the progress dialog shows while a run lasts.
class ConveyorRunProgress : public QObject {
    Q_OBJECT
public:
    explicit ConveyorRunProgress(QList<QList<int>> plan, QObject *parent = nullptr)
        : QObject(parent), m_plan(std::move(plan))
    {
    }
    const QList<QList<int>> &plan() const { return m_plan; }
    int groupIndex() const { return m_group; }
    std::optional<int> countdown() const { return m_countdown; }
    void setGroupIndex(int index);
    void setCountdown(std::optional<int> seconds);

signals:
    void groupChanged();
    void countdownChanged();

private:
    QList<QList<int>> m_plan;
    int m_group = 0;
    std::optional<int> m_countdown;
};

class ConveyorRunDialog : public QWidget {
    Q_OBJECT
public:
    ConveyorRunDialog(ConveyorRunProgress *progress, std::function<void()> stop, QWidget *parent = nullptr);
    QString titleText() const;
    QString currentText() const;
    QString countdownText() const;

private:
    void refreshGroup();
    void refreshCountdown();
    QPointer<ConveyorRunProgress> m_progress;
    QLabel *m_title = nullptr;
    QLabel *m_current = nullptr;
    QLabel *m_countdown = nullptr;
};

QCoro::Task<> runConveyorForSelection(std::shared_ptr<PickupOrderDialogState> state, QPointer<QWidget> host,
                                      PickupConveyorIo io);
QCoro::Task<> sendLineToConveyor(std::shared_ptr<PickupOrderDialogState> state, QPointer<QWidget> host,
                                 QStringList shelfNames, PickupConveyorIo io);
