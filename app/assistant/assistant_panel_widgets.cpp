/*
 * Draws the parts around the chat: header button, badge and avatar, the sheet of past sessions,
 * the microphone picker, the voice tile and the yes or no dialog. None of them changes a setting
 * or a conversation. The sheet and the picker report a choice by signal and leave the action to
 * their owner, while the confirm dialog closes itself through the overlay with its answer. Widgets
 * inside the panel multiply their sizes by the panel scale; the picker, the voice tile and the
 * dialog use fixed sizes. The tiles paint their own background from their flags and the hover
 * state.
 */
#include "assistant/assistant_panel_widgets.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace assistant_look;

namespace {

// A label of exactly the icon's size. Its transparent background lets the hover or selection
// colour of the tile around it show through.
QLabel *iconLabel(Icon which, int size, const QColor &color, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    label->setPixmap(icon(which, size, color));
    label->setFixedSize(size, size);
    label->setStyleSheet(QStringLiteral("background:transparent;"));
    return label;
}

// Closes the dialog that contains `inside` and hands `value` to whoever waits for it; without an
// overlay it does nothing. std::any keeps the exact type, so a caller must pass the type the
// waiting side expects, here a bool.
void closeOwnDialog(QWidget *inside, std::any value)
{
    if (Overlay *overlay = Overlay::of(inside))
        overlay->dismissContaining(inside, std::move(value));
}

} // namespace

// Only a glyph is painted, so the label lives on as tooltip and accessible name. The object name
// is a default that the owner may replace, as the page's header does for each of its buttons.
PanelIconButton::PanelIconButton(Icon icon, const QString &label, bool active, bool danger, double scale,
                                 QWidget *parent)
    : HoverTile(parent), m_icon(icon), m_active(active), m_danger(danger), m_scale(scale)
{
    setToolTip(label);
    setAccessibleName(label);
    setObjectName(QStringLiteral("panelButton"));
    setFixedSize(px(40, scale), px(40, scale));
}

void PanelIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::white;
    QColor edge = border;
    QColor glyph = grey;
    // Active takes precedence over hover, so an active button keeps its teal look under the
    // pointer. The danger colour appears only on hover; at rest such a button is as grey as the
    // others.
    if (m_active) {
        fill = lightTeal;
        edge = primary;
        glyph = primary;
    } else if (hovered()) {
        fill = veryLightTeal;
        edge = tealBorder;
        glyph = m_danger ? red : grey;
    }
    p.setPen(QPen(edge, 1.0));
    p.setBrush(fill);
    const double r = 12 * m_scale;
    // Half a pixel of inset puts the one pixel border fully inside the button.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    const int size = px(19, m_scale);
    // Centred with whole numbers: a glyph of 19 in a button of 40 starts at (40 - 19) / 2 = 10,
    // leaving 11 on the far side.
    p.drawPixmap((width() - size) / 2, (height() - size) / 2, icon(m_icon, size, glyph));
}

PendingConfirmBadge::PendingConfirmBadge(double scale, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pendingBadge"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(px(8, scale), px(3, scale), px(9, scale), px(3, scale));
    row->setSpacing(px(5, scale));
    auto *dot = new QLabel(this);
    const int d = px(6, scale);
    dot->setFixedSize(d, d);
    // A radius of half the side turns the square label into a round dot: side 6, radius 3.
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(css(amber)).arg(d / 2.0));
    row->addWidget(dot);
    row->addWidget(lookLabel(QStringLiteral("待确认"), lookFont(11.5 * scale, 700), amber, this));
    // A subclass of QWidget doesn't paint a style sheet background by itself; this attribute makes
    // it do so. The rule below names the class, so the dot and the text inside don't take the
    // amber background too.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("PendingConfirmBadge{background:%1;border-radius:%2px;}")
                      .arg(css(lightAmber))
                      .arg(px(10, scale)));
}

AssistantAvatar::AssistantAvatar(int diameter, int iconSize, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_iconSize(iconSize)
{
    setFixedSize(diameter, diameter);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    // The shadow grows with the avatar: for a diameter of 44 the blur is 14.08 and the shift
    // downwards 4.4.
    shadow->setBlurRadius(0.32 * diameter);
    shadow->setOffset(0, 0.1 * diameter);
    shadow->setColor(QColor(primary.red(), primary.green(), primary.blue(), 90));
    setGraphicsEffect(shadow);
}

void AssistantAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(accentGradient(size()));
    p.drawEllipse(rect());
    p.drawPixmap((width() - m_iconSize) / 2, (height() - m_iconSize) / 2, icon(Icon::spark, m_iconSize, Qt::white));
}

QString sessionTimeText(const std::optional<QDateTime> &time)
{
    // A missing time and one that could not be read look the same to the user.
    if (!time || !time->isValid())
        return QStringLiteral("--");
    // Shown in the machine's time zone: 16:30 UTC reads 00:30 of the next day at UTC+8.
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

SessionTile::SessionTile(const SessionSummary &session, bool selected, double scale, QWidget *parent)
    : HoverTile(parent), m_session(session), m_selected(selected), m_scale(scale)
{
    setObjectName(QStringLiteral("sessionTile"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(px(12, scale), px(9, scale), px(12, scale), px(9, scale));
    column->setSpacing(px(3, scale));
    auto *first = new QHBoxLayout;
    first->setSpacing(px(8, scale));
    auto *time = lookLabel(sessionTimeText(session.createdAt), lookFont(13.5 * scale, 600), dark);
    time->setObjectName(QStringLiteral("sessionTime"));
    first->addWidget(time, 1);
    // Every other status, an empty one included, is shown as ended.
    const bool active = session.status == QLatin1String("active");
    auto *status = lookLabel(active ? QStringLiteral("进行中") : QStringLiteral("已结束"), lookFont(11 * scale, 600),
                             active ? primary : grey);
    status->setObjectName(QStringLiteral("sessionStatus"));
    // A new style sheet replaces the label's former one as a whole, so the text colour is given
    // again next to background and padding.
    status->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:%3px;padding:%4px %5px;")
                              .arg(css(active ? primary : grey), css(active ? lightTeal : QColor(pal::greyL945)))
                              .arg(px(8, scale))
                              .arg(px(2, scale))
                              .arg(px(7, scale)));
    first->addWidget(status);
    column->addLayout(first);
    // A session without a first message gets a tile of one row instead of an empty second one.
    if (!session.firstMessage.isEmpty()) {
        auto *message = new ElidedText(session.firstMessage, lookFont(12.5 * scale), grey, 2);
        message->setObjectName(QStringLiteral("sessionFirstMessage"));
        column->addWidget(message);
    }
}

void SessionTile::paintEvent(QPaintEvent *)
{
    // An ordinary tile paints nothing and shows the panel's white. Selection takes precedence over
    // hover, so the current session keeps its colour under the pointer.
    if (!m_selected && !hovered())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_selected ? lightTeal : veryLightTeal);
    p.drawRoundedRect(rect(), 10 * m_scale, 10 * m_scale);
}

// The sheet covers the area its owner gives it and carries the panel as a free child without a
// layout, which placePanel() sizes and moves. The list is read once, here; for other sessions the
// owner creates a new sheet.
SessionHistorySheet::SessionHistorySheet(const std::vector<SessionSummary> &sessions, const QString &currentSessionId,
                                         double scale, QWidget *parent)
    : QWidget(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("sessionHistorySheet"));
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("sessionPanel"));
    // The rule is tied to the object name, so the white ground and the round corners stay with the
    // panel and don't pass to the widgets inside.
    m_panel->setStyleSheet(QStringLiteral("#sessionPanel{background:white;border-radius:%1px;}").arg(px(16, scale)));
    softShadow(m_panel);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(px(14, scale), px(12, scale), px(8, scale), px(10, scale));
    header->setSpacing(px(8, scale));
    header->addWidget(iconLabel(Icon::history, px(18, scale), primary));
    header->addWidget(lookLabel(QStringLiteral("最近会话"), lookFont(15 * scale, 700), dark), 1);
    auto *close = new PanelIconButton(Icon::close, QStringLiteral("关闭"), false, false, scale * 0.8);
    close->setObjectName(QStringLiteral("sessionSheetClose"));
    connect(close, &HoverTile::clicked, this, &SessionHistorySheet::closeRequested);
    header->addWidget(close);
    column->addLayout(header);
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:%1;").arg(css(border)));
    column->addWidget(divider);
    // Without sessions there is no scroll area at all, and placePanel() then takes the height from
    // the layout alone.
    if (sessions.empty()) {
        auto *empty = lookLabel(QStringLiteral("暂无历史会话"), lookFont(13 * scale), grey);
        empty->setObjectName(QStringLiteral("sessionEmpty"));
        empty->setContentsMargins(px(22, scale), px(22, scale), px(22, scale), px(22, scale));
        column->addWidget(empty);
    } else {
        auto *scroll = new QScrollArea;
        // placePanel() finds the scroll area by this name; renaming it here alone would make the
        // panel ignore the height of its rows.
        scroll->setObjectName(QStringLiteral("sessionList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
        auto *list = new QWidget;
        list->setStyleSheet(QStringLiteral("background:transparent;"));
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(px(6, scale), px(6, scale), px(6, scale), px(6, scale));
        rows->setSpacing(px(2, scale));
        for (const SessionSummary &s : sessions) {
            auto *tile = new SessionTile(s, s.sessionId == currentSessionId, scale);
            // Copied into the handler, as the session list belongs to the caller and may be gone
            // when the tile is clicked.
            const QString id = s.sessionId;
            connect(tile, &HoverTile::clicked, this, [this, id] { emit sessionChosen(id); });
            rows->addWidget(tile);
        }
        scroll->setWidget(list);
        column->addWidget(scroll);
    }
}

// The height limit depends on the whole window, which the owner knows, so it must pass the height
// on whenever the window changes.
void SessionHistorySheet::setWindowHeight(int height)
{
    m_windowHeight = height;
    placePanel();
}

void SessionHistorySheet::placePanel()
{
    const int margin = px(10, m_scale);
    // At most 360 scaled, less on a narrow sheet: at scale 1 a sheet 300 wide leaves 300 - 2 * 10
    // = 280. The lower bound of 0 covers a sheet that has no real size yet.
    const int width = std::min(px(360, m_scale), std::max(0, this->width() - 2 * margin));
    // The smaller of 62 percent of the window and the sheet without its margins. With a window 900
    // high and a sheet of 600 that is min(558, 580) = 558.
    const int limit = std::min(static_cast<int>(m_windowHeight * 0.62), std::max(0, height() - 2 * margin));
    m_panel->setFixedWidth(width);
    // heightForWidth() is not positive when the layout's height doesn't depend on its width; the
    // size hint then stands in.
    const int wanted = m_panel->layout()->heightForWidth(width) > 0 ? m_panel->layout()->heightForWidth(width)
                                                                    : m_panel->sizeHint().height();
    QScrollArea *scroll = m_panel->findChild<QScrollArea *>(QStringLiteral("sessionList"));
    int h = wanted;
    // A scroll area's own hint is bounded and says little about its rows, so it is swapped for the
    // full height of the content. A panel hint of 250 with 200 for the scroll area and rows of 320
    // gives 250 - 200 + 320 + 2 = 372.
    if (scroll && scroll->widget())
        h = m_panel->sizeHint().height() - scroll->sizeHint().height() + scroll->widget()->sizeHint().height() + 2;
    // Few sessions get a panel just high enough; beyond the limit the list scrolls inside it.
    m_panel->setFixedHeight(std::min(h, limit));
    m_panel->move(margin, margin);
}

void SessionHistorySheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel is in no layout, so each new size of the sheet has to place it again.
    placePanel();
}

void SessionHistorySheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A translucent black over the whole sheet dims the chat around the panel.
    p.fillRect(rect(), QColor(pal::blackA20));
}

void SessionHistorySheet::mousePressEvent(QMouseEvent *event)
{
    // A press on a bare spot of the panel also ends up here, because a plain frame passes it on to
    // its parent. Testing the panel's area keeps such a press from closing the sheet.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        emit closeRequested();
    // Accepted in both cases, so that the press goes no further to the chat card behind.
    event->accept();
}

namespace {

// One device in the picker, marked by a filled circle, heavier text and a teal ground when chosen.
// The choice is fixed at construction, as the picker closes after a tap.
class MicRow : public HoverTile {
public:
    MicRow(const QString &label, bool chosen, QWidget *parent = nullptr) : HoverTile(parent), m_chosen(chosen)
    {
        setObjectName(QStringLiteral("micRow"));
        // The class is local to this file, so the property lets outside code that has only the
        // widget read whether the row is chosen.
        setProperty("chosen", chosen);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 9, 10, 9);
        row->setSpacing(10);
        row->addWidget(iconLabel(chosen ? Icon::circleChecked : Icon::circle, 18, chosen ? primary : lightGrey));
        auto *text = new ElidedText(label, lookFont(14, chosen ? 600 : 400), dark, 2);
        text->setObjectName(QStringLiteral("micRowLabel"));
        row->addWidget(text, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_chosen && !hovered())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_chosen ? lightTeal : veryLightTeal);
        p.drawRoundedRect(rect(), 10, 10);
    }

private:
    bool m_chosen;
};

} // namespace

// Offers the system default followed by the devices found. A click only emits deviceChosen;
// storing the device and closing the dialog are up to the owner, which may report a failure first.
MicDevicePicker::MicDevicePicker(const std::vector<RecordDevice> &devices, const QString &chosenId, QWidget *parent)
    : QFrame(parent)
{
    QVBoxLayout *column = dialogFrame(this, QStringLiteral("micDevicePicker"), 440, Icon::mic, QStringLiteral("麦克风设备")).column;
    setMaximumHeight(480);
    column->addSpacing(8);
    column->addWidget(lookLabel(QStringLiteral("录音使用的输入设备，选择后按本机记住。"), lookFont(13), grey));
    column->addSpacing(14);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    list->setStyleSheet(QStringLiteral("background:white;"));
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    // The id is copied into the click handler because it must outlive this constructor. A chosen
    // id that matches no row, such as that of an unplugged device, leaves all rows unmarked.
    auto addRow = [&](const QString &id, const QString &label) {
        auto *row = new MicRow(label, id == chosenId);
        row->setProperty("deviceId", id);
        connect(row, &HoverTile::clicked, this, [this, id] { emit deviceChosen(id); });
        rows->addWidget(row);
    };
    // The default device has an empty id, so this row is the marked one as long as no device was
    // chosen.
    addRow(QString(), QStringLiteral("系统默认设备"));
    // A device without a name is listed by its id, so that no row is blank.
    for (const RecordDevice &device : devices)
        addRow(device.id, device.name.isEmpty() ? device.id : device.name);
    // The hint comes below the default row, which can still be picked.
    if (devices.empty()) {
        auto *hint = lookLabel(QStringLiteral("未检测到其他输入设备（将使用系统默认）"), lookFont(12.5), grey);
        hint->setObjectName(QStringLiteral("micEmptyHint"));
        hint->setContentsMargins(10, 6, 10, 0);
        rows->addWidget(hint);
    }
    rows->addStretch();
    scroll->setWidget(list);
    // The dialog may be 480 high, and 120 of that is left for title, text and margins. Rows of 200
    // in total get 200, while rows of 500 get 360 and scroll.
    scroll->setMinimumHeight(std::min(480 - 120, list->sizeHint().height()));
    column->addWidget(scroll);
}

// A voice to pick, with its name on the left and its gender on the right. As far as this
// constructor and the painting go, `disabled` changes the look: arrow cursor, faded content and no
// hover colour.
VoiceTile::VoiceTile(const Voice &voice, bool selected, bool isDefault, bool disabled, QWidget *parent)
    : HoverTile(parent), m_voice(voice), m_selected(selected), m_default(isDefault), m_disabled(disabled)
{
    setObjectName(QStringLiteral("voiceTile"));
    setFixedWidth(195);
    setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto *name = new ElidedText(voice.name, lookFont(14, selected ? 700 : 500), selected ? primary : dark, 2);
    name->setObjectName(QStringLiteral("voiceName"));
    row->addWidget(name, 1);
    auto *gender = lookLabel(genderText(), lookFont(11.5), selected ? primary : grey);
    gender->setObjectName(QStringLiteral("voiceGender"));
    row->addWidget(gender);
    if (disabled) {
        // The effect applies to the tile as a whole, so background and both labels fade together.
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.45);
        setGraphicsEffect(fade);
    }
}

QString VoiceTile::genderText() const
{
    // Everything but "male", an empty gender included, reads as a female voice. A male voice that
    // is also the default gives "男声 · 默认".
    return (m_voice.gender == QLatin1String("male") ? QStringLiteral("男声") : QStringLiteral("女声")) +
           (m_default ? QStringLiteral(" · 默认") : QString());
}

void VoiceTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        p.setPen(QPen(primary, 1.4));
        p.setBrush(lightTeal);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(hovered() && !m_disabled ? QColor(pal::tealGreyL935) : QColor(pal::greyL967_1));
    }
    // The inset is half of the 1.4 wide selection line, which thus lies fully inside the tile. The
    // unselected look uses the same inset, so the filled area doesn't shift when the selection
    // changes.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7), 10, 10);
}

// A yes or no question that delivers a bool through the overlay. `danger` only turns the confirm
// button red; the answer is the same. Closing the dialog in another way leaves no value, which
// askInOverlay() in the page counts as no.
AssistantConfirmDialog::AssistantConfirmDialog(const QString &title, const QString &message,
                                               const QString &confirmLabel, bool danger, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("assistantConfirmDialog"));
    setFixedWidth(400);
    // Bound to the object name, so that the labels and buttons inside don't take on the white
    // ground and the corners.
    setStyleSheet(QStringLiteral("#assistantConfirmDialog{background:white;border-radius:14px;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(0);
    auto *titleLabel = lookLabel(title, lookFont(18, 700), dark);
    titleLabel->setObjectName(QStringLiteral("confirmTitle"));
    column->addWidget(titleLabel);
    column->addSpacing(12);
    auto *messageLabel = lookLabel(message, lookFont(15), grey);
    messageLabel->setObjectName(QStringLiteral("confirmMessage"));
    // The width is fixed, so a long message must wrap: 400 less the margins of 22 on each side
    // leaves 356 for a line, and the dialog grows in height.
    messageLabel->setWordWrap(true);
    column->addWidget(messageLabel);
    column->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFont(lookFont(15, 600));
    cancel->setMinimumHeight(42);
    cancel->setStyleSheet(QStringLiteral("QPushButton{background:white;color:%1;border:1px solid %2;border-radius:10px;}"
                                         "QPushButton:hover{background:%3;}")
                              .arg(css(grey), css(border), css(veryLightTeal)));
    auto *confirm = new QPushButton(confirmLabel);
    confirm->setObjectName(QStringLiteral("confirmAccept"));
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setFont(lookFont(15, 700));
    confirm->setMinimumHeight(42);
    confirm->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:10px;}")
                               .arg(css(danger ? red : primary)));
    // Equal stretch gives both buttons the same width, whatever the length of the confirm label.
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { closeOwnDialog(this, false); });
    connect(confirm, &QPushButton::clicked, this, [this] { closeOwnDialog(this, true); });
}
