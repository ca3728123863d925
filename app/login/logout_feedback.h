#pragma once
// The personal page's logout: tells the server (ignoring any failure), ends the local session,
// and reports the outcome through the overlay.

#include <QCoro/QCoroTask>

class Overlay;
class SessionServices;

QCoro::Task<> logoutWithFeedback(SessionServices &session, Overlay *overlay);
