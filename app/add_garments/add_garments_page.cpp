/*
 * Runs the add-garments page: the views report clicks and typing through callbacks, the handlers
 * here change m_state, and refresh() then pushes the new state back out to the bars, the list and
 * the editor. Handlers that ask, pick or store are coroutines; the page may close or be destroyed
 * while they wait, so they test self and alive() before going on. A typed price is held back until
 * it is committed, on submit, on loss of focus, before finishing or before stashing. open() shows
 * the page and waits for closed(), which closePage() emits once, after the result is stored.
 */
#include "add_garments/add_garments_page.h"

#include "add_garments/add_garments_bars.h"
#include "add_garments/garment_line_editor.h"
#include "add_garments/garment_line_list.h"
#include "camera/photo_intake_screen.h"
#include "catalogue/catalog_providers.h"
#include "catalogue/count_card_style_rules.h"
#include "catalogue/garment_picker_dialog.h"
#include "core/clock.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "customer_display/pole_display.h"
#include "intake/pricing.h"
#include "server/current_shop_provider.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gives two decimals with a dot whatever the system locale: 12.5 becomes "12.50".
QString money2(double amount)
{
    return QString::number(amount, 'f', 2);
}

} // namespace

// m_state is built from the catalogue and shop inside m_env, so the class must declare m_env
// before m_state; the order in this list does not decide it.
AddGarmentsPage::AddGarmentsPage(AddGarmentsEnv env, Json card, CartLines lines, bool largePrint, QWidget *parent)
    : QWidget(parent)
    , m_env(std::move(env))
    , m_state(std::move(card), std::move(lines), m_env.catalogue, m_env.shop)
    , m_largePrint(largePrint)
    , m_quantityText(new TextController(QStringLiteral("1"), this))
    , m_priceText(new TextController(QStringLiteral("0"), this))
    , m_remarkText(new TextController(this))
{
    setObjectName(QStringLiteral("addGarmentsPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#addGarmentsPage{background:@greyL959_1;}"_qss);

    // Coroutine handlers go through spawnGuarded because the actions return nothing. Back closes
    // at once without a result and without a question.
    m_topBar = new AddGarmentsTopBar(
        {.refresh = [this] { spawnGuarded(refreshBaseData()); },
         .back = [this] { closePage(std::nullopt); },
         .switchStash = [this](int i) { spawnGuarded(switchStash(i)); },
         .deleteStash = [this](int i) { spawnGuarded(deleteStash(i)); }},
        m_largePrint, this);
    // The cancel action closes without asking, because the bar has already asked where added lines
    // would be lost.
    m_bottomBar = new AddGarmentsBottomBar(
        {.stash = [this] { spawnGuarded(saveStash()); },
         .clear = [this] { spawnGuarded(clearLines()); },
         .cancel = [this] { closePage(std::nullopt); },
         .finish = [this] { finish(); }},
        m_largePrint, this);
    m_list = new GarmentLineList(
        {.add = [this] { spawnGuarded(addPicked(std::nullopt)); },
         .photo = [this] { spawnGuarded(addFromPhotos()); },
         .select = [this](int i) { selectLine(i); },
         .edit = [this](int i) { spawnGuarded(addPicked(i)); },
         .remove = [this](int i) { spawnGuarded(deleteLine(i)); }},
        m_largePrint, this);
    // The editor works on text controllers that the page owns, so the page can read and write the
    // fields without going through the editor.
    m_editor = new GarmentLineEditor(
        *m_quantityText, *m_priceText, *m_remarkText,
        {.fixedPriceChanged = [this](bool on) { setFixedPrice(on); },
         .fineWashChanged = [this](bool on) { toggleFineWash(on); },
         .priceSubmitted = [this] { commitPriceEdit(); },
         .remarkChanged = [this] {
             // selectLine sets this flag while it fills the fields, so that loading a line is not
             // taken for an edit of its remark.
             if (!m_loadingEditor)
                 rebuildSelectedLine();
         },
         .plus = [this] { incrementQuantity(); },
         .plusFive = [this] { addFive(); },
         .minus = [this] { decrementQuantity(); },
         .toggleAddOneByOne = [this] { toggleAddOneByOne(); }},
        m_largePrint, this);
    // The page commits a typed price when the field loses the focus. Only what the cashier typed
    // is committed: the text the page writes after a selection arrives a frame later, and until
    // then the field may still show another line's price.
    if (QLineEdit *price = m_editor->priceEdit()) {
        price->installEventFilter(this);
        // textEdited fires for typing but not for text set by the program, so prices written by
        // the page never raise the flag.
        connect(price, &QLineEdit::textEdited, this, [this] { m_priceTyped = true; });
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(wpx(10), hpx(8), wpx(10), hpx(8));
    body->setSpacing(wpx(10));
    body->addWidget(m_list, 1);
    // No stretch: the editor has a fixed width from editorWidth(), and the list takes the rest.
    body->addWidget(m_editor, 0);
    layout->addLayout(body, 1);
    layout->addWidget(m_bottomBar);

    // Both the catalogue and the shop are optional; without them the page still opens and just
    // receives no change signals.
    if (m_env.catalogue) {
        connect(&m_env.catalogue->pickerProductsProvider(), &PickerProductsNotifier::changed, this,
                &AddGarmentsPage::productsChanged);
        connect(&m_env.catalogue->catalogProvider(), &CatalogLoader::changed, this, [this] { m_state.pricesChanged(); });
    }
    if (m_env.shop)
        connect(m_env.shop, &CurrentShopProvider::changed, this, [this] {
            m_state.pricesChanged();
            refreshEditor();
        });

    // loadStash() returns early without drawing when the stash is unreadable, so the refresh()
    // after it makes sure the views are filled in that case too.
    loadStash();
    refresh();
}

// The child widgets are destroyed after this body, when the page's own members are already gone.
// Removing the filter keeps a late event of the price field from reaching eventFilter, and
// m_closing silences toasts.
AddGarmentsPage::~AddGarmentsPage()
{
    m_closing = true;
    if (QLineEdit *price = m_editor ? m_editor->priceEdit() : nullptr)
        price->removeEventFilter(this);
}

QCoro::Task<std::optional<CartLines>> AddGarmentsPage::open(QWidget *host, AddGarmentsEnv env, Json card,
                                                            CartLines lines, bool largePrint)
{
    // Held as a guarded pointer, since the overlay may be destroyed while the page is open.
    QPointer<Overlay> overlay = Overlay::forPages(host);
    // The caller gets the same empty answer as for a cancelled page, so it keeps its own lines.
    if (!overlay)
        co_return std::nullopt;
    QPointer<AddGarmentsPage> page = new AddGarmentsPage(std::move(env), std::move(card), std::move(lines),
                                                         largePrint, overlay->host());
    overlay->openPage(page);
    auto closing = page->result();
    std::optional<CartLines> outcome = co_await closing;
    // The page has only hidden itself by now; this hands it back to the overlay that opened it.
    if (overlay)
        overlay->closePage(page);
    co_return outcome;
}

QCoro::Task<std::optional<CartLines>> openAddGarmentsPage(QWidget *host, AddGarmentsEnv env, Json card,
                                                          CartLines lines, bool largePrint)
{
    auto opened = AddGarmentsPage::open(host, std::move(env), std::move(card), std::move(lines), largePrint);
    co_return co_await opened;
}

QCoro::Task<std::optional<CartLines>> AddGarmentsPage::result()
{
    QPointer<AddGarmentsPage> self(this);
    // If the page closed before anyone waited, closed() has already been emitted and waiting for
    // it would not end.
    if (!m_closed) {
        auto closing = qCoro(this, &AddGarmentsPage::closed);
        co_await closing;
    }
    // The result is read through self because the page may have been destroyed during the wait;
    // that counts as leaving without a result.
    co_return self ? self->m_result : std::nullopt;
}

// ---- derived values --------------------------------------------------------------------------

void AddGarmentsPage::productsChanged()
{
    // The state takes in the new products first, because refreshEditor() reads the selected
    // product back from it.
    m_state.productsChanged();
    if (alive())
        refreshEditor();
}

// Gives a null Json when no shop is known; refreshEditor() then leaves the editor's shop unset
// instead of passing an empty one.
Json AddGarmentsPage::shopMap() const
{
    const Shop *shop = m_state.shop();
    return shop ? shop->toJson() : Json();
}

// The editor gets 42% of the page, held between 440 and 600 pixels: a width of 1300 gives 546,
// 1000 gives 440 instead of 420, and 1600 gives 600 instead of 672. While the page has no width,
// the screen's is used.
int AddGarmentsPage::editorWidth() const
{
    const int available = width() > 0 ? width() : int(ScreenAdapt::instance().screenSize().width());
    return std::clamp(int(available * 0.42), 440, 600);
}

// ---- views -----------------------------------------------------------------------------------

void AddGarmentsPage::refresh()
{
    // After closing, nothing is redrawn and linesChanged() is not emitted.
    if (m_closed)
        return;
    m_topBar->setSlots(m_state.stash);
    m_bottomBar->setLines(m_state.existing(), m_state.added());
    m_list->setLines(m_state.existing(), m_state.added(), m_state.selected());
    refreshEditor();
    emit linesChanged();
}

void AddGarmentsPage::refreshEditor()
{
    if (m_closed || !m_editor)
        return;
    // The inputs are put together from scratch on each call, so the editor cannot keep a value
    // from an earlier selection. A handler that has to undo a switch the cashier flipped simply
    // calls this again.
    GarmentLineEditorInputs in;
    in.width = editorWidth();
    in.selectedLine = m_state.selectedLine();
    in.selectedProduct = m_state.selectedProduct();
    const Json shop = shopMap();
    if (!shop.is_null())
        in.shop = shop;
    in.priceAdjustment = m_state.adjustment;
    in.fixedPrice = m_state.fixedPrice;
    in.fineWash = m_state.fineWash;
    in.countCard = m_state.countCard();
    // Needs a count card, a selected product and rules on the card that cover that product; with
    // no selection it is false.
    in.paidByCountCard = in.countCard && in.selectedProduct
                         && countCardCovers(countCardRulesOf(m_state.card()), *in.selectedProduct);
    in.cardRate = cardDiscountRate(m_state.card());
    in.costPerUse = countCardUseCost(m_state.card());
    in.addOneByOne = m_state.addOneByOne;
    m_editor->setFixedWidth(int(in.width));
    m_editor->setInputs(in);
}

// The editor's width is fixed, so the layout would not adapt it by itself when the page changes
// size.
void AddGarmentsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_editor)
        m_editor->setFixedWidth(editorWidth());
}

// Commits a typed price when the field loses the focus. The event is passed on afterwards, so the
// field still does its own focus handling. alive() is asked because closePage() hides the page,
// which can itself take the focus away.
bool AddGarmentsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && m_editor && watched == m_editor->priceEdit() && alive())
        commitPriceEdit();
    return QWidget::eventFilter(watched, event);
}

// Text written by the page is not the cashier's typing, so the flag is cleared and
// commitPriceEdit() will ignore it.
void AddGarmentsPage::setPriceText(const QString &text)
{
    m_priceTyped = false;
    m_priceText->setText(text);
}

// Writes the price on the next pass of the event loop. Both functions run at that time, not now:
// stillWanted drops a price that a later action has overtaken, and amount can read the state as it
// is then.
void AddGarmentsPage::setPriceTextLater(std::function<bool()> stillWanted, std::function<double()> amount)
{
    QPointer<AddGarmentsPage> self(this);
    QTimer::singleShot(0, this, [self, stillWanted = std::move(stillWanted), amount = std::move(amount)] {
        // The order matters: the stillWanted functions use the page without testing it, so self
        // must be checked first.
        if (!self || !self->alive() || !stillWanted())
            return;
        self->setPriceText(money2(amount()));
    });
}

// ---- selection and editing -------------------------------------------------------------------

void AddGarmentsPage::selectLine(int position)
{
    // Loads a line into the editor in two steps: quantity and remark at once, the price a moment
    // later. A position without a line, or a line that is not an object, leaves the selection
    // alone.
    const Json *line = m_state.lineAt(position);
    if (!line || !line->is_object())
        return;
    const std::optional<PickerProduct> product = m_state.select(position);
    if (!product) {
        showToast(QStringLiteral("未找到原产品，请刷新数据"));
        return;
    }
    // Copied now, after select() has set the state for this line, so the delayed price belongs to
    // this selection. With price 30 and adjustment 5 the field later shows "35.00"; with fine wash
    // and advPrice 50 it shows "55.00".
    const bool fine = m_state.fineWash;
    const double adjustment = m_state.adjustment;
    const double base = fine ? product->advPrice : product->price;

    m_loadingEditor = true;
    m_priceTyped = false; // what was typed belonged to the line selected before
    m_quantityText->setText(textAt(*line, "quantity", QStringLiteral("1")));
    m_remarkText->setText(textAt(*line, "remark"));
    m_loadingEditor = false;
    refresh();

    // The same line still selected: a deletion above it moves its position, not its identity.
    QPointer<AddGarmentsPage> self(this);
    // The fine wash test is needed beside the tag because toggleFineWash() schedules a price of
    // its own, which this older one must not overwrite.
    setPriceTextLater(
        [self, tag = m_selections.begin(), fine] {
            return tag && self->m_state.selected() && self->m_state.fineWash == fine;
        },
        [base, adjustment] { return base + adjustment; });
}

bool AddGarmentsPage::commitPriceEdit()
{
    // True means the caller may go on, also when there is nothing to commit: a count card, no
    // selected line or product, or a price the cashier did not type. False is returned for a
    // refused price.
    if (m_state.countCard() || !m_state.selected() || !m_state.selectedProduct() || !m_priceTyped)
        return true;
    const double base = m_state.basePrice();
    const TypedPrice typed = readTypedPrice(m_priceText->text(), base, m_state.adjustment);
    switch (typed.kind) {
    case TypedPrice::keep:
        return true;
    // The field goes back to base plus adjustment, for example 30 and 5 as "35.00". A refused text
    // is put back in the same way, but with a toast and a false return that stops finish().
    case TypedPrice::restore:
        setPriceText(money2(base + m_state.adjustment));
        return true;
    case TypedPrice::refuse:
        showToast(kBadUnitPriceText);
        setPriceText(money2(base + m_state.adjustment));
        return false;
    case TypedPrice::adjust:
        break;
    }
    // Reached by the adjust case alone; the other cases return inside the switch.
    return applyAdjustment(typed.adjustment);
}

bool AddGarmentsPage::applyAdjustment(double amount)
{
    if (m_state.countCard())
        return true;
    // The check comes before the assignment, so on a refusal the old adjustment still stands and
    // the field can be restored from it.
    if (const std::optional<QString> refusal = m_state.adjustmentRefusal(amount)) {
        showToast(*refusal);
        setPriceText(money2(m_state.basePrice() + m_state.adjustment));
        return false;
    }
    m_state.adjustment = amount;
    rebuildSelectedLine();
    return true;
}

void AddGarmentsPage::rebuildSelectedLine()
{
    // The common end of the edits: takes quantity and remark from the fields, rebuilds the
    // selected line from them and the state, then updates the pole display and the views. Without
    // a selected line it does nothing.
    if (!m_state.selectedLine())
        return;
    const long long q = parseWholeText(m_quantityText->text()).value_or(1);
    // A quantity of zero or below is not written into the line; the field is set to 1 instead.
    // Text that is no whole number was already read as 1 above.
    if (q <= 0) {
        m_quantityText->setText(QStringLiteral("1"));
        return;
    }
    m_state.rebuildSelected(q, m_remarkText->text());
    updatePoleDisplay();
    refresh();
}

void AddGarmentsPage::toggleFineWash(bool on)
{
    const std::optional<PickerProduct> product = m_state.selectedProduct();
    // Worked out from the new setting, before it is stored. With price 30 and advPrice 50,
    // switching on gives 50; with no product it is 0.
    const double base = !product ? 0 : (on ? product->advPrice : product->price);
    m_state.fineWash = on;
    if (on && product && product->advPrice == 0)
        showToast(QStringLiteral("该商品未设置精洗价格"));
    QPointer<AddGarmentsPage> self(this);
    // The base is fixed now, but the adjustment is read when the timer fires. Switching back
    // before that drops this price, since fineWash no longer equals on.
    setPriceTextLater([self, on] { return self->m_state.fineWash == on; },
                      [self, base] { return base + self->m_state.adjustment; });
    rebuildSelectedLine();
    // rebuildSelectedLine() returns early when no line is selected, so the editor is refreshed
    // here to show the new setting in that case as well.
    refreshEditor();
}

void AddGarmentsPage::setFixedPrice(bool on)
{
    // A count card leaves the fixed price setting unchanged; the refresh puts the switch back to
    // the stored value.
    if (m_state.countCard()) {
        refreshEditor();
        return;
    }
    if (const std::optional<QString> refusal = m_state.fixedPriceRefusal(on)) {
        showToast(*refusal);
        refreshEditor(); // the switch shows its old value again
        return;
    }
    m_state.fixedPrice = on;
    rebuildSelectedLine();
    refreshEditor();
}

void AddGarmentsPage::stepQuantity(int step)
{
    // In one-by-one mode a step adds that many copies as separate lines instead of raising the
    // quantity. Otherwise a field of "3" with step 5 becomes "8", and unreadable text counts as 1
    // before the step.
    if (m_state.addOneByOne)
        return addCopiesOfSelected(step);
    const long long q = parseWholeText(m_quantityText->text()).value_or(1);
    m_quantityText->setText(QString::number(q + step));
    rebuildSelectedLine();
}

void AddGarmentsPage::decrementQuantity()
{
    // In one-by-one mode minus takes away a whole added line. Otherwise it stops at 1, so lowering
    // the quantity never removes a line.
    if (m_state.addOneByOne)
        return removeSelectedAddedLine();
    const long long q = parseWholeText(m_quantityText->text()).value_or(1);
    if (q > 1) {
        m_quantityText->setText(QString::number(q - 1));
        rebuildSelectedLine();
    }
}

void AddGarmentsPage::toggleAddOneByOne()
{
    m_state.addOneByOne = !m_state.addOneByOne;
    refreshEditor();
}

void AddGarmentsPage::addCopiesOfSelected(int count)
{
    // With no copy made, display and views are left as they are. Otherwise the last line is
    // selected, after refresh() has given the list its new rows.
    if (m_state.addCopiesOfSelected(count) == 0)
        return;
    updatePoleDisplay();
    refresh();
    selectLine(m_state.lineCount() - 1);
}

void AddGarmentsPage::removeSelectedAddedLine()
{
    if (!m_state.removeSelectedAdded())
        return;
    updatePoleDisplay();
    refresh();
}

// ---- adding and removing lines ---------------------------------------------------------------

QCoro::Task<> AddGarmentsPage::addPicked(std::optional<int> position)
{
    // Serves both adding and editing: without a position the picked garment becomes a new line,
    // with one it replaces the line there.
    QPointer<AddGarmentsPage> self(this);
    std::optional<Json> initial;
    if (position) {
        // The line is copied, not kept as a pointer, because the list may change while the picker
        // is open.
        if (const Json *line = m_state.lineAt(*position); line && line->is_object())
            initial = *line;
    }
    std::optional<PickedGarment> picked;
    // A picker supplied in m_env takes precedence over the built-in dialog. With neither picker
    // nor catalogue, picked stays empty and the method ends quietly.
    if (m_env.pickGarment) {
        auto picking = m_env.pickGarment(this, m_state.card(), initial, m_largePrint);
        picked = co_await picking;
    } else if (m_env.catalogue) {
        auto picking = GarmentPickerDialog::open(this, *m_env.catalogue, m_env.dynamicSort, m_state.card(), initial,
                                                 m_largePrint);
        picked = co_await picking;
    }
    // Covers a cancelled picker, a destroyed page and a closed one; self must be tested before
    // alive() is called on it.
    if (!picked || !self || !self->alive())
        co_return;
    const Json choice = picked->toJson();
    if (!position) {
        if (!m_state.addChoice(choice)) {
            showToast(QStringLiteral("未找到商品数据，请刷新后重试"));
            co_return;
        }
        updatePoleDisplay();
        refresh();
        // Selecting the new line loads it into the editor, so the next quantity or price entry
        // applies to it.
        selectLine(m_state.lineCount() - 1);
        showToast(QStringLiteral("已加入清单"));
        co_return;
    }
    // Looked up again after the wait, as the position may no longer hold a line.
    const Json *entry = m_state.lineAt(*position);
    if (!entry || !entry->is_object())
        co_return;
    if (!m_state.replaceWithChoice(*position, choice)) {
        showToast(QStringLiteral("未找到商品数据，请刷新后重试"));
        co_return;
    }
    updatePoleDisplay();
    refresh();
    selectLine(*position);
    showToast(QStringLiteral("已保存修改"));
}

QCoro::Task<> AddGarmentsPage::addFromPhotos()
{
    QPointer<AddGarmentsPage> self(this);
    std::optional<Json> results;
    if (m_env.takePhotos) {
        auto taking = m_env.takePhotos(this, m_largePrint);
        results = co_await taking;
    } else if (m_env.camera) {
        auto taking = PhotoIntakeScreen::open(this, *m_env.camera, m_largePrint);
        results = co_await taking;
    }
    // An empty result list ends silently, like a cancelled intake. The toast below is for photos
    // that came back but matched no product.
    if (!results || !results->is_array() || results->empty() || !self || !self->alive())
        co_return;
    const int added = m_state.addPhotoResults(*results);
    if (added == 0) {
        showToast(QStringLiteral("未找到对应商品，请刷新后重试"));
        co_return;
    }
    updatePoleDisplay();
    refresh();
    // A single new garment is selected for editing; after several, the selection is left as it was
    // and the toast gives the number.
    if (added == 1)
        selectLine(m_state.lineCount() - 1);
    showToast(QStringLiteral("已加入 ") + QString::number(added) + QStringLiteral(" 件衣物"));
}

QCoro::Task<> AddGarmentsPage::deleteLine(int position)
{
    QPointer<AddGarmentsPage> self(this);
    const Json *line = m_state.lineAt(position);
    if (!line)
        co_return;
    // Copied before the question, because the pointer to the line must not be used after the wait.
    const QString name = textAt(*line, "name", QStringLiteral("该衣物"));
    auto asking = showConfirmDialog(QStringLiteral("删除衣物"), QStringLiteral("将删除「") + name + QStringLiteral("」。"),
                                    QStringLiteral("✖"), QStringLiteral("确认删除"), QColor(pal::red700));
    const bool confirmed = co_await asking;
    // The position is tested again, since the list may have become shorter while the dialog was
    // open.
    if (!confirmed || !self || !self->alive() || !m_state.lineAt(position))
        co_return;
    m_state.removeLine(position);
    updatePoleDisplay();
    refresh();
}

QCoro::Task<> AddGarmentsPage::clearLines()
{
    QPointer<AddGarmentsPage> self(this);
    // Counted before asking, both to skip the question for an empty list and to name the number in
    // it.
    const int count = m_state.lineCount();
    if (count == 0)
        co_return;
    auto asking = showConfirmDialog(QStringLiteral("清空衣物"),
                                    QStringLiteral("将清空当前选中的 ") + QString::number(count)
                                        + QStringLiteral(" 件衣物，清单将恢复为空。"),
                                    QStringLiteral("⌫"), QStringLiteral("确认清空"), QColor(pal::red700));
    const bool confirmed = co_await asking;
    if (!confirmed || !self || !self->alive())
        co_return;
    m_state.clearLines();
    updatePoleDisplay();
    refresh();
    showToast(QStringLiteral("已清空衣物清单"));
}

void AddGarmentsPage::updatePoleDisplay()
{
    // Called after a change to the lines. An amount of zero or less clears the display, so the
    // customer does not go on seeing an old sum.
    const double amount = m_state.poleAmount(); // what a "collect" message would show
    if (amount > 0)
        showPoleAmount(amount, QStringLiteral("收款"));
    else
        clearPoleDisplay();
}

// ---- finishing -------------------------------------------------------------------------------

bool AddGarmentsPage::anyLineBelowGuide(const CartLines &lines)
{
    // Returns true when the state refuses the lines, and shows the reason itself, so finish() only
    // has to stop.
    const std::optional<QString> refusal = m_state.belowGuideRefusal(lines);
    if (refusal)
        showToast(*refusal);
    return refusal.has_value();
}

void AddGarmentsPage::finish()
{
    // The typed price goes into the line before allLines() is read; a refused price keeps the page
    // open.
    if (!alive() || !commitPriceEdit())
        return;
    const CartLines lines = m_state.allLines();
    if (anyLineBelowGuide(lines))
        return;
    // An empty list is still a result here, different from the std::nullopt of cancel and back.
    closePage(lines);
}

void AddGarmentsPage::closePage(std::optional<CartLines> lines)
{
    // Set first, so that showToast() stays silent from here on, including for coroutines that
    // resume later.
    m_closing = true;
    if (Overlay *overlay = Overlay::of(this)) {
        // An exception while hiding the notices is logged and must not stop the page from closing.
        try {
            overlay->hideToast();
            overlay->hideLoading();
        } catch (const std::exception &error) {
            debugConsole(QStringLiteral("关闭提示失败: ") + QString::fromUtf8(error.what()));
        }
    }
    // A second call ends here, so the first result stands and closed() is emitted once.
    if (m_closed)
        return;
    m_closed = true;
    // The result must be stored before closed() is emitted, because result() resumes on that
    // signal and reads it. The emit stays last: the waiting code goes on to take the page down, so
    // nothing of the page should be used after it.
    m_result = std::move(lines);
    hide();
    emit closed();
}

QCoro::Task<> AddGarmentsPage::refreshBaseData()
{
    // A second press while a reload is running is ignored. The new products are not applied here;
    // they arrive through the changed signal connected in the constructor.
    if (m_refreshing)
        co_return;
    QPointer<AddGarmentsPage> self(this);
    m_refreshing = true;
    // Kept apart from self, so the loading notice can be taken down even if the page is destroyed
    // during the reload.
    QPointer<Overlay> overlay = Overlay::of(this);
    if (overlay)
        overlay->showLoading(QStringLiteral("刷新基础数据..."));
    try {
        if (m_env.catalogue) {
            auto reloading = m_env.catalogue->pickerProductsProvider().reloadPickerProducts();
            co_await reloading;
        }
        if (self && self->alive())
            self->showToast(QStringLiteral("数据已更新"));
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("手动刷新失败: ") + QString::fromUtf8(error.what()));
    }
    // Reached after a failure too, since the handler above only logs. A flag left set would block
    // further reloads of this page.
    if (self)
        self->m_refreshing = false;
    if (overlay)
        overlay->hideLoading();
}

// ---- stash slots -----------------------------------------------------------------------------

void AddGarmentsPage::loadStash()
{
    StashRead read = readStashSlots();
    if (read.setAside)
        debugConsole(QStringLiteral("加载暂存状态失败: ") + *read.setAside);
    if (read.error) {
        debugConsole(QStringLiteral("加载暂存状态失败: ") + *read.error);
        // This mark makes persistStash() and saveStash() refuse to write, so a stash that could
        // not be read is not overwritten. A set-aside notice, by contrast, is only logged and the
        // entries that were read stay in use.
        m_state.stashUnreadable = read.error;
        m_state.stash.clear();
        // Shown once the page is on screen: the cashier must know the stash is not usable.
        QPointer<AddGarmentsPage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->showToast(QStringLiteral("暂存数据无法读取，暂存功能已停用以免覆盖"));
        });
        return;
    }
    m_state.stash = std::move(read.entries);
    if (alive())
        refresh();
}

QCoro::Task<bool> AddGarmentsPage::persistStash()
{
    // Gives false both for a stash marked unreadable and for a failed write; the callers then put
    // their earlier slots back.
    if (m_state.stashUnreadable)
        co_return false;
    if (const std::optional<QString> error = writeStashSlots(m_state.stash)) {
        debugConsole(QStringLiteral("保存暂存状态失败: ") + *error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> AddGarmentsPage::saveStash()
{
    QPointer<AddGarmentsPage> self(this);
    commitPriceEdit(); // a refused price does not stop the save
    // Brings the quantity and remark now in the fields into the selected line before the lines are
    // copied.
    rebuildSelectedLine();
    const CartLines lines = m_state.allLines();
    if (lines.empty()) {
        showToast(QStringLiteral("没有可暂存的衣物"));
        co_return;
    }
    if (m_state.stashUnreadable) {
        showToast(QStringLiteral("暂存数据无法读取，未暂存"));
        co_return;
    }
    StashSlot slot;
    slot.savedAt = nowLocalIso();
    // Going through text leaves the slot with just what JSON text can hold; a number that is not
    // finite, for instance, turns into null.
    slot.items = Json::parse(Json(lines).dump());
    // Counted before the slot is moved into the list; the toast at the end needs the number.
    const int count = slot.itemCount();
    // The whole list is copied, so a failed write can be undone whatever pushStashSlot() did to
    // the other slots.
    const StashSlots before = m_state.stash;
    pushStashSlot(m_state.stash, std::move(slot));
    auto persisting = persistStash();
    const bool stored = co_await persisting;
    if (!self)
        co_return;
    if (!stored)
        m_state.stash = before; // the bar lists only what a restart finds again
    // The slots are put back before this test, since the state must be right even on a closing
    // page; only the drawing and the toast need a live one.
    if (!self->alive())
        co_return;
    refresh();
    showToast(stored ? QStringLiteral("已暂存 ") + QString::number(count) + QStringLiteral(" 件衣物")
                     : QStringLiteral("暂存失败，请重试"));
}

QCoro::Task<> AddGarmentsPage::switchStash(int position)
{
    QPointer<AddGarmentsPage> self(this);
    if (position < 0 || position >= int(m_state.stash.size()))
        co_return;
    // Copied before the question, so the restored items are those of the chip that was clicked. A
    // slot without items, or with an empty list, ends here without asking.
    const Json items = m_state.stash[size_t(position)].items.value_or(Json::array());
    if (!items.is_array() || items.empty())
        co_return;
    const int count = m_state.lineCount();
    auto asking = showConfirmDialog(QStringLiteral("切换暂存状态"),
                                    QStringLiteral("当前选中的 ") + QString::number(count)
                                        + QStringLiteral(" 件衣物将被清空。\n如需保留，请先点击下方「暂存」按钮保存。"),
                                    QStringLiteral("⟳"), QStringLiteral("确认切换"), QColor(pal::orange700));
    const bool confirmed = co_await asking;
    // Nothing has changed up to here, so declining leaves the current lines as they were.
    if (!confirmed || !self || !self->alive())
        co_return;
    m_state.restoreStash(items);
    refresh();
    updatePoleDisplay();
    showToast(QStringLiteral("已恢复暂存清单"));
}

QCoro::Task<> AddGarmentsPage::deleteStash(int position)
{
    QPointer<AddGarmentsPage> self(this);
    if (position < 0 || position >= int(m_state.stash.size()))
        co_return;
    const int count = m_state.stash[size_t(position)].itemCount();
    auto asking = showConfirmDialog(QStringLiteral("删除暂存"),
                                    QStringLiteral("该暂存包含 ") + QString::number(count)
                                        + QStringLiteral(" 件衣物，删除后无法恢复。"),
                                    QStringLiteral("✖"), QStringLiteral("确认删除"), QColor(pal::red700));
    const bool confirmed = co_await asking;
    // The slots may have changed during the question, so the position is tested once more before
    // erase, which needs a valid one.
    if (!confirmed || !self || !self->alive() || position >= int(m_state.stash.size()))
        co_return;
    const StashSlots before = m_state.stash;
    m_state.stash.erase(m_state.stash.begin() + position);
    auto persisting = persistStash();
    const bool stored = co_await persisting;
    if (!self)
        co_return;
    // A failed write brings the slot back, so its chip stays in the bar after the refresh.
    if (!stored)
        m_state.stash = before;
    if (!self->alive())
        co_return;
    refresh();
    showToast(stored ? QStringLiteral("已删除暂存") : QStringLiteral("删除暂存失败，请重试"));
}

// ---- overlay ---------------------------------------------------------------------------------

QCoro::Task<bool> AddGarmentsPage::showConfirmDialog(QString title, QString message, QString icon,
                                                     QString confirmLabel, QColor color)
{
    // Without an overlay the answer is "not confirmed", so a deletion or switch is never carried
    // out unasked.
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return false;
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("garmentsConfirm"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedWidth(wpx(360));
    box->setStyleSheet(QStringLiteral("#garmentsConfirm{background:white;border-radius:%1px;}").arg(rpx(16)));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(wpx(22), hpx(20), wpx(22), hpx(18));
    layout->setSpacing(hpx(10));
    auto *iconLabel = new QLabel(icon, box);
    iconLabel->setTextFormat(Qt::PlainText);
    iconLabel->setAlignment(Qt::AlignCenter);
    // name() turns the colour into "#rrggbb" text for the style sheet. The same colour fills the
    // confirm button.
    iconLabel->setStyleSheet(QStringLiteral("font-size:%1px;color:%2;").arg(sppx(40)).arg(color.name()));
    layout->addWidget(iconLabel);
    auto *titleLabel = new QLabel(title, box);
    titleLabel->setObjectName(QStringLiteral("garmentsConfirmTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet("font-size:%1px;font-weight:700;color:@tealGreyL14;"_qss.arg(sppx(18)));
    layout->addWidget(titleLabel);
    auto *text = new QLabel(message, box);
    text->setObjectName(QStringLiteral("garmentsConfirmText"));
    // The message can contain a garment's name, which plain text shows as it is even if it looks
    // like markup. Plain text also honours the line break in the stash switching question.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet("font-size:%1px;color:@tealGreyL45;line-height:150%;"_qss.arg(sppx(14)));
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->setSpacing(wpx(12));
    auto *cancel = new QPushButton(QStringLiteral("取消"), box);
    cancel->setObjectName(QStringLiteral("garmentsConfirmCancel"));
    cancel->setStyleSheet("QPushButton{background:white;color:@tealGreyL32;border:1px solid @tealGreyL804;"_qss
                                         "border-radius:%1px;padding:%2px;font-size:%3px;}"
                              .arg(rpx(8)).arg(hpx(9)).arg(sppx(14)));
    auto *confirm = new QPushButton(confirmLabel, box);
    confirm->setObjectName(QStringLiteral("garmentsConfirmOk"));
    confirm->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:%2px;"
                                          "padding:%3px;font-size:%4px;font-weight:600;}")
                               .arg(color.name()).arg(rpx(8)).arg(hpx(9)).arg(sppx(14)));
    row->addWidget(cancel, 1);
    row->addWidget(confirm, 1);
    layout->addLayout(row);
    // The dialog can outlast the overlay pointer's validity, so both buttons test it before
    // dismissing.
    QPointer<Overlay> guard(overlay);
    QObject::connect(cancel, &QPushButton::clicked, box, [guard, cancel] {
        if (guard)
            guard->dismissContaining(cancel, false);
    });
    QObject::connect(confirm, &QPushButton::clicked, box, [guard, confirm] {
        if (guard)
            guard->dismissContaining(confirm, true);
    });
    DialogOptions options;
    options.tag = QStringLiteral("addGarmentsConfirm");
    auto shown = overlay->showDialog(box, options);
    const std::optional<bool> answer = co_await shown;
    // A dialog that ends without a button press has no answer, and that counts as no.
    co_return answer.value_or(false);
}

void AddGarmentsPage::showToast(const QString &text)
{
    // On a closed or closing page the text is dropped without a trace; the log line is written
    // only when a live page could not show its toast.
    if (!m_closed && !m_closing && !Overlay::toast(this, text))
        debugConsole(QStringLiteral("提示失败: ") + text);
}
