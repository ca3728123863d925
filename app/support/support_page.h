/*
 * Declares a support screen that moves between a ticket list and ticket creation, plus the form
 * for entering a new ticket. The page reads the server through a ticket service built on a client
 * getter, and its coroutines keep their results in plain members, which the accessors expose
 * beside the busy flags and error texts. The form sends nothing itself: it signals that the user
 * wants to submit, and its owner reads the inputs and drives the request. Open dialogs are tracked
 * by guarded pointers, so the page can tell when one is gone.
 */
#pragma once
// The shop's support screen: the ticket list, and the way to a new ticket through the ticket
// categories and their standard questions and answers. The management centre shows it inside
// its module frame; openSupportPage() shows it in a window of its own.

#include "support/support_models.h"
#include "support/support_ticket_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TicketChatDialog;

enum class SupportTab { list, create };

// Holds the input for one ticket. The question id is kept next to the text fields because the user
// does not type it; it has to travel with the title and description when the ticket is created.
class NewTicketDialog : public QWidget {
    Q_OBJECT
public:
    NewTicketDialog(const QString &categoryLabel, const QString &qnaId, const QString &qnaText,
                    QWidget *parent = nullptr);

    // These hand out the live widgets, not copies of their text, so a caller reads what is typed
    // at that moment and must not keep the pointers beyond the dialog's life.
    QLineEdit *titleInput() const { return m_title; }
    QPlainTextEdit *descriptionInput() const { return m_description; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *cancelButton() const { return m_cancel; }
    QString qnaId() const { return m_qnaId; }
    void setSubmitting(bool submitting);
    bool submitting() const { return m_submitting; }

signals:
    // Carries no data. The receiver fetches the title, description and question id through the
    // accessors.
    void submitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_qnaId;
    QLineEdit *m_title;
    QPlainTextEdit *m_description;
    QPushButton *m_cancel;
    QPushButton *m_submit;
    bool m_submitting = false;
};

class SupportPage : public QWidget {
    Q_OBJECT
public:
    // Takes a getter instead of a client pointer, so the page does not depend on one client object
    // existing for its whole life.
    explicit SupportPage(std::function<ApiClient *()> client, QWidget *parent = nullptr);
    ~SupportPage() override;

    QCoro::Task<> refreshSupportPage();
    QCoro::Task<> reloadTickets();
    QCoro::Task<> loadTicketCategories();
    // Coroutine arguments are passed by value on purpose: the caller's string may be gone once the
    // coroutine suspends, and a reference would then dangle.
    QCoro::Task<> selectTicketCategory(QString categoryId);
    QCoro::Task<> loadTicketQnas(QString categoryId);
    // With both defaults the dialog has no question attached; the service leaves a blank question
    // id out of the request.
    QCoro::Task<> openNewTicketDialog(QString qnaId = {}, QString qnaText = {});
    QCoro::Task<> submitTicket();
    QCoro::Task<> openTicketChat(SupportTicket ticket);
    void applyTicketCounters(int limit, bool canCreate);
    void setTab(SupportTab tab);

    // State, for the screen and its tests.
    SupportTab tab() const { return m_tab; }
    bool listLoading() const { return m_listLoading; }
    bool categoriesLoading() const { return m_categoriesLoading; }
    bool qnasLoading() const { return m_qnasLoading; }
    bool isSubmitting() const { return m_submitting; }
    QString bannerError() const { return m_bannerError; }
    QString bannerNotice() const { return m_bannerNotice; }
    QString categoriesError() const { return m_categoriesError; }
    int openTicketLimit() const { return m_openTicketLimit; }
    bool canCreateTicket() const { return m_canCreateTicket; }
    // These lists are returned by reference to the members, so a later load changes what the
    // caller sees. Copy a list before keeping it across a co_await.
    const QList<SupportTicket> &tickets() const { return m_tickets; }
    const QList<TicketCategory> &categories() const { return m_categories; }
    const QList<TicketQna> &qnas() const { return m_qnas; }
    QString selectedCategoryId() const { return m_selectedCategoryId; }
    NewTicketDialog *newTicketDialog() const { return m_dialog; }
    TicketChatDialog *chatDialog() const { return m_chat; }

    // The chat's file chooser, for tests; none keeps the platform's dialog.
    std::function<std::optional<QString>()> pickTicketImage;

signals:
    void stateChanged();

private:
    SupportTicketService &service();
    void render();
    void renderBanner();
    void renderList();
    void renderCreate();

    std::function<ApiClient *()> m_client;
    std::unique_ptr<SupportTicketService> m_service;

    SupportTab m_tab = SupportTab::list;
    // Separate flags let the categories, the list and the questions be in flight independently,
    // without one finished load hiding another that still runs.
    bool m_categoriesLoading = false;
    bool m_listLoading = false;
    bool m_qnasLoading = false;
    bool m_submitting = false;
    QString m_categoriesError;
    QString m_bannerError;
    QString m_bannerNotice;
    // Starting values: a limit of 2 and creation allowed, until other counters are applied.
    int m_openTicketLimit = 2;
    bool m_canCreateTicket = true;
    QList<SupportTicket> m_tickets;
    QList<TicketCategory> m_categories;
    QList<TicketQna> m_qnas;
    QString m_selectedCategoryId;

    QLabel *m_banner = nullptr;
    QPushButton *m_listTab = nullptr;
    QPushButton *m_createTab = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_listPage = nullptr;
    QWidget *m_createPage = nullptr;
    // QPointer turns null by itself when the dialog is destroyed, so the accessors return null
    // then instead of a dangling address.
    QPointer<NewTicketDialog> m_dialog;
    QPointer<TicketChatDialog> m_chat;
};

// Shows the support page in a window of its own (with its overlay) and returns it; the window
// deletes itself when closed.
SupportPage *openSupportPage(std::function<ApiClient *()> client, QWidget *parent = nullptr);
