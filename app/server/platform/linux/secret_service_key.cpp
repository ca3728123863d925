/*
 * Fetches the sealing key from the desktop keyring over D-Bus, or stores the caller's fresh key
 * there when no matching item exists. The calls build on one another: open a session, resolve the
 * default collection, unlock it, search it, then read or create the item. The session path goes
 * into both the read and the creation, so it stays open until the function returns. Calls turns
 * each failed D-Bus call into an empty result plus a text.
 */
#include "secret_service_key.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QMap>
#include <QVariant>

namespace {

// The Secret Service's (oayays): the session, its parameters, the value and its type.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields is the wire format: writing and reading must both follow (oayays), or
// the service and this code would disagree on which byte array is the value.
QDBusArgument &operator<<(QDBusArgument &out, const Secret &s)
{
    out.beginStructure();
    out << s.session << s.parameters << s.value << s.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, Secret &s)
{
    in.beginStructure();
    in >> s.session >> s.parameters >> s.value >> s.contentType;
    in.endStructure();
    return in;
}

using StringMap = QMap<QString, QString>;

} // namespace

Q_DECLARE_METATYPE(Secret)
Q_DECLARE_METATYPE(StringMap)

namespace secret_service {

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kNoPrompt = QStringLiteral("/");
// The limit holds for one call, not for the whole sequence: seven blocking calls at 3000 ms each
// could take up to 21 seconds.
constexpr int kCallTimeoutMs = 3000;

class Calls {
public:
    explicit Calls(QDBusConnection bus) : m_bus(std::move(bus)) {}

    // The reply's arguments, or none (with the error in `why`).
    std::optional<QList<QVariant>> call(const QString &path, const QString &interface, const QString &method,
                                        const QList<QVariant> &arguments, QString *why)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, kCallTimeoutMs);
        // Error replies and time-outs both arrive as a message of another type, so this one test
        // covers them. The text in why starts with the method's name to show which step failed.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            *why = method + QStringLiteral(": ") + reply.errorName() + QLatin1Char(' ') + reply.errorMessage();
            return std::nullopt;
        }
        return reply.arguments();
    }

private:
    QDBusConnection m_bus;
};

// A variant that holds no object path gives an empty path, which differs from "/" and therefore
// counts as a refusal in the prompt checks below.
QDBusObjectPath pathOf(const QVariant &v)
{
    return v.value<QDBusObjectPath>();
}

} // namespace

std::optional<QByteArray> tokenSealKey(const QByteArray &fresh, QString *why)
{
    // Qt can marshal the two custom types only after their registration, so this must come before
    // the first call that carries one.
    qDBusRegisterMetaType<Secret>();
    qDBusRegisterMetaType<StringMap>();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no session bus");
        return std::nullopt;
    }
    Calls calls(bus);
    // A plain session: the bus is the user's own.
    const auto opened = calls.call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                                   {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))}, why);
    if (!opened || opened->size() < 2)
        return std::nullopt;
    // OpenSession answers with the algorithm's output first and the session's path second; the
    // plain algorithm has no output worth reading.
    const QDBusObjectPath session = pathOf(opened->at(1));
    // Closes the session on every return below. It is declared after calls and is thus destroyed
    // before it, so the reference is still valid; an error while closing goes to a local text and
    // leaves why untouched.
    struct SessionClose {
        Calls &calls;
        QDBusObjectPath session;
        ~SessionClose()
        {
            QString ignored;
            calls.call(session.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close"), {},
                       &ignored);
        }
    } closer{calls, session};

    const auto alias = calls.call(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")}, why);
    if (!alias || alias->isEmpty())
        return std::nullopt;
    const QDBusObjectPath collection = pathOf(alias->at(0));
    // ReadAlias answers "/" when no collection carries the alias.
    if (collection.path().isEmpty() || collection.path() == kNoPrompt) {
        *why = QStringLiteral("no default collection");
        return std::nullopt;
    }
    const auto unlocked = calls.call(kServicePath, kServiceInterface, QStringLiteral("Unlock"),
                                     {QVariant::fromValue(QList<QDBusObjectPath>{collection})}, why);
    if (!unlocked || unlocked->size() < 2)
        return std::nullopt;
    // Unlock answers with the unlocked objects and a prompt path. "/" means that no prompt is
    // needed; any other path would need the user's answer, and the code gives up instead of
    // showing it.
    if (pathOf(unlocked->at(1)).path() != kNoPrompt) {
        *why = QStringLiteral("the keyring is locked");
        return std::nullopt;
    }

    const StringMap attributes{{QStringLiteral("application"), QStringLiteral("com.quellark.dravix")},
                               {QStringLiteral("purpose"), QStringLiteral("session-token-seal")}};
    const auto found = calls.call(collection.path(), kCollectionInterface, QStringLiteral("SearchItems"),
                                  {QVariant::fromValue(attributes)}, why);
    if (!found || found->isEmpty())
        return std::nullopt;
    const auto items = qdbus_cast<QList<QDBusObjectPath>>(found->at(0));
    // An existing item wins over fresh, so tokens sealed on earlier runs can still be opened. When
    // several items match, the first is used.
    if (!items.isEmpty()) {
        const auto secret = calls.call(items.first().path(), kItemInterface, QStringLiteral("GetSecret"),
                                       {QVariant::fromValue(session)}, why);
        if (!secret || secret->isEmpty())
            return std::nullopt;
        const Secret value = qdbus_cast<Secret>(secret->at(0));
        // An empty stored value ends the attempt here and is not replaced by fresh.
        if (value.value.isEmpty()) {
            *why = QStringLiteral("the stored key is empty");
            return std::nullopt;
        }
        return value.value;
    }

    QVariantMap properties;
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"), QStringLiteral("dravix 会话令牌密钥"));
    properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes));
    const Secret secret{session, QByteArray(), fresh, QStringLiteral("application/octet-stream")};
    // The last argument asks the service to replace an item with the same attributes instead of
    // adding a second one.
    const auto created = calls.call(collection.path(), kCollectionInterface, QStringLiteral("CreateItem"),
                                    {properties, QVariant::fromValue(secret), true}, why);
    if (!created || created->size() < 2)
        return std::nullopt;
    // With a prompt pending the item is not stored yet, so fresh must not be returned: tokens
    // sealed with it could not be opened on the next run.
    if (pathOf(created->at(1)).path() != kNoPrompt) {
        *why = QStringLiteral("storing the key needs a prompt");
        return std::nullopt;
    }
    return fresh;
}

} // namespace secret_service
