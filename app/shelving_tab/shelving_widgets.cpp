/*
 * Collects an order line's photos for a gallery and builds a framed search field. The input and
 * the clear button work on one TextController: its textChanged signal shows or hides the button,
 * and a click empties it before calling onCleared, so the callback finds the field empty. The
 * frame, fonts and height wait for applySizes, which the constructor does not call.
 */
#include "shelving_tab/shelving_widgets.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "intake/order.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

std::vector<GalleryImage> lineGalleryImages(const Json &line)
{
    std::vector<GalleryImage> images;
    for (const Json &image : listAt(line, "order_images")) {
        if (!image.is_object())
            continue;
        // The try sits inside the loop, so an unreadable photo costs only itself: if the second of
        // three throws, the first and third are still returned in order.
        try {
            const OrderImage read = OrderImage::fromJson(image);
            images.push_back({read.id, read.url});
        } catch (const std::exception &error) {
            debugConsole(QStringLiteral("[Shelving] photo skipped: ") + exceptionText(error));
        }
    }
    return images;
}

ShelfSearchBox::ShelfSearchBox(const QString &name, const QString &placeholder, QWidget *parent) : QWidget(parent)
{
    setObjectName(name + QStringLiteral("Box"));
    // A plain QWidget subclass paints no style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(wpx(8), 0, wpx(4), 0);
    m_text = new TextController(this);
    PosTextFieldOptions options;
    options.placeholder = placeholder;
    options.keyboardType = KeyboardKind::Text;
    m_field = new PosTextField(m_text, options, this);
    m_field->setObjectName(name);
    row->addWidget(m_field, 1);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(name + QStringLiteral("Clear"));
    m_clear->setText(QStringLiteral("✕"));
    m_clear->setAutoRaise(true);
    m_clear->hide();
    row->addWidget(m_clear);
    connect(m_text, &TextController::textChanged, m_clear, [this](const QString &text) { m_clear->setVisible(!text.isEmpty()); });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_text->clear();
        if (onCleared)
            onCleared();
    });
}

void ShelfSearchBox::applySizes(const ShelfSizes &sizes)
{
    // The rule is bound to the object name set in the constructor, which keeps the border off the
    // inner field and button; renaming the box later would drop its frame.
    setStyleSheet(QStringLiteral("#%1{background:white;border:1px solid %2;border-radius:%3px;}")
                      .arg(objectName(), QString(pal::grey300))
                      .arg(sizes.corner(8)));
    m_field->lineEdit()->setStyleSheet(QStringLiteral("QLineEdit{border:none;background:transparent;font-size:%1px;}").arg(sizes.body()));
    m_clear->setStyleSheet(QStringLiteral("QToolButton{border:none;font-size:%1px;}").arg(sizes.body()));
    fitControl(this, sizes);
}
