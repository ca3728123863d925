#pragma once
// "换货位" / "选位挂架": hangs one order line on a numbered shelf, or moves it. The cashier types a
// number, the dialog looks up what hangs there (after a pause in typing), may suggest nearby
// numbers, and on confirmation asks the server to put the line there; it closes with the
// ShelfChoice the line now hangs on.

#include "core/json.h"
#include "core/load_tags.h"
#include "shelving/line_shelf.h"
#include "shelving/shelf_sizes.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class ShelfService;

enum class PositionLookupStatus { none, free, busy };

struct LineShelfDialogOptions {
    std::chrono::milliseconds lookupDelay{400}; // the pause after the last keystroke
    bool largePrint = false;
};

class LineShelfDialog : public QWidget {
    Q_OBJECT
public:
    LineShelfDialog(LineShelfRequest request, ShelfService *service, LineShelfDialogOptions options = {},
                    QWidget *parent = nullptr);
    ~LineShelfDialog() override;

    void schedulePositionLookup();
    QCoro::Task<> lookupTypedPosition(int number);
    QCoro::Task<> loadCandidatePositions();
    void pickCandidatePosition(int position);
    void clearPositionField();
    QCoro::Task<> submitLineShelf();
    void leaveCandidates();

    // For tests.
    QLineEdit *positionField() const { return m_field; }
    int currentNumber() const;
    PositionLookupStatus lookupStatus() const { return m_status; }
    bool lookupDone() const { return m_lookupDone; }
    bool lookupPending() const;
    bool candidatesShown() const { return m_candidatesShown; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *otherButton() const { return m_other; }
    QString headerText() const;
    QLabel *header() const { return m_header; }

signals:
    void chosen(const ShelfChoice &choice);
    void closedWithout();
    void rendered();

private:
    void resetLookup();
    void render();
    void finish(std::optional<ShelfChoice> choice);

    LineShelfRequest m_request;
    ShelfService *m_service;
    LineShelfDialogOptions m_options;
    ShelfSizes m_sizes;
    LoadTags m_tags;
    QTimer *m_pending = nullptr;
    bool m_lookupRunning = false;
    bool m_lookupDone = false;
    PositionLookupStatus m_status = PositionLookupStatus::none;
    QString m_statusText;
    QString m_shelfId;
    Json m_items = Json::array();
    bool m_candidatesShown = false;
    bool m_candidatesLoading = false;
    Json m_candidates = Json::array();
    bool m_submitting = false;
    bool m_finished = false;

    QLabel *m_header = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_panel = nullptr;
    QVBoxLayout *m_panelRows = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_other = nullptr;
    QPushButton *m_confirm = nullptr;
};

// Opens the dialog as a sheet at the lower edge of the context's window; the ShelfChoice, or none
// when it was closed without one.
QCoro::Task<std::optional<ShelfChoice>> showLineShelfDialog(QWidget *context, LineShelfRequest request,
                                                            ShelfService *service,
                                                            LineShelfDialogOptions options = {});
