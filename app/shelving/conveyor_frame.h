#pragma once
// The hanger conveyor's command frame: one UDP datagram of 6 bytes that turns line A or B to a
// numbered hanger (0..9999), its text form, and the checks of the controller's address and port.

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

enum class ConveyorLine { a, b };

// "A" or "B".
QString conveyorLineLetter(ConveyorLine line);

inline constexpr int kMaxHangerNumber = 9999;

// [0xC0, 0xFA (a) / 0xFB (b), n / 100, n % 100, (n / 100) & (n % 100), 0xC1]; a number outside
// 0..9999 throws std::invalid_argument "衣架号超出范围(0-9999): <n>".
QByteArray buildHangerCommand(ConveyorLine line, int hanger);
QByteArray buildHangerFrameLineA(int hanger);

// "0xC0 0xFA 0x00 0x16 0x00 0xC1".
QString formatCommandHex(const QByteArray &frame);

// Four dot-separated whole numbers 0..255 after trimming; nothing else is checked.
bool isValidConveyorIp(const QString &text);
// The trimmed text as a whole number 1..65535, else none.
std::optional<int> parseConveyorPort(const QString &text);
