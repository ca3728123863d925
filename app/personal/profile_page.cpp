/*
 * Builds the profile page once and afterwards updates it through refresh. The constructor stacks a
 * header and four cards whose rows mostly come from settingsRow. Controls write to notifiers, the
 * notifiers' changed signals call refresh, and refresh derives the visible state from them again.
 * What lies outside the page, such as the SMS windows, updates and logout, is reached through
 * callbacks in m_deps, which may be empty and are checked before a call. Its dialogs need the
 * Overlay found for the page and are skipped without one.
 */
#include "personal/profile_page.h"

#include "personal/gpu_setting_tile.h"
#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "server/auth_notifier.h"
#include "server/auth_state.h"
#include "server/current_shop_provider.h"
#include "ui/currency_affix_field.h"
#include "ui/form_widgets.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Acts on release and only inside the row, so dragging off before letting go cancels the tap. A
// tap on one of its labels counts too, since a plain QLabel leaves mouse events unhandled and they
// reach the parent.
class ProfileRow : public QFrame {
public:
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onTap && rect().contains(event->position().toPoint()))
            onTap();
        // The row is still used after the handler returns, so onTap must not delete it directly.
        QFrame::mouseReleaseEvent(event);
    }
};

QString titleStyle(const QString &color = QString(pal::slate900))
{
    return QStringLiteral("font-size:%1px;font-weight:700;color:%2;").arg(sppx(16)).arg(color);
}

QString subtitleStyle()
{
    return "font-size:%1px;color:@slate500;"_qss.arg(sppx(13));
}

// A row: bold title, grey subtitle, and its own control at the end (or an arrow, when the whole
// row is tapped).
ProfileRow *settingsRow(const QString &name, const QString &title, const QString &subtitle, QWidget *trailing,
                        QLabel **subtitleOut, QWidget *parent, const QString &titleColor = QString(pal::slate900))
{
    auto *row = new ProfileRow;
    // The row is not in a layout yet and has no handler; the caller adds both where needed, and a
    // row with an empty onTap ignores taps.
    row->setParent(parent);
    row->setObjectName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(qRound(w(18)), qRound(h(12)), qRound(w(18)), qRound(h(12)));
    auto *text = new QVBoxLayout;
    text->setSpacing(qRound(h(3)));
    // Label names derive from the row's: "elderRow" gives "elderRowTitle" and "elderRowSubtitle".
    text->addWidget(namedLabel(name + QStringLiteral("Title"), title, row, titleStyle(titleColor)));
    QLabel *sub = namedLabel(name + QStringLiteral("Subtitle"), subtitle, row, subtitleStyle());
    sub->setWordWrap(true);
    text->addWidget(sub);
    // Handed out for rows whose subtitle refresh rewrites later, such as the version; the others
    // pass null.
    if (subtitleOut)
        *subtitleOut = sub;
    layout->addLayout(text, 1);
    // The arrow and the hand cursor both depend on a missing control, so a row with a control of
    // its own does not look tappable.
    if (trailing) {
        trailing->setParent(row);
        layout->addWidget(trailing);
    } else {
        layout->addWidget(plainLabel(QStringLiteral("›"), row, "font-size:%1px;color:@slate400;"_qss.arg(sppx(22))));
        row->setCursor(Qt::PointingHandCursor);
    }
    return row;
}

QFrame *card(QWidget *parent, const QString &name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    // The id selector limits the style to this frame; without it the background and border would
    // also apply to the widgets inside. The name must therefore be usable as a style sheet id.
    frame->setStyleSheet("#%1{background:white;border-radius:%2px;border:1px solid @slate200;}"_qss.arg(name).arg(sppx(14)));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The rows bring their own margins, so with none here the dividers reach from edge to edge.
    layout->setSpacing(0);
    return frame;
}

void addDivider(QFrame *cardFrame)
{
    auto *line = new QFrame(cardFrame);
    line->setFixedHeight(1);
    line->setStyleSheet("background:@blueGreyL95;"_qss);
    // Relies on the layout that card() installs; the pointer is not checked.
    cardFrame->layout()->addWidget(line);
}

QLabel *sectionHeading(const QString &text, QWidget *parent)
{
    return namedLabel(QStringLiteral("section:") + text, text, parent, "font-size:%1px;font-weight:700;color:@slate600;margin-top:%2px;"_qss.arg(sppx(14)).arg(sppx(8)));
}

QPushButton *chip(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The four arguments are radius, vertical padding, horizontal padding and font size. Both branches
// use the same ones, so switching changes only colours and weight. The "selected" property makes
// the state readable without looking into the style.
void styleChip(QPushButton *b, bool selected)
{
    b->setProperty("selected", selected);
    b->setStyleSheet(selected ? "QPushButton{background:@twTeal700;color:white;font-weight:700;border:none;border-radius:%1px;padding:%2px %3px;font-size:%4px;}"_qss
                                    .arg(sppx(12)).arg(sppx(5)).arg(sppx(16)).arg(sppx(14))
                              : "QPushButton{background:transparent;color:@slate600;border:none;border-radius:%1px;padding:%2px %3px;font-size:%4px;}"_qss
                                    .arg(sppx(12)).arg(sppx(5)).arg(sppx(16)).arg(sppx(14)));
}

// Moves the chips into the track, whatever parent they had, and returns it without a parent;
// settingsRow gives it one.
QWidget *chipTrack(QPushButton *a, QPushButton *b)
{
    auto *track = new QFrame;
    track->setObjectName(QStringLiteral("chipTrack"));
    track->setStyleSheet("#chipTrack{background:@slate100;border-radius:%1px;}"_qss.arg(sppx(14)));
    auto *row = new QHBoxLayout(track);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    a->setParent(track);
    b->setParent(track);
    row->addWidget(a);
    row->addWidget(b);
    return track;
}

} // namespace

// Replaces the fourth to seventh characters: "12345678901" becomes "123****8901". Characters after
// the eleventh are kept as well, and a text shorter than 11 is returned unmasked.
QString maskProfilePhone(const QString &phone)
{
    if (phone.size() < 11)
        return phone;
    return phone.left(3) + QStringLiteral("****") + phone.mid(7);
}

// The notifier and the store get the same `next`, computed once before either is touched, so the
// running page and the stored setting agree.
void toggleElderMode(ElderModeNotifier &notifier)
{
    const bool next = !notifier.value();
    notifier.setValue(next);
    storeElderMode(next);
}

void toggleCollectDynamicSort(CollectDynamicSortNotifier &notifier)
{
    const bool next = !notifier.value();
    notifier.setValue(next);
    storeCollectDynamicSort(next);
}

// The order matters: the three money notifiers must exist before the cards are built, because the
// affix fields read their state, and all cards must exist before refresh, which uses their widgets
// unchecked.
ProfilePage::ProfilePage(ProfilePageDeps deps, QWidget *parent) : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("profilePage"));
    m_thousands = new MoneyThousandSeparatorNotifier(this);
    m_prefix = new MoneyCurrencyPrefixNotifier(this);
    m_suffix = new MoneyCurrencySuffixNotifier(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    // Lets the body follow the width of the scroll area, so wrapped subtitles reflow instead of
    // needing a horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("profileBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(qRound(w(24)), qRound(h(20)), qRound(w(24)), qRound(h(24)));
    column->setSpacing(qRound(h(10)));
    // The builders parent their widgets to the page; adding them to the layout of `body` moves
    // them under it.
    column->addWidget(buildHeader());
    column->addWidget(namedLabel(QStringLiteral("profileTitle"), QStringLiteral("个人中心与设置"), body, "font-size:%1px;font-weight:800;color:@slate900;"_qss.arg(sppx(22))));
    column->addWidget(sectionHeading(QStringLiteral("通用设置"), body));
    column->addWidget(buildGeneralCard());
    column->addWidget(sectionHeading(QStringLiteral("金额显示设置"), body));
    column->addWidget(buildMoneySettingsSection());
    column->addWidget(sectionHeading(QStringLiteral("安全与权限"), body));
    column->addWidget(buildSecurityCard());
    column->addWidget(sectionHeading(QStringLiteral("系统工具"), body));
    column->addWidget(buildToolsCard());
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll);

    // Each notifier from m_deps is optional; for a missing one refresh uses a default. With `this`
    // as receiver the connections end with the page.
    if (m_deps.auth)
        connect(m_deps.auth, &AuthNotifier::changed, this, [this] { refresh(); });
    if (m_deps.currentShop)
        connect(m_deps.currentShop, &CurrentShopProvider::changed, this, &ProfilePage::refresh);
    if (m_deps.elderMode)
        connect(m_deps.elderMode, &ElderModeNotifier::changed, this, &ProfilePage::refresh);
    if (m_deps.dynamicSort)
        connect(m_deps.dynamicSort, &CollectDynamicSortNotifier::changed, this, &ProfilePage::refresh);
    connect(m_thousands, &MoneyThousandSeparatorNotifier::changed, this, &ProfilePage::refresh);
    connect(m_prefix, &MoneyCurrencyPrefixNotifier::changed, this, &ProfilePage::refresh);
    connect(m_suffix, &MoneyCurrencySuffixNotifier::changed, this, &ProfilePage::refresh);
    // Fills what the builders left open: the user line, the chip styles, several subtitles and the
    // version.
    refresh();
}

// The user line is created empty and the SMS buttons enabled; refresh sets the text and decides
// which buttons can be pressed.
QWidget *ProfilePage::buildHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("profileHeader"));
    // The second rule makes the labels inside white, so the user line sets only its size and
    // weight.
    header->setStyleSheet("#profileHeader{border-radius:%1px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 @twTeal500,stop:1 @twTeal700);}"_qss
                                         "#profileHeader QLabel{color:white;}"
                              .arg(sppx(16)));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(qRound(w(22)), qRound(h(16)), qRound(w(22)), qRound(h(16)));
    m_userLine = namedLabel(QStringLiteral("profileUserLine"), {}, header, QStringLiteral("font-size:%1px;font-weight:700;").arg(sppx(18)));
    column->addWidget(m_userLine);
    auto *buttons = new QHBoxLayout;
    m_smsLog = new QPushButton(QStringLiteral("✉ 短信日志"), header);
    m_smsLog->setObjectName(QStringLiteral("smsLogButton"));
    m_smsSettings = new QPushButton(QStringLiteral("⚙ 短信开关"), header);
    m_smsSettings->setObjectName(QStringLiteral("smsSettingsButton"));
    for (QPushButton *b : {m_smsLog, m_smsSettings}) {
        b->setStyleSheet(QStringLiteral("QPushButton{background:rgba(255,255,255,40);color:white;border:none;border-radius:%1px;padding:%2px %3px;font-size:%4px;}"
                                        "QPushButton:disabled{color:rgba(255,255,255,110);background:rgba(255,255,255,18);}")
                             .arg(sppx(10)).arg(sppx(5)).arg(sppx(14)).arg(sppx(13)));
        buttons->addWidget(b);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    connect(m_smsLog, &QPushButton::clicked, this, [this] {
        if (m_deps.openSmsLog)
            m_deps.openSmsLog(this);
    });
    connect(m_smsSettings, &QPushButton::clicked, this, [this] {
        if (m_deps.openSmsSettings)
            m_deps.openSmsSettings(this);
    });
    return header;
}

QWidget *ProfilePage::buildGeneralCard()
{
    QFrame *frame = card(this, QStringLiteral("generalCard"));
    m_elderOn = chip(QStringLiteral("大字"), QStringLiteral("elderChipOn"), frame);
    m_elderOff = chip(QStringLiteral("标准"), QStringLiteral("elderChipOff"), frame);
    frame->layout()->addWidget(settingsRow(QStringLiteral("elderRow"), QStringLiteral("大字显示"),
                                           QStringLiteral("切换大字/标准界面显示"), chipTrack(m_elderOn, m_elderOff), nullptr, frame));
    addDivider(frame);
    m_sortOn = chip(QStringLiteral("开"), QStringLiteral("sortChipOn"), frame);
    m_sortOff = chip(QStringLiteral("关"), QStringLiteral("sortChipOff"), frame);
    frame->layout()->addWidget(settingsRow(QStringLiteral("sortRow"), QStringLiteral("衣物/颜色/细节 动态排序"), {},
                                           chipTrack(m_sortOn, m_sortOff), &m_sortSubtitle, frame));
    // Only the chip that is not selected acts.
    auto elderTap = [this](bool wantOn) {
        // The toggle functions invert whatever is set, so without this test a tap on the selected
        // chip would flip the mode: with large text on, tapping "大字" would turn it off.
        if (m_deps.elderMode && m_deps.elderMode->value() != wantOn)
            toggleElderMode(*m_deps.elderMode);
    };
    auto sortTap = [this](bool wantOn) {
        if (m_deps.dynamicSort && m_deps.dynamicSort->value() != wantOn)
            toggleCollectDynamicSort(*m_deps.dynamicSort);
    };
    // elderTap is captured by value, as the local is gone by the time of a click.
    connect(m_elderOn, &QPushButton::clicked, this, [elderTap] { elderTap(true); });
    connect(m_elderOff, &QPushButton::clicked, this, [elderTap] { elderTap(false); });
    connect(m_sortOn, &QPushButton::clicked, this, [sortTap] { sortTap(true); });
    connect(m_sortOff, &QPushButton::clicked, this, [sortTap] { sortTap(false); });
    return frame;
}

// applyMoneyDisplaySettings takes all three settings at once, so each handler passes its new value
// together with the current state of the other two. A handler that left out the others' state
// would reset them.
QWidget *ProfilePage::buildMoneySettingsSection()
{
    QFrame *frame = card(this, QStringLiteral("moneyCard"));
    m_moneyCard = frame;
    m_thousandsSwitch = new PosCheckBox({}, frame);
    m_thousandsSwitch->setObjectName(QStringLiteral("thousandsSwitch"));
    frame->layout()->addWidget(settingsRow(QStringLiteral("thousandsRow"), QStringLiteral("千分位分隔符"), {}, m_thousandsSwitch,
                                           &m_thousandsSubtitle, frame));
    addDivider(frame);
    m_prefixField = new CurrencyAffixField(m_prefix->state(), frame);
    m_prefixField->setObjectName(QStringLiteral("prefixField"));
    frame->layout()->addWidget(settingsRow(QStringLiteral("prefixRow"), QStringLiteral("货币前缀"),
                                           QStringLiteral("设置后显示在金额前面，如 ¥、$、€（留空则不显示）"), m_prefixField, nullptr, frame));
    addDivider(frame);
    m_suffixField = new CurrencyAffixField(m_suffix->state(), frame);
    m_suffixField->setObjectName(QStringLiteral("suffixField"));
    frame->layout()->addWidget(settingsRow(QStringLiteral("suffixRow"), QStringLiteral("货币后缀"),
                                           QStringLiteral("设置后显示在金额后面，如 kz、美元、円（留空则不显示）"), m_suffixField, nullptr, frame));

    // Connected to clicked rather than toggled: refresh calls setChecked, which can emit toggled
    // and would run this handler again, while clicked comes only from an actual click.
    connect(m_thousandsSwitch, &QCheckBox::clicked, this, [this](bool on) {
        m_thousands->setMoneyThousandSeparator(on);
        applyMoneyDisplaySettings(on, m_prefix->state(), m_suffix->state());
        refresh();
    });
    m_prefixField->onSave = [this](const QString &text) {
        m_prefix->setMoneyCurrencyPrefix(text);
        applyMoneyDisplaySettings(m_thousands->state(), text, m_suffix->state());
        // An empty text is a valid choice meaning no prefix, so it gets its own message.
        Overlay::toast(this, text.isEmpty() ? QStringLiteral("已清除货币前缀") : QStringLiteral("货币前缀已设为 ") + text);
    };
    m_suffixField->onSave = [this](const QString &text) {
        m_suffix->setMoneyCurrencySuffix(text);
        applyMoneyDisplaySettings(m_thousands->state(), m_prefix->state(), text);
        Overlay::toast(this, text.isEmpty() ? QStringLiteral("已清除货币后缀") : QStringLiteral("货币后缀已设为 ") + text);
    };
    return frame;
}

QWidget *ProfilePage::buildSecurityCard()
{
    QFrame *frame = card(this, QStringLiteral("securityCard"));
    ProfileRow *row = settingsRow(QStringLiteral("changePasswordRow"), QStringLiteral("修改登录密码"),
                                  QStringLiteral("定期更换密码以保障账户安全"), nullptr, nullptr, frame);
    row->onTap = [this] { openChangePassword(); };
    frame->layout()->addWidget(row);
    return frame;
}

QWidget *ProfilePage::buildToolsCard()
{
    QFrame *frame = card(this, QStringLiteral("toolsCard"));
    // The subtitle stays empty until refresh writes the version through m_versionSubtitle.
    ProfileRow *update = settingsRow(QStringLiteral("checkUpdateRow"), QStringLiteral("检查更新"), {}, nullptr,
                                     &m_versionSubtitle, frame);
    update->onTap = [this] {
        if (m_deps.checkForUpdate)
            m_deps.checkForUpdate(this);
    };
    frame->layout()->addWidget(update);
    addDivider(frame);
    ProfileRow *reinstall = settingsRow(QStringLiteral("reinstallRow"), QStringLiteral("重新安装"),
                                        QStringLiteral("自动检测并打开安装包，覆盖安装以获取最新功能"), nullptr, nullptr, frame);
    reinstall->onTap = [this] {
        if (m_deps.reinstall)
            m_deps.reinstall(this);
    };
    frame->layout()->addWidget(reinstall);
    addDivider(frame);
    ProfileRow *display = settingsRow(QStringLiteral("customerDisplayRow"), QStringLiteral("启动客显屏"),
                                      QStringLiteral("开启副屏幕显示欢迎语和账单信息"), nullptr, nullptr, frame);
    display->onTap = [this] {
        if (m_deps.launchCustomerDisplay)
            m_deps.launchCustomerDisplay(this);
    };
    frame->layout()->addWidget(display);
    addDivider(frame);
    // The tile lays out its own row without margins, so this holder supplies the ones settingsRow
    // uses: w(18) at the sides, h(12) above and below.
    auto *gpuHolder = new QWidget(frame);
    auto *gpuLayout = new QVBoxLayout(gpuHolder);
    gpuLayout->setContentsMargins(qRound(w(18)), qRound(h(12)), qRound(w(18)), qRound(h(12)));
    // The tile needs a config that is not null. The fallback has no closeApplication hook, so its
    // restart ends through forceExit.
    m_gpuTile = new GpuSettingTile(m_deps.gpu ? m_deps.gpu : std::make_shared<GpuConfig>(), gpuHolder);
    gpuLayout->addWidget(m_gpuTile);
    frame->layout()->addWidget(gpuHolder);
    addDivider(frame);
    ProfileRow *logout = settingsRow(QStringLiteral("logoutRow"), QStringLiteral("退出登录"),
                                     QStringLiteral("退出当前账号并保留本机打印机与界面等本地配置。"), nullptr, nullptr, frame,
                                     QString(pal::twRed600));
    // runLogout is a coroutine that is not awaited here, so its task is handed to spawnGuarded.
    logout->onTap = [this] { spawnGuarded(runLogout()); };
    frame->layout()->addWidget(logout);
    return frame;
}

// Reads all sources anew instead of being told what changed, so one slot serves all the signals.
void ProfilePage::refresh()
{
    std::optional<User> user;
    // A user callback, when set, takes full precedence: even if it returns no user, the login
    // result is not consulted.
    if (m_deps.user)
        user = m_deps.user();
    else if (m_deps.auth && m_deps.auth->state().loginResult)
        user = m_deps.auth->state().loginResult->user;
    const std::optional<Shop> shop = m_deps.currentShop ? m_deps.currentShop->value() : std::nullopt;

    QStringList parts;
    // A user named "A" with phone "12345678901" and no shop gives "A  ·  123****8901  ·  未选择门店". A
    // missing name or shop gets a placeholder, while a missing phone is left out.
    parts << (user && !user->name.isEmpty() ? user->name : QStringLiteral("未知用户"));
    if (user && !user->phone.isEmpty())
        parts << maskProfilePhone(user->phone);
    parts << (shop ? shop->name : QStringLiteral("未选择门店"));
    m_userLine->setText(parts.join(QStringLiteral("  ·  ")));
    m_smsLog->setEnabled(shop.has_value());
    // The log needs only a chosen shop; the switches also need a user whose role is exactly
    // "admin".
    m_smsSettings->setEnabled(shop.has_value() && user && user->role == QStringLiteral("admin"));

    const bool large = m_deps.elderMode && m_deps.elderMode->value();
    styleChip(m_elderOn, large);
    styleChip(m_elderOff, !large);
    // The defaults differ: without its notifier dynamic sorting counts as on, while large text
    // counts as off.
    const bool sorting = !m_deps.dynamicSort || m_deps.dynamicSort->value();
    styleChip(m_sortOn, sorting);
    styleChip(m_sortOff, !sorting);
    m_sortSubtitle->setText(sorting ? QStringLiteral("已开启，按点击频次自动排序") : QStringLiteral("已关闭，按系统固定顺序显示"));

    // Having no shop counts as not foreign, so the card stays hidden until a foreign shop is
    // chosen.
    m_moneyCard->setVisible(shop && shop->isForeign);
    const bool thousands = m_thousands->state();
    m_thousandsSwitch->setChecked(thousands);
    m_thousandsSubtitle->setText(thousands ? QStringLiteral("已开启，金额显示为 1,000,000.00 格式")
                                           : QStringLiteral("已关闭，金额显示为 1000000.00 格式"));
    m_prefixField->setInitialValue(m_prefix->state());
    m_suffixField->setInitialValue(m_suffix->state());

    const QString version = m_deps.version ? m_deps.version() : QString();
    // An empty version is shown as "当前版本 v...".
    m_versionSubtitle->setText(QStringLiteral("当前版本 v") + (version.isEmpty() ? QStringLiteral("...") : version));

    // The rule names only the body, so the cards keep their own backgrounds. Large text mode puts
    // plain white behind them instead of grey.
    setStyleSheet(large ? QStringLiteral("#profileBody{background:white;}") : "#profileBody{background:@greyL965;}"_qss);
}

void ProfilePage::openChangePassword()
{
    Overlay *overlay = Overlay::of(this);
    if (!overlay || !m_deps.createChangePasswordDialog)
        return;
    // Created only after the overlay was found, so no dialog is built that could not be shown.
    QWidget *dialog = m_deps.createChangePasswordDialog();
    if (!dialog)
        return;
    // A transparent frame with room around the white card; the result is not read.
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("changePasswordFrame"));
    frame->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(40, 24, 40, 24);
    dialog->setParent(frame);
    layout->addWidget(dialog);
    DialogOptions options;
    options.tag = QStringLiteral("changePasswordDialog");
    // The lambda captures nothing, because its closure ends with this statement; the parameters
    // live on in the coroutine's frame during the wait. The overlay is passed as a QPointer so
    // that its existence can be tested before use.
    spawnGuarded([](QPointer<Overlay> o, QWidget *content, DialogOptions opts) -> QCoro::Task<> {
        if (!o)
            co_return;
        QCoro::Task<std::optional<bool>> showing = o->showDialog(content, opts);
        co_await std::move(showing);
    }(overlay, frame, options));
}

// False covers both a refusal and a missing overlay. No member is used after the wait, so a page
// destroyed while the question is open needs no guard here; runLogout makes that check.
QCoro::Task<bool> ProfilePage::showLogoutConfirm()
{
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return false;
    ConfirmOptions options;
    options.title = QStringLiteral("退出登录");
    options.text = QStringLiteral("将退出当前账号并返回登录页，本机打印机与界面等本地配置会保留，是否继续？");
    options.cancelText = QStringLiteral("取消");
    options.confirmText = QStringLiteral("确认退出");
    options.dialog.tag = QStringLiteral("logoutConfirm");
    QCoro::Task<bool> asking = overlay->showConfirmDialog(options);
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

QCoro::Task<> ProfilePage::runLogout()
{
    QPointer<ProfilePage> self(this);
    QCoro::Task<bool> asking = showLogoutConfirm();
    const bool confirmed = co_await std::move(asking);
    // The page is checked before m_deps, which is one of its members and must not be read once it
    // is gone.
    if (!confirmed || !self || !m_deps.logout)
        co_return;
    // This copy lives in the coroutine's frame, so the callback stays valid while its task runs,
    // even if the logout destroys the page and m_deps with it.
    auto logout = m_deps.logout;
    QCoro::Task<> running = logout(this);
    co_await std::move(running);
}
