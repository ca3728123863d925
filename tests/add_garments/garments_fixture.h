#pragma once
// The add-garments page over the fake server's small shop catalogue (tests/catalogue): the
// catalogue providers over a real client, a window with the overlay, the page opened as the
// intake tab opens it, and helpers that click through the page, the garment picker and the
// page's confirmation dialogs.

#include "add_garments/add_garments_page.h"
#include "picker_fixture.h"

#include <QPointer>

#include <optional>

class QAbstractButton;
class QLineEdit;

// A stored-value card at 8折 and a count card that pays T恤 at 15 a use.
Json memberCard();
Json countCardMap();

class GarmentsRig : public PickerFixture {
public:
    struct ShopFlags {
        bool forbidBelowGuide = true;
        bool allowFixedPrice = true;
    };
    explicit GarmentsRig(ShopFlags flags);
    GarmentsRig() : GarmentsRig(ShopFlags{}) {}
    ~GarmentsRig();

    // Opens the page as the intake tab does; `outcome` is set when it closes.
    AddGarmentsPage *open(Json card = memberCard(), CartLines lines = {}, bool largePrint = false);
    bool pageClosed() const { return m_outcome.has_value(); }
    std::optional<CartLines> outcome() const { return m_outcome.value_or(std::nullopt); }

    // Photo intake's answer for the next "拍照收衣" (none: the cashier left it).
    std::optional<Json> photoResults;

    // "添加" on the list, then the picker: product (found by search text), colour, confirm.
    void addGarment(const QString &search, const QString &product, const QString &color,
                    const QStringList &details = {});
    GarmentPickerDialog *waitForPicker();
    void clickRow(int position);
    void clickEdit(int position);
    void clickDelete(int position);
    static void click(QAbstractButton *button);
    // Types into a line edit and presses Enter.
    static void typeAndEnter(QLineEdit *edit, const QString &text);
    // Answers the page's open confirmation dialog.
    void answerConfirm(bool confirm);
    QString confirmText() const;
    void reopenStore(); // the settings store closed and opened again, as after a restart

    QPointer<AddGarmentsPage> page;

private:
    QCoro::Task<> run(Json card, CartLines lines, bool largePrint);
    std::optional<std::optional<CartLines>> m_outcome;
};
