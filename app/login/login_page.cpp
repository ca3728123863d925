/*
 * Runs the login screen: a branding panel beside a card for login by password or scanned code,
 * with support tools in a corner. Clicks start coroutines through spawnGuarded; these call
 * AuthNotifier, whose changed signal switches the login button between its text and a busy ring.
 * Both ways of login open the shop picker when the auth state says that a shop must still be
 * selected, and the choice goes to selectShop. Page and overlay can disappear while a coroutine
 * waits, so one that uses them afterwards holds QPointers taken beforehand.
 */
#include "login/login_page.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/startup_log.h"
#include "server/api_error.h"
#include "server/auth_notifier.h"
#include "server/login_diagnostics.h"
#include "login/login_icons.h"
#include "ui/card_shadow.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

namespace {

constexpr auto kAccent = pal::teal500;


// A small rounded tile holding a glyph, as the page's icons.
QLabel *iconTile(const QString &glyph, int side, const QString &background, const QString &color, QWidget *parent)
{
    // The corner radius is a quarter of the side and the glyph half of it: a side of 32 gives a
    // radius of 8 and a font of 16 pixels.
    auto *tile = plainLabel(glyph, parent,
                            QStringLiteral("background: %1; color: %2; border-radius: %3px; font-size: %4px;")
                                .arg(background, color)
                                .arg(side / 4)
                                .arg(side / 2));
    tile->setFixedSize(side, side);
    tile->setAlignment(Qt::AlignCenter);
    return tile;
}

QString fieldStyle()
{
    // The password character is a decimal Unicode code point, 8226 being the bullet. The four
    // values fill %1 to %4 in the order of the arg calls, across both rules.
    return "QLineEdit { background: @greyL971_1; border: 1px solid @blueGreyL841; border-radius: %1px;"_qss
                          " padding: %2px; font-size: %3px; lineedit-password-character: 8226; }"
                          "QLineEdit:focus { border: 2px solid %4; }"
        .arg(px(8))
        .arg(px(8))
        .arg(sppx(15))
        .arg(QLatin1String(kAccent));
}

QPushButton *outlinedButtonImpl(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setStyleSheet("QPushButton { background: rgba(255,255,255,0.92); color: @teal800;"_qss
                                    " border: 1px solid @teal600; border-radius: %1px; padding: %2px %3px; }"_qss
                                    "QPushButton:disabled { color: @grey500; border-color: @grey400; }"_qss
                         .arg(px(6))
                         .arg(px(4))
                         .arg(px(10)));
    return b;
}

QPushButton *outlinedButton(LineIcon icon, const QString &text, QWidget *parent)
{
    auto *b = outlinedButtonImpl(text, parent);
    b->setIcon(lineIcon(icon, QColor(pal::teal800)));
    return b;
}

// A shop row: the shop's code and name, a forward arrow at the end.
class ShopRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class paints background and text first, so the arrow lies on top. The painter is
    // shared with the other rows, hence the save and restore around the changed pen.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(QColor(pal::grey500));
        painter->drawText(option.rect.adjusted(0, 0, -px(12), 0), Qt::AlignRight | Qt::AlignVCenter,
                          QStringLiteral("›"));
        painter->restore();
    }
};

// Judges by the error text alone whether a response was damaged on its way: a NUL character or the
// corrupted-body marker is enough, whereas "FormatException" counts only together with "character
// 1". The cache clearing uses this to choose its message.
bool looksIntercepted(const QString &text)
{
    return text.contains(QChar(0)) || text.contains(QLatin1String("corrupted_response_body"))
           || (text.contains(QLatin1String("FormatException")) && text.contains(QLatin1String("character 1")));
}

} // namespace

// Both references must outlive the page. The widgets are built first, because the calls at the
// end, for the auth state, the tabs and the remembered account, already write to them. The clock
// is shared with each scan panel that setMode creates.
LoginPage::LoginPage(AuthNotifier &auth, LoginDiagnostics &diagnostics, std::shared_ptr<PanelClock> qrClock,
                     QWidget *parent)
    : QWidget(parent), m_auth(auth), m_diagnostics(diagnostics), m_qrClock(std::move(qrClock))
{
    setObjectName(QStringLiteral("loginPage"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretch factors 3 here and 2 for the card split the width: of 1000 pixels the branding
    // gets 600 and the card side 400, as far as minimum sizes allow.
    row->addWidget(buildBrandingPanel(), 3);

    auto *scroll = new QScrollArea(this);
    // Lets the holder grow to the size of the viewport, so the card is centred in a high window
    // and can be scrolled in a low one.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The gradient of the page shows through the scrolling part.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    // Scoped to the viewport: an open "background: transparent" would reach every control of the
    // card and wipe the palette that Qt draws boxes and frames with.
    scroll->viewport()->setObjectName(QStringLiteral("loginCardViewport"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setStyleSheet(QStringLiteral("#loginCardViewport { background: transparent; }"));
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("loginCardHolder"));
    holder->setAutoFillBackground(false);
    holder->setStyleSheet(QStringLiteral("#loginCardHolder { background: transparent; }"));
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setAlignment(Qt::AlignCenter);
    holderLayout->addWidget(buildCard(), 0, Qt::AlignCenter);
    scroll->setWidget(holder);
    row->addWidget(scroll, 2);

    // Help button and the support tools, at the bottom right corner.
    m_helpColumn = new QWidget(this);
    // The help column is in no layout of the page; placeHelp sets its position by hand.
    auto *helpLayout = new QVBoxLayout(m_helpColumn);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    helpLayout->setSpacing(px(8));
    m_helpButton = new QPushButton(QStringLiteral("?"), m_helpColumn);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setFixedSize(px(40), px(40));
    helpLayout->addWidget(m_helpButton, 0, Qt::AlignRight);
    m_tools = new QWidget(m_helpColumn);
    m_tools->setObjectName(QStringLiteral("diagTools"));
    auto *toolsRow = new QHBoxLayout(m_tools);
    toolsRow->setContentsMargins(0, 0, 0, 0);
    m_viewLogButton = outlinedButton(LineIcon::log, QStringLiteral("查看诊断日志"), m_tools);
    m_viewLogButton->setObjectName(QStringLiteral("viewDiagLogButton"));
    m_copyLogButton = outlinedButton(LineIcon::copy, QStringLiteral("复制诊断日志"), m_tools);
    m_copyLogButton->setObjectName(QStringLiteral("copyDiagLogButton"));
    m_clearCacheButton = outlinedButton(LineIcon::trash, QStringLiteral("清空本地缓存"), m_tools);
    m_clearCacheButton->setObjectName(QStringLiteral("clearCacheButton"));
    toolsRow->addStretch();
    toolsRow->addWidget(m_viewLogButton);
    toolsRow->addWidget(m_copyLogButton);
    toolsRow->addWidget(m_clearCacheButton);
    helpLayout->addWidget(m_tools, 0, Qt::AlignRight);
    m_tools->hide();
    // Opens or closes the tools. The button's background is more opaque, 0.35 instead of 0.18,
    // while they are open.
    connect(m_helpButton, &QPushButton::clicked, this, [this] {
        m_showDiagTools = !m_showDiagTools;
        m_tools->setVisible(m_showDiagTools);
        m_helpButton->setStyleSheet(
            QStringLiteral("QPushButton { background: rgba(255,255,255,%1); color: white; border-radius: %2px;"
                           " font-weight: bold; font-size: %3px; }")
                .arg(m_showDiagTools ? 0.35 : 0.18)
                .arg(px(20))
                .arg(sppx(18)));
        // Hidden widgets take no room in a layout, so the column has just changed its size.
        // Without a new placement it would keep the old rectangle, too small for the opened tools.
        placeHelp();
    });
    m_helpButton->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,0.18); color: white;"
                                               " border-radius: %1px; font-weight: bold; font-size: %2px; }")
                                    .arg(px(20))
                                    .arg(sppx(18)));
    connect(m_viewLogButton, &QPushButton::clicked, this, &LoginPage::showDiagLogViewer);
    connect(m_copyLogButton, &QPushButton::clicked, this, &LoginPage::copyLoginDiagnostics);
    connect(m_clearCacheButton, &QPushButton::clicked, this, &LoginPage::confirmClearLocalCache);

    // The signal tells only of later changes, so the handler is also called once by hand to take
    // over the present state.
    connect(&m_auth, &AuthNotifier::changed, this, [this] { onAuthChanged(); });
    onAuthChanged();
    // Sets the tab colours at once, without a slide. The thumb gets its final place when the track
    // is resized by the layout, see eventFilter.
    updateTabs(false);
    // Fills the phone field and the check box, so it may start only after the form exists.
    spawnGuarded(runLoadRememberedAccount());
}

LoginPage::~LoginPage() = default;

QWidget *LoginPage::buildBrandingPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("brandingPanel"));
    auto *outer = new QVBoxLayout(panel);
    outer->setAlignment(Qt::AlignCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(px(14));
    const QString white = QStringLiteral("color: white;");
    column->addWidget(iconTile(QStringLiteral("✦"), px(72), QStringLiteral("rgba(255,255,255,0.18)"),
                               QStringLiteral("white"), panel));
    column->addWidget(plainLabel(QStringLiteral("岱沃干洗收银系统"), panel,
                                 white + QStringLiteral("font-size: %1px; font-weight: bold;").arg(sppx(34))));
    column->addWidget(plainLabel(QStringLiteral("门店数字化收银 · 会员 · 订单 · 报表"), panel,
                                 QStringLiteral("color: rgba(255,255,255,0.85); font-size: %1px;").arg(sppx(16))));
    // These are narrow UTF-8 literals, so the loop has to convert them with fromUtf8; a Latin-1
    // conversion would garble the Chinese text.
    const std::pair<const char *, const char *> features[] = {
        {"单", "订单全流程管理：下单、取衣、结算、跨店"},
        {"卡", "会员卡片体系：开卡、充值、流水对账"},
        {"店", "多门店协同：共享会员、跨店结算"},
        {"表", "经营报表：财务报告、门店台账"},
    };
    for (const auto &[glyph, text] : features) {
        auto *featureRow = new QHBoxLayout;
        featureRow->setSpacing(px(10));
        featureRow->addWidget(iconTile(QString::fromUtf8(glyph), px(32), QStringLiteral("rgba(255,255,255,0.15)"),
                                       QStringLiteral("white"), panel));
        featureRow->addWidget(plainLabel(QString::fromUtf8(text), panel,
                                         white + QStringLiteral("font-size: %1px;").arg(sppx(15))));
        // Takes up the spare width, so that the text stays next to its tile.
        featureRow->addStretch();
        column->addLayout(featureRow);
    }
    outer->addLayout(column);
    return panel;
}

// Creates the tab switch and the stack below it. The password form is built once and keeps its
// input while the other tab is shown; the scan page is just an empty holder, which setMode fills
// on each visit.
QWidget *LoginPage::buildCard()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("loginCard"));
    card->setStyleSheet(QStringLiteral("#loginCard { background: white; border-radius: %1px; }").arg(px(16)));
    card->setFixedWidth(px(380));
    CardShadow::attach(card, {double(px(30)), QPointF(0, px(6)), QColor(pal::blackA24), double(px(16))});

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(px(28), px(28), px(28), px(24));
    column->setSpacing(px(12));

    auto *header = new QHBoxLayout;
    header->addWidget(iconTile(QStringLiteral("✦"), px(32), QString(pal::teal50), QLatin1String(kAccent), card));
    header->addWidget(plainLabel(QStringLiteral("岱沃干洗收银系统"), card,
                                 "color: @greyL20; font-weight: bold; font-size: %1px;"_qss.arg(sppx(15))));
    header->addStretch();
    column->addLayout(header);
    column->addWidget(plainLabel(QStringLiteral("欢迎回来"), card,
                                 "color: @greyL7; font-weight: bold; font-size: %1px;"_qss.arg(sppx(26))));
    column->addWidget(plainLabel(QStringLiteral("请登录您的账号以继续"), card,
                                 "color: @greyL47; font-size: %1px;"_qss.arg(sppx(14))));

    // The tab switch: a grey track with a white thumb that slides under the selected segment.
    m_tabTrack = new QWidget(card);
    m_tabTrack->setObjectName(QStringLiteral("tabTrack"));
    m_tabTrack->setAttribute(Qt::WA_StyledBackground);
    m_tabTrack->setStyleSheet("#tabTrack { background: @greyL943; border-radius: %1px; }"_qss.arg(px(10)));
    m_tabTrack->setFixedHeight(px(44));
    // A child of the track but not part of its layout, so that updateTabs can move and animate it
    // freely.
    m_tabThumb = new QWidget(m_tabTrack);
    m_tabThumb->setObjectName(QStringLiteral("tabThumb"));
    m_tabThumb->setAttribute(Qt::WA_StyledBackground);
    m_tabThumb->setStyleSheet(QStringLiteral("#tabThumb { background: white; border-radius: %1px; }").arg(px(8)));
    CardShadow::attach(m_tabThumb, {double(px(8)), QPointF(0, 1), QColor(pal::blackA16), double(px(8))});
    auto *tabs = new QHBoxLayout(m_tabTrack);
    tabs->setContentsMargins(px(4), px(4), px(4), px(4));
    tabs->setSpacing(0);
    m_passwordTab = new QPushButton(QStringLiteral("密码登录"), m_tabTrack);
    m_passwordTab->setObjectName(QStringLiteral("passwordTab"));
    m_scanTab = new QPushButton(QStringLiteral("小程序扫码登录"), m_tabTrack);
    m_scanTab->setObjectName(QStringLiteral("scanTab"));
    // Equal stretch gives both tabs half of the track, so the thumb needs no other width when it
    // changes sides, apart from a pixel of rounding.
    for (auto *t : {m_passwordTab, m_scanTab}) {
        t->setFlat(true);
        t->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        tabs->addWidget(t, 1);
    }
    // The thumb must lie beneath the buttons: their backgrounds are transparent, so their labels
    // show on top of it.
    m_tabThumb->lower();
    // A resize of the track moves the tabs but not the thumb, which has no layout; the filter
    // calls updateTabs to let it follow.
    m_tabTrack->installEventFilter(this);
    connect(m_passwordTab, &QPushButton::clicked, this, [this] { setMode(LoginMode::password); });
    connect(m_scanTab, &QPushButton::clicked, this, [this] { setMode(LoginMode::scan); });
    column->addWidget(m_tabTrack);

    m_modeStack = new QStackedWidget(card);
    m_passwordForm = buildPasswordForm();
    m_modeStack->addWidget(m_passwordForm);
    m_scanHolder = new QWidget(m_modeStack);
    m_scanLayout = new QVBoxLayout(m_scanHolder);
    m_scanLayout->setContentsMargins(0, px(8), 0, 0);
    m_modeStack->addWidget(m_scanHolder);
    column->addWidget(m_modeStack);
    return card;
}

// Builds the form and keeps its inputs in members, because runSubmitPasswordLogin reads them when
// the user submits. The button and the Enter key both lead there.
QWidget *LoginPage::buildPasswordForm()
{
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, px(8), 0, 0);
    column->setSpacing(px(8));
    const QString labelStyle = "color: @greyL27; font-size: %1px;"_qss.arg(sppx(13));

    column->addWidget(plainLabel(QStringLiteral("手机号"), form, labelStyle));
    m_phone = new QLineEdit(form);
    m_phone->setObjectName(QStringLiteral("phoneField"));
    m_phone->setPlaceholderText(QStringLiteral("请输入手机号"));
    // A hint for input methods such as on-screen keyboards. It checks nothing, so other characters
    // can still arrive in the field.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setStyleSheet(fieldStyle());
    m_phone->addAction(lineIcon(LineIcon::phone), QLineEdit::LeadingPosition);
    column->addWidget(m_phone);

    column->addWidget(plainLabel(QStringLiteral("密码"), form, labelStyle));
    m_password = new QLineEdit(form);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setPlaceholderText(QStringLiteral("请输入密码"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(fieldStyle());
    m_password->addAction(lineIcon(LineIcon::lock), QLineEdit::LeadingPosition);
    m_visibility = m_password->addAction(lineIcon(LineIcon::eyeOff), QLineEdit::TrailingPosition);
    m_visibility->setObjectName(QStringLiteral("passwordVisibility"));
    m_visibility->setToolTip(QStringLiteral("显示密码"));
    // The icon shows the present state, whereas the tooltip names what the next click will do: a
    // hidden password has the crossed eye and the tip "显示密码".
    connect(m_visibility, &QAction::triggered, this, [this] {
        m_obscurePassword = !m_obscurePassword;
        m_password->setEchoMode(m_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
        m_visibility->setIcon(lineIcon(m_obscurePassword ? LineIcon::eyeOff : LineIcon::eye));
        m_visibility->setToolTip(m_obscurePassword ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    });
    column->addWidget(m_password);
    // Enter in the phone field only moves on to the password; Enter there submits.
    connect(m_phone, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(); });
    // The login button is disabled while a login runs, but Enter does not pass through the button,
    // so the busy state has to be tested here too.
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (!m_auth.state().busy)
            submitPasswordLogin();
    });

    auto *rememberRow = new QHBoxLayout;
    // The box has no text of its own. The label beside it is a separate widget, so a click on the
    // words reaches the box only through eventFilter.
    m_remember = new PosCheckBox(QString(), form);
    m_remember->setObjectName(QStringLiteral("rememberMe"));
    m_rememberText = plainLabel(QStringLiteral("记住我一周（7 天内免登录）"), form,
                                "color: @greyL33; font-size: %1px;"_qss.arg(sppx(13)));
    m_rememberText->setObjectName(QStringLiteral("rememberMeText"));
    m_rememberText->installEventFilter(this);
    rememberRow->addWidget(m_remember);
    rememberRow->addWidget(m_rememberText);
    rememberRow->addStretch();
    column->addLayout(rememberRow);

    m_loginButton = new QPushButton(QStringLiteral("立即登录  →"), form);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setFixedHeight(px(46));
    m_loginButton->setStyleSheet("QPushButton { background: %1; color: white; border-radius: %2px;"
                                                " font-size: %3px; font-weight: bold; }"
                                                "QPushButton:disabled { background: @teal300; }"_qss
                                     .arg(QLatin1String(kAccent))
                                     .arg(px(10))
                                     .arg(sppx(16)));
    // A layout inside the button keeps the busy ring centred. onAuthChanged empties the button
    // text while the ring is shown, so the two never overlap.
    auto *busyLayout = new QHBoxLayout(m_loginButton);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    auto *ring = new ProgressRing(px(22), Qt::white, m_loginButton);
    ring->setObjectName(QStringLiteral("loginBusyRing"));
    busyLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_loginBusy = ring;
    m_loginBusy->hide();
    connect(m_loginButton, &QPushButton::clicked, this, &LoginPage::submitPasswordLogin);
    column->addWidget(m_loginButton);

    auto *forgot = new QPushButton(QStringLiteral("忘记密码？"), form);
    forgot->setObjectName(QStringLiteral("forgotPassword"));
    forgot->setFlat(true);
    forgot->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(QLatin1String(kAccent)));
    // There is no reset from this page; the user is only told to ask the administrator.
    connect(forgot, &QPushButton::clicked, this, [this] { Overlay::toast(this, QStringLiteral("请联系管理员找回密码")); });
    column->addWidget(forgot, 0, Qt::AlignHCenter);
    return form;
}

// Watches two widgets: the text beside the check box, which has to act as part of the box, and the
// track of the tab switch, whose thumb must follow its size.
bool LoginPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rememberText && event->type() == QEvent::MouseButtonRelease) {
        m_remember->setChecked(!m_remember->isChecked());
        // Ends the event here, so the label does not handle the release as well.
        return true;
    }
    // Without animation, so the thumb sticks to its tab while the window is being resized. The
    // event is not consumed and goes on to the track.
    if (watched == m_tabTrack && event->type() == QEvent::Resize)
        updateTabs(false);
    return QWidget::eventFilter(watched, event);
}

// Switches between the two pages of the stack. The scan panel lives only while its tab is
// selected: it is created on entering and deleted on leaving, so a visit never continues an old
// scan.
void LoginPage::setMode(LoginMode mode)
{
    // A click on the tab already selected must change nothing. In scan mode it would otherwise put
    // a second panel into the holder.
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (m_mode == LoginMode::scan) {
        // A new idle panel each time the tab is shown.
        m_qrPanel = new QrLoginPanel(
            QrLoginBackend{[this] { return m_auth.createScanTicket(); },
                           [this](QString ticket) { return m_auth.pollScanLogin(std::move(ticket)); }},
            [self = QPointer<LoginPage>(this)] {
                // The page may be gone by the time the panel reports, so the callback goes through
                // a QPointer instead of a plain this.
                if (self)
                    self->onQrLoginConfirmed();
            },
            m_qrClock, m_scanHolder);
        m_qrPanel->setObjectName(QStringLiteral("qrLoginPanel"));
        m_scanLayout->addWidget(m_qrPanel);
        m_modeStack->setCurrentWidget(m_scanHolder);
    } else {
        // Deleting the panel also takes it out of m_scanLayout, which leaves the holder empty for
        // the next visit.
        delete m_qrPanel;
        m_modeStack->setCurrentWidget(m_passwordForm);
    }
    updateTabs(true);
}

// Brings the tab colours and the thumb in line with m_mode. It can be called repeatedly; setMode
// asks for the slide, while start and resize want the thumb in place at once.
void LoginPage::updateTabs(bool animate)
{
    if (!m_tabTrack)
        return;
    QPushButton *selected = m_mode == LoginMode::password ? m_passwordTab : m_scanTab;
    QPushButton *other = m_mode == LoginMode::password ? m_scanTab : m_passwordTab;
    selected->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; border: none;"
                                           " background: transparent; font-size: %2px; }")
                                .arg(QLatin1String(kAccent))
                                .arg(sppx(14)));
    other->setStyleSheet("QPushButton { color: @greyL53; border: none; background: transparent;"_qss
                                        " font-size: %1px; }"
                             .arg(sppx(14)));
    // Thumb and tabs are children of the same track, so the geometry of the tab can be used for
    // the thumb without mapping.
    const QRect target = selected->geometry();
    if (animate && m_tabThumb->isVisible()) {
        // With no start value set, the slide begins where the thumb is now, even in the middle of
        // an earlier slide. The animation deletes itself at the end, or goes with the thumb, its
        // parent.
        auto *anim = new QPropertyAnimation(m_tabThumb, "geometry", m_tabThumb);
        anim->setDuration(160);
        anim->setEndValue(target);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_tabThumb->setGeometry(target);
    }
}

// The one place that ties the login button to the auth state. The button has a fixed height, so
// the change from text to ring does not shift the form.
void LoginPage::onAuthChanged()
{
    const bool busy = m_auth.state().busy;
    m_loginButton->setEnabled(!busy);
    m_loginButton->setText(busy ? QString() : QStringLiteral("立即登录  →"));
    m_loginBusy->setVisible(busy);
}

// Paints one gradient over the whole page, from the upper left to the lower right corner; it shows
// behind the branding and around the card.
void LoginPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(pal::blueL21));
    g.setColorAt(1, QColor(pal::teal600));
    p.fillRect(rect(), g);
}

void LoginPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHelp();
}

// Moves the help column to the lower right corner. It must run after a change of the page size or
// of the column's content, since no layout does it.
void LoginPage::placeHelp()
{
    m_helpColumn->adjustSize();
    const QSize s = m_helpColumn->sizeHint();
    // Right and bottom edges keep a margin of px(20). If that is 20 pixels, a page 1000 wide and a
    // column 300 wide give a left edge of 1000 - 300 - 20 = 680.
    m_helpColumn->setGeometry(width() - s.width() - px(20), height() - s.height() - px(20), s.width(), s.height());
    // Keeps the column above the scroll area, which covers the same corner.
    m_helpColumn->raise();
}

// Fills in the account saved earlier. If there is none, the form stays as it is; an error is only
// written to the debug console, because the user can still type the phone number.
QCoro::Task<> LoginPage::runLoadRememberedAccount()
{
    QPointer<LoginPage> self(this);
    try {
        auto loading = m_auth.loadRememberedAccount();
        const auto account = co_await loading;
        if (!self || !account)
            co_return;
        // Only the phone number is restored here, the password field is left alone. A saved
        // account means that the box was ticked, so it is ticked again.
        m_phone->setText(account->phone);
        m_remember->setChecked(true);
    } catch (...) {
        debugConsole(QStringLiteral("load saved account failed: ") + exceptionText(std::current_exception()));
    }
}

void LoginPage::submitPasswordLogin()
{
    spawnGuarded(runSubmitPasswordLogin());
}

// Sends the login, then saves or skips the account, then asks for a shop if one is needed. The
// order matters: nothing is saved for a login that failed.
QCoro::Task<> LoginPage::runSubmitPasswordLogin()
{
    // The page may be gone when the login returns (one shop: the root page shows the home screen).
    QPointer<LoginPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    // Taken before the first wait, because m_auth is reached through this page, which may be
    // destroyed by then, while the notifier is still needed.
    AuthNotifier &auth = m_auth;
    // The inputs are copied now, as the phone number and the tick are used again after the wait,
    // when the fields may be gone. Blanks around the phone number are dropped: " 123 " is sent as
    // "123".
    const QString phone = m_phone->text().trimmed();
    const QString password = m_password->text(); // a password is sent exactly as typed
    const bool rememberMe = m_remember->isChecked();
    if (overlay)
        overlay->showLoading(QStringLiteral("正在验证身份..."));
    bool ok = false;
    try {
        auto loggingIn = auth.passwordLogin(phone, password, rememberMe);
        ok = co_await loggingIn;
    } catch (...) {
        // The loading layer blocks the whole window: it goes before the error is reported.
        showFailure(overlay, QString(), std::current_exception(), LoadingLayer::hidden);
        // The error goes on to whoever runs the task; the steps below, made for a login that
        // returned, are skipped.
        throw;
    }
    if (overlay)
        overlay->hideLoading();
    if (ok) {
        const QString failurePrefix = QStringLiteral("save account failed: ");
        // Called with an unticked box too, so the notifier is told of both choices.
        auto saving = auth.saveRememberedAccount(phone, rememberMe, failurePrefix);
        co_await saving;
        // The state is read only now, after both waits. Without a shop to select, or without the
        // page, there is nothing left to do here.
        if (self && auth.state().selectingShop)
            self->showShopPicker(auth.state().shops);
    } else if (overlay) {
        // A refused login is a false result, not an exception. The reason comes from the auth
        // state, with a general text if it has none.
        overlay->showToast(auth.state().message.value_or(QStringLiteral("登录失败")));
    }
}

void LoginPage::showShopPicker(QList<Shop> shops)
{
    spawnGuarded(runShowShopPicker(std::move(shops)));
}

// The list is passed by value, so the coroutine owns its copy. A reference into the auth state
// could dangle or change while the dialog is open.
QCoro::Task<> LoginPage::runShowShopPicker(QList<Shop> shops)
{
    QPointer<LoginPage> self(this);
    Overlay *overlay = Overlay::of(this);
    // Without an overlay there is nowhere to show the picker, so the task just ends.
    if (!overlay)
        co_return;
    auto *content = new QFrame;
    content->setObjectName(QStringLiteral("shopPicker"));
    content->setStyleSheet(QStringLiteral("#shopPicker { background: white; border-radius: %1px; }").arg(px(12)));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(px(20), px(18), px(20), px(18));
    column->addWidget(plainLabel(QStringLiteral("请选择登录门店"), content,
                                 QStringLiteral("font-weight: bold; font-size: %1px;").arg(sppx(18))));
    auto *list = new QListWidget(content);
    list->setObjectName(QStringLiteral("shopList"));
    list->setMinimumWidth(px(360));
    list->setStyleSheet("QListWidget { border: none; font-size: %1px; }"
                                       "QListWidget::item { padding: %2px; border-bottom: 1px solid @grey200; }"_qss
                            .arg(sppx(15))
                            .arg(px(10)));
    for (const Shop &shop : shops)
        list->addItem(shop.code + QStringLiteral(" - ") + shop.name);
    // The view does not take ownership of a delegate, so the list is made its parent. It is set
    // before the row height is measured below.
    list->setItemDelegate(new ShopRowDelegate(list));
    // The hint is -1 if there is no row, and px(40) then stands in.
    const int rowHeight = list->sizeHintForRow(0) > 0 ? list->sizeHintForRow(0) : px(40);
    // The list grows with the shops up to a limit and scrolls beyond it. With rows of 40 and px
    // changing nothing, 5 shops need 5 * 40 + 4 = 204 pixels, while 10 would need 404 and get 300.
    list->setFixedHeight(std::min(px(300), rowHeight * int(shops.size()) + px(4)));
    column->addWidget(list);
    connect(list, &QListWidget::itemClicked, this, [this, list, shops](QListWidgetItem *item) {
        // The items were added in the order of shops and are not sorted, so the row is also the
        // index in the captured copy. Sorting the list would break this.
        const int row = list->row(item);
        if (row >= 0 && row < shops.size())
            spawnGuarded(runEnterChosenShop(shops.at(row)));
    });
    DialogOptions options;
    auto shown = overlay->showDialog(content, options);
    co_await shown;
}

// Closes the picker, pauses for 200 ms, then enters the shop under a loading layer. The shop is a
// copy of its own, since the picker and its list may be gone after the pause.
QCoro::Task<> LoginPage::runEnterChosenShop(Shop shop)
{
    QPointer<LoginPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (overlay)
        overlay->dismissOverlay();
    const std::chrono::milliseconds settle(200);
    auto pause = QCoro::sleepFor(settle);
    co_await pause;
    // The page may have been destroyed in the pause, and m_auth may be read only while it exists.
    if (!self)
        co_return;
    AuthNotifier &auth = m_auth;
    if (overlay)
        overlay->showLoading(QStringLiteral("正在进入门店..."));
    bool ok = false;
    try {
        // Left empty: this page has no LoginResult to pass on to selectShop.
        const std::optional<LoginResult> fromSession;
        auto entering = auth.selectShop(shop.id, fromSession);
        ok = co_await entering;
    } catch (...) {
        showFailure(overlay, QString(), std::current_exception(), LoadingLayer::hidden);
        throw;
    }
    if (overlay)
        overlay->hideLoading();
    // Only a refused choice is reported. A success brings no message from here, nor does a refusal
    // that arrives after the page has gone.
    if (!ok && self && overlay)
        overlay->showToast(auth.state().message.value_or(QStringLiteral("选店失败")));
}

// The scan panel calls this after a confirmed scan. It reads the same state as the password login
// does, so both ways share one picker.
void LoginPage::onQrLoginConfirmed()
{
    if (m_auth.state().selectingShop)
        showShopPicker(m_auth.state().shops);
}

void LoginPage::showDiagLogViewer()
{
    spawnGuarded(runShowDiagLogViewer());
}

// Shows the log as it is at this moment. The text is taken once, so later entries do not appear in
// the open dialog, and the copy button copies the same snapshot.
QCoro::Task<> LoginPage::runShowDiagLogViewer()
{
    Overlay *overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    DiagLog &log = DiagLog::instance();
    // The heading is added only to a log with entries; otherwise the text would never be blank and
    // the test below could not catch the empty case.
    const QString text = log.isEmpty()
                             ? QString()
                             : QStringLiteral("=== 认证/网络诊断日志 ===") + QLatin1Char('\n') + log.text();
    if (text.trimmed().isEmpty()) {
        overlay->showToast(QStringLiteral("暂无诊断日志（尚未产生网络/认证操作记录）"));
        co_return;
    }
    auto *content = new QFrame;
    content->setObjectName(QStringLiteral("diagLogDialog"));
    content->setStyleSheet(QStringLiteral("#diagLogDialog { background: white; border-radius: %1px; }").arg(px(12)));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(px(20), px(16), px(20), px(16));
    auto *title = new QHBoxLayout;
    auto *titleIcon = new QLabel(content);
    titleIcon->setPixmap(lineIcon(LineIcon::log, QColor(pal::teal500)).pixmap(sppx(20), sppx(20)));
    title->addWidget(titleIcon);
    title->addWidget(plainLabel(QStringLiteral("诊断日志"), content,
                                QStringLiteral("font-weight: bold; font-size: %1px;").arg(sppx(17))));
    title->addStretch();
    auto *clear = new QPushButton(lineIcon(LineIcon::trash), QStringLiteral("清空日志"), content);
    clear->setObjectName(QStringLiteral("clearDiagLog"));
    clear->setFlat(true);
    title->addWidget(clear);
    column->addLayout(title);
    auto *body = new QPlainTextEdit(content);
    body->setObjectName(QStringLiteral("diagLogText"));
    body->setReadOnly(true);
    body->setPlainText(text);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(sppx(12));
    body->setFont(mono);
    // Line height 1.5.
    for (QTextBlock block = body->document()->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        // 150 means per cent. Line height is a property of each text block, so the loop has to
        // come after setPlainText, which creates the blocks.
        format.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        cursor.setBlockFormat(format);
    }
    body->setFixedSize(wpx(600), hpx(400));
    column->addWidget(body);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *close = new QPushButton(QStringLiteral("关闭"), content);
    close->setObjectName(QStringLiteral("closeDiagLog"));
    auto *copyAll = new QPushButton(lineIcon(LineIcon::copy), QStringLiteral("复制全部"), content);
    copyAll->setObjectName(QStringLiteral("copyAllDiagLog"));
    actions->addWidget(close);
    actions->addWidget(copyAll);
    column->addLayout(actions);
    QPointer<Overlay> ov = overlay;
    // The dialog's content is the context object of the three connections, so they end with it.
    // The overlay is captured as a QPointer and tested at the click.
    connect(close, &QPushButton::clicked, content, [ov, content] {
        if (ov)
            ov->dismissContaining(content);
    });
    connect(copyAll, &QPushButton::clicked, content, [ov, text] {
        QApplication::clipboard()->setText(text);
        if (ov)
            ov->showToast(QStringLiteral("诊断日志已复制到剪贴板"));
    });
    // Empties the shared log and closes the dialog too, because the text on show would no longer
    // match it.
    connect(clear, &QPushButton::clicked, content, [ov, content] {
        DiagLog::instance().clear();
        if (ov) {
            ov->dismissContaining(content);
            ov->showToast(QStringLiteral("日志已清空"));
        }
    });
    DialogOptions options;
    auto shown = overlay->showDialog(content, options);
    co_await shown;
}

void LoginPage::copyLoginDiagnostics()
{
    // Ignores a click while an earlier copy is still marked as running.
    if (!m_copyingDiagnostics)
        spawnGuarded(runCopyLoginDiagnostics());
}

// Copies the stored login failures, which are a different source from the log shown by the viewer.
// Nothing is awaited in here, so the page needs no guarded pointer.
QCoro::Task<> LoginPage::runCopyLoginDiagnostics()
{
    QPointer<Overlay> overlay = Overlay::of(this);
    m_copyingDiagnostics = true;
    m_copyLogButton->setEnabled(false);
    // Takes over the busy state set just above; its callback enables the button again.
    ScreenBusy busy(this, m_copyingDiagnostics, [this] { m_copyLogButton->setEnabled(true); });
    if (overlay)
        overlay->showLoading(QStringLiteral("正在整理诊断日志..."));
    try {
        const QString text = m_diagnostics.readLoginFailureDiagnostics();
        // The loading layer goes first, so that either message below appears without it.
        if (overlay)
            overlay->hideLoading();
        if (text.trimmed().isEmpty()) {
            if (overlay)
                overlay->showToast(QStringLiteral("暂无登录失败日志"));
        } else {
            QApplication::clipboard()->setText(text);
            if (overlay)
                overlay->showToast(QStringLiteral("诊断日志已复制，请直接粘贴发送"));
        }
    } catch (...) {
        busy.fail(QStringLiteral("复制诊断日志失败: "), std::current_exception(), LoadingLayer::hidden);
    }
    // Reached after a success and after a failure, as the catch block does not rethrow.
    busy.end();
    co_return;
}

void LoginPage::confirmClearLocalCache()
{
    if (!m_clearingCache)
        spawnGuarded(runConfirmClearLocalCache());
}

// Asks first, then clears. Until the user has agreed, neither the flag nor the button is touched,
// so a refusal needs no cleanup.
QCoro::Task<> LoginPage::runConfirmClearLocalCache()
{
    QPointer<LoginPage> self(this);
    QPointer<Overlay> overlay = Overlay::of(this);
    if (!overlay)
        co_return;
    ConfirmOptions confirm;
    confirm.title = QStringLiteral("清空本地缓存");
    confirm.text = QStringLiteral("将清空本机所有缓存和设置，是否继续？");
    confirm.cancelText = QStringLiteral("取消");
    confirm.confirmText = QStringLiteral("确认清空");
    confirm.destructive = true;
    auto asking = overlay->showConfirmDialog(confirm);
    const bool yes = co_await asking;
    // The question can stay open for long, so the page is tested again before its members are
    // used.
    if (!yes || !self)
        co_return;
    m_clearingCache = true;
    m_clearCacheButton->setEnabled(false);
    if (overlay)
        overlay->showLoading(QStringLiteral("正在清空本地缓存..."));
    // Kept for later, because fields, message and button below each depend on the outcome or must
    // be handled in both cases.
    std::exception_ptr failure;
    try {
        auto clearing = m_auth.clearLocalCache();
        co_await clearing;
    } catch (...) {
        failure = std::current_exception();
    }
    // After a success the typed phone and password go as well; after a failure they stay for the
    // next try.
    if (!failure && self) {
        m_phone->clear();
        m_password->clear();
    }
    if (overlay) {
        // Done for both outcomes, since the layer would otherwise keep blocking the window. Then
        // one of three messages follows: success, a response that looks intercepted, or a plain
        // request to try again.
        overlay->hideLoading();
        if (!failure)
            overlay->showToast(QStringLiteral("本地缓存已清空"));
        else if (looksIntercepted(exceptionText(failure)))
            overlay->showToast(QStringLiteral("清空失败：网络响应被安全软件拦截，请关闭 HTTPS 扫描后重试"));
        else
            overlay->showToast(QStringLiteral("清空失败，请重试"));
    }
    // Tested apart from the overlay, as either can be gone without the other. The button comes
    // back after a failure too, so the user can repeat the attempt.
    if (self) {
        m_clearingCache = false;
        m_clearCacheButton->setEnabled(true);
    }
}
