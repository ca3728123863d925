/*
 * Generates the demo catalogue from fixed word lists and integer hashing, so equal arguments give
 * equal JSON on each run. One style table feeds both the garment tree and the products, and
 * products refer to their style and stuff by the same names the tree shows, not by its ids. The
 * shop id is hashed together with a product's position to vary prices and similar values. Brands
 * start with a fixed list and continue with composed names; their logos are drawn pixel by pixel
 * and packed by a small PNG writer. Only constant tables outlive a call, so the functions need no
 * order.
 */
#include "catalogue_data.h"

#include <QtEndian>

#include <array>
#include <cmath>

namespace {

// One row of the table: each round of demoCatalogueProducts pairs one variant with each stuff of
// the row.
struct Style {
    const char *name;
    int od;
    std::vector<const char *> stuffs;
    std::vector<const char *> variants;
    double basePrice;
    // For a virtual row the variant alone is the product name, so its variants must not be empty,
    // unlike the leading "" of the garment rows.
    bool isVirtual = false;
};

// Row and word order matter: tree ids and product numbers are handed out by position, so inserting
// a word shifts the ones after it. The leading "" variant makes the first round produce plain
// names such as "衬衫".
const std::vector<Style> &styles()
{
    static const std::vector<Style> s = {
        {"上衣", 100, {"衬衫", "T恤", "毛衣", "卫衣", "针织衫", "马甲"},
         {"", "男士", "女士", "真丝", "纯棉", "羊毛", "长袖", "短袖", "亚麻", "儿童"}, 15},
        {"裤装", 95, {"西裤", "牛仔裤", "休闲裤", "短裤", "运动裤"},
         {"", "男士", "女士", "羊毛", "灯芯绒", "儿童", "阔腿", "九分"}, 15},
        {"裙装", 90, {"连衣裙", "半身裙", "礼服", "旗袍", "婚纱"},
         {"", "真丝", "雪纺", "蕾丝", "长款", "短款", "刺绣", "针织"}, 25},
        {"外套", 85, {"西装", "大衣", "风衣", "夹克", "皮衣", "棉服"},
         {"", "男士", "女士", "羊绒", "双面呢", "长款", "短款", "修身", "儿童"}, 35},
        {"羽绒服", 80, {"短款羽绒服", "长款羽绒服", "羽绒马甲", "羽绒裤"},
         {"", "白鸭绒", "白鹅绒", "轻薄", "加厚", "连帽", "儿童"}, 45},
        {"皮具", 70, {"手提包", "钱包", "皮带", "双肩包", "旅行箱"},
         {"", "小牛皮", "羊皮", "鳄鱼纹", "漆皮", "麂皮", "帆布拼皮"}, 80},
        {"鞋靴", 65, {"运动鞋", "皮鞋", "靴子", "高跟鞋", "雪地靴", "帆布鞋"},
         {"", "男士", "女士", "真皮", "翻毛皮", "儿童", "高帮", "低帮"}, 25},
        {"家纺", 60, {"被套", "床单", "窗帘", "地毯", "沙发套", "枕头"},
         {"", "单人", "双人", "加大", "真丝", "纯棉", "羊毛", "遮光"}, 30},
        {"配饰", 50, {"围巾", "帽子", "领带", "手套", "披肩"},
         {"", "羊绒", "真丝", "毛线", "皮质", "棒球"}, 12},
        {"奢护", 40, {"奢品包护理", "奢品鞋护理", "皮衣翻新", "改色"},
         {"", "基础", "深度", "修复", "上色", "全套"}, 200},
        {"其他服务", 10, {"加急", "上门", "包装"},
         {"加急费", "次日达", "上门取件", "上门送件", "礼盒包装", "防尘袋"}, 10, true},
    };
    return s;
}

// Scrambles the bits so that neighbouring inputs give unrelated outputs. Each step can be undone
// (xor with a shifted copy, multiplication by an odd number modulo 2^32), so two different inputs
// never share a result.
quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// FNV-1a over UTF-16 units instead of bytes. It gives the same number in each process, which qHash
// with its per-process seed doesn't promise, and the catalogue must not change between runs.
quint32 seedOf(const QString &text)
{
    quint32 h = 2166136261U;
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 16777619U;
    }
    return h;
}

// An entry without a parent still carries "parent_id", as null. "extra" appears only for a price
// above zero, so a free colour or detail has no such key.
Json entry(qint64 id, const char *name, qint64 od, std::optional<qint64> parent = std::nullopt,
           double price = 0, const char *type = "attr")
{
    Json e = {{"id", id}, {"type", type}, {"name", name}, {"parent_id", parent ? Json(*parent) : Json(nullptr)},
              {"od", od}};
    if (price > 0)
        e["extra"] = {{"price", price}};
    return e;
}

// The reflected CRC-32 that PNG prescribes, one table lookup per byte. The table is computed on
// the first call and kept.
quint32 crc32(const QByteArray &data)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFU;
    for (const char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

// The length counts the data alone, while the checksum covers type and data together. An empty
// IEND chunk therefore has length 0 but still a CRC over its four letters. The type must be
// exactly four characters.
void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    QByteArray body(type, 4);
    body.append(data);
    png.append(body);
    char crc[4];
    qToBigEndian<quint32>(crc32(body), crc);
    png.append(crc, 4);
}

} // namespace

// The caller must supply at least side * side * 4 bytes, row by row from the top; the size isn't
// checked here.
QByteArray encodeRgbaPng(const QByteArray &rgba, int side)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Width and height take the first eight bytes, big-endian. The last three stay zero: standard
    // compression, standard filtering, no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(side), header.data());
    qToBigEndian<quint32>(quint32(side), header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    appendChunk(png, "IHDR", header);
    QByteArray raw;
    // Each row has one filter byte in front of its pixels, so a side of 96 needs (96 * 4 + 1) * 96
    // = 36960 bytes.
    raw.reserve((side * 4 + 1) * side);
    for (int y = 0; y < side; ++y) {
        raw.append('\0'); // no filter
        raw.append(rgba.constData() + y * side * 4, side * 4);
    }
    // qCompress gives a zlib stream after a 4-byte length.
    appendChunk(png, "IDAT", qCompress(raw, 9).mid(4));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

QString demoLogoDataUrl(quint32 seed, int side)
{
    const quint32 h = mix(seed);
    // Masking with 0x7F keeps each channel between 40 and 167, so the disc stays clearly darker
    // than the 250/245/235 used for the light marks.
    const quint8 r = quint8(40 + (h & 0x7F)), g = quint8(40 + ((h >> 8) & 0x7F)), b = quint8(40 + ((h >> 16) & 0x7F));
    // Taken from the top byte, which the colours don't use, so pattern and colour vary
    // independently.
    const int pattern = int((h >> 24) % 3);
    QByteArray rgba(side * side * 4, '\0');
    const double c = (side - 1) / 2.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Distance from the centre in units of the radius. With a side of 96 the centre is
            // 47.5, so the corner pixel has d of about 1.41 and stays transparent.
            const double d = std::hypot(x - c, y - c) / c;
            char *px = rgba.data() + (y * side + x) * 4;
            if (d > 1.0)
                continue; // transparent outside the disc
            // The ring appears in each badge. Pattern 1 adds a diagonal band, |x - y| below 9 for
            // a side of 96, pattern 2 a central dot, and pattern 0 nothing more.
            bool light = d > 0.78 && d < 0.9;
            if (pattern == 1)
                light = light || (std::abs((x - y)) < side / 10);
            else if (pattern == 2)
                light = light || (d < 0.35);
            px[0] = char(light ? 250 : r);
            px[1] = char(light ? 245 : g);
            px[2] = char(light ? 235 : b);
            px[3] = char(255);
        }
    }
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(encodeRgbaPng(rgba, side).toBase64());
}

Json demoCatalogueAttributes()
{
    Json categories = Json::array();
    qint64 id = 1000;
    for (const Style &s : styles()) {
        // Kept apart from the running id, because the children below advance it and still need
        // their parent's number. "上衣" gets 1001, its six children 1002 to 1007, and "裤装" 1008.
        const qint64 rootId = ++id;
        Json root = entry(rootId, s.name, s.od, std::nullopt, 0, "style");
        Json children = Json::array();
        // Counts down to 1, so the first stuff has the highest "od".
        int od = int(s.stuffs.size());
        for (const char *stuff : s.stuffs)
            children.push_back(entry(++id, stuff, od--, rootId, 0, "stuff"));
        root["children"] = children;
        categories.push_back(root);
    }
    Json colors = Json::array();
    const std::pair<const char *, double> colourList[] = {
        {"白色", 0}, {"黑色", 0}, {"灰色", 0}, {"米白", 0}, {"藏青", 0}, {"红色", 0}, {"酒红", 0},
        {"粉色", 0}, {"蓝色", 0}, {"天蓝", 0}, {"绿色", 0}, {"军绿", 0}, {"黄色", 0}, {"橙色", 0},
        {"紫色", 0}, {"棕色", 0}, {"咖啡色", 0}, {"驼色", 0}, {"卡其", 0}, {"杏色", 0}, {"青色", 0},
        {"金色", 5}, {"银色", 5}, {"花色", 3}, {"条纹", 0}, {"格子", 0}, {"拼色", 3}, {"荧光色", 5}};
    // Each list numbers from its own thousand, which keeps ids unique across the whole reply as
    // long as no list reaches a thousand entries. "od" falls from 100 in list order.
    qint64 cid = 2000, od = 100;
    for (const auto &[name, price] : colourList)
        colors.push_back(entry(++cid, name, od--, std::nullopt, price, "color"));
    Json details = Json::array();
    const std::pair<const char *, double> detailList[] = {
        {"破洞", 0}, {"污渍", 0}, {"油渍", 10}, {"血渍", 15}, {"霉斑", 15}, {"起球", 0}, {"褪色", 0},
        {"缩水", 0}, {"染色", 0}, {"勾丝", 0}, {"开线", 0}, {"掉扣", 0}, {"拉链损坏", 0},
        {"发黄", 8}, {"异味", 5}, {"磨损", 0}, {"变形", 0}, {"笔渍", 10}, {"口红印", 10}};
    qint64 did = 3000;
    od = 100;
    for (const auto &[name, price] : detailList)
        details.push_back(entry(++did, name, od--, std::nullopt, price, "detail"));
    Json parts = Json::array();
    const std::pair<const char *, double> partList[] = {
        {"腰带", 0}, {"帽子", 0}, {"毛领", 15}, {"内胆", 20}, {"袖扣", 0}, {"胸针", 0}, {"肩垫", 0},
        {"可拆卸毛边", 12.5}, {"衣架", 0}, {"防尘袋", 0}, {"鞋带", 0}, {"配饰挂件", 0}};
    qint64 pid = 4000;
    od = 100;
    for (const auto &[name, price] : partList)
        parts.push_back(entry(++pid, name, od--, std::nullopt, price, "part"));
    Json effects = Json::array();
    const std::pair<const char *, double> effectList[] = {
        {"去渍", 10}, {"柔顺", 0}, {"除菌", 5}, {"熨烫定型", 8}, {"防水处理", 30}, {"增艳", 15},
        {"去毛球", 6}, {"消毒", 0}, {"护理上油", 20}, {"保持原样", 0}};
    qint64 eid = 5000;
    od = 100;
    for (const auto &[name, price] : effectList)
        effects.push_back(entry(++eid, name, od--, std::nullopt, price, "effect"));
    return {{"categories", categories}, {"colors", colors}, {"details", details}, {"effects", effects},
            {"parts", parts}};
}

// Walks the whole table once per round, taking the next variant each time. A round yields 55
// products, so the default 420 is seven full rounds and 35 products of the eighth. Names and ids
// are the same for each shop; the hashed values differ.
Json demoCatalogueProducts(const QString &shopId, int count)
{
    Json products = Json::array();
    const auto &all = styles();
    const quint32 shopSeed = seedOf(shopId);
    int made = 0;
    for (int round = 0; made < count; ++round) {
        for (const Style &s : all) {
            for (const char *stuff : s.stuffs) {
                // Leaves only the innermost loop. The remaining styles then break at once too, and
                // the outer condition ends the rounds.
                if (made >= count)
                    break;
                const size_t variantIndex = size_t(round) % s.variants.size();
                // Counts how often a style has used up its variants. "配饰" has six, so round 6
                // starts again at "" with cycle 1 and gives "围巾 2号" instead of a second "围巾".
                const int cycle = round / int(s.variants.size());
                const QString variant = QString::fromUtf8(s.variants[variantIndex]);
                // The stuff is ignored for virtual rows, so their three products of one round
                // share a name. Only the id and code are unique.
                QString name = s.isVirtual ? variant : variant + QString::fromUtf8(stuff);
                if (cycle > 0)
                    name += QStringLiteral(" %1号").arg(cycle + 1);
                // The multiplication is unsigned and meant to wrap. It spreads consecutive
                // positions over 32 bits before the shop seed is mixed in.
                const quint32 h = mix(shopSeed ^ quint32(made * 2654435761U));
                // Adds 0 to 39 eighths of the base price and rounds to half units. For base 15 and
                // h % 40 = 3 this is 15 + 5.625 = 20.625, which becomes 20.5.
                const double price = std::round((s.basePrice + (h % 40) * (s.basePrice / 8.0)) * 2) / 2;
                // About two in three real garments get a second price, 1.6 times the first in
                // whole units; the others and virtual items carry 0.
                const bool hasFine = !s.isVirtual && (h >> 8) % 3 != 0;
                const int n = made + 1;
                // Numbers are padded from n, so the first product is "P00001" with code "G0001".
                // "eta_hours" is 48, 72, 96 or 120 for garments and 0 for virtual items.
                products.push_back({
                    {"id", QStringLiteral("P%1").arg(n, 5, 10, QLatin1Char('0')).toStdString()},
                    {"name", name.toStdString()},
                    {"code", QStringLiteral("G%1").arg(n, 4, 10, QLatin1Char('0')).toStdString()},
                    {"pccode", QStringLiteral("PC%1").arg((h >> 4) % 90000 + 10000).toStdString()},
                    {"style", s.name},
                    {"stuff", stuff},
                    {"price", price},
                    {"adv_price", hasFine ? std::round(price * 1.6) : 0.0},
                    {"cost", std::round(price * 0.3 * 100) / 100},
                    {"od", int((h >> 12) % 10)},
                    {"unit", s.isVirtual ? "次" : (std::string(s.name) == "鞋靴" ? "双" : "件")},
                    {"created_at", "2024-09-01T09:30:00.000Z"},
                    {"updated_at", "2025-11-20T15:00:00.000Z"},
                    {"status", "active"},
                    {"eta_hours", s.isVirtual ? 0 : 48 + int(h % 4) * 24},
                    {"is_virtual", s.isVirtual},
                });
                ++made;
            }
        }
    }
    return {{"products", products}};
}

Json demoCatalogueBrands(int count)
{
    // A bound of 0 means there is none and is sent as null, as with the missing maximum of "卡地亚".
    struct Known {
        const char *name;
        double min;
        double max;
    };
    static const Known known[] = {
        {"爱马仕", 20000, 300000}, {"香奈儿", 10000, 120000}, {"路易威登", 8000, 80000},
        {"古驰", 5000, 50000},     {"普拉达", 5000, 40000},   {"迪奥", 6000, 60000},
        {"巴黎世家", 4000, 30000}, {"圣罗兰", 5000, 40000},   {"芬迪", 6000, 50000},
        {"博柏利", 3000, 25000},   {"纪梵希", 4000, 30000},   {"范思哲", 3000, 30000},
        {"华伦天奴", 4000, 35000}, {"蒙口", 8000, 30000},     {"加拿大鹅", 5000, 15000},
        {"菲拉格慕", 3000, 20000}, {"蔻驰", 1500, 8000},      {"思琳", 8000, 40000},
        {"阿玛尼", 3000, 30000},   {"卡地亚", 20000, 0},      {"耐克", 0, 3000},
        {"阿迪达斯", 0, 2500},     {"北面", 0, 6000},         {"盟可睐", 6000, 20000}};
    static const char *latin[] = {"Aurelle", "Brio", "Calder", "Dunmore", "Elysa", "Fenwick", "Galene",
                                  "Harlow", "Isola", "Jardin", "Kestrel", "Lumen", "Marlow", "Norre",
                                  "Orla", "Pellion", "Quill", "Rowan", "Sable", "Tamsin", "Umbra",
                                  "Vesper", "Wren", "Xeno", "Yarrow", "Zephyr"};
    static const char *chinese[] = {"雅致", "素衣", "云裳", "青禾", "墨白", "织梦", "暖阳", "初见",
                                    "南山", "锦绣", "拾光", "简木"};
    Json brands = Json::array();
    // Runs on through both loops, since it limits the total and seeds the logo. A count below 24
    // simply cuts the fixed list short.
    int i = 0;
    for (const Known &k : known) {
        if (i >= count)
            break;
        Json b = {{"name", k.name}, {"logo", demoLogoDataUrl(quint32(i) + 7).toStdString()}};
        b["price_min"] = k.min > 0 ? Json(k.min) : Json(nullptr);
        b["price_max"] = k.max > 0 ? Json(k.max) : Json(nullptr);
        brands.push_back(b);
        ++i;
    }
    // n restarts at 0 for the composed names, so their pattern doesn't depend on the length of the
    // fixed list.
    for (int n = 0; i < count; ++n, ++i) {
        std::string name;
        // A number is added once a word list has been used up. n = 2 gives "雅致", n = 38 gives
        // "雅致38", n = 6 gives "1906 Studio" and n = 28 gives "Calder 2".
        if (n % 3 == 2)
            name = std::string(chinese[size_t(n / 3) % std::size(chinese)]) + (n >= 36 ? std::to_string(n) : "");
        else if (n % 7 == 6)
            name = std::to_string(1900 + n) + " Studio";
        else
            name = std::string(latin[size_t(n) % std::size(latin)]) + (n >= 26 ? " " + std::to_string(n / 26 + 1) : "");
        Json b = {{"name", name}};
        // Composed brands cover three cases: a real logo for most, an undecodable one when n % 8
        // is 3, and no "logo" key at all when n % 8 is 7.
        if (n % 4 != 3)
            b["logo"] = demoLogoDataUrl(quint32(i) + 7).toStdString();
        else if (n % 8 == 3)
            b["logo"] = "data:image/png;base64,bm90IGFuIGltYWdl"; // bytes that are no picture
        brands.push_back(b);
    }
    return {{"brands", brands}};
}
