/*
 * Computes stock from the position number alone, with no stored state, and supplies a fixed rule
 * list. Both shelf builders ask one count function, so the counts in the first list agree with the
 * number of items in the second. The list walks the full position range, while the line builder
 * takes the positions its caller names.
 */
#include "shelf_data.h"

#include <QString>

namespace {

// Positions 1..600 follow a fixed pattern; about two in five are taken.
int itemCountAt(int position)
{
    // Outside the range nothing hangs; the check also runs before the multiplication, so a huge
    // number cannot overflow it.
    if (position < 1 || position > 600)
        return 0;
    // Only the last digit of position matters: 3 gives 122, h = 2 and three items, while 1 gives
    // 48, h = 8 and none.
    const int h = (position * 37 + 11) % 10;
    return h < 4 ? 1 + h % 3 : 0;
}

const char *const kProducts[] = {"羊毛大衣", "西裤", "真丝衬衫", "羽绒服", "连衣裙", "夹克", "毛衣", "窗帘"};
const char *const kClients[] = {"王女士", "李先生", "张女士", "", "陈先生"};

} // namespace

Json demoOccupiedShelves()
{
    Json list = Json::array();
    for (int position = 1; position <= 600; ++position)
        if (const int count = itemCountAt(position))
            list.push_back(Json{{"position", position}, {"item_count", count}});
    return list;
}

Json demoOccupiedLines(const QList<int> &positions)
{
    Json shelves = Json::array();
    for (int position : positions) {
        const int count = itemCountAt(position);
        if (count == 0)
            continue;
        Json items = Json::array();
        for (int i = 0; i < count; ++i) {
            // Neighbouring items get consecutive k, so names vary: position 3 starts at k = 9, the
            // second product.
            const int k = position * 3 + i;
            items.push_back(Json{{"line_id", QStringLiteral("L%1-%2").arg(position).arg(i).toStdString()},
                                 {"product_name", kProducts[k % 8]},
                                 {"quantity", 1},
                                 {"order_number", QStringLiteral("DX2026121%1").arg(position * 7 % 1000, 4, 10, QLatin1Char('0')).toStdString()},
                                 {"client_name", kClients[k % 5]}});
        }
        shelves.push_back(Json{{"position", position}, {"items", items}});
    }
    return shelves;
}

Json demoShelfRules()
{
    // Optional keys differ by rule: r3 has no position range, r4 no style or auto_assign.
    return Json::array({
        Json{{"id", "r1"}, {"name", "外套区"}, {"short_name", "外套"}, {"position_start", 1000}, {"position_end", 1999},
             {"style", "外套"}, {"enabled", true}, {"auto_assign", true}},
        Json{{"id", "r2"}, {"name", "裤装区"}, {"short_name", "裤装"}, {"position_start", 2000}, {"position_end", 2499},
             {"style", "裤子"}, {"enabled", true}, {"auto_assign", true}},
        Json{{"id", "r3"}, {"name", "皮具护理"}, {"short_name", "皮具"}, {"style", "皮具"}, {"enabled", true}, {"auto_assign", false}},
        Json{{"id", "r4"}, {"name", "家纺大件"}, {"short_name", "家纺"}, {"position_start", 3000}, {"position_end", 3200},
             {"enabled", true}},
        Json{{"id", "r5"}, {"name", "停用规则"}, {"position_start", 5000}, {"position_end", 5100}, {"enabled", false}},
    });
}
