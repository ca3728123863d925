#pragma once
// Takes member cards the shop already issued into an organisation under one of its active card
// types: the numbers are previewed on the server (a dry run comparing every card before and
// after) and bound once every card is bindable. The binding can't be undone, so it sends exactly
// the numbers and the card type of the preview on screen; any edit discards the preview, and a
// preview answer that an edit has overtaken is dropped.

#include "backoffice/backoffice_env.h"
#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class BusyButton;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;

class BindCardsDialog : public QWidget {
    Q_OBJECT
public:
    BindCardsDialog(AdminEnv env, QString orgId, QString orgName, Json cardTypes, std::function<void()> onDone,
                    QWidget *parent = nullptr);

    TextController *numbersField() const { return m_numbers; }
    QString selectedCardTypeId() const { return m_selectedCardTypeId; }
    void chooseCardType(const QString &id);
    const Json &previewRows() const { return m_previewRows; }
    const QStringList &previewNumbers() const { return m_previewNumbers; }
    bool previewing() const { return m_previewing; }
    bool binding() const { return m_binding; }
    bool canConfirm() const;
    int unbindableCount() const;

    QCoro::Task<> previewBindCards();
    QCoro::Task<> confirmBindCards();

signals:
    void previewFinished();
    void bindFinished();

private:
    void discardPreview();
    void withdrawUnbindableToast();
    void refresh();
    QWidget *buildPreviewRow(const Json &item);

    AdminEnv m_env;
    QString m_orgId;
    std::function<void()> m_onDone;
    TextController *m_numbers;
    QString m_selectedCardTypeId;
    Json m_previewRows = Json::array();
    QStringList m_previewNumbers;
    // What the preview on screen was asked for; the binding sends exactly these.
    QStringList m_previewedNumbers;
    QString m_previewedCardTypeId;
    // Every edit and every preview supersedes the previews out: an answer for an older value is dropped.
    LoadTags m_previewTags;
    QString m_unbindableToast; // the toast about the shown preview's refused cards, while it may be up
    bool m_previewing = false;
    bool m_binding = false;
    QComboBox *m_types = nullptr;
    QPushButton *m_preview = nullptr;
    QLabel *m_unbindable = nullptr;
    QWidget *m_previewBox = nullptr;
    QVBoxLayout *m_previewList = nullptr;
    QPushButton *m_cancel = nullptr;
    BusyButton *m_confirm = nullptr;
};
