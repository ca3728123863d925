/*
 * Edits the keypad's digit string in place and turns it into a hanger number or a message to show.
 */
#include "shelving/conveyor_keypad_state.h"

#include "core/lenient_json.h"
#include "shelving/conveyor_frame.h"

bool ConveyorKeypadState::appendKeypadDigit(const QString &digit)
{
    if (typed.size() >= 4)
        return false;
    // A lone zero is replaced, so 0 then 7 reads 7, not 07.
    if (typed == QStringLiteral("0"))
        typed.clear();
    typed += digit;
    return true;
}

void ConveyorKeypadState::backspace()
{
    if (!typed.isEmpty())
        typed.chop(1);
}

std::variant<int, QString> keypadHanger(const QString &typed)
{
    if (typed.isEmpty())
        return QStringLiteral("请先输入衣架号");
    const auto number = parseWholeText(typed);
    if (!number || *number < 0 || *number > kMaxHangerNumber)
        return QStringLiteral("衣架号需在 0-9999 之间");
    return int(*number);
}
