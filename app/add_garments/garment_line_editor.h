#pragma once
// The right-hand panel of the add-garments page: the selected line's garment, base price,
// discount, expected amount and guide-price warning, and the controls that change the line (unit
// price, "一口价", the quantity with "+5" and "逐一添加", "精洗", the remark). It holds no state:
// the page hands it its values after every change and each control calls a page action.

#include "catalogue/catalog_models.h"
#include "core/json.h"

#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class PosCheckBox;
class PosTextField;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TextController;
class ToggleSwitch;

struct GarmentLineEditorInputs {
    double width = 440;
    std::optional<Json> selectedLine;
    std::optional<PickerProduct> selectedProduct;
    std::optional<Json> shop; // the current shop's map
    double priceAdjustment = 0;
    bool fixedPrice = false;
    bool fineWash = false;
    bool countCard = false;
    bool paidByCountCard = false;
    double cardRate = 1;
    double costPerUse = 0;
    bool addOneByOne = true;
};

// What the header shows, worked out from the inputs and the quantity text.
struct GarmentLineEditorValues {
    long long quantity = 1;
    double basePrice = 0;
    bool countPaid = false;
    double effectiveRate = 1;
    double unitPrice = 0;
    double lineAmount = 0;
    double surchargeTotal = 0;
    QString surchargeLabel; // "增值服务费（加急）" or "增值服务费"
    double expectedAmount = 0;
    bool forbidBelowGuide = false;
    double guidePrice = 0;
    double finalUnitPrice = 0;
    bool belowGuide = false;
    bool fixedPriceAllowed = true;
    QString discountText; // "一口价", "计次 ¥15.00" or "8.5折"
};
GarmentLineEditorValues garmentLineEditorValues(const GarmentLineEditorInputs &inputs, const QString &quantityText);
// "+¥5" for a whole amount, "+¥2.50" otherwise.
QString surchargeAmountText(double total);

struct GarmentLineEditorActions {
    std::function<void(bool)> fixedPriceChanged;
    std::function<void(bool)> fineWashChanged;
    std::function<void()> priceSubmitted;
    std::function<void()> remarkChanged;
    std::function<void()> plus;
    std::function<void()> plusFive;
    std::function<void()> minus;
    std::function<void()> toggleAddOneByOne;
};

class GarmentLineEditor : public QWidget {
    Q_OBJECT
public:
    // The three text holders belong to the page.
    GarmentLineEditor(TextController &quantity, TextController &unitPrice, TextController &remark,
                      GarmentLineEditorActions actions, bool largePrint, QWidget *parent = nullptr);

    void setInputs(const GarmentLineEditorInputs &inputs);

    // What the panel shows, for tests.
    bool showsPlaceholder() const;
    bool isFading() const; // the cross-fade between placeholder and line view runs
    const GarmentLineEditorValues &values() const { return m_values; }
    QString nameText() const;
    QString basePriceText() const;
    QString discountText() const;
    QString expectedText() const;
    QString warningText() const; // empty when hidden
    QString surchargeText() const; // label and amount, empty when hidden
    QString quantityShown() const;
    QLineEdit *priceEdit() const;
    PosTextField *remarkField() const { return m_remark; }
    ToggleSwitch *fixedPriceSwitch() const { return m_fixedSwitch; }
    QLabel *countCardNote() const { return m_countCardNote; }
    ToggleSwitch *fineWashSwitch() const { return m_fineSwitch; }
    QPushButton *minusButton() const { return m_minus; }
    QPushButton *plusButton() const { return m_plus; }
    QPushButton *plusFiveButton() const { return m_plusFive; }
    PosCheckBox *addOneByOneBox() const { return m_oneByOne; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void showPage(int index);

    TextController &m_quantity;
    TextController &m_unitPrice;
    TextController &m_remarkText;
    GarmentLineEditorActions m_actions;
    const bool m_largePrint;
    GarmentLineEditorInputs m_inputs;
    GarmentLineEditorValues m_values;
    bool m_updating = false;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_headerCard = nullptr;
    ElidedLabel *m_name = nullptr;
    QLabel *m_base = nullptr;
    QLabel *m_discount = nullptr;
    QLabel *m_expected = nullptr;
    QLabel *m_warning = nullptr;
    QWidget *m_surchargeRow = nullptr;
    QLabel *m_surchargeLabel = nullptr;
    QLabel *m_surchargeValue = nullptr;
    PosTextField *m_price = nullptr;
    QLabel *m_fixedLabel = nullptr;
    ToggleSwitch *m_fixedSwitch = nullptr;
    QLabel *m_countCardNote = nullptr;
    QPushButton *m_minus = nullptr;
    QLabel *m_quantityLabel = nullptr;
    QPushButton *m_plus = nullptr;
    QPushButton *m_plusFive = nullptr;
    PosCheckBox *m_oneByOne = nullptr;
    QLabel *m_oneByOneLabel = nullptr;
    QWidget *m_fineRow = nullptr;
    QLabel *m_fineState = nullptr;
    ToggleSwitch *m_fineSwitch = nullptr;
    PosTextField *m_remark = nullptr;
};
