#pragma once
// "收衣", the first home tab: the search bar with the selected card's panel, the photo-upload
// banner and the work area with the cart and its totals. The screen holds no state of its own:
// it shows IntakeTabState and the watched app-wide values, and every control starts one of the
// state's operations. It is rebuilt after each change of the state or of a watched value.

#include <QPointer>
#include <QWidget>

class CardPanel;
class CurrentShopProvider;
class ElderModeNotifier;
class IntakeTabState;
class IntakeWorkArea;
class PhotoUploadBanner;
class PhotoUploadQueue;
class PosTextField;
class ProgressRing;
class QFrame;
class QHBoxLayout;
class QPushButton;
class QToolButton;

struct IntakeTabWatch {
    ElderModeNotifier *elderMode = nullptr;  // none: standard print
    CurrentShopProvider *shop = nullptr;     // none: no shop settings
    PhotoUploadQueue *photos = nullptr;      // none: no banner
};

class IntakeTab : public QWidget {
    Q_OBJECT
public:
    // The tab over its state (which it does not own) and the values it watches.
    IntakeTab(IntakeTabState &state, IntakeTabWatch watch, QWidget *parent = nullptr);

    IntakeTabState &state() const { return m_state; }
    bool largePrint() const;

    // The parts, for tests.
    PosTextField *searchField() const { return m_search; }
    QToolButton *clearButton() const { return m_clear; }
    QPushButton *searchButton() const { return m_searchButton; }
    ProgressRing *searchRing() const { return m_ring; }
    CardPanel *cardPanel() const; // none while no card is selected
    PhotoUploadBanner *uploadBanner() const { return m_banner; }
    IntakeWorkArea *workArea() const { return m_workArea; }

    // Shows the state and the watched values again.
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void restyle();

    IntakeTabState &m_state;
    IntakeTabWatch m_watch;
    bool m_styledLarge = false;
    bool m_styled = false;
    QHBoxLayout *m_searchRow = nullptr;
    QWidget *m_searchHalf = nullptr;
    QWidget *m_searchBox = nullptr;
    QWidget *m_searchIcon = nullptr;
    PosTextField *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QPushButton *m_searchButton = nullptr;
    ProgressRing *m_ring = nullptr;
    QPointer<CardPanel> m_cardPanel;
    QFrame *m_divider = nullptr;
    PhotoUploadBanner *m_banner = nullptr;
    IntakeWorkArea *m_workArea = nullptr;
};
