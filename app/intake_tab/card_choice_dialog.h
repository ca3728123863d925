#pragma once
// "发现多个匹配卡号，请选择": the cards a search found, newest first, one row each with the holder,
// the card's name and discount, its number, the issuing shop and its balance or remaining uses.
// A tap on a row chooses that card; closing the dialog otherwise chooses none.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QWidget>

#include <optional>
#include <vector>

// The card's "discount" as "8.5折" (a number, or a text read as one; absent or unreadable: 10折).
QString cardDiscountText(const Json &card);

class CardChoiceRow : public QFrame {
    Q_OBJECT
public:
    CardChoiceRow(const Json &card, bool largePrint, QWidget *parent = nullptr);
    const Json &card() const { return m_card; }

signals:
    void chosen(const Json &card);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Json m_card;
};

class CardChoiceDialog : public QWidget {
    Q_OBJECT
public:
    CardChoiceDialog(const Json &cards, bool largePrint, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<Json>> open(QWidget *host, Json cards, bool largePrint);

    const std::vector<CardChoiceRow *> &rows() const { return m_rows; }

private:
    std::vector<CardChoiceRow *> m_rows;
};
