/*
 * Shows two dialogs, one to switch SMS notices on and off and one to page through the SMS log. The
 * settings dialog loads once, keeps the switches in its public fields and redraws its whole body
 * from them on each change of state; saving sends those fields back. The log dialog leaves the
 * paging to its base class and supplies the request, the reading of an answer and the drawing of
 * cards from m_state. Its total is kept apart in m_total, which decides both the count text and
 * whether more pages follow. Both requests are asynchronous, so the settings code checks that the
 * dialog still exists before it touches a member after a wait.
 */
#include "admin/sms_dialogs.h"

#include "admin/sms_api.h"
#include "backoffice/backoffice_readers.h"
#include "backoffice/backoffice_requests.h"
#include "backoffice/backoffice_widgets.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "server/format_error.h"
#include "ui/busy_button.h"
#include "ui/failure.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct SmsSwitch {
    const char *key;
    const char *title;
    const char *subtitle;
};
// The order must match the flags array in SmsSettingsDialog::render, which pairs the two by index
// and loops over exactly four entries.
const SmsSwitch kSwitches[] = {
    {"charge_sms", "充值提醒短信", "客户充值后发送短信通知"},
    {"consume_sms", "消费提醒短信", "客户消费后发送短信通知"},
    {"pickup_sms", "上架提醒短信", "衣物上架后发送短信通知"},
    {"pickup_progress_sms", "取衣提醒短信", "全部/部分取衣后发送短信通知"},
};

} // namespace

SmsLogPage SmsLogPage::parse(const Json &answer)
{
    SmsLogPage page;
    // A null total leaves page.total unset, which is different from 0: smsLogsHaveMore then judges
    // by the size of the page instead.
    const Json &total = valueAt(answer, "total");
    if (!total.is_null()) {
        if (!total.is_number())
            throw FormatError("total");
        page.total = intOrZero(total);
    }
    const Json &logs = valueAt(answer, "logs");
    if (!logs.is_null() && !logs.is_array())
        throw FormatError("logs");
    // An entry that is not an object is wrapped as the content of one, so buildEntry can read
    // every row the same way. A bare string "hello" becomes {"content": "hello"} and shows as a
    // card without a phone number.
    if (logs.is_array())
        for (const Json &entry : logs)
            page.items.push_back(entry.is_object() ? entry : Json{{"content", textFormOf(entry).value_or(QString()).toStdString()}});
    return page;
}

QString firstLogText(const Json &entry, const QStringList &keys)
{
    // The order of the keys is their priority. For {"mkey": " ", "phone": "555"} with the keys
    // mkey and phone, the blank mkey is passed over and "555" is returned.
    for (const QString &key : keys) {
        const Json &value = valueAt(entry, key.toUtf8().constData());
        if (value.is_null())
            continue;
        const QString text = textOrEmptyTrimmed(value);
        if (!text.isEmpty() && text != QLatin1String("null"))
            return text;
    }
    return {};
}

bool smsLogsHaveMore(std::optional<qint64> total, int existing, int received)
{
    // With a total of 45, the second page gives 20 + 20 < 45, so more follows; the third gives 40
    // + 5 < 45, which is false. Without a total a full page counts as a sign of more, so a log of
    // exactly 40 entries takes one extra request that brings none.
    if (total)
        return existing + received < *total;
    return received >= 20;
}

// --- settings ---------------------------------------------------------------------------------------

SmsSettingsDialog::SmsSettingsDialog(AdminEnv env, QWidget *parent) : QWidget(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("smsSettingsDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#smsSettingsDialog{background:white;border-radius:12px;}"));
    setMinimumWidth(wpx(440));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(40, 24, 40, 24);
    column->addWidget(makeTitle(QStringLiteral("短信开关"), 18, this));
    auto *host = new QWidget(this);
    m_body = new QVBoxLayout(host);
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addWidget(host);
    render();
    // The load starts from the event loop, after the constructor has returned, so the creator can
    // still connect to loadFinished. With this as context the timer does nothing if the dialog is
    // deleted first.
    QTimer::singleShot(0, this, [this] { spawnGuarded(loadSmsSettings()); });
}

QCoro::Task<> SmsSettingsDialog::loadSmsSettings()
{
    // The dialog can be deleted while the request runs. The pointer then turns null, and the
    // coroutine must leave without touching a member, on the success path and in the catch block
    // alike.
    QPointer<SmsSettingsDialog> self(this);
    m_loadError.reset();
    try {
        SmsApi api(m_env.client);
        auto task = api.getSmsSettings();
        const Json answer = co_await task;
        if (!self)
            co_return;
        // Null is accepted here, but any other value that is not an object is thrown and ends up
        // as the load error below.
        const Json &settings = valueAt(answer, "sms_settings");
        if (!settings.is_null() && !settings.is_object())
            throw FormatError("sms_settings");
        chargeSms = flagAt(settings, "charge_sms");
        consumeSms = flagAt(settings, "consume_sms");
        pickupSms = flagAt(settings, "pickup_sms");
        pickupProgressSms = flagAt(settings, "pickup_progress_sms");
        m_loaded = true;
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_loadError = errorTextForm(error);
        // Loaded means that the load has ended, not that it succeeded. Without it render would
        // keep the ring and never reach the error text.
        m_loaded = true;
    }
    render();
    emit loadFinished();
}

QCoro::Task<> SmsSettingsDialog::saveSmsSettings()
{
    QPointer<SmsSettingsDialog> self(this);
    // Fetched before the wait because the toast must still be shown when the dialog is gone by
    // then.
    QPointer<Overlay> overlay = Overlay::of(this);
    m_saving = true;
    // Redraws at once so that the cancel button is disabled and the save button shows as busy
    // during the request.
    render();
    ScreenBusy busy(this, m_saving, [this] { render(); });
    try {
        SmsApi api(m_env.client);
        // All four switches go out in each save, changed or not, and in the order of the
        // parameters: being plain bools, swapped ones would compile unnoticed.
        auto task = api.saveSmsSettings(chargeSms, consumeSms, pickupSms, pickupProgressSms);
        co_await task;
        if (self && overlay)
            overlay->dismissContaining(self);
        // Outside the check for the dialog: the save has succeeded, so the user is told even if
        // the dialog was closed in the meantime.
        if (overlay)
            overlay->showToast(QStringLiteral("短信开关已更新"));
    } catch (const std::exception &error) {
        busy.fail(QStringLiteral("更新失败: "), error);
    }
    busy.end();
}

void SmsSettingsDialog::render()
{
    // The body is rebuilt from nothing each time. Ticks survive this because the check boxes write
    // straight to the dialog's fields and are set from them again.
    clearLayout(m_body);
    auto close = [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    };
    if (!m_loaded) {
        m_body->addSpacing(32);
        m_body->addWidget(new ProgressRing(wpx(32), QColor(pal::cyanL43)), 0, Qt::AlignCenter);
        m_body->addSpacing(32);
        return;
    }
    // After a failed load only the text and a close button appear. The switches stay hidden, so
    // their default false values cannot be saved over the shop's settings.
    if (m_loadError) {
        auto *text = new QLabel(QStringLiteral("加载失败: ") + *m_loadError);
        text->setObjectName(QStringLiteral("smsSettingsError"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setStyleSheet("color:@red700;"_qss);
        m_body->addWidget(text);
        auto *button = makeButton(QStringLiteral("关闭"), QStringLiteral("smsClose"));
        connect(button, &QPushButton::clicked, this, close);
        m_body->addWidget(button, 0, Qt::AlignRight);
        return;
    }
    bool *flags[] = {&chargeSms, &consumeSms, &pickupSms, &pickupProgressSms};
    for (int i = 0; i < 4; ++i) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, hpx(6), 0, hpx(6));
        auto *texts = new QVBoxLayout;
        auto *title = new QLabel(QString::fromUtf8(kSwitches[i].title));
        title->setStyleSheet(QStringLiteral("font-size:%1px;font-weight:600;").arg(sppx(15)));
        texts->addWidget(title);
        texts->addWidget(new CaptionText(QString::fromUtf8(kSwitches[i].subtitle)));
        line->addLayout(texts, 1);
        auto *box = new PosCheckBox;
        box->setObjectName(QStringLiteral("sms_") + QString::fromLatin1(kSwitches[i].key));
        box->setChecked(*flags[i]);
        // The lambda takes a copy of the pointer, since the array is gone when render returns. The
        // field it points to lives as long as the dialog, which is also the connection's context.
        bool *flag = flags[i];
        connect(box, &QCheckBox::toggled, this, [flag](bool on) { *flag = on; });
        line->addWidget(box);
        m_body->addWidget(row);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = makeButton(QStringLiteral("取消"), QStringLiteral("smsCancel"));
    auto *save = makeButton(QStringLiteral("保存"), QStringLiteral("smsSave"), QColor(pal::cyanL43));
    cancel->setEnabled(!m_saving);
    setButtonBusy(save, QStringLiteral("保存"), m_saving);
    connect(cancel, &QPushButton::clicked, this, close);
    connect(save, &QPushButton::clicked, this, [this] { spawnGuarded(saveSmsSettings()); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    m_body->addLayout(buttons);
}

// --- log --------------------------------------------------------------------------------------------

SmsLogDialog::SmsLogDialog(AdminEnv env, QWidget *parent)
    : PagedListPage({QStringLiteral("smsLog"), QStringLiteral("暂无短信日志"), QStringLiteral("短信日志加载失败")}, nullptr, parent),
      m_env(std::move(env))
{
    setObjectName(QStringLiteral("smsLogDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#smsLogDialog{background:@greyL967_1;border-radius:12px;}"_qss);
    // Takes the size of the parent's window. The minimum set next enlarges the dialog again when
    // that window is smaller.
    if (QWidget *top = parent ? parent->window() : nullptr)
        resize(top->size());
    setMinimumSize(wpx(1024 - 224), hpx(768 - 144));
    column()->setContentsMargins(wpx(20), hpx(16), wpx(20), hpx(16));
    // A spacing of -1 goes back to the spacing of the style.
    column()->setSpacing(-1);
    auto *header = new QHBoxLayout;
    header->addWidget(makeTitle(QStringLiteral("短信日志"), 20, this), 1);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("smsLogCount"));
    m_count->setStyleSheet("color:@grey600;"_qss);
    header->addWidget(m_count);
    header->addSpacing(16);
    auto *refresh = makeButton(QStringLiteral("⟳ 刷新"), QStringLiteral("smsLogRefresh"), std::nullopt, this);
    auto *close = makeButton(QStringLiteral("✕ 关闭"), QStringLiteral("smsLogClose"), std::nullopt, this);
    connect(refresh, &QPushButton::clicked, this, [this] { spawnGuarded(loadSmsLogs(true)); });
    connect(close, &QPushButton::clicked, this, [this] {
        if (Overlay *o = Overlay::of(this))
            o->dismissContaining(this);
    });
    header->addWidget(refresh);
    header->addWidget(close);
    column()->addLayout(header);
    // The cards sit on the dialog's own grey, with the scroll bar only when needed.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("smsLogScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *rowsHost = new QWidget;
    m_rows = new QVBoxLayout(rowsHost);
    m_rows->setContentsMargins(0, hpx(8), 0, 0);
    m_rows->setSpacing(20);
    scroll->setWidget(rowsHost);
    column()->addWidget(scroll, 1);
    // render uses m_count, m_rows and m_scrollArea without a check, so all three are set before
    // the load at the end of the constructor.
    m_scrollArea = scroll;
    watchScrollArea(scroll);
    setLoadMoreDistance(180);
    spawnGuarded(load(true)); // the ring from the start
}

QCoro::Task<Json> SmsLogDialog::fetch(int page)
{
    // The client object lives in this coroutine's frame until the answer is in. Returning the
    // inner task without awaiting it would destroy the object while the request still runs.
    SmsApi api(m_env.client);
    auto task = api.listSmsLogs(page);
    co_return co_await task;
}

// A malformed answer throws FormatError from here, and likewise from totalOf, which parses the
// same answer again.
Json SmsLogDialog::rowsOf(const Json &answer) { return SmsLogPage::parse(answer).items; }

qint64 SmsLogDialog::totalOf(const Json &answer, qint64 held)
{
    // A page without a total keeps the one reported before.
    if (const std::optional<qint64> total = SmsLogPage::parse(answer).total)
        m_total = total;
    // The caller's own count stands in only while no page has reported a total since the last
    // reset.
    return m_total.value_or(held);
}

bool SmsLogDialog::moreAfter(qint64 received) const
{
    // This counts on the new page being in m_state.rows already, so it is taken off before
    // smsLogsHaveMore adds it back. After a second page of 20 the list holds 40, which gives
    // existing 20 and received 20.
    const int held = static_cast<int>(m_state.rows.size());
    return smsLogsHaveMore(m_total, held - static_cast<int>(received), static_cast<int>(received));
}

void SmsLogDialog::takeAnswer(const Json &answer, bool reset)
{
    Q_UNUSED(answer)
    Q_UNUSED(reset)
    m_state.error.reset();
}

QString SmsLogDialog::failureText(std::exception_ptr failure) const
{
    return errorTextForm(failure);
}

QWidget *SmsLogDialog::buildEntry(const Json &entry, int index)
{
    // The index serves only to alternate the icon colour, blue for even rows and teal for odd
    // ones.
    const QColor accent = index % 2 == 0 ? QColor(pal::blue700) : QColor(pal::teal600);
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("smsLogEntry"));
    card->setStyleSheet("#smsLogEntry{background:white;border:1px solid @grey300;border-radius:12px;}"_qss);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(wpx(16), hpx(14), wpx(16), hpx(14));
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(QStringLiteral("✉"), card);
    icon->setFixedSize(wpx(64), wpx(64));
    icon->setAlignment(Qt::AlignCenter);
    QColor tint = accent;
    tint.setAlphaF(0.12);
    // The fill is written with its alpha channel, as the default form of name() drops it and the
    // tint would come out as solid as the icon's text.
    icon->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:12px;font-size:%3px;")
                            .arg(tint.name(QColor::HexArgb), accent.name()).arg(sppx(28)));
    top->addWidget(icon);
    top->addSpacing(16);
    const QString phone = firstLogText(entry, {QStringLiteral("mkey"), QStringLiteral("phone"), QStringLiteral("mobile"),
                                               QStringLiteral("client_phone"), QStringLiteral("to_phone")});
    auto *phoneLabel = new QLabel(phone.isEmpty() ? QStringLiteral("未记录手机号") : phone, card);
    phoneLabel->setObjectName(QStringLiteral("smsLogPhone"));
    // Plain text keeps QLabel from reading markup in a logged value; the content label below does
    // the same.
    phoneLabel->setTextFormat(Qt::PlainText);
    phoneLabel->setStyleSheet("font-weight:700;color:@blueGrey800;font-size:%1px;"_qss.arg(sppx(16)));
    top->addWidget(phoneLabel, 1);
    column->addLayout(top);
    column->addSpacing(20);
    const QString content = firstLogText(entry, {QStringLiteral("content"), QStringLiteral("message"), QStringLiteral("sms_content"),
                                                 QStringLiteral("text"), QStringLiteral("body")});
    auto *contentLabel = new QLabel(content.isEmpty() ? QStringLiteral("短信内容未记录") : content, card);
    contentLabel->setObjectName(QStringLiteral("smsLogContent"));
    contentLabel->setTextFormat(Qt::PlainText);
    contentLabel->setWordWrap(true);
    contentLabel->setStyleSheet("background:@blueGrey50;border-radius:8px;padding:10px;"_qss);
    column->addWidget(contentLabel);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(16);
    // Adds a tag only for a text that is not empty, so a missing value leaves no blank chip. The
    // colours need no alpha part, because QColor built from a QRgb is opaque.
    auto chip = [&](const QString &text, QRgb color, const char *name) {
        if (text.isEmpty())
            return;
        QColor c(color);
        QColor fill = c;
        fill.setAlphaF(0.1);
        auto *tag = makeTag(text, fill, c, card);
        tag->setObjectName(QString::fromLatin1(name));
        chips->addWidget(tag);
    };
    chip(firstLogText(entry, {QStringLiteral("type"), QStringLiteral("template"), QStringLiteral("template_code")}), 0x3949AB, "smsLogType");
    const QString op = firstLogText(entry, {QStringLiteral("operator_name"), QStringLiteral("operator"), QStringLiteral("creator_name"),
                                            QStringLiteral("staff_name")});
    // The prefix is added only when there is a name. Otherwise the text would never be empty and a
    // chip without a name would appear.
    chip(op.isEmpty() ? QString() : QStringLiteral("操作员 ") + op, 0x00897B, "smsLogOperator");
    chip(formatLogTime(firstLogText(entry, {QStringLiteral("created_at"), QStringLiteral("sent_at"), QStringLiteral("time"),
                                            QStringLiteral("updated_at")})), 0x546E7A, "smsLogTime");
    chips->addStretch(1);
    column->addSpacing(16);
    column->addLayout(chips);
    return card;
}

void SmsLogDialog::render()
{
    // Reads "已加载 20/45" once a total is known and "已加载 20" before that.
    m_count->setText(QStringLiteral("已加载 ") + QString::number(m_state.rows.size())
                     + (m_total ? QStringLiteral("/") + QString::number(*m_total) : QString()));
    // Read before the rows are removed, because the shorter content shrinks the bar's range and
    // its value with it.
    const int scrollValue = m_scrollArea->verticalScrollBar()->value();
    clearLayout(m_rows);
    if (m_state.loading) {
        m_rows->addStretch(1);
        m_rows->addWidget(new ProgressRing(wpx(32), QColor(pal::cyanL43)), 0, Qt::AlignCenter);
        m_rows->addStretch(1);
        return;
    }
    // An error takes the place of the whole list even when earlier pages are held. Its retry
    // button loads with reset, from the start.
    if (m_state.error) {
        m_rows->addStretch(1);
        auto *text = new QLabel(QStringLiteral("加载失败: ") + *m_state.error);
        text->setObjectName(QStringLiteral("smsLogError"));
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet("color:@red700;"_qss);
        m_rows->addWidget(text);
        m_rows->addSpacing(20);
        auto *retry = makeButton(QStringLiteral("重试"), QStringLiteral("smsLogRetry"), QColor(pal::cyanL43));
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadSmsLogs(true)); });
        m_rows->addWidget(retry, 0, Qt::AlignCenter);
        m_rows->addStretch(1);
        return;
    }
    if (m_state.rows.empty()) {
        m_rows->addWidget(makeHint(m_texts.empty, QStringLiteral("smsLogEmpty")), 1);
        return;
    }
    int index = 0;
    for (const Json &entry : m_state.rows)
        m_rows->addWidget(buildEntry(entry, index++));
    // The ring marks a page on its way and the end text a finished list. When more may follow but
    // nothing is loading, neither is shown.
    if (m_state.loadingMore)
        m_rows->addWidget(new ProgressRing(wpx(20), QColor(pal::cyanL43)), 0, Qt::AlignCenter);
    else if (!m_state.hasMore)
        m_rows->addWidget(makeHint(QStringLiteral("已加载全部"), QStringLiteral("smsLogEnd")));
    m_rows->addStretch(1);
    // The new cards get their height only when the layout runs, and setValue is limited to the
    // current range. Setting the old position at once could therefore land too high, so it waits
    // for the event loop.
    QTimer::singleShot(0, this, [this, scrollValue] { m_scrollArea->verticalScrollBar()->setValue(scrollValue); });
}

void openSmsSettingsDialog(QWidget *context, const AdminEnv &env)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        return;
    // The lambda captures nothing and gets its data as parameters, which are copied into the
    // coroutine's frame. Captures would die with the temporary lambda at the first suspension, and
    // env is only a reference to the caller's object.
    spawnGuarded([](Overlay *o, AdminEnv e) -> QCoro::Task<> {
        auto shown = o->showDialog(new SmsSettingsDialog(std::move(e)));
        co_await shown;
    }(overlay, env));
}

void openSmsLogDialog(QWidget *context, const AdminEnv &env)
{
    Overlay *overlay = Overlay::of(context);
    if (!overlay)
        return;
    spawnGuarded([](Overlay *o, AdminEnv e) -> QCoro::Task<> {
        // Unlike the settings dialog, this one is given the overlay's host as parent at
        // construction, because its constructor takes its size from the parent's window.
        auto shown = o->showDialog(new SmsLogDialog(std::move(e), o->host()));
        co_await shown;
    }(overlay, env));
}
