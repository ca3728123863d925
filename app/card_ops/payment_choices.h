#pragma once
// The payment choices of card sales as a row of tiles; the chosen text is what is sent.

#include <QString>
#include <QStringList>
#include <QWidget>

class QPushButton;

QStringList cardPaymentChoices();

class PaymentChoiceTiles : public QWidget {
    Q_OBJECT
public:
    explicit PaymentChoiceTiles(int fontPx, QWidget *parent = nullptr);
    QString chosen() const { return m_chosen; }
    void choose(const QString &choice);
    QPushButton *tile(const QString &choice) const;

private:
    void restyle();
    QString m_chosen;
    QList<QPushButton *> m_tiles;
    int m_font;
};
