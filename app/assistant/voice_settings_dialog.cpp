/*
 * Draws the voice settings dialog and keeps it in step with the stored settings. The constructor
 * builds the fixed parts once; rebuild() then sets their texts and refills the voice area from the
 * load flags, the voice list and the settings, so new state shows only after a call to it. Clicks
 * go to the controller, and the settings' changed signal leads back to rebuild().
 * loadVoiceChoices() runs at opening and on retry, and may outlive the dialog while it waits for
 * the server.
 */
#include "assistant/voice_settings_dialog.h"

#include "assistant/assistant_controller.h"
#include "assistant/assistant_look.h"
#include "assistant/assistant_panel_widgets.h"
#include "assistant/assistant_settings.h"
#include "core/error_handlers.h"
#include "ui/failure.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/widget_blocks.h"

#include <QGraphicsEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace assistant_look;

QString effectiveVoiceId(const QString &chosen, const QString &defaultId, const std::vector<Voice> &voices)
{
    // The chosen id is returned without looking it up in the list: when it is not offered, no tile
    // matches and none is drawn as selected.
    if (!chosen.isEmpty())
        return chosen;
    // With voices a and b and nothing chosen, default b gives b, while an empty default or one not
    // offered, such as z, falls through to a.
    for (const Voice &v : voices)
        if (!defaultId.isEmpty() && v.id == defaultId)
            return defaultId;
    if (voices.empty())
        return {};
    return voices.front().id;
}

namespace {

// A click leaves m_on as it is; rebuild() sets it from the stored setting.
class ToggleSwitch : public HoverTile {
public:
    explicit ToggleSwitch(QWidget *parent = nullptr) : HoverTile(parent) { setFixedSize(46, 26); }
    void setOn(bool on)
    {
        m_on = on;
        update();
    }
    bool on() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? primary : QColor(pal::blueGreyL837));
        p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
        p.setBrush(Qt::white);
        // The knob is 26 - 6 = 20 px wide with a gap of 3 px, so its left edge is at 3 when off
        // and at 46 - 20 - 3 = 23 when on.
        const double d = height() - 6;
        p.drawEllipse(QRectF(m_on ? width() - d - 3 : 3, 3, d, d));
    }

private:
    bool m_on = false;
};

} // namespace

VoiceSettingsDialog::VoiceSettingsDialog(AssistantController &controller, QWidget *parent)
    : QFrame(parent), m_controller(controller)
{
    const DialogFrame frame = dialogFrame(this, QStringLiteral("voiceSettingsDialog"), 460, Icon::gear, QStringLiteral("语音设置"));
    QVBoxLayout *column = frame.column;
    auto *done = new QPushButton(QStringLiteral("完成"));
    done->setObjectName(QStringLiteral("voiceDone"));
    done->setFlat(true);
    done->setCursor(Qt::PointingHandCursor);
    done->setFont(lookFont(14.5, 600));
    done->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;padding:4px 8px;}").arg(css(primary)));
    connect(done, &QPushButton::clicked, this, [this] {
        if (Overlay *overlay = Overlay::of(this))
            overlay->dismissContaining(this);
    });
    frame.header->addWidget(done);
    column->addSpacing(6);

    auto *readBox = new QFrame;
    readBox->setObjectName(QStringLiteral("readBox"));
    readBox->setStyleSheet(QStringLiteral("#readBox{background:%1;border-radius:12px;}").arg(css(veryLightTeal)));
    auto *readRow = new QHBoxLayout(readBox);
    readRow->setContentsMargins(14, 12, 14, 12);
    auto *readTexts = new QVBoxLayout;
    readTexts->setSpacing(2);
    readTexts->addWidget(lookLabel(QStringLiteral("播报助手回复"), lookFont(14.5, 600), dark));
    m_readLine = lookLabel(QString(), lookFont(12), grey);
    m_readLine->setObjectName(QStringLiteral("readLine"));
    readTexts->addWidget(m_readLine);
    readRow->addLayout(readTexts, 1);
    auto *toggle = new ToggleSwitch;
    toggle->setObjectName(QStringLiteral("ttsSwitch"));
    m_switch = toggle;
    connect(toggle, &HoverTile::clicked, this, [this] { spawnGuarded(m_controller.toggleTtsEnabled()); });
    readRow->addWidget(toggle);
    column->addWidget(readBox);
    column->addSpacing(18);

    auto *voiceHeader = new QHBoxLayout;
    voiceHeader->setSpacing(10);
    voiceHeader->addWidget(lookLabel(QStringLiteral("音色"), lookFont(14.5, 700), dark));
    m_voiceHint = lookLabel(QString(), lookFont(12), grey);
    m_voiceHint->setObjectName(QStringLiteral("voiceHint"));
    voiceHeader->addWidget(m_voiceHint, 1);
    column->addLayout(voiceHeader);
    column->addSpacing(12);
    m_voiceArea = new QWidget;
    m_voiceArea->setObjectName(QStringLiteral("voiceArea"));
    new QVBoxLayout(m_voiceArea);
    m_voiceArea->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_voiceArea);

    // Connected only now because rebuild() uses the labels, the switch and the voice area without
    // null checks.
    connect(&m_controller.settings(), &AssistantSettings::changed, this, &VoiceSettingsDialog::rebuild);
    // The voice list is asked for at once, so the dialog is first drawn loading.
    spawnGuarded(loadVoiceChoices());
    rebuild();
}

QCoro::Task<> VoiceSettingsDialog::loadVoiceChoices()
{
    m_loading = true;
    m_failed = false;
    rebuild();
    // The dialog can be destroyed during the wait, which leaves `this` dangling; the pointer turns
    // null then and is tested after the wait, on success and on failure, before a member is
    // touched.
    QPointer<VoiceSettingsDialog> self(this);
    AssistantController &controller = m_controller;
    try {
        auto fetch = controller.fetchTtsVoices();
        VoiceList list = co_await fetch;
        if (!self)
            co_return;
        m_voices = std::move(list.voices);
        m_defaultId = list.defaultVoice;
        // rebuild() stops at the loading line while this is set, so it is cleared first.
        m_loading = false;
        rebuild();
        const QString chosen = controller.settings().voice();
        bool offered = false;
        for (const Voice &v : m_voices)
            offered = offered || v.id == chosen;
        // A stored voice that is not offered gives way to the default: stored x, with a and b
        // offered and default a, becomes a. An empty choice stays empty and so keeps following the
        // default.
        if (!chosen.isEmpty() && !m_defaultId.isEmpty() && !offered)
            controller.settings().setTtsVoice(m_defaultId);
        emit voicesShown();
    } catch (...) {
        if (self) {
            m_loading = false;
            m_failed = true;
            rebuild();
        }
    }
}

void VoiceSettingsDialog::chooseVoice(const QString &voiceId)
{
    if (!m_controller.settings().ttsEnabled()) {
        Overlay::toast(this, QStringLiteral("先打开语音播报"));
        return;
    }
    try {
        m_controller.selectTtsVoice(voiceId);
    } catch (...) {
        // There is no return here: the preview is requested even when the selection failed.
        showFailure(Overlay::of(this), QString(), std::current_exception());
    }
    spawnGuarded(m_controller.previewVoice(voiceId));
}

void VoiceSettingsDialog::rebuild()
{
    const bool on = m_controller.settings().ttsEnabled();
    m_readLine->setText(on ? QStringLiteral("每条回复自动朗读") : QStringLiteral("已关闭：只显示文字，不朗读"));
    m_voiceHint->setText(on ? QStringLiteral("点音色试听，选中即生效") : QStringLiteral("打开播报后可选择"));
    // The cast holds because the constructor assigns only a ToggleSwitch; the header cannot name
    // that type, as it is local to this file.
    static_cast<ToggleSwitch *>(m_switch)->setOn(on);

    QLayout *area = m_voiceArea->layout();
    clearLayout(area);
    // Loading and failure are tested before the empty list, since m_voices is also empty until the
    // first answer arrives and would read as no voices configured.
    if (m_loading) {
        auto *line = lookLabel(QStringLiteral("音色加载中…"), lookFont(13), grey);
        line->setObjectName(QStringLiteral("voiceLoading"));
        area->addWidget(line);
        return;
    }
    if (m_failed) {
        auto *retry = new QPushButton(QStringLiteral("音色列表加载失败，点击重试"));
        retry->setObjectName(QStringLiteral("voiceRetry"));
        retry->setFlat(true);
        retry->setCursor(Qt::PointingHandCursor);
        retry->setFont(lookFont(13));
        retry->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;background:transparent;text-align:left;padding:0;}")
                                 .arg(css(grey)));
        connect(retry, &QPushButton::clicked, this, [this] { spawnGuarded(loadVoiceChoices()); });
        area->addWidget(retry);
        return;
    }
    if (m_voices.empty()) {
        auto *none = lookLabel(QStringLiteral("服务端未配置可选音色"), lookFont(12.5), grey);
        none->setObjectName(QStringLiteral("voiceNone"));
        area->addWidget(none);
        return;
    }
    auto *grid = new QWidget;
    auto *tiles = new QGridLayout(grid);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setHorizontalSpacing(10);
    tiles->setVerticalSpacing(10);
    const QString selected = effectiveVoiceId(m_controller.settings().voice(), m_defaultId, m_voices);
    int i = 0;
    for (const Voice &voice : m_voices) {
        auto *tile = new VoiceTile(voice, voice.id == selected, voice.id == m_defaultId, !on);
        // Copied for the handler, because `voice` refers into m_voices, which the next load
        // replaces.
        const QString id = voice.id;
        connect(tile, &HoverTile::clicked, this, [this, id] { chooseVoice(id); });
        // Two tiles to a row: the third voice (i = 2) lands in row 1, column 0.
        tiles->addWidget(tile, i / 2, i % 2, Qt::AlignLeft);
        ++i;
    }
    area->addWidget(grid);
}
