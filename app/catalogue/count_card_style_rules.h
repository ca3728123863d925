#pragma once
// Which garment styles a count card may pay for, read from the card type's "allowed_styles"
// entries "style" or "style::stuff".

#include "core/json.h"

#include <QHash>
#include <QSet>
#include <QString>

struct CountCardStyleRules {
    QSet<QString> styles;                 // whole styles
    QHash<QString, QSet<QString>> stuffs; // style -> allowed stuffs

    bool isEmpty() const { return styles.isEmpty() && stuffs.isEmpty(); }

    // Virtual products never; a price of 0.01 or less always; otherwise the style must be named
    // and covered (empty rules cover every named style).
    bool permits(bool isVirtual, double price, const QString &stuff, const QString &style) const;
};

// From the "allowed_styles" value (null or not a list: empty rules). Never throws.
CountCardStyleRules parseCountCardStyleRules(const Json &allowedStyles);
// A card map of the type "计次卡" (null when no card is selected).
bool isCountCard(const Json &card);

// The rules of a card map: its "sys_card" -> "allowed_styles".
CountCardStyleRules countCardRulesOf(const Json &card);

// permits() and a price above 0.01: the card actually pays for it.
bool countCardCovers(const CountCardStyleRules &rules, bool isVirtual, double price,
                     const QString &stuff, const QString &style);
