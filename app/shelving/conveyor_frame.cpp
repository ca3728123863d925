/*
 * Encodes a hanger number into the controller's frame, prints frames as hex and checks typed
 * addresses and ports. The functions keep no state; an out-of-range hanger throws, while the text
 * checks answer with false or none.
 */
#include "shelving/conveyor_frame.h"

#include "core/lenient_json.h"

#include <QStringList>

QString conveyorLineLetter(ConveyorLine line)
{
    return line == ConveyorLine::a ? QStringLiteral("A") : QStringLiteral("B");
}

QByteArray buildHangerCommand(ConveyorLine line, int hanger)
{
    if (hanger < 0 || hanger > kMaxHangerNumber)
        throw std::invalid_argument(
            (QStringLiteral("衣架号超出范围(0-9999): ") + QString::number(hanger)).toStdString());
    // Hanger 1315 splits into 13 and 15, and the check byte is 13 & 15 = 13. The range check keeps
    // both parts within 0 to 99, so each fits a byte.
    const int data1 = hanger / 100;
    const int data2 = hanger % 100;
    QByteArray frame;
    frame.append(char(0xC0));
    frame.append(char(line == ConveyorLine::a ? 0xFA : 0xFB));
    frame.append(char(data1));
    frame.append(char(data2));
    frame.append(char(data1 & data2)); // the controller checks the AND, not a sum
    frame.append(char(0xC1));
    return frame;
}

QByteArray buildHangerFrameLineA(int hanger)
{
    return buildHangerCommand(ConveyorLine::a, hanger);
}

QString formatCommandHex(const QByteArray &frame)
{
    QStringList parts;
    // toUpper also raises the x of the prefix, so it is put back: 0xfa, 0XFA, 0xFA. The uchar cast
    // keeps bytes above 0x7F from turning negative.
    for (char byte : frame)
        parts << QStringLiteral("0x%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
    return parts.join(QLatin1Char(' '));
}

bool isValidConveyorIp(const QString &text)
{
    // Empty parts are kept, so a trailing dot as in "10.0.0.1." makes five parts and fails.
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        const auto value = parseWholeText(part);
        if (!value || *value < 0 || *value > 255)
            return false;
    }
    return true;
}

std::optional<int> parseConveyorPort(const QString &text)
{
    const auto value = parseWholeText(text.trimmed());
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return int(*value);
}
