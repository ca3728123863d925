/*
 * Keeps one table of colour names and values and expands it twice: into constants for code, and
 * into an array that a compile-time search reads. A style sheet literal becomes a template
 * argument; one pass over it measures the filled text, a second writes that text into an array of
 * exactly this size, and each distinct literal gets one such array. At run time the literal
 * operator only turns the finished bytes into a QString. Both passes must split names from other
 * text in the same way, since the first sizes the buffer that the second fills.
 */
#pragma once
// The application's colours, by name. Screens name a colour here instead of spelling its value:
// in code as pal::grey600 (a "#RRGGBB" or "#AARRGGBB" text, which QColor and style sheets read),
// in a style sheet literal as "color:@grey600;"_qss, which is checked and filled in at compile
// time, so a misspelt name does not build.
//
// The names follow the Material and Tailwind scales where a colour is one of theirs
// (grey600 = #757575, slate900 = #0F172A, twRed600 = #DC2626); the shop's own tints are named by
// family and lightness in per cent (tealGreyL24 is a teal grey of 24 % lightness, A87 an alpha of
// 87 %).

#include <QLatin1String>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// clang-format off
#define DRAVIX_PALETTE(X) \
    X(blackClear, "#00000000") \
    X(blackA7, "#12000000") \
    X(blackA16, "#28000000") \
    X(blackA20, "#33000000") \
    X(blackA24, "#3C000000") \
    X(blackA35, "#5A000000") \
    X(blackA43, "#6E000000") \
    X(blackA87, "#DE000000") \
    X(black, "#000000") \
    X(cyanL8A55, "#8C002828") \
    X(teal800, "#00695C") \
    X(teal700, "#00796B") \
    X(cyan800, "#00838F") \
    X(teal600, "#00897B") \
    X(teal500, "#009688") \
    X(cyan500, "#00BCD4") \
    X(indigoL14, "#0B123A") \
    X(cyanL20, "#0B4F5C") \
    X(blueL21, "#0D2B5C") \
    X(blueL24, "#0D2B6B") \
    X(blue900, "#0D47A1") \
    X(tealL34, "#0E9F8E") \
    X(slate900, "#0F172A") \
    X(twTeal700, "#0F766E") \
    X(greyL7, "#111111") \
    X(cyanL16A16, "#28143C3C") \
    X(twTeal500, "#14B8A6") \
    X(blue800, "#1565C0") \
    X(twGreen600, "#16A34A") \
    X(blue700A10, "#1A1976D2") \
    X(blue700, "#1976D2") \
    X(greyL10, "#1A1A1A") \
    X(blueL38, "#1A4FA8") \
    X(green900, "#1B5E20") \
    X(tealGreyL14, "#1D2B2B") \
    X(slate800, "#1E293B") \
    X(twBlue900, "#1E3A8A") \
    X(greenL30, "#1E7B3A") \
    X(blueGreyL16, "#1F2933") \
    X(tealGreyL15, "#1F2D2D") \
    X(cyanL22, "#1F4F4F") \
    X(cyanL28, "#1F6F6F") \
    X(grey900, "#212121") \
    X(blue500, "#2196F3") \
    X(greyL13, "#222222") \
    X(tealGreyL18, "#233B3B") \
    X(cyanL35, "#238E8E") \
    X(twBlue600, "#2563EB") \
    X(blueGrey900, "#263238") \
    X(tealGreyL20, "#26403F") \
    X(tealL39, "#2A9D8F") \
    X(tealL40, "#2AA198") \
    X(green800, "#2E7D32") \
    X(blueL40, "#2F6F9F") \
    X(greyL20, "#333333") \
    X(slate700, "#334155") \
    X(blueGreyL29, "#34495E") \
    X(blueGrey800, "#37474F") \
    X(green700, "#388E3C") \
    X(cyanL43, "#38A1A1") \
    X(indigo600, "#3949AB") \
    X(blueL39, "#3A5A8C") \
    X(twBlue500, "#3B82F6") \
    X(tealL47, "#3CB3A4") \
    X(tealL50, "#3CC3B0") \
    X(tealGreyL28, "#3D5050") \
    X(grey800, "#424242") \
    X(tealGreyL29, "#425252") \
    X(green600, "#43A047") \
    X(greyL27, "#444444") \
    X(blueGrey700, "#455A64") \
    X(slate600, "#475569") \
    X(purple900, "#4A148C") \
    X(tealGreyL32, "#4A5A5A") \
    X(green500, "#4CAF50") \
    X(teal300, "#4DB6AC") \
    X(blueGrey600, "#546E7A") \
    X(greyL33, "#555555") \
    X(blueGreyL38, "#555F6B") \
    X(tealGreyL410, "#587979") \
    X(greyL35, "#595959") \
    X(tealGreyL39, "#5A6B6B") \
    X(tealGreyL42, "#5B7B7A") \
    X(indigo400, "#5C6BC0") \
    X(brown700, "#5D4037") \
    X(tealL58, "#5EC8C0") \
    X(tealGreyL406, "#5F7070") \
    X(blueGreyL42, "#606B78") \
    X(blueGrey500, "#607D8B") \
    X(grey700, "#616161") \
    X(blueL65, "#61AEE9") \
    X(slate500, "#64748B") \
    X(blue300, "#64B5F6") \
    X(greyL40, "#666666") \
    X(green400, "#66BB6A") \
    X(purple800, "#6A1B9A") \
    X(blueGreyL47, "#6B7785") \
    X(tealGreyL45, "#6B7B7B") \
    X(brown600, "#6D4C41") \
    X(greyL44, "#707070") \
    X(grey600, "#757575") \
    X(greyL47, "#777777") \
    X(blueGreyL54, "#78869A") \
    X(blueGrey400, "#78909C") \
    X(brown500, "#795548") \
    X(tealGreyL51, "#7A8A8A") \
    X(purple700A10, "#1A7B1FA2") \
    X(purple700, "#7B1FA2") \
    X(deepPurple400, "#7E57C2") \
    X(teal200, "#80CBC4") \
    X(greyL53, "#888888") \
    X(warmGreyL48, "#8A6A6A") \
    X(amberL39, "#8A6D3B") \
    X(blueGreyL57, "#8A8F99") \
    X(tealGreyL57, "#8A9A9A") \
    X(yellowL28, "#8D6E00") \
    X(brown400, "#8D6E63") \
    X(purple600, "#8E24AA") \
    X(tealGreyL60, "#90A0A0") \
    X(blueGrey300, "#90A4AE") \
    X(blue200, "#90CAF9") \
    X(slate400, "#94A3B8") \
    X(greyL60, "#999999") \
    X(tealGreyL63, "#9AA8A8") \
    X(tealGreyL65, "#9AAFAF") \
    X(cyanL77, "#9BE7F0") \
    X(purple500, "#9C27B0") \
    X(grey500, "#9E9E9E") \
    X(redL46, "#A04A4A") \
    X(blueGreyL68, "#A3AEB8") \
    X(tealGreyL66, "#A3B0B0") \
    X(tealGreyL68, "#A7B5B5") \
    X(tealL76, "#A8DDD4") \
    X(blueGreyL69, "#A9B1B9") \
    X(greyL67, "#AAAAAA") \
    X(greyL69, "#B0B0B0") \
    X(blueGrey200, "#B0BEC5") \
    X(orangeL35, "#B26A00") \
    X(teal100, "#B2DFDB") \
    X(redL41, "#B3261E") \
    X(twAmber700, "#B45309") \
    X(tealGreyL77, "#B5D3CE") \
    X(greyL73, "#BBBBBB") \
    X(blue100, "#BBDEFB") \
    X(grey400, "#BDBDBD") \
    X(deepOrange900, "#BF360C") \
    X(blueGreyL80, "#C4CBD3") \
    X(tealGreyL79, "#C4CDCD") \
    X(red800, "#C62828") \
    X(tealGreyL796, "#C7CFCF") \
    X(tealGreyL804, "#C8D2D2") \
    X(green100, "#C8E6C9") \
    X(redL67, "#C98B8B") \
    X(tealGreyL81, "#C9D6D6") \
    X(slate300, "#CBD5E1") \
    X(tealGreyL825, "#CBDADA") \
    X(greyL80, "#CCCCCC") \
    X(purple200, "#CE93D8") \
    X(blueGreyL837, "#CFD6DC") \
    X(blueGrey100, "#CFD8DC") \
    X(tealGreyL833, "#CFDADA") \
    X(blueGreyL841, "#D0D5DD") \
    X(tealGreyL882, "#D2F0EA") \
    X(red700, "#D32F2F") \
    X(tealGreyL85, "#D5DCDC") \
    X(tealGreyL892, "#D7F0EC") \
    X(pink600, "#D81B60") \
    X(deepOrange800, "#D84315") \
    X(tealGreyL875, "#D8E6E6") \
    X(amberL43, "#D98A04") \
    X(warmGreyL81, "#D9C6C6") \
    X(tealGreyL871, "#D9E3E3") \
    X(tealGreyL888, "#D9ECEC") \
    X(twRed600, "#DC2626") \
    X(tealGreyL882_1, "#DDE5E5") \
    X(tealGreyL896, "#DDECEA") \
    X(tealGreyL91, "#DDF1EF") \
    X(blueGreyL90, "#DFE4EA") \
    X(grey300, "#E0E0E0") \
    X(tealGreyL892_1, "#E0E7E7") \
    X(teal50, "#E0F2F1") \
    X(blueGreyL906, "#E2E8EC") \
    X(slate200, "#E2E8F0") \
    X(blueGreyL94, "#E2F2FF") \
    X(blueGreyL912, "#E3E8EE") \
    X(tealGreyL904, "#E3EAEA") \
    X(tealGreyL920, "#E3F2F1") \
    X(blue50, "#E3F2FD") \
    X(sageGreyL93, "#E3F5E8") \
    X(tealGreyL927, "#E3F6F2") \
    X(blueGreyL908, "#E4E8EB") \
    X(greyL90, "#E4E9E9") \
    X(red600, "#E53935") \
    X(redL59, "#E5484D") \
    X(gray200, "#E5E7EB") \
    X(tealGreyL927_1, "#E5F4F4") \
    X(deepOrange700, "#E64A19") \
    X(orange900, "#E65100") \
    X(tealGreyL916, "#E6EDED") \
    X(amberL57, "#E7B93E") \
    X(indigo50, "#E8EAF6") \
    X(blueGreyL92, "#E8ECEF") \
    X(green50, "#E8F5E9") \
    X(twOrange600, "#EA580C") \
    X(tealGreyL941, "#EAF4F6") \
    X(blueGreyL959, "#EAF5FF") \
    X(tealGreyL935, "#EBF0F2") \
    X(blueGrey50, "#ECEFF1") \
    X(greyL935, "#ECF1F1") \
    X(grey200, "#EEEEEE") \
    X(greyL941, "#EEF0F2") \
    X(greyL943, "#EEF0F3") \
    X(greyL939, "#EEF1F1") \
    X(greyL945, "#EEF1F4") \
    X(greyL941_1, "#EEF2F2") \
    X(blueGreyL95, "#EEF2F6") \
    X(blueGreyL959_1, "#EEF3FB") \
    X(greyL945_1, "#EEF4F4") \
    X(tealGreyL947, "#EEF5F5") \
    X(tealGreyL949, "#EEF6F6") \
    X(red400, "#EF5350") \
    X(orange800, "#EF6C00") \
    X(orangeL58, "#EF8B3A") \
    X(red200, "#EF9A9A") \
    X(greyL941_2, "#F0F0F0") \
    X(greyL953, "#F1F3F5") \
    X(slate100, "#F1F5F9") \
    X(greyL949, "#F2F2F2") \
    X(greyL955, "#F2F3F5") \
    X(greyL953_1, "#F2F4F4") \
    X(greyL959, "#F2F7F7") \
    X(tealGreyL967, "#F2FBF9") \
    X(purple50, "#F3E5F5") \
    X(greyL963, "#F3F5F8") \
    X(greyL959_1, "#F3F6F6") \
    X(blueGreyL97, "#F3F8FE") \
    X(red500, "#F44336") \
    X(greyL965, "#F4F6F8") \
    X(greyL963_1, "#F4F7F7") \
    X(tealGreyL971, "#F4FBFA") \
    X(orange700, "#F57C00") \
    X(twAmber500, "#F59E0B") \
    X(grey100, "#F5F5F5") \
    X(greyL967, "#F5F6F8") \
    X(greyL971, "#F5F6FA") \
    X(greyL965_1, "#F5F7F7") \
    X(greyL967_1, "#F5F7F8") \
    X(greyL971_1, "#F5F7FA") \
    X(blueGreyL98, "#F5F9FF") \
    X(greyL975, "#F7F9FA") \
    X(greyL975_1, "#F7FAFA") \
    X(greyL976, "#F7FBFB") \
    X(slate50, "#F8FAFC") \
    X(grey50, "#FAFAFA") \
    X(greyL984, "#FAFCFC") \
    X(orange600, "#FB8C00") \
    X(twAmber400, "#FBBF24") \
    X(greyL99, "#FCFEFE") \
    X(warmGreyL95, "#FDE8E8") \
    X(twAmber100, "#FEF3C7") \
    X(orange500, "#FF9800") \
    X(orange300, "#FFB74D") \
    X(red100, "#FFCDD2") \
    X(amber300, "#FFD54F") \
    X(amber200, "#FFE082") \
    X(orange100, "#FFE0B2") \
    X(red50, "#FFEBEE") \
    X(warmGreyL97, "#FFF0F0") \
    X(warmGreyL939, "#FFF1E0") \
    X(amberL90, "#FFF3CD") \
    X(orange50, "#FFF3E0") \
    X(warmGreyL935, "#FFF8DE") \
    X(amber50, "#FFF8E1") \
    X(whiteClear, "#00FFFFFF") \
    X(whiteA7, "#12FFFFFF") \
    X(whiteA8, "#14FFFFFF") \
    X(whiteA12, "#1FFFFFFF") \
    X(whiteA20, "#32FFFFFF") \
    X(whiteA24, "#3DFFFFFF") \
    X(whiteA75, "#BEFFFFFF") \
    X(whiteA90, "#E6FFFFFF") \
    X(white, "#FFFFFF")
// clang-format on

namespace pal {
// The name becomes an identifier, so a name listed twice in the table is a redefinition and does
// not build. The constant is a view of the string literal, which lives as long as the program, so
// nothing is allocated or copied.
#define DRAVIX_PALETTE_CONSTANT(name, value) inline constexpr QLatin1String name{value};
DRAVIX_PALETTE(DRAVIX_PALETTE_CONSTANT)
#undef DRAVIX_PALETTE_CONSTANT

// Type sizes (logical pixels before screen adaptation) and corner radii that screens share.
inline constexpr int captionSize = 12;
inline constexpr int bodySize = 14;
inline constexpr int titleSize = 18;
inline constexpr int smallRadius = 6;
inline constexpr int radius = 8;
inline constexpr int largeRadius = 12;
} // namespace pal

namespace pal_detail {

// Both views point into string literals made from the table, so an entry owns nothing and can be
// read during compilation.
struct Entry {
    std::string_view name;
    std::string_view value;
};
// The # operator turns the name into text, so a style sheet spells a colour exactly as code does:
// the row of grey600 becomes {"grey600", "#757575"}. The array takes its length from the table, so
// a new row needs no change here.
inline constexpr Entry kEntries[] = {
#define DRAVIX_PALETTE_ENTRY(name, value) {#name, value},
    DRAVIX_PALETTE(DRAVIX_PALETTE_ENTRY)
#undef DRAVIX_PALETTE_ENTRY
};

// These are the characters the table's names are made of, so a name ends at the first other one,
// such as the semicolon in "@grey600;". A letter or digit placed directly after a name is read as
// part of it: "@black2" asks for black2, not for black followed by a 2.
constexpr bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Searches from the top and compares whole names, case included, so "Grey600" does not find
// grey600. The empty name that a lone @ yields matches no entry and stops the build like a
// misspelt one.
consteval std::string_view lookup(std::string_view name)
{
    for (const Entry &entry : kEntries)
        if (entry.name == name)
            return entry.value;
    throw "no colour of this name in ui/palette.h"; // reached only at compile time: the build fails
}

// Carries a string literal as a template argument, which a bare literal cannot be. The characters
// are copied into a public array because a type used this way may have no private members. Two
// literals with the same text give equal values and therefore share one instantiation.
template <std::size_t N>
struct Text {
    char chars[N] {};
    // Not explicit, so that a literal converts to this type when it is used as a template
    // argument. N is deduced from the literal and includes its closing zero.
    consteval Text(const char (&text)[N]) { std::copy_n(text, N, chars); }
    // Leaves out the closing zero, which would otherwise be counted and copied as text: "@black"
    // is stored in 7 characters and viewed as 6.
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

// The length of the text once every "@name" in it is replaced by the colour's value.
consteval std::size_t filledLength(std::string_view source)
{
    std::size_t size = 0;
    for (std::size_t i = 0; i < source.size();) {
        // There is no escape for @: each one starts a colour name, so a style sheet written this
        // way cannot contain the character itself.
        if (source[i] != '@') {
            ++size;
            ++i;
            continue;
        }
        // The scan also stops at the end of the text, so a name may be the last thing in the
        // literal.
        std::size_t end = i + 1;
        while (end < source.size() && isNameChar(source[end]))
            ++end;
        // A value has 7 characters, or 9 with alpha, so the text may shrink or grow: "@grey600"
        // goes from 8 to 7, "@black" from 6 to 7. For "color:@grey600;" the sum is 6 + 7 + 1 = 14.
        size += lookup(source.substr(i + 1, end - i - 1)).size();
        i = end;
    }
    return size;
}

// The text has to be a template parameter: the size of the returned array depends on its
// characters, and an ordinary function parameter is not a constant expression, even in a consteval
// function.
template <Text Source>
consteval auto fill()
{
    constexpr std::string_view source = Source.view();
    // The extra element is the closing zero, set by the empty braces and never written by the
    // loop. "color:@grey600;" gives 15 elements, 14 of them text.
    std::array<char, filledLength(Source.view()) + 1> out {};
    // The write position runs apart from the read position, because a name and its value may
    // differ in length.
    std::size_t at = 0;
    for (std::size_t i = 0; i < source.size();) {
        if (source[i] != '@') {
            out[at++] = source[i++];
            continue;
        }
        // Must find the same end of the name as filledLength() does. A longer result here would
        // write past the array, which fails the build; a shorter one would leave zero characters
        // at the end of the text.
        std::size_t end = i + 1;
        while (end < source.size() && isNameChar(source[end]))
            ++end;
        for (char c : lookup(source.substr(i + 1, end - i - 1)))
            out[at++] = c;
        // Goes on behind the name in the source; the inserted value is not scanned again.
        i = end;
    }
    return out;
}

// A variable template gives the array static storage, so the work is done once per distinct text
// during compilation and the literal operator has something lasting to refer to.
template <Text Source>
inline constexpr auto kFilled = fill<Source>();

} // namespace pal_detail

// A style sheet with palette names: "QLabel{color:@grey600;}"_qss.
template <pal_detail::Text Source>
QString operator""_qss()
{
    // Bound by reference, so the array is not copied.
    constexpr auto &filled = pal_detail::kFilled<Source>;
    // The length is passed without the closing zero, which would otherwise end up in the QString.
    // Decoding as UTF-8 keeps characters outside ASCII, such as a font family name, if the literal
    // is encoded that way; the @ scan cannot split them, since no byte of a longer UTF-8 sequence
    // equals @. Each call builds a new QString.
    return QString::fromUtf8(filled.data(), static_cast<qsizetype>(filled.size() - 1));
}

