#pragma once
// One-time import of the settings of older installations (JSON preferences data files under
// their old folder names) into KVStore, guarded by "legacy_settings_imported_v1". Existing
// settings are never overwritten; login and token keys are never imported.

#include "core/json.h"

#include <QString>
#include <QStringList>

inline constexpr const char *kLegacyImportedKey = "legacy_settings_imported_v1";

void importLegacySettings();
QStringList legacySettingsCandidates(); // every candidate path, duplicates dropped, in order
QStringList findLegacySettingsFiles();  // the candidates that exist
int importLegacyMap(const Json &object);
void logStorageSnapshot(const QString &tag = QStringLiteral("[LegacyImport]"));
