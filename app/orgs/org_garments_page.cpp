/*
 * Lists an organisation's fixed-price garments and lets the user add, edit, enable or disable
 * them. Loading, toggling and saving all talk to the server, and a successful change leads to a
 * fresh load instead of patching m_garments. The page's render() rebuilds the list from m_garments
 * and m_loading, while the dialog's render() does the same for its form from m_fields, m_errors
 * and m_saving. After a change the products version is raised first, then the page reloads and the
 * caller's onChanged runs. Requests can outlast the widgets, so the coroutines keep guarded
 * pointers and copies of what they need later.
 */
#include "orgs/org_garments_page.h"

#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "orgs/org_api.h"
#include "orgs/org_bodies.h"
#include "orgs/org_readers.h"
#include "orgs/org_widgets.h"
#include "server/api_error.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/page_back_button.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QColor kPurple(pal::purple700);

} // namespace

QStringList orgGarmentCaptions(const Json &garment)
{
    QStringList out;
    const QString code = textAt(garment, "code");
    if (!code.isEmpty())
        out << QStringLiteral("编码: ") + code;
    // The price is the one caption that is always present; a garment without a unit is priced per
    // "件".
    out << QStringLiteral("固定价 ") + orgYuan(numberAt(garment, "price")) + QStringLiteral("/") + textAt(garment, "unit", QStringLiteral("件"));
    // Zero stands for no fine-wash price, as the form's hint says, so the caption is left out
    // then.
    const double adv = numberAt(garment, "adv_price");
    if (adv > 0)
        out << QStringLiteral("精洗 ") + orgYuan(adv);
    const QString style = textAt(garment, "style");
    if (!style.isEmpty())
        out << QStringLiteral("大类: ") + style;
    const QString stuff = textAt(garment, "stuff");
    if (!stuff.isEmpty())
        out << QStringLiteral("中类: ") + stuff;
    return out;
}

QMap<QString, QString> validateOrgGarment(const OrgGarmentFields &fields)
{
    QMap<QString, QString> errors;
    // Measured after trimming, in UTF-16 units: 30 pass and 31 are refused.
    const QString name = fields.name.trimmed();
    if (name.isEmpty())
        errors[QStringLiteral("name")] = QStringLiteral("衣物名称不能为空");
    else if (name.size() > 30)
        errors[QStringLiteral("name")] = QStringLiteral("衣物名称不能超过30个字");
    // Blank text becomes "no value" before it is parsed, so an empty price is refused whatever
    // readAmountText makes of empty text. The fine-wash price has no such step. A price of 0
    // fails, 0.01 passes.
    const std::optional<double> price = fields.price.trimmed().isEmpty() ? std::nullopt : readAmountText(fields.price);
    if (!price || *price <= 0)
        errors[QStringLiteral("price")] = QStringLiteral("固定价格必须大于0");
    // A typing slip is refused rather than sent as "no fine-wash price".
    const std::optional<double> adv = readAmountText(fields.advPrice);
    // The missing value has to be ruled out first, since the next test dereferences adv. Here 0 is
    // allowed, unlike for the price; -1 gets the second message.
    if (!adv)
        errors[QStringLiteral("adv_price")] = QStringLiteral("精洗价格格式不正确");
    else if (*adv < 0)
        errors[QStringLiteral("adv_price")] = QStringLiteral("精洗价格不能为负");
    return errors;
}

// --- dialog ------------------------------------------------------------------------------------------

OrgGarmentDialog::OrgGarmentDialog(AdminEnv env, QString orgId, std::optional<Json> garment, std::function<void()> onSaved,
                                   QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_orgId(std::move(orgId)), m_garment(std::move(garment)), m_onSaved(std::move(onSaved))
{
    styleDialogCard(this, QStringLiteral("orgGarmentDialog"), 520);
    const Json none = Json::object();
    const Json &g = m_garment ? *m_garment : none;
    // One key names a field everywhere: its controller here, its message in validateOrgGarment and
    // its row in render(). The controllers belong to the dialog and so keep their text when the
    // rows are rebuilt.
    auto add = [this](const char *key, const QString &text) { m_fields[QString::fromLatin1(key)] = new TextController(text, this); };
    add("name", textAt(g, "name"));
    add("price", textAt(g, "price"));
    // A new garment starts with an empty field so that the hint is visible; an existing one
    // without the value shows 0.
    add("adv_price", m_garment ? textAt(g, "adv_price", QStringLiteral("0")) : QString());
    add("style", textAt(g, "style"));
    add("stuff", textAt(g, "stuff"));
    add("unit", textAt(g, "unit", QStringLiteral("件")));
    // Has to come before render(), which fills the frame's body and sets the state of its buttons.
    const OrgFormFrame frame = buildOrgFormFrame(this, QStringLiteral("garment"), m_garment.has_value(), kPurple,
                                                 [this] { spawnGuarded(saveOrgGarment()); });
    m_body = frame.body;
    m_cancel = frame.cancel;
    m_save = frame.save;
    render();
}

void OrgGarmentDialog::render()
{
    clearLayout(m_body);
    m_body->addWidget(makeTitle(m_garment ? QStringLiteral("编辑衣物") : QStringLiteral("新增固定价衣物"), 18));
    // Looks up controller and message by the same key. The key must be one added in the
    // constructor, because value() gives a null controller for an unknown one.
    auto row = [this](const QString &label, const char *key, const QString &hint, KeyboardKind kind, const QString &suffix) {
        const QString k = QString::fromLatin1(key);
        m_body->addWidget(new LabelledFieldRow(label, makeFormField(m_fields.value(k), QStringLiteral("garment_") + k, hint, kind,
                                                                    suffix, m_errors.value(k))));
    };
    row(QStringLiteral("衣物名称"), "name", QStringLiteral("如：西装套装"), KeyboardKind::Text, {});
    row(QStringLiteral("固定价格"), "price", QStringLiteral("团单统一结算价"), KeyboardKind::Decimal, QStringLiteral("元"));
    row(QStringLiteral("精洗价格"), "adv_price", QStringLiteral("0表示无精洗价"), KeyboardKind::Decimal, QStringLiteral("元"));
    row(QStringLiteral("大类"), "style", QStringLiteral("可选"), KeyboardKind::Text, {});
    row(QStringLiteral("中类"), "stuff", QStringLiteral("可选"), KeyboardKind::Text, {});
    row(QStringLiteral("单位"), "unit", QStringLiteral("件"), KeyboardKind::Text, {});
    m_cancel->setEnabled(!m_saving);
    setButtonBusy(m_save, m_garment ? QStringLiteral("保存") : QStringLiteral("创建"), m_saving);
}

QCoro::Task<> OrgGarmentDialog::saveOrgGarment()
{
    if (m_saving)
        co_return;
    // Dereferences the controller without a test, so it may be called only with the six keys added
    // in the constructor.
    auto t = [this](const char *key) { return m_fields.value(QString::fromLatin1(key))->text(); };
    // Filled by position, and all six are strings: swapping two would still compile and would
    // validate or send the wrong text.
    const OrgGarmentFields fields{t("name"), t("price"), t("adv_price"), t("style"), t("stuff"), t("unit")};
    m_errors = validateOrgGarment(fields);
    // Drawn before both early exits, so new messages appear and old ones vanish even when nothing
    // is sent.
    render();
    if (!m_errors.isEmpty() || !m_env.hasShop())
        co_return;
    // Blocks a second save from here on; the render() that follows shows the busy button and
    // disables cancel.
    m_saving = true;
    render();
    const bool creating = !m_garment;
    // A copy, because the products version is raised from a callback that should not depend on the
    // dialog's members.
    const AdminEnv env = m_env;
    ScreenBusy busy(this, m_saving, [this] { render(); });
    try {
        // The order differs from the fields above: the texts come first, then the two amounts.
        // Validation has already parsed both amounts, so value_or(0) does not hide a typing error
        // here.
        const OrgGarmentBody body{fields.name.trimmed(), fields.style.trimmed(), fields.stuff.trimmed(), fields.unit.trimmed(),
                                  readAmountText(fields.price).value_or(0), readAmountText(fields.advPrice).value_or(0)};
        OrgApi api(env.client);
        // An edit needs the garment's own id besides the organisation's; m_garment is read only in
        // that branch, where it holds a value.
        auto sent = creating ? api.createOrgGarment(m_orgId, body.toJson())
                             : api.updateOrgGarment(m_orgId, textAt(*m_garment, "id"), body.toJson());
        // The products version goes up before onSaved reloads the page: what the reload starts sees it.
        auto save = saveAdminRecord(this, std::move(sent), creating, m_onSaved, [env] { env.bumpProductsVersion(); });
        co_await save;
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("操作失败: "), error);
    }
    busy.end();
}

// --- page --------------------------------------------------------------------------------------------

OrgGarmentsPage::OrgGarmentsPage(AdminEnv env, Json org, std::function<void()> onChanged, QWidget *parent)
    : QWidget(parent), m_env(std::move(env)), m_org(std::move(org)), m_orgId(textAt(m_org, "id")), m_onChanged(std::move(onChanged))
{
    // The style sheet selects the page by this object name, so the two must match. A QWidget
    // subclass paints a style sheet background only with WA_StyledBackground set.
    setObjectName(QStringLiteral("orgGarmentsPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#orgGarmentsPage{background:@greyL967_1;}"_qss);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("garmentsBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#garmentsBar{background:white;}"));
    auto *barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(wpx(8), hpx(6), wpx(12), hpx(6));
    barLine->addWidget(pageBackButton(this, QStringLiteral("garmentsBack"), bar));
    auto *icon = new QLabel(QStringLiteral("衣"), bar);
    icon->setFixedSize(wpx(32), wpx(32));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet("background:@purple50;color:@purple700;border-radius:%1px;font-size:%2px;"_qss.arg(rpx(8)).arg(sppx(18)));
    barLine->addWidget(icon);
    auto *texts = new QVBoxLayout;
    auto *title = makeTitle(QStringLiteral("衣物管理 - ") + textAt(m_org, "name"), 16, bar);
    title->setObjectName(QStringLiteral("garmentsTitle"));
    texts->addWidget(title);
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("garmentsCount"));
    m_count->setStyleSheet("color:@grey600;font-size:%1px;"_qss.arg(sppx(12)));
    texts->addWidget(m_count);
    barLine->addLayout(texts);
    barLine->addStretch(1);
    m_add = makeButton(QStringLiteral("＋ 新增衣物"), QStringLiteral("garmentAdd"), kPurple, bar);
    connect(m_add, &QPushButton::clicked, this, [this] { spawnGuarded(openOrgGarmentDialog(std::nullopt)); });
    barLine->addWidget(m_add);
    column->addWidget(bar);
    m_scroll = new PullRefreshArea(this);
    m_scroll->setObjectName(QStringLiteral("garmentListArea"));
    // Pulling the list starts the same load as opening the page; its tag settles which one counts
    // if they overlap.
    m_scroll->onRefresh = [this] { spawnGuarded(loadOrgGarments()); };
    auto *inner = new QWidget;
    m_list = new QVBoxLayout(inner);
    m_list->setContentsMargins(wpx(16), hpx(12), wpx(16), hpx(12));
    m_list->setSpacing(hpx(8));
    m_scroll->setWidget(inner);
    column->addWidget(m_scroll, 1);
    // Needs m_count, m_add and m_list, so it can run only once all three exist.
    render();
    // The first load starts from the event loop, after the constructor has returned, which gives
    // the creator time to place the page and connect to garmentsLoaded. The timer is dropped if
    // the page is destroyed before that.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadOrgGarments()); });
}

QCoro::Task<> OrgGarmentsPage::loadOrgGarments()
{
    // Both are taken before the wait: the page may be gone afterwards, and the overlay is needed
    // to report a failed load.
    QPointer<OrgGarmentsPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // Leaves before a tag is taken, so a call that cannot load neither replaces a running one nor
    // emits garmentsLoaded.
    if (!m_env.hasShop() || m_orgId.isEmpty())
        co_return;
    // Starting a load makes the tags of earlier ones stale. If a refresh begins while the first
    // load is waiting, only the refresh fills the list, even when its reply arrives first.
    const LoadTag tag = m_tags.begin();
    m_loading = true;
    render();
    OrgApi api(m_env.client);
    auto loading = loadAdminJson(overlay, api.listOrgGarments(m_orgId), QStringLiteral("加载衣物失败: "));
    std::optional<Json> garments = co_await loading;
    // A later load (a refresh, the list after a change) owns the page.
    if (!self || !tag.live())
        co_return;
    // No value means the load failed; the rows already shown then stay. Loading still ends and the
    // signal is still emitted.
    if (garments)
        m_garments = std::move(*garments);
    // Reached by the newest load only; an overtaken one returns above and leaves the flag to its
    // successor.
    m_loading = false;
    render();
    emit garmentsLoaded();
}

QCoro::Task<> OrgGarmentsPage::toggleOrgGarment(Json garment)
{
    QPointer<OrgGarmentsPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!m_env.hasShop())
        co_return;
    // env and onChanged are copied because both are used after the wait, when the page and its
    // members may no longer exist.
    const AdminEnv env = m_env;
    const std::function<void()> onChanged = m_onChanged;
    OrgApi api(env.client);
    auto sending = sendAdminChange(overlay, api.toggleOrgGarmentStatus(m_orgId, textAt(garment, "id")),
                                   QStringLiteral("操作成功"), QStringLiteral("操作失败: "));
    const bool sent = co_await sending;
    // A failed change stops here: no version bump, no reload and no onChanged, as nothing has
    // changed.
    if (!sent)
        co_return;
    // Raised before the reload, and even if the page has been closed meanwhile, since the change
    // has been made on the server.
    env.bumpProductsVersion();
    // The reload is started but not awaited, so onChanged runs without waiting for the new list.
    if (self)
        spawnGuarded(self->loadOrgGarments());
    if (onChanged)
        onChanged();
}

QCoro::Task<> OrgGarmentsPage::openOrgGarmentDialog(std::optional<Json> garment)
{
    QPointer<OrgGarmentsPage> self(this);
    DialogOptions options;
    options.tag = QStringLiteral("orgGarment");
    // The factory captures copies, so building the dialog does not depend on the page. An empty
    // garment makes it a dialog for a new one.
    std::function<QWidget *(std::function<void()>)> make = [env = m_env, orgId = m_orgId,
                                                            garment](std::function<void()> saved) -> QWidget * {
        return new OrgGarmentDialog(env, orgId, garment, std::move(saved));
    };
    // Runs after a save. The page reloads only if it still exists, while onChanged is a copy and
    // is called either way.
    std::function<void()> reload = [self, onChanged = m_onChanged] {
        if (self)
            spawnGuarded(self->loadOrgGarments());
        if (onChanged)
            onChanged();
    };
    auto shown = showSavingDialog(Overlay::of(this), options, make, reload);
    co_await shown;
}

QWidget *OrgGarmentsPage::buildRow(const Json &garment)
{
    // Only the exact text "停用" counts as disabled. A garment without a status is drawn as enabled
    // and its tag reads "正常", the opposite of isActiveRow, which treats such a row as inactive.
    const bool off = textAt(garment, "status") == QStringLiteral("停用");
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("garmentRow"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#garmentRow{background:%1;border:1px solid %2;border-radius:10px;}")
                            .arg(off ? QString(pal::grey100) : QStringLiteral("white"), off ? QString(pal::grey400) : QString(pal::grey300)));
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(wpx(12), hpx(8), wpx(12), hpx(8));
    auto *left = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    auto *status = makeTag(textAt(garment, "status", QStringLiteral("正常")), off ? QColor(pal::grey200) : QColor(pal::green50),
                           off ? QColor(pal::grey500) : QColor(pal::green700), card);
    status->setObjectName(QStringLiteral("garmentStatusTag"));
    top->addWidget(status);
    auto *name = new QLabel(card);
    name->setObjectName(QStringLiteral("garmentName"));
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("font-weight:700;color:%1;").arg(off ? QString(pal::grey500) : QString(pal::grey900)));
    // The name is cut once, while the row is built, to a fixed scaled width; it does not adapt
    // when the window is resized.
    name->setText(name->fontMetrics().elidedText(textAt(garment, "name"), Qt::ElideRight, wpx(520)));
    top->addWidget(name, 1);
    left->addLayout(top);
    auto *captions = new QHBoxLayout;
    captions->setSpacing(wpx(14));
    for (const QString &text : orgGarmentCaptions(garment)) {
        auto *caption = new CaptionText(text, std::nullopt, card);
        caption->setObjectName(QStringLiteral("garmentCaption"));
        caption->setTextFormat(Qt::PlainText);
        captions->addWidget(caption);
    }
    captions->addStretch(1);
    left->addLayout(captions);
    line->addLayout(left, 1);
    auto *edit = makeButton(QStringLiteral("✎"), QStringLiteral("garmentEdit"), std::nullopt, card);
    edit->setToolTip(QStringLiteral("编辑"));
    // The garment is captured by value, so the handler does not refer into m_garments, which the
    // next load replaces.
    connect(edit, &QPushButton::clicked, this, [this, garment] { spawnGuarded(openOrgGarmentDialog(garment)); });
    // The button shows the action, not the state: a disabled garment offers "▶" to enable it, an
    // enabled one "⊘" to disable it.
    auto *toggle = makeButton(off ? QStringLiteral("▶") : QStringLiteral("⊘"), QStringLiteral("garmentToggle"), std::nullopt, card);
    toggle->setToolTip(off ? QStringLiteral("启用") : QStringLiteral("停用"));
    // Recolours the button by replacing the teal in the style text makeButton gave it. If that
    // text did not contain this colour, the replacement would do nothing and the button would keep
    // its look.
    toggle->setStyleSheet(toggle->styleSheet().replace(QString(pal::teal800), off ? QString(pal::green700) : QString(pal::orange800)));
    connect(toggle, &QPushButton::clicked, this, [this, garment] { spawnGuarded(toggleOrgGarment(garment)); });
    line->addWidget(edit);
    line->addWidget(toggle);
    return card;
}

void OrgGarmentsPage::render()
{
    m_count->setText(QStringLiteral("固定价衣物 %1 项").arg(m_garments.size()));
    // No garment can be added while a load is running; the button returns with the render() at its
    // end.
    m_add->setEnabled(!m_loading);
    clearLayout(m_list);
    // The ring appears only when there are no rows yet. During a reload the old rows stay visible,
    // so the list does not flash empty after each change.
    if (m_loading && m_garments.empty()) {
        auto *ring = new ProgressRing(wpx(32), kPurple);
        ring->setObjectName(QStringLiteral("garmentsLoading"));
        m_list->addWidget(ring, 0, Qt::AlignCenter);
        m_list->addStretch(1);
        return;
    }
    // Reached with no garments and no load running, so the hint does not appear while the first
    // list is still on its way.
    if (m_garments.empty()) {
        m_list->addWidget(makeHint(QStringLiteral("暂无固定价衣物，点击右上角新增"), QStringLiteral("garmentsEmpty")));
        m_list->addStretch(1);
        return;
    }
    for (const Json &garment : m_garments)
        m_list->addWidget(buildRow(garment));
    // Takes up the remaining height so that a few rows stay at the top instead of spreading out.
    m_list->addStretch(1);
}
