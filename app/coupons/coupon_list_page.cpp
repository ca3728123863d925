/*
 * Keeps the filters, page number, plans and rows in members apart from the widgets, so the widgets
 * can be thrown away and built anew over the same state. buildBody() creates the controls and has
 * to run before render(), which shows or hides them and redraws the table area from the members.
 * The load coroutines set a busy flag, render, wait for the server, check that their answer still
 * counts, store it and render again. Voiding and creating end in such a reload, while printing and
 * the redemption records leave the list as it is. Code after a wait touches the page only once a
 * QPointer shows it still exists.
 */
#include "coupons/coupon_list_page.h"

#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_widgets.h"
#include "coupons/coupon_table.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/loose_values.h"
#include "coupons/coupon_api.h"
#include "coupons/coupon_list_rows.h"
#include "coupons/coupon_sizes.h"
#include "coupons/coupon_uses_view.h" // the paging line of both coupon tables
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "ui/failure.h"
#include "ui/flow_layout.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Lower bounds for the table's content: the larger of the bound and the room on hand wins, so a
// 900 px wide area gives a 900 px table in normal print.
constexpr int kMinimumTableWidth = 760;
constexpr int kLargeMinimumTableWidth = 1180; // the larger texts and buttons need the room (it scrolls sideways)

// Used twice: as the hint in place of the page body and as the error text when the page empties
// itself.
const QString kNoShopText = QStringLiteral("未选择门店，请先登录并选择门店");
const QString kNoteText = QStringLiteral(
    "优惠码已经全面升级为 2.0！我们强烈建议开优惠码直接去客户的卡开！在结算的时候可以自动匹配最优惠的优惠码，"
    "不需复杂输入搜索！另外老优惠码也依然可以使用。如果要查询，请点击「含老券」。");

// A caption over its control, the control at the given width.
QWidget *labelled(const QString &label, QWidget *control, int width, const CouponSizes &sizes, QWidget *parent)
{
    // The layout makes both caption and control children of the box, so the control moves there
    // from the parent it was created with and is destroyed with the box.
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *caption = new CaptionText(label, std::nullopt, box);
    if (sizes.large)
        setStyleFontPx(caption, sizes.caption());
    column->addWidget(caption);
    column->addWidget(control);
    control->setFixedWidth(width);
    return box;
}

PosTextField *filterField(TextController *controller, const QString &name, const QString &hint, const CouponSizes &sizes,
                          QWidget *parent)
{
    // The text lives in the controller, which belongs to the page and not to the field; a field
    // built again over the same controller therefore keeps what was typed.
    PosTextFieldOptions options;
    options.placeholder = hint;
    options.keyboardType = KeyboardKind::Text;
    if (sizes.large)
        options.styleSheet = QStringLiteral("font-size:%1px;padding:8px 8px;").arg(sizes.body());
    auto *field = new PosTextField(controller, options, parent);
    field->setObjectName(name);
    return field;
}

void styleChip(QPushButton *chip, const CouponSizes &sizes)
{
    // Without large print the chip keeps the application's font size.
    const QString font = sizes.large ? QStringLiteral("font-size:%1px;").arg(sizes.button()) : QString();
    // The radius fills %1, then padding and font fill %2 and %3 together. In normal print this
    // gives a radius of 14px, a padding of 4px 12px and an empty font part.
    const QString padding = sizes.large ? QStringLiteral("8px 16px") : QStringLiteral("4px 12px");
    const int radius = sizes.large ? 20 : 14;
    chip->setStyleSheet("QPushButton{border:1px solid @grey300;background:white;color:@grey700;"_qss
                                       "border-radius:%1px;padding:%2;%3}"
                                       "QPushButton:checked{border:1.5px solid @teal700;background:@teal50;color:@teal800;"_qss
                                       "font-weight:700;}"
                            .arg(radius)
                            .arg(padding, font));
}

void styleCombo(QComboBox *combo, const CouponSizes &sizes)
{
    // In normal print the combo is left unstyled.
    if (sizes.large) {
        combo->setStyleSheet(QStringLiteral("QComboBox{font-size:%1px;padding:6px 8px;min-height:32px;}"
                                            "QComboBox QAbstractItemView{font-size:%1px;}")
                                 .arg(sizes.body()));
        // fillPlanChoices() measures plan names with the combo's font() during the same build, so
        // the size is put on the font too and doesn't depend on when the style sheet takes effect.
        QFont font = combo->font();
        font.setPixelSize(sizes.body());
        combo->setFont(font);
    }
}

} // namespace

// The three text controllers are created before the body, because buildFilterBar() hands them to
// its fields. m_shownShop stays empty here, which is what makes the first call of
// onCouponShopChanged() with a shop id count as a change.
CouponListPage::CouponListPage(AdminEnv env, CouponSlipPrint printSlip, const ElderModeNotifier *elder, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_printSlip(std::move(printSlip)), m_elder(elder),
      m_keyword(new TextController(this)), m_startTime(new TextController(this)), m_endTime(new TextController(this))
{
    setObjectName(QStringLiteral("couponListPage"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(wpx(12), hpx(12), wpx(12), hpx(12));
    buildBody();
    // Another size of print rebuilds the controls over the same state; nothing is reloaded.
    if (elder)
        connect(elder, &ElderModeNotifier::changed, this, [this] {
            // The new body starts with an empty table area and with the hint and body both shown;
            // render() has to follow to settle both.
            buildBody();
            render();
        });

    // Taken before the signal is connected, so the first signal is compared with the shop the page
    // was built under.
    m_seenShop = currentShopId();
    if (m_env.shop)
        connect(m_env.shop, &CurrentShopProvider::changed, this, [this] {
            // A signal that brings the same id loads nothing and only renders, which is enough to
            // show a changed shop name.
            const std::optional<QString> id = currentShopId();
            const bool differs = id != m_seenShop;
            m_seenShop = id;
            if (differs)
                onCouponShopChanged(id);
            render();
        });
    render();
    // The first load waits for the first frame; a page closed before then loads nothing.
    QPointer<CouponListPage> self(this);
    // If a change signal has already started the loads for this shop, the call finds the id equal
    // to m_shownShop and returns, so the data isn't fetched twice. Without a shop it returns as
    // well, and the hint is already on show.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->onCouponShopChanged(self->currentShopId());
    });
}

bool CouponListPage::largePrint() const { return CouponSizes::of(m_elder).large; }

void CouponListPage::buildBody()
{
    // Can run again at any time: whatever must outlast the widgets is held in members or
    // controllers, and the build functions read it back from there.
    const CouponSizes sizes = CouponSizes::of(m_elder);
    // The cast relies on the constructor having installed a QVBoxLayout before the first call.
    auto *root = static_cast<QVBoxLayout *>(layout());
    discardWidget(m_noShop);
    discardWidget(m_body);
    // The table sat inside the old body. With the pointer cleared, fitTableWidth() and
    // eventFilter() leave it alone until renderTableArea() makes another.
    m_table = nullptr;
    m_noShop = makeHint(kNoShopText, QStringLiteral("couponNoShop"), this);
    if (sizes.large)
        setStyleFontPx(m_noShop, sizes.body());
    root->addWidget(m_noShop, 1);

    // Set before the header, note and filter bar are built, since each of them takes m_body as its
    // parent.
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(hpx(10));
    column->addWidget(buildHeader());
    column->addWidget(buildNote());
    column->addWidget(buildFilterBar());
    // Stays empty here; renderTableArea() fills the layout and clears it on each render.
    m_tableArea = new QWidget(m_body);
    m_tableArea->setObjectName(QStringLiteral("couponTableArea"));
    m_tableLayout = new QVBoxLayout(m_tableArea);
    m_tableLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_tableArea, 1);
    root->addWidget(m_body, 1);
    // Rebuilt in a shown page, they appear at once, not at the next event loop pass; render()
    // then picks the one of the two that stays.
    m_noShop->show();
    m_body->show();
}

std::optional<QString> CouponListPage::currentShopId() const
{
    // Both conditions count: a shop with an empty id is treated like no shop, so callers need to
    // test just the optional.
    const QString id = m_env.shopId();
    if (!m_env.hasShop() || id.isEmpty())
        return std::nullopt;
    return id;
}

CouponDialogEnv CouponListPage::dialogEnv() const
{
    CouponDialogEnv env;
    env.client = m_env.client;
    env.printSlip = m_printSlip;
    env.elder = m_elder;
    return env;
}

QWidget *CouponListPage::buildHeader()
{
    const CouponSizes sizes = CouponSizes::of(m_elder);
    auto *header = new QWidget(m_body);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeCouponTitle(QStringLiteral("优惠码"), 18, sizes, header));
    m_shopName = new QLabel(header);
    m_shopName->setObjectName(QStringLiteral("couponShopName"));
    m_shopName->setTextFormat(Qt::PlainText);
    m_shopName->setStyleSheet("color:@grey700;font-size:%1px;"_qss.arg(sizes.text(13, 16)));
    titles->addWidget(m_shopName);
    row->addLayout(titles, 1);

    // Without an id and a code the redemption records open for no particular coupon; the usage
    // action of a row passes both.
    m_usesButton = makeCouponButton(QStringLiteral("查询核销"), QStringLiteral("couponUses"), std::nullopt, sizes, header);
    connect(m_usesButton, &QPushButton::clicked, this, [this] { spawnGuarded(openCouponUses(std::nullopt, std::nullopt)); });
    // Kept in a local, unlike its neighbours, because render() never enables or disables it.
    auto *create = makeCouponButton(QStringLiteral("新建优惠码"), QStringLiteral("couponCreate"), QColor(pal::teal700),
                                    sizes, header);
    connect(create, &QPushButton::clicked, this, [this] { spawnGuarded(createCoupons()); });
    m_refreshButton = makeCouponButton(QStringLiteral("刷新"), QStringLiteral("couponRefresh"), std::nullopt, sizes, header);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { spawnGuarded(refreshCoupons()); });
    row->addWidget(m_usesButton);
    row->addWidget(create);
    row->addWidget(m_refreshButton);
    return header;
}

QWidget *CouponListPage::buildNote()
{
    const CouponSizes sizes = CouponSizes::of(m_elder);
    auto *note = new QLabel(kNoteText, m_body);
    note->setObjectName(QStringLiteral("couponNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet("#couponNote{background:@amber50;border:1px solid @amber200;border-radius:%1px;"_qss
                                       "color:@brown500;padding:%2px %3px;font-size:%4px;}"_qss
                            .arg(rpx(8)).arg(hpx(8)).arg(wpx(12)).arg(sizes.text(13, 16)));
    return note;
}

QWidget *CouponListPage::buildFilterBar()
{
    // Each control is set from the page's state as it is built, so after a rebuild the bar shows
    // the filters that were in force before.
    const CouponSizes sizes = CouponSizes::of(m_elder);
    auto *bar = new QWidget(m_body);
    bar->setObjectName(QStringLiteral("couponFilters"));
    auto *flow = new FlowLayout(bar, wpx(10));
    flow->setContentsMargins(0, 0, 0, 0);

    flow->addWidget(labelled(QStringLiteral("关键字"),
                             filterField(m_keyword, QStringLiteral("couponKeyword"), QStringLiteral("优惠码/名称"), sizes, bar),
                             sizes.width(180, 220), sizes, bar));

    m_status = new QComboBox(bar);
    m_status->setObjectName(QStringLiteral("couponStatus"));
    const std::pair<const char *, const char *> statuses[] = {
        {"全部", "all"}, {"可用", "active"}, {"已用完", "exhausted"}, {"已作废", "voided"}};
    // The text is what the user sees; the value beside it is what m_statusFilter stores and
    // findData() looks up.
    for (const auto &[text, value] : statuses)
        m_status->addItem(QString::fromUtf8(text), QString::fromLatin1(value));
    // QComboBox::activated comes from a user's choice and not from setCurrentIndex(). Choosing a
    // status or a plan just stores the filter; the list changes with the next load, for instance
    // through the query button.
    connect(m_status, &QComboBox::activated, this, [this] { setStatusFilter(m_status->currentData().toString()); });
    styleCombo(m_status, sizes);
    flow->addWidget(labelled(QStringLiteral("状态"), m_status, sizes.width(150, 170), sizes, bar));

    m_plan = new QComboBox(bar);
    m_plan->setObjectName(QStringLiteral("couponPlan"));
    connect(m_plan, &QComboBox::activated, this, [this] {
        // The first entry, for all plans, carries no data, so its invalid QVariant becomes "no
        // plan filter".
        const QVariant value = m_plan->currentData();
        setPlanFilter(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });
    styleCombo(m_plan, sizes);
    flow->addWidget(labelled(QStringLiteral("方案筛选"), m_plan, sizes.width(190, 240), sizes, bar));
    // Runs after styleCombo(), because the names are shortened to fit the font set there.
    fillPlanChoices();
    // Passing the stored status back in selects its entry in the new combo.
    setStatusFilter(m_statusFilter);

    const QString timeHint = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    flow->addWidget(labelled(QStringLiteral("开始时间"),
                             filterField(m_startTime, QStringLiteral("couponStart"), timeHint, sizes, bar),
                             sizes.width(170, 240), sizes, bar));
    flow->addWidget(labelled(QStringLiteral("结束时间"),
                             filterField(m_endTime, QStringLiteral("couponEnd"), timeHint, sizes, bar),
                             sizes.width(170, 240), sizes, bar));

    m_legacyChip = new QPushButton(QStringLiteral("含老券"), bar);
    m_legacyChip->setObjectName(QStringLiteral("couponLegacy"));
    m_legacyChip->setCheckable(true);
    m_legacyChip->setCursor(Qt::PointingHandCursor);
    styleChip(m_legacyChip, sizes);
    // Checked before toggled is connected; the other way round, a rebuild with the chip on would
    // start a load.
    m_legacyChip->setChecked(m_includeLegacy);
    connect(m_legacyChip, &QPushButton::toggled, this, [this](bool on) { setIncludeLegacy(on); });
    flow->addWidget(m_legacyChip);

    m_queryButton = makeCouponButton(QStringLiteral("查询"), QStringLiteral("couponQuery"), QColor(pal::teal700), sizes, bar);
    // A query starts at page 1, since the page number of the former result means nothing under
    // other filters.
    connect(m_queryButton, &QPushButton::clicked, this, [this] { spawnGuarded(loadCoupons(true)); });
    flow->addWidget(m_queryButton);
    m_clearButton = makeCouponButton(QStringLiteral("清空筛选"), QStringLiteral("couponClear"), std::nullopt, sizes, bar);
    connect(m_clearButton, &QPushButton::clicked, this, [this] { clearFilters(); });
    flow->addWidget(m_clearButton);
    return bar;
}

void CouponListPage::fillPlanChoices()
{
    // Clearing and refilling move the current index; the blocker keeps these steps from being
    // announced as changes.
    const QSignalBlocker block(m_plan);
    m_plan->clear();
    m_plan->addItem(QStringLiteral("全部方案"));
    // Long plan names are cut to the drop-down's width; the whole name is its tool tip.
    const CouponSizes sizes = CouponSizes::of(m_elder);
    // The combo's width less the space for its arrow and padding: before any scaling 190 - 44 =
    // 146 px in normal print, 240 - 52 = 188 px in large. The first pair has to match the width
    // buildFilterBar() gives this combo, and the lower bound keeps the room from shrinking to
    // nothing.
    const int room = std::max(wpx(40), sizes.width(190, 240) - sizes.width(44, 52));
    const QFontMetrics metrics(m_plan->font());
    for (const Json &plan : m_plans) {
        const QString name = textOrDash(valueAt(plan, "name"));
        // The id is stored in text form, the same type as m_planFilter, so findData() can match
        // the two.
        m_plan->addItem(metrics.elidedText(name, Qt::ElideRight, room), textFormOf(valueAt(plan, "id")).value_or(QString()));
        m_plan->setItemData(m_plan->count() - 1, name, Qt::ToolTipRole);
    }
    // findData() answers -1 for a plan that isn't in the list; max() turns that into index 0, the
    // entry for all plans.
    m_plan->setCurrentIndex(m_planFilter ? std::max(0, m_plan->findData(*m_planFilter)) : 0);
}

void CouponListPage::setStatusFilter(const QString &status)
{
    // An empty status means "all", so m_statusFilter is never left empty by this setter.
    m_statusFilter = status.isEmpty() ? QStringLiteral("all") : status;
    const QSignalBlocker block(m_status);
    m_status->setCurrentIndex(std::max(0, m_status->findData(m_statusFilter)));
}

void CouponListPage::setPlanFilter(std::optional<QString> planId)
{
    m_planFilter = std::move(planId);
    const QSignalBlocker block(m_plan);
    m_plan->setCurrentIndex(m_planFilter ? std::max(0, m_plan->findData(*m_planFilter)) : 0);
}

void CouponListPage::setIncludeLegacy(bool on)
{
    m_includeLegacy = on;
    {
        // When code and not the user sets the filter, setChecked() would emit toggled, come back
        // into this method and start a second load.
        const QSignalBlocker block(m_legacyChip);
        m_legacyChip->setChecked(on);
    }
    // Unlike the status and plan filters, this one takes effect at once.
    spawnGuarded(loadCoupons(true));
}

void CouponListPage::clearFilters()
{
    m_keyword->clear();
    m_startTime->clear();
    m_endTime->clear();
    // The setters store the value and move the combo without loading, so clearing several filters
    // costs the single load at the end.
    setStatusFilter(QStringLiteral("all"));
    setPlanFilter(std::nullopt);
    m_includeLegacy = false;
    {
        // Unblocked, unchecking the chip would go through setIncludeLegacy() and start a load of
        // its own beside the one below.
        const QSignalBlocker block(m_legacyChip);
        m_legacyChip->setChecked(false);
    }
    spawnGuarded(loadCoupons(true));
}

void CouponListPage::onCouponShopChanged(std::optional<QString> shopId)
{
    // Makes repeated calls for one shop harmless; a wanted reload of the same shop goes through
    // refreshCoupons().
    if (shopId == m_shownShop)
        return;
    // Set before any load starts: after each wait the loads compare the shop they began with
    // against this member, and the change here is what makes older answers drop out.
    m_shownShop = shopId;
    // The chosen plan is dropped with the shop whose list it came from. Keyword, status, times and
    // the legacy switch are kept.
    m_planFilter.reset();
    m_page = 1;
    if (shopId && !shopId->isEmpty()) {
        // Puts the combo back on its first entry right away, without waiting for the new plans.
        fillPlanChoices();
        spawnGuarded(refreshCoupons());
        return;
    }
    m_plans = Json::array();
    m_items = Json::array();
    m_total = 0;
    // The loads still running belong to the previous shop and are dropped when they end.
    m_loading = false;
    // Both flags have to be cleared here, because a dropped load returns before it reaches the
    // line that resets its own flag; they would stay set and keep buttons disabled.
    m_plansLoading = false;
    m_error = kNoShopText;
    fillPlanChoices();
    render();
}

QCoro::Task<> CouponListPage::refreshCoupons()
{
    QPointer<CouponListPage> self(this);
    // Remembered so that the second half can tell whether the page still shows the shop it started
    // with.
    const std::optional<QString> shop = m_shownShop;
    auto plans = loadCouponPlans();
    co_await plans;
    // After a change of shop meanwhile, that change runs the new shop's loads itself.
    if (!self || self->m_shownShop != shop)
        co_return;
    // Starts after the plans are done, one request after the other, and even if they failed, since
    // loadCouponPlans() handles its own errors.
    auto coupons = self->loadCoupons(true);
    co_await coupons;
}

QCoro::Task<> CouponListPage::loadCouponPlans()
{
    const std::optional<QString> shop = currentShopId();
    if (!shop)
        co_return;
    // Plans and coupons have separate tag names, so a newer coupon load doesn't invalidate a plan
    // load that is still running.
    const LoadTag tag = m_tags.begin(QStringLiteral("plans"));
    QPointer<CouponListPage> self(this);
    // Set before render(), which disables the redemption and refresh buttons while this is true.
    m_plansLoading = true;
    render();
    try {
        CouponApi api(m_env.client);
        auto task = api.fetchCouponPlans();
        Json plans = co_await task;
        // The page pointer is tested first, as the other test reads a member. Returning here
        // leaves m_plansLoading alone: the newer load or the change of shop that outdated this one
        // has taken charge of the flag.
        if (!self || !tag.live() || self->m_shownShop != shop)
            co_return;
        m_plans = std::move(plans);
    } catch (const std::exception &error) {
        if (!self || !tag.live() || self->m_shownShop != shop)
            co_return;
        // A failure empties the plan list and shows a message, but leaves m_error alone, so the
        // coupon table stays usable.
        m_plans = Json::array();
        showFailure(Overlay::of(this), QStringLiteral("加载优惠方案失败: "), error);
    }
    // Success and failure meet here; the flag has to drop before render() or the buttons would
    // stay disabled.
    m_plansLoading = false;
    fillPlanChoices();
    render();
    emit plansLoaded();
}

QCoro::Task<> CouponListPage::loadCoupons(bool reset)
{
    const std::optional<QString> shop = currentShopId();
    if (!shop)
        co_return;
    // The list of the latest filters (another status, "含老券", a page) wins over answers still on their way.
    const LoadTag tag = m_tags.begin(QStringLiteral("coupons"));
    QPointer<CouponListPage> self(this);
    // Without reset the page number is taken as the caller left it: the pager buttons change
    // m_page first and then load with false.
    const int requested = reset ? 1 : m_page;
    m_loading = true;
    m_error.reset();
    if (reset)
        m_page = 1;
    render();
    // The page's "all" is sent as an empty status, just as a missing plan filter is sent as an
    // empty id.
    const QString status = m_statusFilter == QStringLiteral("all") ? QString() : m_statusFilter;
    try {
        CouponApi api(m_env.client);
        // The filters are read here, before the wait, so typing while the request runs doesn't
        // affect it.
        auto task = api.fetchCoupons(m_planFilter.value_or(QString()), status, m_keyword->text().trimmed(),
                                     m_startTime->text().trimmed(), m_endTime->text().trimmed(), m_includeLegacy, requested);
        const Json answer = co_await task;
        if (!self || !tag.live() || self->m_shownShop != shop)
            co_return;
        // The page number is taken from the answer and may differ from the one asked for; the
        // pager then follows the answer.
        if (std::optional<NumberedPage> page = numberedPage(answer, "items", requested)) {
            m_items = std::move(page->rows);
            m_total = page->total;
            m_page = page->page;
        } else {
            // An answer that can't be read as a page is shown as a failure and not as an empty
            // list.
            m_items = Json::array();
            m_total = 0;
            m_error = QStringLiteral("加载优惠码列表失败");
        }
    } catch (const std::exception &error) {
        if (!self || !tag.live() || self->m_shownShop != shop)
            co_return;
        m_items = Json::array();
        m_total = 0;
        // The leading :: is needed: inside this class the plain name finds the member errorText(),
        // which takes no argument.
        m_error = QStringLiteral("加载优惠码列表失败: ") + ::errorText(error);
    }
    // Cleared before render(), as renderTableArea() would otherwise draw the loading state again.
    // The signal comes last, so its receivers see the finished page.
    m_loading = false;
    render();
    emit couponsLoaded();
}

QCoro::Task<> CouponListPage::voidCouponOf(Json coupon)
{
    // The coupon is a parameter by value and so lives in the coroutine: the rows it came from may
    // be reloaded while the question is open. Page and overlay are held weakly because either may
    // go away during a wait.
    QPointer<CouponListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!currentShopId()) {
        Overlay::toast(this, QStringLiteral("未选择门店"));
        co_return;
    }
    const QString code = textOrEmptyTrimmed(valueAt(coupon, "code"));
    if (code.isEmpty()) {
        Overlay::toast(this, QStringLiteral("优惠码不能为空"));
        co_return;
    }
    if (!overlay)
        co_return;
    ConfirmOptions options;
    options.title = QStringLiteral("确认作废优惠码");
    options.text = QStringLiteral("确定要作废优惠码 [") + code + QStringLiteral("] 吗？");
    options.confirmText = QStringLiteral("确认作废");
    options.destructive = true;
    options.dialog.tag = QStringLiteral("couponVoidConfirm");
    auto asked = overlay->showConfirmDialog(options);
    const bool yes = co_await asked;
    // A declined question also reports actionFinished. The early returns above, where no question
    // was asked, do not.
    if (!yes || !self || !overlay) {
        if (self)
            emit self->actionFinished();
        co_return;
    }
    overlay->showLoading(QStringLiteral("正在作废优惠码..."));
    // Carries the outcome out of the try block, so the reload runs outside it and just the voiding
    // itself can be reported as a failed voiding.
    bool voided = false;
    try {
        CouponApi api(m_env.client);
        auto task = api.voidCoupon(code);
        co_await task;
        voided = true;
        // The request isn't tied to the page: if the page closes meanwhile, the result is still
        // shown as long as the overlay exists.
        if (overlay) {
            overlay->hideLoading();
            overlay->showToast(QStringLiteral("作废成功"));
        }
    } catch (const std::exception &error) {
        // A loading layer is up at this point, unlike in the page's other failures, so
        // showFailure() is told about it.
        showFailure(overlay, QStringLiteral("作废失败: "), error, LoadingLayer::hidden);
    }
    if (!self)
        co_return;
    if (voided) {
        // Reloads the current page, not the first, so the user stays where the coupon was voided.
        auto reload = self->loadCoupons(false);
        co_await reload;
    }
    if (self)
        emit self->actionFinished();
}

QCoro::Task<> CouponListPage::printCouponOf(Json coupon)
{
    QPointer<CouponListPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // There is no check for a current shop here, unlike in the other actions: the slip is made
    // from the row's own data.
    const QString code = textOrEmptyTrimmed(valueAt(coupon, "code"));
    if (code.isEmpty()) {
        Overlay::toast(this, QStringLiteral("优惠码为空，无法打印"));
        co_return;
    }
    QString name = textOrEmptyTrimmed(valueAt(coupon, "name"));
    if (name.isEmpty())
        name = QStringLiteral("优惠码");
    // "-" stands for a summary with nothing in it; it is emptied so that the slip doesn't carry a
    // lone dash.
    QString content = couponSummaryText(coupon);
    if (content == QStringLiteral("-"))
        content.clear();
    // Held here: the printer outlives the page if the page closes while the slip prints.
    CouponSlipPrint print = m_printSlip;
    if (!print) {
        Overlay::toast(this, QStringLiteral("打印失败: 没有可用的打印服务"));
        co_return;
    }
    try {
        auto printing = print(name, code, content, printReportsOn(overlay));
        co_await printing;
    } catch (const std::exception &error) {
        showFailure(overlay, QStringLiteral("打印失败: "), error);
    }
    if (self)
        emit self->actionFinished();
}

QCoro::Task<> CouponListPage::openCouponUses(std::optional<QString> couponId, std::optional<QString> code)
{
    if (!currentShopId()) {
        Overlay::toast(this, QStringLiteral("未选择门店"));
        co_return;
    }
    QPointer<CouponListPage> self(this);
    // Waits for the view before actionFinished is emitted.
    auto view = openCouponUsesView(this, dialogEnv(), std::move(couponId), std::move(code));
    co_await view;
    if (self)
        emit self->actionFinished();
}

QCoro::Task<> CouponListPage::createCoupons()
{
    QPointer<CouponListPage> self(this);
    if (!currentShopId()) {
        Overlay::toast(this, QStringLiteral("未选择门店"));
        co_return;
    }
    // Plans are fetched here just when there are none and no load is running. If they still can't
    // be had, the dialog opens with an empty list.
    if (m_plans.empty() && !m_plansLoading) {
        auto plans = loadCouponPlans();
        co_await plans;
    }
    if (!self)
        co_return;
    // The dialog gets its own copy, so plans reloaded while it is open don't change what it
    // offers.
    std::vector<Json> plans(m_plans.begin(), m_plans.end());
    auto dialog = openCouponCreateDialog(this, dialogEnv(), std::move(plans));
    const std::optional<bool> answer = co_await dialog;
    if (!self)
        co_return;
    // Both "no answer" and false leave the list alone; only true reloads it, from page 1.
    if (answer == true) {
        auto reload = self->loadCoupons(true);
        co_await reload;
    }
    if (self)
        emit self->actionFinished();
}

void CouponListPage::render()
{
    const bool hasShop = m_env.hasShop();
    m_noShop->setVisible(!hasShop);
    m_body->setVisible(hasShop);
    // Without a shop the old name stays in the label, which is hidden along with the body.
    if (const auto shop = m_env.currentShop())
        m_shopName->setText(QStringLiteral("当前门店：") + shop->name);
    m_usesButton->setEnabled(!m_plansLoading);
    // Refreshing runs both loads, so it waits for both flags; querying and clearing reload just
    // the coupons and wait for that one.
    m_refreshButton->setEnabled(!m_loading && !m_plansLoading);
    m_queryButton->setEnabled(!m_loading);
    m_clearButton->setEnabled(!m_loading);
    renderTableArea();
}

void CouponListPage::renderTableArea()
{
    const CouponSizes sizes = CouponSizes::of(m_elder);
    // The area is emptied and built again on each render, then shows exactly one state: loading
    // comes before an error, an error before the empty hint, and that before the table.
    clearLayout(m_tableLayout);
    m_table = nullptr;
    if (m_loading) {
        addCouponLoading(m_tableLayout, QStringLiteral("couponLoading"));
        return;
    }
    if (m_error) {
        // Retrying loads page 1, whichever page had failed.
        addCouponLoadFailure(m_tableLayout, *m_error, QStringLiteral("couponError"), QStringLiteral("couponRetry"),
                             std::nullopt, sizes, [this] { spawnGuarded(loadCoupons(true)); });
        return;
    }
    if (m_items.empty()) {
        addCouponEmptyHint(m_tableLayout, QStringLiteral("暂无优惠码"), QStringLiteral("couponEmpty"), sizes);
        return;
    }
    m_table = new CouponTable(std::max(CouponSizes::of(m_elder).width(kMinimumTableWidth, kLargeMinimumTableWidth), m_tableArea->width()), m_tableArea);
    m_table->setLargePrint(sizes.large);
    std::vector<CouponTableRow> rows;
    rows.reserve(m_items.size());
    // Each row's callbacks hold their own copy of the coupon and a weak pointer to the page, so
    // they depend neither on m_items staying unchanged nor on the page still existing.
    QPointer<CouponListPage> self(this);
    for (const Json &coupon : m_items) {
        CouponRowCallbacks callbacks;
        callbacks.onPrint = [self, coupon] {
            if (self)
                spawnGuarded(self->printCouponOf(coupon));
        };
        callbacks.onUsage = [self, coupon] {
            if (self)
                spawnGuarded(self->openCouponUses(textFormOf(valueAt(coupon, "id")), textFormOf(valueAt(coupon, "code"))));
        };
        callbacks.onVoid = [self, coupon] {
            if (self)
                spawnGuarded(self->voidCouponOf(coupon));
        };
        rows.push_back(couponListRow(coupon, std::move(callbacks)));
    }
    m_table->setRows(couponListHeader(), rows);
    // The viewport can change width without the page being resized, for instance when a scroll bar
    // appears, so its own resize events are watched too.
    m_table->viewport()->installEventFilter(this);
    m_tableLayout->addWidget(m_table, 1);

    auto *pager = new QHBoxLayout;
    pager->addStretch(1);
    // At 20 a page, 45 coupons make 3 pages: "next" works on pages 1 and 2, "previous" on 2 and 3.
    // These limits keep the two handlers below from stepping outside the range.
    const int pages = couponPageCount(m_total);
    auto *previous = makeCouponButton(QStringLiteral("上一页"), QStringLiteral("couponPrev"), std::nullopt, sizes, m_tableArea);
    auto *next = makeCouponButton(QStringLiteral("下一页"), QStringLiteral("couponNext"), std::nullopt, sizes, m_tableArea);
    previous->setEnabled(m_page > 1 && !m_loading);
    next->setEnabled(m_page < pages && !m_loading);
    connect(previous, &QPushButton::clicked, this, [this] {
        // Changed before the call, because loadCoupons(false) requests whatever m_page holds.
        m_page -= 1;
        spawnGuarded(loadCoupons(false));
    });
    connect(next, &QPushButton::clicked, this, [this] {
        m_page += 1;
        spawnGuarded(loadCoupons(false));
    });
    auto *info = new QLabel(couponPagingText(m_total, m_page), m_tableArea);
    info->setObjectName(QStringLiteral("couponPager"));
    if (sizes.large)
        info->setStyleSheet(QStringLiteral("font-size:%1px;").arg(sizes.body()));
    pager->addWidget(previous);
    pager->addWidget(info);
    pager->addWidget(next);
    pager->addStretch(1);
    m_tableLayout->addLayout(pager);
}

void CouponListPage::fitTableWidth()
{
    // The same rule as when the table is created; both places have to change together. There is no
    // table while loading, after an error or with an empty list.
    if (m_table)
        m_table->setContentWidth(std::max(CouponSizes::of(m_elder).width(kMinimumTableWidth, kLargeMinimumTableWidth), m_table->viewport()->width()));
}

bool CouponListPage::eventFilter(QObject *watched, QEvent *event)
{
    // The null test comes first, since the viewport is reached through the table. The event is
    // passed on in any case, so the table still handles its own resize.
    if (m_table && watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitTableWidth();
    return QWidget::eventFilter(watched, event);
}

void CouponListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTableWidth();
}
