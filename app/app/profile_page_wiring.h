#pragma once
// The personal page of an application instance, wired to its session, flags, the update entry
// points, the customer display and the window's ordinary close.

class AppScope;
class QWidget;

QWidget *createProfilePage(AppScope &scope);

struct AdminEnv;
// What the administration screens reach of the app: the session's client, the shop, the data
// versions and the catalogue.
AdminEnv adminEnvOf(AppScope &scope);
