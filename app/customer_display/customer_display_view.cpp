/*
 * Turns one data map into one of three full-window screens and rebuilds that screen from scratch
 * whenever the data is replaced or the scale changes noticeably. CustomerDisplayView owns the map
 * and the current screen; the screen classes take what they need from the map in their
 * constructors and keep no link to it, so new data can only show through redraw(). Every size is
 * given in design units and multiplied by the scale in force when the screen was built.
 */
#include "customer_display/customer_display_view.h"

#include "customer_display/display_icons.h"
#include "customer_display/display_intake_view.h"
#include "customer_display/display_rules.h"
#include "core/dotenv.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

QString displayLogoPath() { return DotEnv::assetsDir() + QStringLiteral("/logo.svg"); }

namespace {

// Centred, and letting touches through to the screen behind it.
QLabel *displayLabel(const QString &text, const QString &name, QWidget *parent)
{
    QLabel *label = namedLabel(name, text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The letter spacing is absolute, in pixels, so it has to be scaled along with the size: a spacing
// of 10 at scale 0.5 becomes 5 pixels.
QFont displayFont(double size, double s, int weight, double spacing)
{
    QFont f;
    f.setPixelSize(px(size, s));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing * s);
    return f;
}

// Text lives in child labels laid out once in the constructor; the gradient, mark and circle are
// painted beneath them from the current window size, so they follow small resizes that do not
// rebuild the screen.
class WelcomeScreen : public QWidget {
public:
    WelcomeScreen(const Json &data, double s, std::function<void()> tapped, QWidget *parent)
        : QWidget(parent), m_scale(s), m_tapped(std::move(tapped))
    {
        setObjectName(QStringLiteral("displayWelcome"));
        m_logo = std::make_unique<QSvgRenderer>(displayLogoPath());
        // A missing or unreadable file leaves an invalid renderer. Dropping it lets paintEvent
        // choose between mark and glyph by testing the pointer alone.
        if (!m_logo->isValid())
            m_logo.reset();
        setProperty("logoShown", m_logo != nullptr);
        const Json brand = displayBrandMap(data);
        const Json shop = displayShopOf(data);
        auto *column = new QVBoxLayout(this);
        column->setAlignment(Qt::AlignHCenter);
        // The title starts at a fixed distance from the top rather than being centred; the stretch
        // at the end takes up whatever height is left.
        column->addSpacing(px(240, s));
        auto *title = displayLabel(brandTitle(brand, shop), QStringLiteral("brandTitle"), this);
        title->setFont(displayFont(128, s, 700, 10));
        title->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
        auto *shadow = new QGraphicsDropShadowEffect(title);
        shadow->setBlurRadius(px(24, s));
        shadow->setOffset(0, px(6, s));
        shadow->setColor(QColor(pal::cyanL8A55));
        title->setGraphicsEffect(shadow);
        column->addWidget(title, 0, Qt::AlignHCenter);
        column->addSpacing(px(48, s));
        auto *slogan = displayLabel(brandSlogan(brand, shop), QStringLiteral("brandSlogan"), this);
        slogan->setFont(displayFont(56, s, 300, 6));
        slogan->setStyleSheet(QStringLiteral("color:rgba(255,255,255,242);background:rgba(255,255,255,26);"
                                             "border:1px solid rgba(255,255,255,51);border-radius:%1px;padding:%2px %3px;")
                                  .arg(px(48, s)).arg(px(12, s)).arg(px(40, s)));
        column->addWidget(slogan, 0, Qt::AlignHCenter);
        column->addStretch();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor(pal::tealL58));
        g.setColorAt(1, QColor(pal::cyanL20));
        p.fillRect(rect(), g);
        if (m_logo) {
            // Filling the window without distortion: the mark keeps its shape and is cut at the edges.
            const QSizeF mark = m_logo->viewBoxF().size();
            // The larger ratio covers the window. A 100 x 100 mark in 1024 x 768 gives 10.24 and
            // 7.68, so it is drawn at 1024 x 1024 with a top of -128, losing 128 pixels above and
            // below.
            const double fill = std::max(width() / mark.width(), height() / mark.height());
            const QSizeF drawn = mark * fill;
            // Opacity applies to everything the painter draws next, so it is put back to 1 before
            // the circle.
            p.setOpacity(0.18);
            m_logo->render(&p, QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn));
            p.setOpacity(1);
        } else {
            QFont f;
            f.setPixelSize(px(220, m_scale));
            p.setFont(f);
            p.setPen(QColor(pal::whiteA12));
            p.drawText(QRect(0, 0, width(), height() / 3), Qt::AlignCenter, QStringLiteral("✿"));
        }
        const double d = 720 * m_scale;
        const QRectF circle(width() / 2.0 - d / 2, height() / 2.0 - d / 2, d, d);
        QRadialGradient glow(circle.center(), d / 2);
        // The first colour holds from the centre to 85% of the radius, so the glow is only a rim:
        // at scale 1 it runs from 306 to 360 pixels out.
        glow.setColorAt(0.85, QColor(pal::whiteClear));
        glow.setColorAt(1, QColor(pal::whiteA7));
        p.setBrush(glow);
        // The outline never gets thinner than one pixel: at scale 0.25 the scaled width would be
        // 0.5.
        p.setPen(QPen(QColor(pal::whiteA8), std::max(1.0, 2 * m_scale)));
        p.drawEllipse(circle);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_tapped)
            m_tapped();
    }

private:
    double m_scale;
    std::function<void()> m_tapped;
    std::unique_ptr<QSvgRenderer> m_logo;
};

// Uses the map only for the two optional lines above the prompt. The stretches at both ends keep
// the whole block centred vertically, however many of those lines are present.
class PasswordScreen : public QWidget {
public:
    PasswordScreen(const Json &data, double s, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("displayPassword"));
        auto *column = new QVBoxLayout(this);
        column->setAlignment(Qt::AlignCenter);
        column->addStretch();
        QWidget *icon = displayIcon(DisplayIconKind::Lock, px(160, s), Qt::white, this);
        icon->setObjectName(QStringLiteral("passwordIcon"));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        const QString cardLine = passwordCardLine(data);
        // An empty line gets no label at all, so it leaves no gap in the column; the remark below
        // is treated the same way.
        if (!cardLine.isEmpty()) {
            auto *l = displayLabel(cardLine, QStringLiteral("passwordCardLine"), this);
            l->setStyleSheet(QStringLiteral("color:rgba(255,255,255,230);font-size:%1px;background:transparent;").arg(px(48, s)));
            column->addWidget(l);
        }
        const QString remark = passwordRemarkLine(data);
        if (!remark.isEmpty()) {
            auto *l = displayLabel(remark, QStringLiteral("passwordRemarkLine"), this);
            l->setStyleSheet(QStringLiteral("color:rgba(255,255,255,178);font-size:%1px;background:transparent;").arg(px(36, s)));
            column->addWidget(l);
        }
        auto *ask = displayLabel(QStringLiteral("请在键盘输入会员卡密码"), QStringLiteral("passwordAsk"), this);
        ask->setStyleSheet(QStringLiteral("color:white;font-weight:700;font-size:%1px;background:transparent;").arg(px(64, s)));
        column->addWidget(ask);
        auto *hint = displayLabel(QStringLiteral("（如不设置请直接按回车）"), QStringLiteral("passwordHint"), this);
        hint->setStyleSheet(QStringLiteral("color:rgba(255,255,255,178);font-size:%1px;background:transparent;").arg(px(40, s)));
        column->addWidget(hint);
        column->addSpacing(px(24, s));
        // A fixed prompt: nothing typed is ever echoed here.
        auto *box = displayLabel(QStringLiteral("******"), QStringLiteral("passwordBox"), this);
        box->setFixedSize(px(800, s), px(160, s));
        // Set as a font rather than in the style sheet like the labels above, because displayFont
        // also carries the letter spacing between the asterisks.
        box->setFont(displayFont(80, s, 400, 10));
        box->setStyleSheet(QStringLiteral("color:white;background:rgba(255,255,255,26);border:1px solid rgba(255,255,255,77);"
                                          "border-radius:%1px;").arg(px(24, s)));
        column->addWidget(box, 0, Qt::AlignHCenter);
        column->addStretch();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(pal::twBlue900));
        g.setColorAt(1, QColor(pal::indigoL14));
        p.fillRect(rect(), g);
    }
};

} // namespace

CustomerDisplayView::CustomerDisplayView(Json data, QWidget *parent) : QWidget(parent), m_data(std::move(data))
{
    setObjectName(QStringLiteral("customerDisplayView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The first screen is built here, before the owner has had a chance to set onWelcomeTapped.
    redraw();
}

// The smaller of the two ratios wins, so the design fits in both directions: 1920 x 1080 gives
// 1.875 and 1.406, hence 1.406. An empty size counts as the design size, scale 1, and tiny windows
// stop at 0.25.
double CustomerDisplayView::scale() const
{
    const QSize size = this->size().isValid() && !this->size().isEmpty() ? this->size() : QSize(1024, 768);
    return std::max(0.25, std::min(size.width() / 1024.0, size.height() / 768.0));
}

void CustomerDisplayView::setData(Json data)
{
    m_data = std::move(data);
    redraw();
}

void CustomerDisplayView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Compared with the scale of the last build, not with the previous size, so many small steps
    // while dragging add up to a rebuild. From 1024 x 768 to 1030 x 772 the scale moves by about
    // 0.005 and the screen is kept.
    if (std::abs(scale() - m_builtScale) > 0.01)
        redraw();
}

// Replaces the current screen with a new one for m_data. The old one leaves the layout and is
// deleted before its successor is made, so the layout holds a single screen.
void CustomerDisplayView::redraw()
{
    const double s = scale();
    m_builtScale = s;
    if (m_screen) {
        layout()->removeWidget(m_screen);
        delete m_screen.data();
    }
    QWidget *screen = nullptr;
    switch (displayScreenFor(m_data)) {
    case DisplayScreen::Password:
        screen = new PasswordScreen(m_data, s, this);
        break;
    case DisplayScreen::Intake: {
        auto *holder = new QWidget(this);
        holder->setObjectName(QStringLiteral("displayIntake"));
        holder->setAttribute(Qt::WA_StyledBackground);
        // The selector names the holder, so the background does not spread to the widgets inside
        // it.
        holder->setStyleSheet("#displayIntake{background:@greyL965;}"_qss);
        auto *margin = new QVBoxLayout(holder);
        margin->setContentsMargins(px(40, s), px(40, s), px(40, s), px(40, s));
        // The intake view is handed an array in any case: a missing or non-array "items" becomes
        // an empty one.
        Json items = m_data.contains("items") && m_data["items"].is_array() ? m_data["items"] : Json::array();
        margin->addWidget(new DisplayIntakeView(m_data["selectedCard"], std::move(items), s, holder));
        screen = holder;
        break;
    }
    case DisplayScreen::Welcome:
        // The callback is looked up at the moment of the tap, not copied now; a copy would be
        // empty in the first screen, which is built before the owner assigns it.
        screen = new WelcomeScreen(m_data, s, [this] { if (onWelcomeTapped) onWelcomeTapped(); }, this);
        break;
    }
    m_screen = screen;
    layout()->addWidget(screen);
    // A child created under a parent that is already visible starts out hidden, as happens on each
    // later redraw.
    screen->show();
}
