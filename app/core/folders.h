#pragma once
// Where the application keeps its files. Every lookup honours the environment, so a test that
// points HOME, XDG_DATA_HOME, LOCALAPPDATA, APPDATA, XDG_DOCUMENTS_DIR and TMPDIR at a
// temporary folder keeps the real user's files untouched.
//
//   data folder          %LOCALAPPDATA%/com.quellark.dravix; without LOCALAPPDATA (Linux) the
//                        XDG data home ($XDG_DATA_HOME when absolute, else ~/.local/share)/
//                        com.quellark.dravix: the host's rule, core/data_folder.h
//   log folder           <data folder>/logs
//   application support  Windows: %APPDATA%/com.quellark/dravix;
//                        Linux: <XDG data home>/com.quellark.dravix
//   Documents            $XDG_DOCUMENTS_DIR, else the platform's Documents folder (~/Documents)
//   temporary            $TMPDIR (QDir::tempPath())
//   private scratch      Windows: the temporary folder; Linux: <data folder>/tmp (0700)
//
// A lookup that has nothing to go on returns an empty string; none of them creates a folder.

#include "core/data_folder.h"

#include <QString>

QString envVar(const char *name); // empty when unset

QString dataFolderPath();
QString logDirPath();
QString applicationSupportPath();
QString documentsPath();
QString tempFolderPath();
// The user's own scratch folder for files that must not sit in a folder other users can write
// (photos being taken, recordings): Windows' temporary folder is the user's own; elsewhere
// <data folder>/tmp, created owner-only (0700). Empty when there is no data folder.
QString privateScratchPath();
// Creates `path` with its parents when missing and narrows it to the owner (0700 where the
// file system keeps such bits); false when it cannot be made.
bool makePrivateFolder(const QString &path);
// The folder of the running executable (crash.log lives there).
QString executableDirPath();

// The lookups above that must give a folder: they throw std::runtime_error when there is none.
QString requireApplicationSupportPath();
QString requireDocumentsPath();
