#include "server/server_text.h"

QString serverText(const QString &text)
{
    if (text.size() <= kServerTextLimit)
        return text;
    // A pair of surrogates stays whole.
    const qsizetype cut = text.at(kServerTextLimit - 1).isHighSurrogate() ? kServerTextLimit - 1 : kServerTextLimit;
    return text.left(cut) + QChar(0x2026);
}
