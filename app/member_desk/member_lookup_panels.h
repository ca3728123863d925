#pragma once
// What the member desk shows under its search box, one panel for each lookup state: the idle and
// loading notes, the error with 重试, the not-found note with registration, the matches, and the
// client's profile with his cards of this shop and of others. Their buttons run the page's
// actions; the panels keep nothing of their own, as the page builds them again on every change.

#include "member_desk/member_lookup_page.h"

#include <QString>

class QPushButton;
class QWidget;

// The desk's flat buttons: a pointing cursor, and a grey look when disabled.
QString deskButtonSheet(const QString &fill, const QString &text, int font, int weight = 0,
                        const QString &border = QStringLiteral("none"));
QPushButton *deskButton(const QString &name, const QString &text, QWidget *parent);

class MemberLookupPanels {
public:
    MemberLookupPanels(MemberLookupPage *page, const MemberDeskEnv &env);

    // The panel of the state, a child of the page.
    QWidget *build(const MemberLookupState &state) const;

private:
    QWidget *buildSuccessPanel(const Client &client) const;
    QWidget *buildCardArea(const Client &client) const;
    QWidget *buildNoCardPanel(const Client &client) const;
    QWidget *buildNotFoundPanel() const;
    QWidget *buildMatchesPanel(const QList<Client> &clients) const;
    QWidget *buildErrorPanel(const QString &message) const;
    QWidget *buildIdlePanel() const;
    QWidget *buildLoadingPanel() const;
    QWidget *profileCard(const Client &client) const;
    QWidget *cardTile(const MemberCard &card, bool showHomeShop) const;
    QWidget *cardActions(const MemberCard &card, bool discountLook) const;

    QString shopId() const;
    bool offers(CardDialog dialog) const;
    double scale() const;

    MemberLookupPage *m_page;
    const MemberDeskEnv &m_env;
};
