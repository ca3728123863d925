#pragma once
// The home shell of an application instance, wired to its session and home navigation.

class AppScope;
class QWidget;
class WindowManager;

QWidget *createHomeShell(AppScope &scope, WindowManager &windowManager, QWidget *parent = nullptr);
