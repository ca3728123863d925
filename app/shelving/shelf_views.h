#pragma once
// What the shelf screens show of occupied shelves: the search ranking and order, the garment
// texts and counts of a shelf, the status colours and the time texts.

#include "core/json.h"

#include <QColor>
#include <QString>
#include <QStringList>

// 0 name or position equals q, 1 begins with it, 2 contains it, 3 a garment or client name
// contains it, -1 no match (case-sensitive).
int rankShelfMatch(const Json &shelf, const QString &q);
// The shelves shown for a search text: all maps in order for a blank text, else the matches by
// rank, equal ranks by their position text. With `offerFreeNumber`, a typed number that no listed
// shelf has comes as a virtual entry of rank 0.
Json rankedShelves(const Json &shelves, const QString &text, bool offerFreeNumber = false);
// {"id": "virtual-n", "name": "n号", "position": n, "status": "空闲", "_virtual": true}.
Json virtualShelf(int number);

// "name(colour) ×quantity" of each garment of the shelf, the older "order_line" once.
QStringList shelfGarmentTexts(const Json &shelf);
int countShelfGarments(const Json &shelf);

QColor shelfStatusColor(const QString &status, bool largePrint);
QColor washStatusColor(const QString &status, bool largePrint);

// "MM-dd HH:mm" of the shelf screens: "-" for none, a text that is no time unchanged; a time
// with a zone in local time.
QString formatShelfTime(const Json &value);
// "MM-dd HH:mm" in local time, "--" when absent, empty or unreadable.
QString formatCardTime(const QString &text);
