/*
 * Builds the cards a user sees during a self-update: the offer of a new build, the running
 * download and the question before a reinstall. Each constructor gets an empty white card from
 * createCard and fills it from top to bottom. In the offer and the reinstall question, a button
 * hands true or false to the overlay that holds the dialog, and that is their whole result. The
 * progress card reports a press through the caller's callback and stays open until something
 * outside takes it down.
 */
#include "update/update_dialogs.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/progress_ring.h"
#include "update/app_updater.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kFilled = "QPushButton { background: @teal500; color: white; border-radius: 8px; padding: 6px 18px; }"_qss;
const QString kText = "QPushButton { background: transparent; color: @teal700; border: none; padding: 6px 12px; }"_qss;

QPushButton *button(const QString &text, const QString &style, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setStyleSheet(style);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Asks for the overlay at the moment of the click, so the dialogs store no pointer to it. When
// Overlay::of returns null, the click has no effect.
void closeWith(QWidget *dialog, bool value)
{
    if (auto *overlay = Overlay::of(dialog))
        overlay->dismissContaining(dialog, value);
}

QLabel *titleLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("dialogTitle"));
    l->setStyleSheet("font-size: 18px; font-weight: bold; color: @greyL13;"_qss);
    return l;
}

} // namespace

// Puts the card into a new layout on `parent`, so `parent` must not have a layout yet. The card
// comes back without one, and the caller adds its own.
QWidget *createCard(QWidget *parent, int width)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("updateCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the rule on the card. Without it the white background and the round
    // corners would also reach the labels and buttons inside.
    card->setStyleSheet(QStringLiteral("#updateCard { background: white; border-radius: 14px; }"));
    card->setFixedWidth(width);
    auto *outer = new QVBoxLayout(parent);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    return card;
}

UpdateDialog::UpdateDialog(const UpdateInfo &info, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("updateDialog"));
    QWidget *card = createCard(this, 440);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 16);
    column->addWidget(titleLabel((info.force ? QStringLiteral("需要更新到 ") : QStringLiteral("发现新版本 ")) + info.version, card));

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    auto *description = new QLabel(info.description.isEmpty() ? QStringLiteral("本次更新包含功能优化与问题修复。") : info.description);
    description->setObjectName(QStringLiteral("updateDescription"));
    description->setTextFormat(Qt::PlainText); // the feed's text, never markup
    description->setWordWrap(true);
    description->setMinimumWidth(360);
    description->setStyleSheet("font-size: 14px; color: @greyL20;"_qss);
    bodyColumn->addWidget(description);
    bodyColumn->addSpacing(12);
    auto *note = new QLabel(QStringLiteral("更新过程中会自动关闭并重新打开收银程序，请先完成手上的单据。"));
    note->setWordWrap(true);
    note->setMinimumWidth(360);
    note->setStyleSheet("font-size: 12px; color: @greyL53;"_qss);
    bodyColumn->addWidget(note);
    bodyColumn->addStretch();
    auto *scroll = new QScrollArea(card);
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(320);
    body->setMinimumWidth(0);
    // As tall as the text needs, up to the maximum; only a long description scrolls.
    const int needed = std::max(body->sizeHint().height(), body->heightForWidth(440 - 48));
    // The text width is 392 px, the card's 440 less its two margins of 24, and the wrapped height
    // is measured at that width. A need of 150 gives a minimum of 166 and no scroll bar; a need of
    // 500 gives 516, cut to 320, which equals the maximum, so the text scrolls.
    scroll->setMinimumHeight(std::min(needed + 16, 320));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which switches this property on for its widget; left on, the body
    // would paint its own background over the white card.
    body->setAutoFillBackground(false);
    column->addWidget(scroll);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    // A forced build gets no declining button, so the card itself can then only answer true.
    if (!info.force) {
        auto *later = button(QStringLiteral("稍后再说"), kText, QStringLiteral("updateLater"), card);
        connect(later, &QPushButton::clicked, this, [this] { closeWith(this, false); });
        actions->addWidget(later);
    }
    auto *now = button(QStringLiteral("立即更新"), kFilled, QStringLiteral("updateNow"), card);
    connect(now, &QPushButton::clicked, this, [this] { closeWith(this, true); });
    actions->addWidget(now);
    column->addLayout(actions);
}

UpdateProgressDialog::UpdateProgressDialog(std::function<void()> onCancel, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("updateProgressDialog"));
    QWidget *card = createCard(this, 360);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(12);
    auto *ring = new ProgressRing(36, QColor(pal::teal500), card);
    column->addWidget(ring, 0, Qt::AlignHCenter);
    m_text = new QLabel(QStringLiteral("正在下载更新包 0%"), card);
    m_text->setObjectName(QStringLiteral("updateProgressText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setStyleSheet("font-size: 15px; color: @greyL13;"_qss);
    column->addWidget(m_text);
    auto *note = new QLabel(QStringLiteral("下载完成后会自动重启完成安装"), card);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet("font-size: 12px; color: @greyL53;"_qss);
    column->addWidget(note);
    auto *cancel = button(QStringLiteral("取消更新"), kText, QStringLiteral("updateCancel"), card);
    // The callback is copied, as it is needed after the constructor's argument has gone. An empty
    // one is skipped, since calling it would throw std::bad_function_call. The button stays
    // enabled, so repeated presses call it again.
    connect(cancel, &QPushButton::clicked, this, [onCancel] {
        if (onCancel)
            onCancel();
    });
    column->addWidget(cancel, 0, Qt::AlignHCenter);
}

void UpdateProgressDialog::setProgressText(const QString &text)
{
    m_text->setText(text);
}

QString UpdateProgressDialog::progressText() const
{
    return m_text->text();
}

// Only collects the answer: neither button downloads or opens anything itself.
ReinstallDialog::ReinstallDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("reinstallDialog"));
    QWidget *card = createCard(this, 420);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 16);
    column->addWidget(titleLabel(QStringLiteral("重新安装"), card));
    auto *text = new QLabel(QStringLiteral("将自动下载最新安装包并打开，请手动运行安装程序覆盖安装以获取最新功能。是否继续？"), card);
    text->setWordWrap(true);
    text->setStyleSheet("font-size: 14px; color: @greyL20;"_qss);
    column->addWidget(text);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    auto *cancel = button(QStringLiteral("取消"), kText, QStringLiteral("reinstallCancel"), card);
    auto *confirm = button(QStringLiteral("确认下载"), kFilled, QStringLiteral("reinstallConfirm"), card);
    connect(cancel, &QPushButton::clicked, this, [this] { closeWith(this, false); });
    connect(confirm, &QPushButton::clicked, this, [this] { closeWith(this, true); });
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    column->addLayout(actions);
}
