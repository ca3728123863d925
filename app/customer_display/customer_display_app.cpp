#include "customer_display/customer_display_app.h"

#include <QLabel>
#include <QVBoxLayout>

CustomerDisplayApp::CustomerDisplayApp(Json arguments, QWidget *parent)
    : QWidget(parent), m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("customerDisplayApp"));
    auto *layout = new QVBoxLayout(this);
    auto *welcome = new QLabel(QStringLiteral("欢迎光临"), this);
    welcome->setObjectName(QStringLiteral("customerDisplayWelcome"));
    welcome->setTextFormat(Qt::PlainText);
    welcome->setAlignment(Qt::AlignCenter);
    layout->addWidget(welcome);
}
