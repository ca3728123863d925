#include "add_garments/add_garments_page.h"

#include "add_garments/add_garments_bars.h"
#include "add_garments/garment_line_editor.h"
#include "add_garments/garment_line_list.h"
#include "camera/photo_intake_lines.h"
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
#include <cmath>

namespace {

// The choice of a line as the pricer takes it: its product and attributes as texts.
Json choiceOf(const Json &line)
{
    Json choice = Json::object();
    for (const char *key : {"id", "color", "details", "parts", "effects"})
        choice[key] = textAt(line, key).toStdString();
    return choice;
}

QString money2(double amount)
{
    return QString::number(amount, 'f', 2);
}

// A typed unit price the line may take: a finite amount of 0 or more (cents are rounded).
bool acceptableUnitPrice(double value)
{
    return std::isfinite(value) && value >= 0;
}

const QString kBadPriceToast = QStringLiteral("单价无效：请输入不小于 0、最多两位小数的金额");

} // namespace

AddGarmentsPage::AddGarmentsPage(AddGarmentsEnv env, Json card, CartLines lines, bool largePrint, QWidget *parent)
    : QWidget(parent)
    , m_env(std::move(env))
    , m_card(std::move(card))
    , m_largePrint(largePrint)
    , m_existing(std::move(lines))
    , m_quantityText(new TextController(QStringLiteral("1"), this))
    , m_priceText(new TextController(QStringLiteral("0"), this))
    , m_remarkText(new TextController(this))
{
    setObjectName(QStringLiteral("addGarmentsPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#addGarmentsPage{background:@greyL959_1;}"_qss);

    m_topBar = new AddGarmentsTopBar(
        {.refresh = [this] { spawnGuarded(refreshBaseData()); },
         .back = [this] { closePage(std::nullopt); },
         .switchStash = [this](int i) { spawnGuarded(switchStash(i)); },
         .deleteStash = [this](int i) { spawnGuarded(deleteStash(i)); }},
        m_largePrint, this);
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
    m_editor = new GarmentLineEditor(
        *m_quantityText, *m_priceText, *m_remarkText,
        {.fixedPriceChanged = [this](bool on) { setFixedPrice(on); },
         .fineWashChanged = [this](bool on) { toggleFineWash(on); },
         .priceSubmitted = [this] { commitPriceEdit(); },
         .remarkChanged = [this] {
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
    body->addWidget(m_editor, 0);
    layout->addLayout(body, 1);
    layout->addWidget(m_bottomBar);

    if (m_env.catalogue) {
        connect(&m_env.catalogue->pickerProductsProvider(), &PickerProductsNotifier::changed, this,
                &AddGarmentsPage::productsChanged);
        connect(&m_env.catalogue->catalogProvider(), &CatalogLoader::changed, this, [this] { m_pricer.reset(); });
    }
    if (m_env.shop)
        connect(m_env.shop, &CurrentShopProvider::changed, this, [this] {
            m_pricer.reset();
            refreshEditor();
        });

    loadStash();
    refresh();
}

AddGarmentsPage::~AddGarmentsPage()
{
    m_closing = true;
    if (QLineEdit *price = m_editor ? m_editor->priceEdit() : nullptr)
        price->removeEventFilter(this);
}

QCoro::Task<std::optional<CartLines>> AddGarmentsPage::open(QWidget *host, AddGarmentsEnv env, Json card,
                                                            CartLines lines, bool largePrint)
{
    QPointer<Overlay> overlay = Overlay::forPages(host);
    if (!overlay)
        co_return std::nullopt;
    QPointer<AddGarmentsPage> page = new AddGarmentsPage(std::move(env), std::move(card), std::move(lines),
                                                         largePrint, overlay->host());
    overlay->openPage(page);
    auto closing = page->result();
    std::optional<CartLines> outcome = co_await closing;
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
    if (!m_closed) {
        auto closing = qCoro(this, &AddGarmentsPage::closed);
        co_await closing;
    }
    co_return self ? self->m_result : std::nullopt;
}

// ---- derived values --------------------------------------------------------------------------

CartLines AddGarmentsPage::allLines() const
{
    CartLines all;
    all.reserve(m_existing.size() + m_added.size());
    all.insert(all.end(), m_existing.begin(), m_existing.end());
    all.insert(all.end(), m_added.begin(), m_added.end());
    return all;
}

const Json *AddGarmentsPage::lineAt(int position) const
{
    if (position < 0)
        return nullptr;
    const size_t p = size_t(position);
    if (p < m_existing.size())
        return &m_existing[p];
    if (p - m_existing.size() < m_added.size())
        return &m_added[p - m_existing.size()];
    return nullptr;
}

Json *AddGarmentsPage::mutableLineAt(int position)
{
    return const_cast<Json *>(lineAt(position));
}

std::optional<Json> AddGarmentsPage::selectedLine() const
{
    if (!m_selected)
        return std::nullopt;
    const Json *line = lineAt(*m_selected);
    if (!line || !line->is_object())
        return std::nullopt;
    return *line;
}

const QList<PickerProduct> &AddGarmentsPage::products()
{
    if (!m_products) {
        QList<PickerProduct> list;
        if (m_env.catalogue) {
            // An empty list while the products load or after a failed load: lines are then kept
            // with their stored amounts rather than priced from a list that may be stale.
            const auto &state = m_env.catalogue->pickerProductsProvider().state();
            if (state.hasData())
                list = QList<PickerProduct>(state.value->begin(), state.value->end());
        }
        m_products = std::move(list);
    }
    return *m_products;
}

void AddGarmentsPage::productsChanged()
{
    m_products.reset();
    m_pricer.reset();
    if (alive())
        refreshEditor();
}

const CartPricer &AddGarmentsPage::pricer()
{
    if (!m_pricer) {
        const CatalogAttributes *catalog = nullptr;
        if (m_env.catalogue) {
            const auto &state = m_env.catalogue->catalogProvider().state();
            if (state.value)
                catalog = &*state.value;
        }
        m_pricer = std::make_unique<CartPricer>(m_card, products(), catalog);
    }
    return *m_pricer;
}

std::optional<PickerProduct> AddGarmentsPage::selectedProduct() const
{
    const std::optional<Json> line = selectedLine();
    if (!line)
        return std::nullopt;
    const QString id = textAt(*line, "id");
    auto *self = const_cast<AddGarmentsPage *>(this);
    for (const PickerProduct &product : self->products())
        if (product.id == id)
            return product;
    return std::nullopt;
}

bool AddGarmentsPage::isCountCardSelected() const
{
    return isCountCard(m_card);
}

double AddGarmentsPage::basePrice() const
{
    const std::optional<PickerProduct> product = selectedProduct();
    if (!product)
        return 0;
    return m_fine ? product->advPrice : product->price;
}

Json AddGarmentsPage::shopMap() const
{
    if (m_env.shop && m_env.shop->value())
        return m_env.shop->value()->toJson();
    return nullptr;
}

QString AddGarmentsPage::productLabel() const
{
    const std::optional<PickerProduct> product = selectedProduct();
    return QStringLiteral("「") + (product ? product->name : QString()) + QStringLiteral("」");
}

int AddGarmentsPage::editorWidth() const
{
    const int available = width() > 0 ? width() : int(ScreenAdapt::instance().screenSize().width());
    return std::clamp(int(available * 0.42), 440, 600);
}

// ---- views -----------------------------------------------------------------------------------

void AddGarmentsPage::refresh()
{
    if (m_closed)
        return;
    m_topBar->setSlots(m_slots);
    m_bottomBar->setLines(m_existing, m_added);
    m_list->setLines(m_existing, m_added, m_selected);
    refreshEditor();
    emit linesChanged();
}

void AddGarmentsPage::refreshEditor()
{
    if (m_closed || !m_editor)
        return;
    GarmentLineEditorInputs in;
    in.width = editorWidth();
    in.selectedLine = selectedLine();
    in.selectedProduct = selectedProduct();
    const Json shop = shopMap();
    if (!shop.is_null())
        in.shop = shop;
    in.priceAdjustment = m_adjustment;
    in.fixedPrice = m_fixed;
    in.fineWash = m_fine;
    in.countCard = isCountCardSelected();
    in.paidByCountCard = in.countCard && in.selectedProduct
                         && countCardCovers(countCardRulesOf(m_card), *in.selectedProduct);
    in.cardRate = cardDiscountRate(m_card);
    in.costPerUse = countCardUseCost(m_card);
    in.addOneByOne = m_addOneByOne;
    m_editor->setFixedWidth(int(in.width));
    m_editor->setInputs(in);
}

void AddGarmentsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_editor)
        m_editor->setFixedWidth(editorWidth());
}

bool AddGarmentsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && m_editor && watched == m_editor->priceEdit() && alive())
        commitPriceEdit();
    return QWidget::eventFilter(watched, event);
}

void AddGarmentsPage::setPriceText(const QString &text)
{
    m_priceTyped = false;
    m_priceText->setText(text);
}

void AddGarmentsPage::setPriceTextLater(std::function<bool()> stillWanted, std::function<double()> amount)
{
    QPointer<AddGarmentsPage> self(this);
    QTimer::singleShot(0, this, [self, stillWanted = std::move(stillWanted), amount = std::move(amount)] {
        if (!self || !self->alive() || !stillWanted())
            return;
        self->setPriceText(money2(amount()));
    });
}

// ---- selection and editing -------------------------------------------------------------------

void AddGarmentsPage::selectLine(int position)
{
    const Json *line = lineAt(position);
    if (!line || !line->is_object())
        return;
    const QString id = textAt(*line, "id");
    std::optional<PickerProduct> product;
    for (const PickerProduct &p : products())
        if (p.id == id) {
            product = p;
            break;
        }
    if (!product) {
        showToast(QStringLiteral("未找到原产品，请刷新数据"));
        return;
    }
    const bool fine = flagAt(*line, "is_adv_wash");
    const double adjustment = lenientDoubleAt(*line, "adjust_price");
    const double base = fine ? product->advPrice : product->price;

    m_loadingEditor = true;
    m_priceTyped = false; // what was typed belonged to the line selected before
    m_selected = position;
    m_quantityText->setText(textAt(*line, "quantity", QStringLiteral("1")));
    m_fine = fine;
    m_fixed = flagAt(*line, "is_fixed_price");
    m_adjustment = adjustment;
    m_remarkText->setText(textAt(*line, "remark"));
    m_loadingEditor = false;
    refresh();

    // The same line still selected: a deletion above it moves its position, not its identity.
    const quint64 token = ++m_selectionToken;
    QPointer<AddGarmentsPage> self(this);
    setPriceTextLater([self, token, fine] { return self->m_selectionToken == token && self->m_selected && self->m_fine == fine; },
                      [base, adjustment] { return base + adjustment; });
}

bool AddGarmentsPage::commitPriceEdit()
{
    if (isCountCardSelected() || !m_selected)
        return true;
    const std::optional<PickerProduct> product = selectedProduct();
    if (!product)
        return true;
    if (!m_priceTyped)
        return true;
    const double base = basePrice();
    const QString text = m_priceText->text().trimmed();
    if (!text.isEmpty()) {
        bool readable = false;
        const double typed = text.toDouble(&readable);
        if (!readable) {
            setPriceText(money2(base + m_adjustment));
            return true;
        }
        if (!acceptableUnitPrice(typed)) {
            showToast(kBadPriceToast);
            setPriceText(money2(base + m_adjustment));
            return false;
        }
        const double adjustment = roundMoney(typed - base);
        if (std::fabs(adjustment - m_adjustment) < 0.005)
            return true;
        return applyAdjustment(adjustment);
    }
    if (m_adjustment != 0)
        return applyAdjustment(0);
    setPriceText(money2(base));
    return true;
}

bool AddGarmentsPage::applyAdjustment(double amount)
{
    if (isCountCardSelected())
        return true;
    const double base = basePrice();
    if (!std::isfinite(amount) || !acceptableUnitPrice(roundMoney(base + amount))) {
        showToast(kBadPriceToast);
        setPriceText(money2(base + m_adjustment));
        return false;
    }
    if (selectedProduct()) {
        const std::optional<Shop> &shop = m_env.shop ? m_env.shop->value() : std::optional<Shop>();
        QPointer<AddGarmentsPage> self(this);
        const bool refused = checkGuidePrice(m_card, shop ? &*shop : nullptr, base, m_fixed, productLabel(),
                                             base + amount, false, [self](const QString &t) {
                                                 if (self)
                                                     self->showToast(t);
                                             });
        if (refused) {
            setPriceText(money2(base + m_adjustment));
            return false;
        }
    }
    m_adjustment = amount;
    rebuildSelectedLine();
    return true;
}

void AddGarmentsPage::rebuildSelectedLine()
{
    if (!m_selected)
        return;
    Json *entry = mutableLineAt(*m_selected);
    if (!entry || !entry->is_object())
        return;
    const long long q = parseWholeText(m_quantityText->text()).value_or(1);
    if (q <= 0) {
        m_quantityText->setText(QStringLiteral("1"));
        return;
    }
    Json previous = *entry;
    previous["quantity"] = q;
    previous["is_adv_wash"] = m_fine;
    previous["is_fixed_price"] = m_fixed;
    previous["adjust_price"] = m_adjustment;
    previous["remark"] = m_remarkText->text().toStdString();
    std::optional<Json> rebuilt = pricer().buildCartLine(choiceOf(previous), previous);
    *entry = rebuilt ? std::move(*rebuilt) : std::move(previous);
    updatePoleDisplay();
    refresh();
}

void AddGarmentsPage::toggleFineWash(bool on)
{
    const std::optional<PickerProduct> product = selectedProduct();
    const double base = !product ? 0 : (on ? product->advPrice : product->price);
    m_fine = on;
    if (on && product && product->advPrice == 0)
        showToast(QStringLiteral("该商品未设置精洗价格"));
    QPointer<AddGarmentsPage> self(this);
    setPriceTextLater([self, on] { return self->m_fine == on; },
                      [self, base] { return base + self->m_adjustment; });
    rebuildSelectedLine();
    refreshEditor();
}

void AddGarmentsPage::setFixedPrice(bool on)
{
    if (isCountCardSelected()) {
        refreshEditor();
        return;
    }
    if (selectedProduct()) {
        const double base = basePrice();
        const std::optional<Shop> &shop = m_env.shop ? m_env.shop->value() : std::optional<Shop>();
        QPointer<AddGarmentsPage> self(this);
        const bool refused = checkGuidePrice(m_card, shop ? &*shop : nullptr, base, on, productLabel(),
                                             base + m_adjustment, false, [self](const QString &t) {
                                                 if (self)
                                                     self->showToast(t);
                                             });
        if (refused) {
            refreshEditor(); // the switch shows its old value again
            return;
        }
    }
    m_fixed = on;
    rebuildSelectedLine();
    refreshEditor();
}

void AddGarmentsPage::incrementQuantity()
{
    if (m_addOneByOne)
        return addCopiesOfSelected(1);
    const long long q = parseWholeText(m_quantityText->text()).value_or(1);
    m_quantityText->setText(QString::number(q + 1));
    rebuildSelectedLine();
}

void AddGarmentsPage::addFive()
{
    if (m_addOneByOne)
        return addCopiesOfSelected(5);
    const long long q = parseWholeText(m_quantityText->text()).value_or(1);
    m_quantityText->setText(QString::number(q + 5));
    rebuildSelectedLine();
}

void AddGarmentsPage::decrementQuantity()
{
    if (m_addOneByOne)
        return removeSelectedAddedLine();
    const long long q = parseWholeText(m_quantityText->text()).value_or(1);
    if (q > 1) {
        m_quantityText->setText(QString::number(q - 1));
        rebuildSelectedLine();
    }
}

void AddGarmentsPage::toggleAddOneByOne()
{
    m_addOneByOne = !m_addOneByOne;
    refreshEditor();
}

void AddGarmentsPage::addCopiesOfSelected(int count)
{
    const std::optional<Json> line = selectedLine();
    if (!line)
        return;
    CartLines built;
    for (int i = 0; i < count; ++i) {
        Json previous = *line;
        previous["quantity"] = 1;
        if (std::optional<Json> copy = pricer().buildCartLine(choiceOf(*line), previous))
            built.push_back(std::move(*copy));
    }
    if (built.empty())
        return;
    for (Json &copy : built)
        m_added.push_back(std::move(copy));
    updatePoleDisplay();
    refresh();
    selectLine(int(m_existing.size() + m_added.size()) - 1);
}

void AddGarmentsPage::removeSelectedAddedLine()
{
    if (!m_selected)
        return;
    const int p = *m_selected - int(m_existing.size());
    if (p < 0 || p >= int(m_added.size()))
        return;
    m_added.erase(m_added.begin() + p);
    m_selected.reset();
    updatePoleDisplay();
    refresh();
}

// ---- adding and removing lines ---------------------------------------------------------------

QCoro::Task<> AddGarmentsPage::addPicked(std::optional<int> position)
{
    QPointer<AddGarmentsPage> self(this);
    std::optional<Json> initial;
    if (position) {
        if (const Json *line = lineAt(*position); line && line->is_object())
            initial = *line;
    }
    std::optional<PickedGarment> picked;
    if (m_env.pickGarment) {
        auto picking = m_env.pickGarment(this, m_card, initial, m_largePrint);
        picked = co_await picking;
    } else if (m_env.catalogue) {
        auto picking = GarmentPickerDialog::open(this, *m_env.catalogue, m_env.dynamicSort, m_card, initial,
                                                 m_largePrint);
        picked = co_await picking;
    }
    if (!picked || !self || !self->alive())
        co_return;
    const Json choice = picked->toJson();
    if (!position) {
        std::optional<Json> line = pricer().buildCartLine(choice);
        if (!line) {
            showToast(QStringLiteral("未找到商品数据，请刷新后重试"));
            co_return;
        }
        m_added.push_back(std::move(*line));
        updatePoleDisplay();
        refresh();
        selectLine(int(m_existing.size() + m_added.size()) - 1);
        showToast(QStringLiteral("已加入清单"));
        co_return;
    }
    Json *entry = mutableLineAt(*position);
    if (!entry || !entry->is_object())
        co_return;
    std::optional<Json> line = pricer().buildCartLine(choice, *entry);
    if (!line) {
        showToast(QStringLiteral("未找到商品数据，请刷新后重试"));
        co_return;
    }
    *entry = std::move(*line);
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
    if (!results || !results->is_array() || results->empty() || !self || !self->alive())
        co_return;
    Json maps = Json::array();
    for (const Json &element : *results)
        if (element.is_object())
            maps.push_back(element);
    PhotoIntakeLines priced = photoIntakeCartLines(maps, pricer());
    if (priced.lines.empty()) {
        showToast(QStringLiteral("未找到对应商品，请刷新后重试"));
        co_return;
    }
    const size_t added = priced.lines.size();
    for (Json &line : priced.lines)
        m_added.push_back(std::move(line));
    updatePoleDisplay();
    refresh();
    if (added == 1)
        selectLine(int(m_existing.size() + m_added.size()) - 1);
    showToast(QStringLiteral("已加入 ") + QString::number(added) + QStringLiteral(" 件衣物"));
}

QCoro::Task<> AddGarmentsPage::deleteLine(int position)
{
    QPointer<AddGarmentsPage> self(this);
    const Json *line = lineAt(position);
    if (!line)
        co_return;
    const QString name = textAt(*line, "name", QStringLiteral("该衣物"));
    auto asking = showConfirmDialog(QStringLiteral("删除衣物"), QStringLiteral("将删除「") + name + QStringLiteral("」。"),
                                    QStringLiteral("✖"), QStringLiteral("确认删除"), QColor(pal::red700));
    const bool confirmed = co_await asking;
    if (!confirmed || !self || !self->alive() || !lineAt(position))
        co_return;
    if (size_t(position) < m_existing.size())
        m_existing.erase(m_existing.begin() + position);
    else
        m_added.erase(m_added.begin() + (position - int(m_existing.size())));
    if (m_selected) {
        if (*m_selected == position)
            m_selected.reset();
        else if (*m_selected > position)
            m_selected = *m_selected - 1;
    }
    updatePoleDisplay();
    refresh();
}

QCoro::Task<> AddGarmentsPage::clearLines()
{
    QPointer<AddGarmentsPage> self(this);
    const size_t count = m_existing.size() + m_added.size();
    if (count == 0)
        co_return;
    auto asking = showConfirmDialog(QStringLiteral("清空衣物"),
                                    QStringLiteral("将清空当前选中的 ") + QString::number(count)
                                        + QStringLiteral(" 件衣物，清单将恢复为空。"),
                                    QStringLiteral("⌫"), QStringLiteral("确认清空"), QColor(pal::red700));
    const bool confirmed = co_await asking;
    if (!confirmed || !self || !self->alive())
        co_return;
    m_existing.clear();
    m_added.clear();
    m_selected.reset();
    updatePoleDisplay();
    refresh();
    showToast(QStringLiteral("已清空衣物清单"));
}

void AddGarmentsPage::updatePoleDisplay()
{
    // The amount a "collect" message would show: tag amounts minus discounts, to the cent.
    double tags = 0;
    double discounts = 0;
    for (const CartLines *lines : {&m_existing, &m_added}) {
        for (const Json &line : *lines) {
            if (!line.is_object())
                continue;
            tags += lenientDoubleAt(line, "tagAmount");
            discounts += lenientDoubleAt(line, "discount");
        }
    }
    const double amount = roundMoney(tags - discounts);
    if (amount > 0)
        showPoleAmount(amount, QStringLiteral("收款"));
    else
        clearPoleDisplay();
}

// ---- finishing -------------------------------------------------------------------------------

bool AddGarmentsPage::anyLineBelowGuide(const CartLines &lines)
{
    const std::optional<Shop> &shop = m_env.shop ? m_env.shop->value() : std::optional<Shop>();
    QPointer<AddGarmentsPage> self(this);
    for (const Json &line : lines) {
        if (!line.is_object())
            continue;
        const double base = numberAt(line, "base_price");
        const double price = numberAt(line, "price", base);
        const QString name = textAt(line, "name", QStringLiteral("该衣物"));
        const bool refused = checkGuidePrice(m_card, shop ? &*shop : nullptr, base, flagAt(line, "is_fixed_price"),
                                             QStringLiteral("「") + name + QStringLiteral("」"), price,
                                             flagAt(line, "is_free_times"), [self](const QString &t) {
                                                 if (self)
                                                     self->showToast(t);
                                             });
        if (refused)
            return true;
    }
    return false;
}

void AddGarmentsPage::finish()
{
    if (!alive() || !commitPriceEdit())
        return;
    const CartLines lines = allLines();
    if (anyLineBelowGuide(lines))
        return;
    closePage(lines);
}

void AddGarmentsPage::closePage(std::optional<CartLines> lines)
{
    m_closing = true;
    if (Overlay *overlay = Overlay::of(this)) {
        try {
            overlay->hideToast();
            overlay->hideLoading();
        } catch (const std::exception &error) {
            debugConsole(QStringLiteral("关闭提示失败: ") + QString::fromUtf8(error.what()));
        }
    }
    if (m_closed)
        return;
    m_closed = true;
    m_result = std::move(lines);
    hide();
    emit closed();
}

QCoro::Task<> AddGarmentsPage::refreshBaseData()
{
    if (m_refreshing)
        co_return;
    QPointer<AddGarmentsPage> self(this);
    m_refreshing = true;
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
        m_stashUnreadable = read.error;
        m_slots.clear();
        // Shown once the page is on screen: the cashier must know the stash is not usable.
        QPointer<AddGarmentsPage> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->showToast(QStringLiteral("暂存数据无法读取，暂存功能已停用以免覆盖"));
        });
        return;
    }
    m_slots = std::move(read.entries);
    if (alive())
        refresh();
}

QCoro::Task<bool> AddGarmentsPage::persistStash()
{
    if (m_stashUnreadable)
        co_return false;
    if (const std::optional<QString> error = writeStashSlots(m_slots)) {
        debugConsole(QStringLiteral("保存暂存状态失败: ") + *error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> AddGarmentsPage::saveStash()
{
    QPointer<AddGarmentsPage> self(this);
    commitPriceEdit(); // a refused price does not stop the save
    rebuildSelectedLine();
    const CartLines lines = allLines();
    if (lines.empty()) {
        showToast(QStringLiteral("没有可暂存的衣物"));
        co_return;
    }
    if (m_stashUnreadable) {
        showToast(QStringLiteral("暂存数据无法读取，未暂存"));
        co_return;
    }
    StashSlot slot;
    slot.savedAt = nowLocalIso();
    slot.items = Json::parse(Json(lines).dump());
    const int count = slot.itemCount();
    const StashSlots before = m_slots;
    pushStashSlot(m_slots, std::move(slot));
    auto persisting = persistStash();
    const bool stored = co_await persisting;
    if (!self)
        co_return;
    if (!stored)
        m_slots = before; // the bar lists only what a restart finds again
    if (!self->alive())
        co_return;
    refresh();
    showToast(stored ? QStringLiteral("已暂存 ") + QString::number(count) + QStringLiteral(" 件衣物")
                     : QStringLiteral("暂存失败，请重试"));
}

QCoro::Task<> AddGarmentsPage::switchStash(int position)
{
    QPointer<AddGarmentsPage> self(this);
    if (position < 0 || position >= int(m_slots.size()))
        co_return;
    const Json items = m_slots[size_t(position)].items.value_or(Json::array());
    if (!items.is_array() || items.empty())
        co_return;
    const size_t count = m_existing.size() + m_added.size();
    auto asking = showConfirmDialog(QStringLiteral("切换暂存状态"),
                                    QStringLiteral("当前选中的 ") + QString::number(count)
                                        + QStringLiteral(" 件衣物将被清空。\n如需保留，请先点击下方「暂存」按钮保存。"),
                                    QStringLiteral("⟳"), QStringLiteral("确认切换"), QColor(pal::orange700));
    const bool confirmed = co_await asking;
    if (!confirmed || !self || !self->alive())
        co_return;
    m_existing.clear();
    m_added.clear();
    m_selected.reset();
    const Json copy = Json::parse(items.dump());
    for (const Json &element : copy) {
        const Json map = normalizedStashItem(element);
        std::optional<Json> line = pricer().buildCartLine(choiceOf(map), map);
        m_added.push_back(line ? std::move(*line) : map);
    }
    refresh();
    updatePoleDisplay();
    showToast(QStringLiteral("已恢复暂存清单"));
}

QCoro::Task<> AddGarmentsPage::deleteStash(int position)
{
    QPointer<AddGarmentsPage> self(this);
    if (position < 0 || position >= int(m_slots.size()))
        co_return;
    const int count = m_slots[size_t(position)].itemCount();
    auto asking = showConfirmDialog(QStringLiteral("删除暂存"),
                                    QStringLiteral("该暂存包含 ") + QString::number(count)
                                        + QStringLiteral(" 件衣物，删除后无法恢复。"),
                                    QStringLiteral("✖"), QStringLiteral("确认删除"), QColor(pal::red700));
    const bool confirmed = co_await asking;
    if (!confirmed || !self || !self->alive() || position >= int(m_slots.size()))
        co_return;
    const StashSlots before = m_slots;
    m_slots.erase(m_slots.begin() + position);
    auto persisting = persistStash();
    const bool stored = co_await persisting;
    if (!self)
        co_return;
    if (!stored)
        m_slots = before;
    if (!self->alive())
        co_return;
    refresh();
    showToast(stored ? QStringLiteral("已删除暂存") : QStringLiteral("删除暂存失败，请重试"));
}

// ---- overlay ---------------------------------------------------------------------------------

QCoro::Task<bool> AddGarmentsPage::showConfirmDialog(QString title, QString message, QString icon,
                                                     QString confirmLabel, QColor color)
{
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
    co_return answer.value_or(false);
}

void AddGarmentsPage::showToast(const QString &text)
{
    if (m_closed || m_closing)
        return;
    Overlay *overlay = Overlay::of(this);
    if (!overlay) {
        debugConsole(QStringLiteral("提示失败: ") + text);
        return;
    }
    overlay->showToast(text); // a new toast replaces the one on screen
}
