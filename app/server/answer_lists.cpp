/*
 * Reads list fields out of a server answer, returning copies that do not depend on the answer.
 */
#include "server/answer_lists.h"

#include "core/strict_json.h"
#include "server/format_error.h"

Json answerListAt(const Json &answer, const char *key)
{
    const Json *list = json_field::list(answer, key, [key](const Json &) {
        throw FormatError(std::string("\"") + key + "\" is not a list");
    });
    return list ? *list : Json::array();
}

Json answerMapsAt(const Json &answer, const char *key)
{
    Json maps = Json::array();
    // Filtering goes through answerListAt, so a non-list still throws here.
    for (const Json &element : answerListAt(answer, key))
        if (element.is_object())
            maps.push_back(element);
    return maps;
}
