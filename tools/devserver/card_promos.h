#pragma once
// The promo codes of card issue ("scene": "card"), which the one "/coupons/check" and reserve
// routes of coupon_routes.cpp hand over.

#include "core/json.h"

#include <QString>

Json checkCardPromo(const Json &body);
Json reserveCardPromo(const QString &code, const Json &body);
