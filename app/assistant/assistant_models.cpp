/*
 * Builds the tab's value types from JSON, with one table per type that pairs each key with a hook
 * filling one member. Each fromJson passes its table to readRecord, which hands objects to
 * json_record::read; the hooks then get the enclosing object and the key through Value. Nested
 * records take the same route, because recordsOf and objectOf call the element type's own
 * fromJson: a reply reads its card, and the card reads its lines. Only ChoiceValue is also written
 * back, by a toJson made by hand.
 */
#include "assistant/assistant_models.h"

#include "core/json_fields.h"
#include "core/json_record.h"

namespace {

using json_record::Value;

// One hook per reading kind, bound to its member at compile time.
template <typename R, QString R::*M>
void textOf(const Value &in, R &r) { r.*M = textAt(in.object(), in.key()); }
// The member is optional so that "no number" can be told apart from an amount of 0.
template <typename R, std::optional<double> R::*M>
void realOf(const Value &in, R &r) { r.*M = optionalNumberAt(in.object(), in.key()); }
// The cast narrows to int, so this hook suits small counts and not identifiers or other large
// numbers.
template <typename R, int R::*M>
void integerOf(const Value &in, R &r) { r.*M = static_cast<int>(wholeAt(in.object(), in.key())); }
template <typename R, bool R::*M>
void flagOf(const Value &in, R &r) { r.*M = flagAt(in.object(), in.key()); }
template <typename R, QStringList R::*M>
void textsOf(const Value &in, R &r) { r.*M = textsAt(in.object(), in.key()); }
// Reaches one level down: the key names an object, and only its "stage" text is kept. For the key
// "session", {"session":{"stage":"x"}} gives "x".
template <typename R, QString R::*M>
void stageOf(const Value &in, R &r) { r.*M = textAt(valueAt(in.object(), in.key()), "stage"); }

// Appends the elements in their JSON order. An element that is not an object still adds a record
// with empty fields, since fromJson goes through readRecord, so positions in the list are kept.
template <typename R, typename E, std::vector<E> R::*M>
void recordsOf(const Value &in, R &r)
{
    for (const Json &element : listAt(in.object(), in.key()))
        (r.*M).push_back(E::fromJson(element));
}

// Fills the optional only from a JSON object; a null, a string or a null pointer from json()
// leaves it untouched. An empty object does fill it, with a record whose fields are empty, so the
// optional says that the object was there and not that it held anything.
template <typename R, typename E, std::optional<E> R::*M>
void objectOf(const Value &in, R &r)
{
    if (const Json *o = in.json(); o && o->is_object())
        r.*M = E::fromJson(*o);
}

// A plain function pointer carries no state, which is why the hooks take their member as a
// template argument and the lambdas in the tables capture nothing.
template <typename R>
using Hook = void (*)(const Value &, R &);

// Callers spell out R, because a lambda converts to Hook<R> only when R does not have to be
// deduced from it.
template <typename R>
json_record::Field<R> field(const char *key, Hook<R> read)
{
    // Each field is marked readOnly: the tables serve reading alone, and a new field that must
    // also be sent needs its own line in a toJson.
    return json_record::hook<R>(key, read, nullptr, json_record::readOnly);
}

// A value that is not an object reads as the record with every field empty.
template <typename R>
R readRecord(const json_record::Table<R> &table, const Json &json)
{
    // A null, a string or an array returns here before the table is used, so the table's
    // raiseReadError handler plays no part in that case.
    if (!json.is_object())
        return R{};
    return json_record::read(table, json);
}

// The index has a lambda of its own because no shared hook reads an optional whole number;
// integerOf would lose the difference between an absent index and index 0.
const json_record::Table<ChoiceValue> choiceValueTable{
    "ChoiceValue", json_record::raiseReadError,
    {field<ChoiceValue>("group", &textOf<ChoiceValue, &ChoiceValue::group>),
     field<ChoiceValue>("id", &textOf<ChoiceValue, &ChoiceValue::id>),
     field<ChoiceValue>("index", [](const Value &in, ChoiceValue &r) { r.index = optionalJsonWholeAt(in.object(), in.key()); }),
     field<ChoiceValue>("value", &textOf<ChoiceValue, &ChoiceValue::value>)}};

// The member choice stays empty unless "choice" is an object, so code using it has to test the
// optional first.
const json_record::Table<AssistantChoice> choiceTable{
    "AssistantChoice", json_record::raiseReadError,
    {field<AssistantChoice>("label", &textOf<AssistantChoice, &AssistantChoice::label>),
     field<AssistantChoice>("send", &textOf<AssistantChoice, &AssistantChoice::send>),
     field<AssistantChoice>("choice", &objectOf<AssistantChoice, ChoiceValue, &AssistantChoice::choice>)}};

// The item count is a plain int, while both payable amounts are optional and must be tested before
// use.
const json_record::Table<DraftSummary> summaryTable{
    "DraftSummary", json_record::raiseReadError,
    {field<DraftSummary>("items_count", &integerOf<DraftSummary, &DraftSummary::itemsCount>),
     field<DraftSummary>("payable_estimate", &realOf<DraftSummary, &DraftSummary::payableEstimate>),
     field<DraftSummary>("payable_raw", &realOf<DraftSummary, &DraftSummary::payableRaw>)}};

// Each price is read into its own optional with no arithmetic between them, so nothing here checks
// that the amounts agree with one another.
const json_record::Table<DraftLine> lineTable{
    "DraftLine", json_record::raiseReadError,
    {field<DraftLine>("name", &textOf<DraftLine, &DraftLine::name>),
     field<DraftLine>("color", &textOf<DraftLine, &DraftLine::color>),
     field<DraftLine>("details", &textsOf<DraftLine, &DraftLine::details>),
     field<DraftLine>("parts", &textsOf<DraftLine, &DraftLine::parts>),
     field<DraftLine>("effects", &textsOf<DraftLine, &DraftLine::effects>),
     field<DraftLine>("amount", &realOf<DraftLine, &DraftLine::amount>),
     field<DraftLine>("original_amount", &realOf<DraftLine, &DraftLine::originalAmount>),
     field<DraftLine>("list_price", &realOf<DraftLine, &DraftLine::listPrice>),
     field<DraftLine>("adjust_price", &realOf<DraftLine, &DraftLine::adjustPrice>),
     field<DraftLine>("surcharge_total", &realOf<DraftLine, &DraftLine::surchargeTotal>),
     field<DraftLine>("kind", &textOf<DraftLine, &DraftLine::kind>)}};

const json_record::Table<AssistantOrderDraft> draftTable{
    "AssistantOrderDraft", json_record::raiseReadError,
    {field<AssistantOrderDraft>("card",
                                [](const Value &in, AssistantOrderDraft &r) {
                                    // Only the discount is taken from this inner object. Seen from
                                    // a whole reply the path is card, card, discount, because
                                    // replyTable reads the draft itself from a key of the same
                                    // name.
                                    r.discount = optionalNumberAt(valueAt(in.object(), in.key()), "discount");
                                }),
     field<AssistantOrderDraft>("lines", &recordsOf<AssistantOrderDraft, DraftLine, &AssistantOrderDraft::lines>),
     field<AssistantOrderDraft>("derived",
                                &objectOf<AssistantOrderDraft, DraftSummary, &AssistantOrderDraft::derived>)}};

const json_record::Table<CardSwitch> cardSwitchTable{
    "CardSwitch", json_record::raiseReadError,
    {field<CardSwitch>("client_name", &textOf<CardSwitch, &CardSwitch::clientName>),
     field<CardSwitch>("tail", &textOf<CardSwitch, &CardSwitch::tail>)}};

const json_record::Table<IntentSwitch> intentSwitchTable{
    "IntentSwitch", json_record::raiseReadError,
    {field<IntentSwitch>("from", &textOf<IntentSwitch, &IntentSwitch::from>),
     field<IntentSwitch>("to", &textOf<IntentSwitch, &IntentSwitch::to>)}};

// The session's identifier comes from the top-level "session_id", but its stage from inside the
// separate "session" object. The card and both switches are filled only when their keys hold
// objects.
const json_record::Table<AssistantReply> replyTable{
    "AssistantReply", json_record::raiseReadError,
    {field<AssistantReply>("reply", &textOf<AssistantReply, &AssistantReply::reply>),
     field<AssistantReply>("session_id", &textOf<AssistantReply, &AssistantReply::sessionId>),
     field<AssistantReply>("session", &stageOf<AssistantReply, &AssistantReply::stage>),
     field<AssistantReply>("voice", &textOf<AssistantReply, &AssistantReply::voice>),
     field<AssistantReply>("confirm_hint", &flagOf<AssistantReply, &AssistantReply::confirmHint>),
     field<AssistantReply>("card", &objectOf<AssistantReply, AssistantOrderDraft, &AssistantReply::card>),
     field<AssistantReply>("choices", &recordsOf<AssistantReply, AssistantChoice, &AssistantReply::choices>),
     field<AssistantReply>("card_switch", &objectOf<AssistantReply, CardSwitch, &AssistantReply::cardSwitch>),
     field<AssistantReply>("intent_switch",
                           &objectOf<AssistantReply, IntentSwitch, &AssistantReply::intentSwitch>)}};

// The order number and the error text are read independently, so the record itself does not
// enforce that only one of them is filled.
const json_record::Table<ConfirmReply> confirmTable{
    "ConfirmReply", json_record::raiseReadError,
    {field<ConfirmReply>("reply", &textOf<ConfirmReply, &ConfirmReply::reply>),
     field<ConfirmReply>("session_id", &textOf<ConfirmReply, &ConfirmReply::sessionId>),
     field<ConfirmReply>("session", &stageOf<ConfirmReply, &ConfirmReply::stage>),
     field<ConfirmReply>("order",
                         [](const Value &in, ConfirmReply &r) {
                             // The number sits one level down: {"order":{"order_number":"A17"}}
                             // gives "A17".
                             r.orderNumber = textAt(valueAt(in.object(), in.key()), "order_number");
                         }),
     field<ConfirmReply>("error", &textOf<ConfirmReply, &ConfirmReply::error>),
     field<ConfirmReply>("voice", &textOf<ConfirmReply, &ConfirmReply::voice>)}};

// The role is kept as the text received and is not checked against a list of known roles.
const json_record::Table<RestoredMessage> restoredMessageTable{
    "RestoredMessage", json_record::raiseReadError,
    {field<RestoredMessage>("role", &textOf<RestoredMessage, &RestoredMessage::role>),
     field<RestoredMessage>("text", &textOf<RestoredMessage, &RestoredMessage::text>)}};

// Here "stage" is a top-level key, unlike in replyTable and confirmTable, where it lies inside
// "session"; stageOf would therefore look in the wrong place.
const json_record::Table<RestoredSession> restoredTable{
    "RestoredSession", json_record::raiseReadError,
    {field<RestoredSession>("session_id", &textOf<RestoredSession, &RestoredSession::sessionId>),
     field<RestoredSession>("stage", &textOf<RestoredSession, &RestoredSession::stage>),
     field<RestoredSession>("messages",
                            &recordsOf<RestoredSession, RestoredMessage, &RestoredSession::messages>)}};

// Describes a single SessionSummary and not a list, despite its name; summaryTable above belongs
// to DraftSummary.
const json_record::Table<SessionSummary> summaryListTable{
    "SessionSummary", json_record::raiseReadError,
    {field<SessionSummary>("session_id", &textOf<SessionSummary, &SessionSummary::sessionId>),
     field<SessionSummary>("status", &textOf<SessionSummary, &SessionSummary::status>),
     field<SessionSummary>("created_at",
                           [](const Value &in, SessionSummary &r) {
                               const QString t = textAt(in.object(), in.key()).trimmed();
                               // Blank text returns early and leaves createdAt as the record was
                               // created with it.
                               if (t.isEmpty())
                                   return;
                               // The form with milliseconds is tried first and plain ISO 8601
                               // second, so times with or without a fraction can be read.
                               QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
                               if (!parsed.isValid())
                                   parsed = QDateTime::fromString(t, Qt::ISODate);
                               // Text that neither form can parse is dropped without an error, so
                               // createdAt is never overwritten with an invalid time.
                               if (parsed.isValid())
                                   r.createdAt = parsed;
                           }),
     field<SessionSummary>("first_message", &textOf<SessionSummary, &SessionSummary::firstMessage>)}};

const json_record::Table<Voice> voiceTable{
    "Voice", json_record::raiseReadError,
    {field<Voice>("id", &textOf<Voice, &Voice::id>), field<Voice>("name", &textOf<Voice, &Voice::name>),
     field<Voice>("gender", &textOf<Voice, &Voice::gender>)}};

// The key "default" is a C++ keyword, so the member has to carry another name, defaultVoice.
const json_record::Table<VoiceList> voiceListTable{
    "VoiceList", json_record::raiseReadError,
    {field<VoiceList>("voices", &recordsOf<VoiceList, Voice, &VoiceList::voices>),
     field<VoiceList>("default", &textOf<VoiceList, &VoiceList::defaultVoice>)}};

} // namespace

ChoiceValue ChoiceValue::fromJson(const Json &json) { return readRecord(choiceValueTable, json); }

Json ChoiceValue::toJson() const
{
    Json out = Json::object();
    // The group is written even when it is empty, while the other keys appear only when they are
    // set. toStdString converts to UTF-8, the encoding JSON text uses.
    out["group"] = group.toStdString();
    if (!id.isEmpty())
        out["id"] = id.toStdString();
    // Tests whether the optional holds a value and not whether that value is nonzero, so index 0
    // is sent. Group "g" with index 0 and no other text gives {"group":"g","index":0}.
    if (index)
        out["index"] = *index;
    if (!value.isEmpty())
        out["value"] = value.toStdString();
    return out;
}

AssistantChoice AssistantChoice::fromJson(const Json &json) { return readRecord(choiceTable, json); }
DraftSummary DraftSummary::fromJson(const Json &json) { return readRecord(summaryTable, json); }
DraftLine DraftLine::fromJson(const Json &json) { return readRecord(lineTable, json); }
AssistantOrderDraft AssistantOrderDraft::fromJson(const Json &json) { return readRecord(draftTable, json); }
CardSwitch CardSwitch::fromJson(const Json &json) { return readRecord(cardSwitchTable, json); }
IntentSwitch IntentSwitch::fromJson(const Json &json) { return readRecord(intentSwitchTable, json); }
// One call here builds the whole tree: the draft with its lines and summary, the choices with
// their values, and both switches.
AssistantReply AssistantReply::fromJson(const Json &json) { return readRecord(replyTable, json); }
ConfirmReply ConfirmReply::fromJson(const Json &json) { return readRecord(confirmTable, json); }
RestoredMessage RestoredMessage::fromJson(const Json &json) { return readRecord(restoredMessageTable, json); }
RestoredSession RestoredSession::fromJson(const Json &json) { return readRecord(restoredTable, json); }
SessionSummary SessionSummary::fromJson(const Json &json) { return readRecord(summaryListTable, json); }
Voice Voice::fromJson(const Json &json) { return readRecord(voiceTable, json); }
VoiceList VoiceList::fromJson(const Json &json) { return readRecord(voiceListTable, json); }
