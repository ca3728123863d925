/*
 * Finds a member card by keyword and builds a cart for it through two further pages, one for
 * adding garments and one for group orders. The card and the cart are the shared state: a
 * successful search replaces the first and empties the second, and both pages need a card before
 * they open. The add-garments page receives the cart and returns its replacement, while the group
 * page returns only new lines, which are appended. Each coroutine checks after waiting that this
 * widget still exists before touching it, and showCart() redraws the summary after each change.
 */
#include "add_garments/intake_stand_in_page.h"

#include "add_garments/group_order_intake_page.h"
#include "camera/camera_launcher_page.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A non-object and an absent key both give an empty string, which callers here read as "not
// there", as for the organisation id and the line ids.
QString textAt(const Json &map, const char *key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    return it == map.end() ? QString() : jsonTextForm(*it);
}

} // namespace

IntakeStandInPage::IntakeStandInPage(AddGarmentsEnv env, std::function<ApiClient *()> client,
                                     ElderModeNotifier *elderMode, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_client(std::move(client)), m_elderMode(elderMode)
{
    const QString button = QStringLiteral("QPushButton{background:#1976d2;color:white;border:none;border-radius:8px;"
                                          "padding:10px 24px;font-size:%1px;}QPushButton:disabled{background:#b0bec5;}")
                               .arg(sppx(16));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    PosTextFieldOptions options;
    options.placeholder = QStringLiteral("卡号 / 手机号");
    options.keyboardType = KeyboardKind::Text;
    options.styleSheet = QStringLiteral("QLineEdit{font-size:%1px;padding:8px;border:1px solid #c8d2d2;border-radius:8px;}")
                             .arg(sppx(16));
    m_search = new PosTextField(nullptr, options, this);
    m_search->setObjectName(QStringLiteral("standInCardSearch"));
    m_search->setMinimumWidth(wpx(260));
    // Neither this callback nor a click slot can await, so the coroutine is handed to
    // spawnGuarded().
    m_search->onSubmitted = [this](const QString &) { spawnGuarded(findCard()); };
    auto *find = new QPushButton(QStringLiteral("查卡"), this);
    find->setObjectName(QStringLiteral("standInFindCard"));
    find->setStyleSheet(button);
    connect(find, &QPushButton::clicked, this, [this] { spawnGuarded(findCard()); });
    row->addWidget(m_search);
    row->addWidget(find);
    row->addStretch(1);
    layout->addLayout(row);
    m_cardText = new QLabel(QStringLiteral("未选择会员卡"), this);
    // Card texts come from the server; without this QLabel would guess the format and could render
    // a name containing markup as rich text.
    m_cardText->setTextFormat(Qt::PlainText);
    m_cardText->setAlignment(Qt::AlignCenter);
    m_cardText->setStyleSheet(QStringLiteral("font-size:%1px;color:#26403f;").arg(sppx(16)));
    layout->addWidget(m_cardText);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_add = new QPushButton(QStringLiteral("添加衣物"), this);
    m_add->setObjectName(QStringLiteral("standInAddGarments"));
    m_add->setStyleSheet(button);
    // Stays disabled, and the group button hidden, until findCard() has stored a card.
    m_add->setEnabled(false);
    connect(m_add, &QPushButton::clicked, this, [this] { spawnGuarded(openAddGarments()); });
    m_group = new QPushButton(QStringLiteral("团单收衣"), this);
    m_group->setObjectName(QStringLiteral("standInGroupOrder"));
    m_group->setStyleSheet(button);
    m_group->setVisible(false);
    connect(m_group, &QPushButton::clicked, this, [this] { spawnGuarded(openGroupOrder()); });
    actions->addWidget(m_add);
    actions->addWidget(m_group);
    actions->addStretch(1);
    layout->addLayout(actions);
    m_cartText = new QLabel(this);
    m_cartText->setTextFormat(Qt::PlainText);
    m_cartText->setAlignment(Qt::AlignCenter);
    m_cartText->setWordWrap(true);
    layout->addWidget(m_cartText);
    if (m_env.camera)
        layout->addWidget(new CameraLauncherPage(*m_env.camera, largePrint(), this));
    layout->addStretch(1);
}

bool IntakeStandInPage::largePrint() const
{
    // Without a notifier the print is normal. The value is read at each call, so a page opened
    // later gets the setting of that moment.
    return m_elderMode && m_elderMode->value();
}

QCoro::Task<> IntakeStandInPage::findCard()
{
    // Taken before the first wait: it turns null if the page is destroyed while the request is
    // running, which a plain this would not show.
    QPointer<IntakeStandInPage> self(this);
    const QString keyword = m_search->text().trimmed();
    ApiClient *client = m_client ? m_client() : nullptr;
    if (keyword.isEmpty() || !client)
        co_return;
    Json cards;
    try {
        ApiRequest request;
        request.path = QStringLiteral("/cards");
        request.query = Json{{"skey", keyword.toStdString()}};
        // The request and the task are locals of the coroutine, so both stay alive while it is
        // suspended.
        auto asking = client->request(request);
        const Json body = co_await asking;
        // A reply without "cards" counts as an empty list and ends in the "未找到会员卡" toast, not in
        // an error.
        cards = unwrapObject(body).value("cards", Json::array());
    } catch (...) {
        // The page may have gone before the request failed, so self is tested before the overlay
        // is looked up.
        if (self)
            if (Overlay *overlay = Overlay::of(self))
                overlay->showErrorToast(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    // The emptiness test must come before front(), which is undefined on an empty array. The
    // earlier card and its cart stay as they were when nothing is found.
    if (!cards.is_array() || cards.empty() || !cards.front().is_object()) {
        if (Overlay *overlay = Overlay::of(this))
            overlay->showToast(QStringLiteral("未找到会员卡"));
        co_return;
    }
    // The first match is taken even if there are several, and the cart is emptied even when the
    // same card is found again.
    m_card = cards.front();
    m_cart.clear();
    // The default covers only an absent key; a client sent as null stays null, and textAt() then
    // gives an empty name.
    const Json client_ = m_card.value("client", Json::object());
    m_cardText->setText(textAt(m_card, "number") + QStringLiteral("  ") + textAt(m_card, "name") + QStringLiteral("  ")
                        + textAt(m_card, "type") + QStringLiteral("  ") + textAt(client_, "name"));
    m_add->setEnabled(true);
    // Set on every search, so the button disappears again when the next card has no organisation.
    m_group->setVisible(!textAt(m_card, "organization_id").isEmpty());
    showCart();
}

QCoro::Task<> IntakeStandInPage::openAddGarments()
{
    QPointer<IntakeStandInPage> self(this);
    if (!m_card.is_object())
        co_return;
    auto opened = openAddGarmentsPage(this, m_env, m_card, m_cart, largePrint());
    std::optional<CartLines> lines = co_await opened;
    // No value means the page gave no result, and the cart stays as it is.
    if (!self || !lines)
        co_return;
    // The page was opened with the current cart, so its result replaces the cart; appending would
    // double the existing lines.
    m_cart = std::move(*lines);
    showCart();
}

QCoro::Task<> IntakeStandInPage::openGroupOrder()
{
    QPointer<IntakeStandInPage> self(this);
    ApiClient *client = m_client ? m_client() : nullptr;
    if (!m_card.is_object() || !client)
        co_return;
    Json context;
    try {
        ApiRequest request;
        request.path = QStringLiteral("/org-card-context");
        request.query = Json{{"card_id", textAt(m_card, "id").toStdString()}};
        auto asking = client->request(request);
        const Json body = co_await asking;
        context = unwrapObject(body);
    } catch (...) {
        if (self)
            if (Overlay *overlay = Overlay::of(self))
                overlay->showErrorToast(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    // Lines without an id are left out because groupGarmentStatus() never matches an empty one;
    // several lines with the same id collapse into one entry.
    QSet<QString> ids;
    for (const Json &line : m_cart) {
        const QString id = textAt(line, "id");
        if (!id.isEmpty())
            ids.insert(id);
    }
    auto opened = GroupOrderIntakePage::open(this, context.value("context", Json::object()),
                                             context.value("products", Json::array()), ids, largePrint());
    std::optional<CartLines> lines = co_await opened;
    if (!self || !lines)
        co_return;
    // Returned lines are added even if their garment is already in the cart: two lines plus one
    // returned make three, and no existing quantity is raised.
    for (Json &line : *lines)
        m_cart.push_back(std::move(line));
    showCart();
}

// Counts lines, not pieces. A line of 3 garments at 12.5 and a line of 20 show as 2 with an amount
// of 57.5, because actualAmount already includes the quantity.
void IntakeStandInPage::showCart()
{
    double amount = 0;
    QStringList names;
    for (const Json &line : m_cart) {
        amount += lenientDoubleAt(line, "actualAmount");
        names << textAt(line, "name");
    }
    // An empty cart blanks the label, which clears the previous card's summary after a new search.
    m_cartText->setText(m_cart.empty() ? QString()
                                       : QStringLiteral("清单 ") + QString::number(m_cart.size()) + QStringLiteral(" 例  ")
                                             + formatMoney(amount) + QLatin1Char('\n') + names.join(QStringLiteral("、")));
}
