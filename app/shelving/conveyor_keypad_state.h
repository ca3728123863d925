#pragma once
// The keypad's number as typed (at most four digits, no leading zero) and its check before a
// command goes out.

#include <QString>

#include <optional>
#include <variant>

struct ConveyorKeypadState {
    QString typed;

    // False when the press was ignored (a fifth digit).
    bool appendKeypadDigit(const QString &digit);
    void backspace();
    void clear() { typed.clear(); }
    // The number shown: the typed digits, "0" while nothing is typed.
    QString display() const { return typed.isEmpty() ? QStringLiteral("0") : typed; }
};

// The hanger to send, or the text to show ("请先输入衣架号", "衣架号需在 0-9999 之间").
std::variant<int, QString> keypadHanger(const QString &typed);
