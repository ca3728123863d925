#pragma once
// Which home tab shows (written by the rail and by other screens to switch tabs) and the route
// key of the tab the cashier last chose on the rail. Both notify only on a real change and pass
// the previous value, so a page can react when its index is entered from another one.

#include <QObject>
#include <QString>

class AppScope;

class HomeTabIndexProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int value() const { return m_value; }
    void set(int index);
signals:
    void changed(int index, int previous);
private:
    int m_value = 0;
};

class HomeRouteKeyProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString value() const { return m_value; }
    void set(const QString &routeKey);
signals:
    void changed(const QString &routeKey, const QString &previous);
private:
    QString m_value = QStringLiteral("intake");
};

// Both values of one application instance; created on first use and kept for its life.
struct HomeNavigation {
    HomeTabIndexProvider tabIndex;
    HomeRouteKeyProvider routeKey;
};
HomeNavigation &homeNavigation(AppScope &scope);
