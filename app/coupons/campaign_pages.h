#pragma once
// What the campaign pages take from the composition root: the administration environment, the
// app-wide list and report states, the large-print mode and the save dialog of the usage export.

#include "backoffice/backoffice_env.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class CampaignListNotifier;
class CampaignStatsNotifier;
class ElderModeNotifier;

// The save dialog: one type group (label and extension) and the suggested name; the chosen
// path, or none when cancelled.
using CampaignSavePicker =
    std::function<QCoro::Task<std::optional<QString>>(QString typeLabel, QString extension, QString suggestedName)>;

struct CampaignPagesEnv {
    AdminEnv admin;
    CampaignListNotifier *list = nullptr;
    CampaignStatsNotifier *stats = nullptr;
    const ElderModeNotifier *elder = nullptr;
    CampaignSavePicker pickSaveLocation;
};
