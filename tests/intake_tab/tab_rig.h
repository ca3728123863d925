#pragma once
// The intake tab over the fake server's small shop (tests/add_garments' rig): its state with the
// add-garments page replaced by a seam that hands back `nextGarments`, shown in the rig's window.

#include "garments_fixture.h"

#include "core/display_flags.h"
#include "intake_tab/intake_tab.h"
#include "intake_tab/intake_tab_state.h"

#include <QPointer>

#include <memory>
#include <optional>

class QPushButton;

Json orgCard();
Json orgContextReply();
// Six lines of a member cart: prices, a discount, details, a count-card line and a fixed price.
CartLines sixLines();

class TabRig {
public:
    // pageSeams: the add-garments page is the seam (else the real page opens).
    explicit TabRig(bool pageSeams = true);
    ~TabRig();

    // Types the keyword into the search field and presses Enter.
    void search(const QString &keyword);
    // Searches the card of the default route and fills the cart through the seam.
    void selectCardWithLines(CartLines lines);
    QPushButton *submit() const;

    std::unique_ptr<GarmentsRig> f;
    ElderModeNotifier elder;
    std::unique_ptr<IntakeTabState> state;
    QPointer<IntakeTab> tab;
    std::optional<CartLines> nextGarments;
};
