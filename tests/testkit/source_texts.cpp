/*
 * Finds which characters a source tree's string and character literals contain, and where. Each
 * file is scanned once, byte by byte: comments are stepped over, literals are decoded to the bytes
 * they stand for and then read as UTF-8, and a running line number goes with them. The folder walk
 * keeps the first place found for each character. It is a light scanner rather than a
 * preprocessor, so quoted include paths count as literals and inactive #if branches are read too.
 */
#include "testkit/source_texts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>

namespace {

bool identifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier or number that ends right before `at`.
QByteArray tokenBefore(const QByteArray &s, qsizetype at)
{
    // An apostrophe after an identifier character belongs to the token, so in 1'000'000 the text
    // before the second apostrophe is read as 1'000 and not as 000.
    qsizetype start = at;
    while (start > 0 && (identifierChar(s[start - 1]) || (s[start - 1] == '\'' && start > 1 && identifierChar(s[start - 2]))))
        --start;
    return s.mid(start, at - start);
}

bool encodingPrefix(const QByteArray &token)
{
    // An empty token means a plain literal without a prefix.
    return token.isEmpty() || token == "u8" || token == "u" || token == "U" || token == "L";
}

void appendUtf8(QByteArray &out, char32_t c)
{
    out += QString::fromUcs4(&c, 1).toUtf8();
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes of an ordinary literal's body from `i` (after the opening quote) to its closing
// `quote`, escapes decoded; `i` ends after the closing quote.
QByteArray readQuoted(const QByteArray &s, qsizetype &i, char quote, int &line)
{
    // Bytes are gathered rather than characters, so that escapes such as \xE4\xBD\xA0 can join
    // into one UTF-8 character when the caller decodes them.
    QByteArray out;
    while (i < s.size() && s[i] != quote) {
        const char c = s[i++];
        // The newline is consumed and counted here, so the caller does not count it again.
        if (c == '\n') { // an unterminated literal: stop at the line's end
            ++line;
            break;
        }
        // Also keeps a lone backslash that is the last byte of the input.
        if (c != '\\' || i >= s.size()) {
            out += c;
            continue;
        }
        const char e = s[i++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\n': ++line; break; // a continued line
        case 'x': {
            int value = 0;
            // Takes as many hex digits as follow: \x41 goes 4, then 4 * 16 + 1 = 65, which is 'A'.
            // Only the low byte is kept.
            while (i < s.size() && hexValue(s[i]) >= 0)
                value = value * 16 + hexValue(s[i++]);
            out += char(value & 0xFF);
            break;
        }
        case 'u':
        case 'U': {
            char32_t value = 0;
            for (int n = e == 'u' ? 4 : 8; n > 0 && i < s.size() && hexValue(s[i]) >= 0; --n)
                value = value * 16 + char32_t(hexValue(s[i++]));
            appendUtf8(out, value);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                // Up to three octal digits with the one already read: \101 goes 1, 8, 65.
                for (int n = 2; n > 0 && i < s.size() && s[i] >= '0' && s[i] <= '7'; --n)
                    value = value * 8 + (s[i++] - '0');
                out += char(value & 0xFF);
            } else {
                out += e; // \\ \" \' \?
            }
        }
    }
    if (i < s.size() && s[i] == quote)
        ++i;
    return out;
}

} // namespace

QList<SourceLiteral> sourceLiterals(const QByteArray &s)
{
    QList<SourceLiteral> out;
    int line = 1;
    qsizetype i = 0;
    const auto add = [&](const QByteArray &bytes, int at) {
        // A literal that is not valid UTF-8, such as one holding just \xFF, is left out of the
        // result.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            out << SourceLiteral{text, at};
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            // Adds one to the line for each newline passed. An unterminated comment moves `i`
            // beyond the end, which stops the outer loop.
            i += 2;
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/'))
                line += s[i++] == '\n';
            i += 2;
        } else if (c == '"') {
            // Taken before the body is read, since a literal is listed under the line where it
            // starts.
            const int at = line;
            const QByteArray token = tokenBefore(s, i);
            // Raw strings are told by the token before the quote: R, or a prefix and R as in u8R.
            // An identifier that merely ends in R does not qualify.
            if (token.endsWith('R') && encodingPrefix(token.chopped(1))) {
                // R"delimiter( ... )delimiter"
                const qsizetype open = s.indexOf('(', i);
                // The closing sequence repeats the delimiter: R"ab(x)ab" is searched for )ab" from
                // the opening parenthesis on. When it is not found, scanning stops and the
                // literals gathered so far are returned.
                const QByteArray end = ')' + s.mid(i + 1, open - i - 1) + '"';
                const qsizetype close = open < 0 ? -1 : s.indexOf(end, open);
                if (close < 0)
                    break;
                // Backslashes in a raw body are ordinary text, so it skips readQuoted() and its
                // newlines are counted here.
                const QByteArray body = s.mid(open + 1, close - open - 1);
                line += int(body.count('\n'));
                add(body, at);
                i = close + end.size();
            } else {
                ++i;
                add(readQuoted(s, i, '"', line), at);
            }
        } else if (c == '\'') {
            const QByteArray token = tokenBefore(s, i);
            // In 1'000 the token is 1, which is no prefix, so only the apostrophe is skipped. In
            // u'x' the token is u and the literal is read.
            if (!encodingPrefix(token)) { // a digit separator (1'000)
                ++i;
                continue;
            }
            const int at = line;
            ++i;
            add(readQuoted(s, i, '\'', line), at);
        } else {
            ++i;
        }
    }
    return out;
}

QMap<char32_t, QString> sourceTextCharacters(const QString &root, const QStringList &folders)
{
    QMap<char32_t, QString> found;
    const QDir base(root);
    for (const QString &folder : folders) {
        QDirIterator it(base.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // A file that cannot be opened is passed over without notice.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString where = base.relativeFilePath(path);
            for (const SourceLiteral &literal : sourceLiterals(file.readAll()))
                for (char32_t c : literal.text.toUcs4())
                    if (QChar::category(c) != QChar::Other_Control && !found.contains(c))
                        found.insert(c, where + u':' + QString::number(literal.line));
        }
    }
    return found;
}
