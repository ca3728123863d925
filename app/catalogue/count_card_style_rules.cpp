/*
 * Decides whether a count card covers a garment by turning the card's list of allowed entries into
 * two lookup tables and testing style and stuff against them. Parsing drops unusable entries, so a
 * list with nothing usable ends as empty rules, which cover every named style.
 */
#include "catalogue/count_card_style_rules.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"

bool CountCardStyleRules::permits(bool isVirtual, double price, const QString &stuff,
                                  const QString &style) const
{
    if (isVirtual)
        return false;
    // Tested before the style, so an item at 0.01 passes even with no style named.
    if (price <= 0.01)
        return true;
    const QString s = style.trimmed();
    if (s.isEmpty())
        return false;
    if (isEmpty() || styles.contains(s))
        return true;
    const QString st = stuff.trimmed();
    if (st.isEmpty())
        return false;
    const auto it = stuffs.constFind(s);
    return it != stuffs.constEnd() && it->contains(st);
}

CountCardStyleRules parseCountCardStyleRules(const Json &allowedStyles)
{
    CountCardStyleRules rules;
    if (!allowedStyles.is_array())
        return rules;
    for (const Json &element : allowedStyles) {
        const QString entry = jsonTextForm(element).trimmed();
        if (entry.isEmpty())
            continue;
        // Only the first separator counts: "A::B::C" gives style "A" and stuff "B::C".
        QStringList pieces = entry.split(QStringLiteral("::"));
        const QString style = pieces.takeFirst().trimmed();
        if (style.isEmpty())
            continue;
        const QString stuff = pieces.join(QStringLiteral("::")).trimmed();
        if (stuff.isEmpty())
            rules.styles.insert(style);
        else
            rules.stuffs[style].insert(stuff);
    }
    return rules;
}

CountCardStyleRules countCardRulesOf(const Json &card)
{
    return parseCountCardStyleRules(listAt(objectAt(card, "sys_card"), "allowed_styles"));
}

bool countCardCovers(const CountCardStyleRules &rules, bool isVirtual, double price,
                     const QString &stuff, const QString &style)
{
    // A price of 0.01 passes permits() but fails here; 0.02 can pass both.
    return rules.permits(isVirtual, price, stuff, style) && price > 0.01;
}

bool isCountCard(const Json &card)
{
    return stringAt(card, "type") == QStringLiteral("计次卡");
}
