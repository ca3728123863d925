/*
 * Builds a yes-or-no box and lets a coroutine wait for the answer. askQuestion() shows the box
 * through the host's overlay and suspends; a button calls answer(), which dismisses the box with a
 * value, and that value resumes the coroutine. The box derives its height from its wrapped text at
 * a fixed width.
 */
#include "ui/question_dialog.h"

#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"
#include "ui/widget_blocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class QuestionBox : public QWidget {
public:
    explicit QuestionBox(const QuestionOptions &options)
    {
        setObjectName(QStringLiteral("questionDialog"));
        setAttribute(Qt::WA_StyledBackground, true);
        setFixedWidth(wpx(options.width));
        setStyleSheet("#questionDialog{background:@white;border-radius:%1px;}"_qss.arg(px(pal::largeRadius)));
        // Large print has fixed, larger type, as the screens around it.
        const auto font = [large = options.largePrint](double size) { return large ? int(size * 1.25) : sppx(size); };
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(wpx(20), hpx(20), wpx(20), hpx(16));
        layout->setSpacing(hpx(10));
        // Without an icon no label is added, so no empty row or spacing remains above the title.
        if (!options.icon.isEmpty()) {
            QLabel *mark = namedLabel(QStringLiteral("questionIcon"), options.icon, this,
                                      "color:@orange700;font-size:%1px;"_qss.arg(font(32)));
            mark->setAlignment(Qt::AlignCenter);
            layout->addWidget(mark);
        }
        QLabel *title = wrappedLabel(options.title, this,
                                     "color:@grey900;font-weight:bold;font-size:%1px;"_qss.arg(font(16)));
        title->setObjectName(QStringLiteral("questionTitle"));
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        QLabel *text = wrappedLabel(options.text, this, "color:@grey700;font-size:%1px;"_qss.arg(font(14)));
        text->setObjectName(QStringLiteral("questionText"));
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(wpx(12));
        auto *cancel = new QPushButton(options.cancelText, this);
        cancel->setObjectName(QStringLiteral("questionCancel"));
        cancel->setStyleSheet(
            FlatButtonStyle().colors(pal::grey200, pal::grey800).padding(hpx(8), wpx(12)).font(font(14)).sheet());
        auto *ok = new QPushButton(options.confirmText, this);
        ok->setObjectName(QStringLiteral("questionConfirm"));
        // A destructive question gets a red confirm button in place of the blue one; the cancel
        // button looks the same in both cases.
        ok->setStyleSheet(FlatButtonStyle()
                              .colors(options.destructive ? pal::red700 : pal::blue700, pal::white)
                              .padding(hpx(8), wpx(12))
                              .font(font(14))
                              .sheet());
        for (QPushButton *button : {cancel, ok}) {
            button->setCursor(Qt::PointingHandCursor);
            // Equal stretch shares the row evenly, whatever the length of the two texts.
            buttons->addWidget(button, 1);
        }
        connect(cancel, &QPushButton::clicked, this, [this] { answer(false); });
        connect(ok, &QPushButton::clicked, this, [this] { answer(true); });
        layout->addLayout(buttons);
    }

    // The height its lines need at its fixed width, asked of whatever layout places it: one that
    // reads only the size hint, or squeezes to the minimum, still shows every line.
    QSize sizeHint() const override
    {
        // The style sheet sets the font sizes, so it must be applied before the lines are
        // measured; otherwise the height could be worked out from the default font.
        ensurePolished();
        return {width(), layout()->totalHeightForWidth(width())};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Nor lower than that where it is placed.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const int needed = layout()->totalHeightForWidth(width());
        // Setting the minimum can cause another resize. The width is fixed, so the second pass
        // finds the same height and stops here.
        if (minimumHeight() != needed)
            setMinimumHeight(needed);
    }

private:
    void answer(bool value)
    {
        // Outside an overlay there is nothing to dismiss, and a click has no effect.
        if (Overlay *overlay = Overlay::of(this))
            overlay->dismissContaining(this, value);
    }
};

} // namespace

// The box is created without a parent, so the caller has to place it somewhere that takes
// ownership.
QWidget *questionBox(const QuestionOptions &options) { return new QuestionBox(options); }

// The options are taken by value because the coroutine keeps its own copy while suspended; a
// reference could outlive the caller's object. The host is used only before the wait.
QCoro::Task<bool> askQuestion(QWidget *host, QuestionOptions options)
{
    Overlay *overlay = Overlay::of(host);
    // With no overlay the question cannot be shown, and the result is the same as a refusal.
    if (!overlay)
        co_return false;
    DialogOptions dialog;
    dialog.tag = options.tag;
    auto shown = overlay->showDialog(questionBox(options), dialog);
    const std::optional<bool> answer = co_await shown;
    // A dialog that ends without a value counts as no, so a caller acts only on an explicit
    // confirmation.
    co_return answer.value_or(false);
}
