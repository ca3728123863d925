#include "app_entry.h"

#include "embedding/engine.h"

#include <QLabel>

void appMain(Engine &engine)
{
    // Replaced by the start-up sequence of the foundation.
    auto *root = new QLabel(QStringLiteral("Tillora"));
    root->setAlignment(Qt::AlignCenter);
    engine.setRootWidget(root);
}
