// Shelves: the occupied positions, what hangs on them and the shelf rules of the demo shop.
#include "dev_server.h"
#include "shelf_data.h"
#include "shelving_store.h"

#include <QStringList>

namespace {

void registerShelfRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    // The presence of lean decides, not its value, so lean=0 also selects the short form. The
    // short form comes from the fixed pattern, the maps from the lines in the order store.
    server.on("GET", QStringLiteral("/shelves/occupied"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  // The lean form (positions and counts) for intake's planner, the shelf maps otherwise.
                  if (r.query.hasQueryItem(QStringLiteral("lean")))
                      return FakeResponse::data(Json{{"shelves", demoOccupiedShelves()}});
                  return FakeResponse::data(Json{{"shelves", demoOccupiedShelfMaps()}});
              }));
    server.on("GET", QStringLiteral("/shelves/occupied-lines"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  QList<int> positions;
                  // Empty parts are dropped, so "3,,7" asks for two positions and an absent
                  // parameter gives an empty list, not an error.
                  const QStringList parts = r.queryValue(QStringLiteral("positions")).split(QLatin1Char(','), Qt::SkipEmptyParts);
                  for (const QString &part : parts) {
                      bool ok = false;
                      const int position = part.trimmed().toInt(&ok);
                      // One unreadable number rejects the whole request; a number out of range
                      // passes and is left out later.
                      if (!ok)
                          return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("货架号格式不正确"));
                      positions << position;
                  }
                  return FakeResponse::data(Json{{"shelves", demoOccupiedLines(positions)}});
              }));
    // Reads the same store that the rule writes change, so edits show at the next request.
    server.on("GET", QStringLiteral("/shelf-rules"), dev.authed([](const RecordedRequest &, DemoSession &) {
                  return FakeResponse::data(Json{{"rules", demoShelfRuleStore()}});
              }));
}

} // namespace

DEVSERVER_FAMILY(shelves, registerShelfRoutes)
