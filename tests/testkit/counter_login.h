#pragma once
// The cashier's way in on a shown root page: phone and password typed, "登录" clicked, the first
// shop of the picker chosen. Fails the running test when a step does not come; callers check
// QTest::currentTestFailed() after it.

#include "ui/overlay.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

inline void logInAndChooseTheFirstShop(QWidget *root, const QString &phone = QStringLiteral("13800000000"),
                                       const QString &password = QStringLiteral("pw"))
{
    QLineEdit *phoneField = nullptr;
    QTRY_VERIFY((phoneField = root->findChild<QLineEdit *>(QStringLiteral("phoneField"))));
    QTest::keyClicks(phoneField, phone);
    QTest::keyClicks(root->findChild<QLineEdit *>(QStringLiteral("passwordField")), password);
    QTest::mouseClick(root->findChild<QPushButton *>(QStringLiteral("loginButton")), Qt::LeftButton);
    Overlay *overlay = Overlay::of(root);
    QTRY_VERIFY(overlay->topDialog() && overlay->topDialog()->objectName() == QLatin1String("shopPicker"));
    auto *shops = overlay->topDialog()->findChild<QListWidget *>(QStringLiteral("shopList"));
    QVERIFY(shops && shops->count() > 0);
    QTest::mouseClick(shops->viewport(), Qt::LeftButton, {}, shops->visualItemRect(shops->item(0)).center());
}
