/*
 * Shows how many intake photos still wait for upload and offers a retry. Two free functions decide
 * from the upload state alone whether the banner shows and what it says; the widget applies both
 * in setState, which must be called on every change because the banner does not watch the uploads
 * itself.
 */
#include "intake_tab/photo_upload_banner.h"

#include "intake_tab/fit_label.h"
#include "intake_tab/intake_icons.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

bool photoUploadBannerShown(const PhotoUploadState &state)
{
    // A running upload keeps the banner up even when the pending count is 0.
    return state.pending > 0 || state.running;
}

QString photoUploadBannerText(const PhotoUploadState &state)
{
    if (state.running)
        return QStringLiteral("拍照收衣：正在后台上传 ") + QString::number(state.pending) + QStringLiteral(" 张…");
    QString text = QStringLiteral("拍照收衣：") + QString::number(state.pending) + QStringLiteral(" 张待上传");
    // Failures are mentioned only while nothing runs: 3 pending with 1 failed reads "拍照收衣：3 张待上传（1
    // 张失败）".
    if (state.failed >= 1)
        text += QStringLiteral("（") + QString::number(state.failed) + QStringLiteral(" 张失败）");
    return text;
}

PhotoUploadBanner::PhotoUploadBanner(std::function<void()> onRetry, QWidget *parent)
    : QWidget(parent), m_onRetry(std::move(onRetry))
{
    setObjectName(QStringLiteral("photoUploadBanner"));
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("photoUploadText"));
    m_text->setTextFormat(Qt::PlainText);
    m_retry = new QPushButton(QStringLiteral("重试"), this);
    m_retry->setObjectName(QStringLiteral("photoUploadRetry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setFlat(true);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    row->addWidget(m_retry);
    // Hidden explicitly, so showing the parent does not reveal an empty banner before the first
    // setState.
    setVisible(false);
}

void PhotoUploadBanner::setState(const PhotoUploadState &state, bool largePrint)
{
    const int font = sppx(largePrint ? 22 : 14);
    const QColor tint(pal::orange900);
    layout()->setContentsMargins(wpx(12), hpx(largePrint ? 8 : 6), wpx(8), hpx(largePrint ? 8 : 6));
    m_icon->setPixmap(intakeIcon(IntakeIcon::upload, font + 4, tint));
    m_text->setText(photoUploadBannerText(state));
    m_text->setFont(intakeFont(font, largePrint ? 700 : 400));
    m_text->setStyleSheet("color:@deepOrange900;"_qss);
    // No retry can be pressed while an upload is already running.
    m_retry->setVisible(!state.running);
    m_retry->setStyleSheet("QPushButton{color:@blue800;font-size:%1px;font-weight:700;border:none;padding:2px 10px;}"_qss
                               .arg(font));
    // The name selector keeps the border and background off the child labels.
    setStyleSheet("#photoUploadBanner{background:@orange50;border:%1px solid @orange300;border-radius:%2px;}"_qss
                      .arg(largePrint ? 2 : 1)
                      .arg(largePrint ? 0 : 8));
    setVisible(photoUploadBannerShown(state));
}

QString PhotoUploadBanner::text() const
{
    return m_text->text();
}
