#pragma once
// The root of a customer display window's instance: built from the window's argument map
// ("type" "customer_display", "current_shop", "current_brand", "rect").

#include "core/json.h"

#include <QWidget>

class CustomerDisplayApp : public QWidget {
    Q_OBJECT
public:
    explicit CustomerDisplayApp(Json arguments, QWidget *parent = nullptr);
    const Json &arguments() const { return m_arguments; }

private:
    Json m_arguments;
};
