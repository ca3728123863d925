#pragma once
// The personal page of an application instance, wired to its session, flags, the update entry
// points, the customer display and the window's ordinary close.

class AppScope;
class QWidget;

QWidget *createProfilePage(AppScope &scope);
