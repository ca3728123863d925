/*
 * Turns a failed login into one JSON line of a local log and reads the newest lines back as text
 * to copy. loginFailureInfo flattens an exception into plain fields; recordLoginFailure trims the
 * file if it has grown too large, adds the masked phone, server message and network hint, then
 * appends. Both the trimming and the reading rely on one record per line, counted by
 * nonBlankLines.
 */
#include "server/login_diagnostics.h"

#include "core/clock.h"
#include "core/folders.h"
#include "core/json_fields.h"
#include "core/whole_file.h"
#include "server/api_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace {

QString toQString(const std::string &s) { return QString::fromStdString(s); }

QStringList nonBlankLines(const QByteArray &content)
{
    QStringList out;
    const auto lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    for (const auto &line : lines) {
        QString l = line;
        // Splitting at the line feed leaves the carriage return of a CRLF ending on the line.
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (!l.trimmed().isEmpty())
            out << l;
    }
    return out;
}

QString typeName(const std::type_info &type)
{
    // The demangler allocates its result with malloc, hence the free below; on failure the pointer
    // is null, which free accepts, and the raw type name is used.
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString out = QString::fromLatin1(status == 0 && name ? name : type.name());
    std::free(name);
    return out;
}

TransportFailureInfo transportInfo(const TransportError &t)
{
    return TransportFailureInfo{transportKindName(t.kind), t.statusCode, t.requestUrl, t.method, t.body,
                                t.innerType, t.message};
}

} // namespace

LoginFailureInfo loginFailureInfo(std::exception_ptr error)
{
    try {
        // Needs a non-null error, since rethrowing a null exception_ptr is undefined. The
        // std::exception handler stays after the specific ones, or it could take their errors and
        // lose the transport details.
        std::rethrow_exception(error);
    } catch (const TransportError &t) {
        return {typeName(typeid(t)), QString::fromUtf8(t.what()), transportInfo(t)};
    } catch (const ApiError &a) {
        LoginFailureInfo info{typeName(typeid(a)), a.toString(), std::nullopt};
        // An ApiError carries transport details only when a transport error caused it.
        if (a.cause)
            info.transport = transportInfo(*a.cause);
        return info;
    } catch (const std::exception &e) {
        return {typeName(typeid(e)), QString::fromUtf8(e.what()), std::nullopt};
    } catch (...) {
        return {QStringLiteral("unknown"), QStringLiteral("unknown error"), std::nullopt};
    }
}

QString maskPhone(const QString &phone)
{
    // Below seven characters the three leading and four trailing ones would overlap. An
    // eleven-digit 13800001234 becomes 138****1234.
    if (phone.size() < 7)
        return phone;
    return phone.left(3) + QStringLiteral("****") + phone.right(4);
}

QString truncateForLog(const QString &text)
{
    // The limit counts UTF-16 units before the dots: a text of 501 is cut to 500 and ends up 503
    // long.
    if (text.size() <= 500)
        return text;
    return text.left(500) + QStringLiteral("...");
}

std::optional<QString> serverMessageOf(const std::optional<Json> &body)
{
    if (!body || body->is_null())
        return std::nullopt;
    const Json &b = *body;
    if (b.is_string())
        return toQString(b.get<std::string>());
    if (!b.is_object())
        return toQString(b.dump());
    // An object under "data" replaces the outer one, whose own "error" and "message" are then not
    // looked at. The contains checks must come first, because operator[] on a const Json needs an
    // existing key.
    const Json &m = (b.contains("data") && b["data"].is_object()) ? b["data"] : b;
    // "error" wins over "message"; with neither, the whole object is written out.
    if (m.contains("error"))
        return jsonWrittenText(m["error"]);
    if (m.contains("message"))
        return jsonWrittenText(m["message"]);
    return toQString(m.dump());
}

std::optional<QString> networkHintOf(const TransportFailureInfo &transport, const QString &fullText)
{
    // Lower-cased once, so the texts searched for below must be lower case as well.
    const QString joined =
        QStringList{transport.message, transport.innerError, fullText}.join(QLatin1Char(' ')).toLower();
    // Tested before the handshake, as a failed certificate check may be reported inside a
    // handshake error; the more exact hint wins.
    if (joined.contains(QLatin1String("certificate_verify_failed"))
        || joined.contains(QLatin1String("unable to get local issuer certificate")))
        return QStringLiteral("tls_certificate_verify_failed");
    if (joined.contains(QLatin1String("handshakeexception")) || joined.contains(QLatin1String("handshake error")))
        return QStringLiteral("tls_handshake_failed");
    return std::nullopt;
}

LoginDiagnostics::LoginDiagnostics(std::function<QString()> baseUrl, QString folder)
    : m_baseUrl(std::move(baseUrl)), m_folder(std::move(folder))
{
}

QString LoginDiagnostics::defaultFolder()
{
    QString root = qEnvironmentVariable("LOCALAPPDATA");
    // Only an unset LOCALAPPDATA gives way to APPDATA; one that is set but blank leads to
    // logDirPath.
    if (root.isNull())
        root = qEnvironmentVariable("APPDATA");
    if (!root.trimmed().isEmpty())
        return QDir(root).filePath(QStringLiteral("dravix/logs"));
    // Never the shared temporary folder: the log names phone numbers and servers.
    return logDirPath();
}

QString LoginDiagnostics::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("auth_login_failures.log"));
}

std::optional<QString> LoginDiagnostics::recordLoginFailure(const QString &stage,
                                                            const LoginFailureInfo &error,
                                                            const QString &resolvedMessage,
                                                            const QString &stackTrace,
                                                            const std::optional<QString> &phone)
{
    // Covers everything, including the base URL callback, so a failure to log never hides the
    // login error being recorded.
    try {
        if (!makePrivateFolder(m_folder))
            return std::nullopt;
        const QString path = filePath();
        QFileInfo info(path);
        // Trimming happens before the append and only above kMaxBytes, so the file may pass the
        // limit by the last record until the next failure.
        if (info.exists() && info.size() > kMaxBytes) {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                return std::nullopt;
            QStringList lines = nonBlankLines(in.readAll());
            in.close();
            // The newest lines are at the end: of 1000 lines, mid(700) keeps the last 300.
            if (lines.size() > kKeptLines)
                lines = lines.mid(lines.size() - kKeptLines);
            QByteArray text;
            for (const auto &l : lines)
                text += (l + QLatin1Char('\n')).toUtf8();
            // A true result means the rewrite failed; nothing is appended then.
            if (saveWholeFile(path, text))
                return std::nullopt;
        }

        Json rec = Json::object();
        rec["time"] = nowLocalIso().toStdString();
        rec["stage"] = stage.toStdString();
        rec["os"] = "windows";
        const QString base = m_baseUrl ? m_baseUrl().trimmed() : QString();
        // Optional fields are left out when blank, so a reader must not expect them in every
        // record.
        if (!base.isEmpty())
            rec["base_url"] = base.toStdString();
        if (phone && !phone->trimmed().isEmpty())
            rec["phone_masked"] = maskPhone(phone->trimmed()).toStdString();
        if (!resolvedMessage.trimmed().isEmpty())
            rec["resolved_message"] = resolvedMessage.trimmed().toStdString();
        rec["error_type"] = error.errorType.toStdString();
        rec["error"] = truncateForLog(error.errorText).toStdString();
        if (const auto &t = error.transport) {
            rec["transport_type"] = t->kind.toStdString();
            if (t->statusCode)
                rec["status_code"] = *t->statusCode;
            if (!t->requestUri.isEmpty())
                rec["request_uri"] = t->requestUri.toStdString();
            if (!t->requestMethod.isEmpty())
                rec["request_method"] = t->requestMethod.toStdString();
            // Both the server's text and the inner error are cut to the log limit, which keeps a
            // large answer from filling the file.
            if (const auto sm = serverMessageOf(t->responseBody); sm && !sm->isEmpty())
                rec["server_message"] = truncateForLog(*sm).toStdString();
            if (!t->innerError.isEmpty())
                rec["inner_error"] = truncateForLog(t->innerError).toStdString();
            if (const auto hint = networkHintOf(*t, error.errorText))
                rec["network_hint"] = hint->toStdString();
        }
        QStringList stack;
        // Keeps the first ten non-blank lines; blank ones do not count towards the ten.
        for (const auto &l : stackTrace.split(QLatin1Char('\n'))) {
            if (!l.trimmed().isEmpty())
                stack << l.trimmed();
            if (stack.size() == 10)
                break;
        }
        rec["stack"] = stack.join(QStringLiteral(" | ")).toStdString();

        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return std::nullopt;
        // Set after opening, because the first append creates the file; repeated at each record,
        // it also covers a file rewritten by the trimming.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // dump() without indentation escapes line breaks inside strings, so a record stays on one
        // line.
        const QByteArray line = QByteArray::fromStdString(rec.dump()) + '\n';
        // A short write or failed flush counts as not recorded, though part of the line may
        // already be in the file.
        if (file.write(line) != line.size() || !file.flush())
            return std::nullopt;
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

QString LoginDiagnostics::readLoginFailureDiagnostics() const
{
    const QString path = filePath();
    QFile file(path);
    if (!file.exists())
        return {};
    // An existing file that cannot be opened gives a readable reason instead of the empty text
    // that means no records.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("读取诊断日志失败: ") + file.errorString();
    const QStringList lines = nonBlankLines(file.readAll());
    if (lines.isEmpty())
        return {};
    // With 120 records the last 40 are copied and the header says entries=40/120.
    const QStringList tail = lines.size() > kCopiedLines ? lines.mid(lines.size() - kCopiedLines) : lines;
    QStringList out{QStringLiteral("POS_LOGIN_DIAG"), QStringLiteral("log_path=") + path,
                    QStringLiteral("entries=%1/%2").arg(tail.size()).arg(lines.size())};
    out += tail;
    return out.join(QLatin1Char('\n'));
}
