#pragma once
// The vertical navigation of the home screen: the shop's name (a tap toggles full screen), one
// tile per tab sharing the height, and the close tile at the bottom.

#include "app/home_tabs.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVariantAnimation;

class SideNavItem : public QWidget {
    Q_OBJECT
public:
    SideNavItem(const QString &icon, const QString &label, bool selected, double scale, bool largeFont,
                std::function<void()> onTap, QWidget *parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QString label() const { return m_label; }
    // The texts as drawn: the bold first part and the smaller rest (empty in large-font mode).
    QString primaryText() const;
    QString secondaryText() const;
    // The label as painted at rest in the present selection state and size: the shown first part
    // and rest, each cut with "…" only when even the smallest type would not fit.
    QStringList paintedTexts() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct LabelFit {
        QFont bold;
        QFont small;
        QString first;
        QString rest;
    };
    QRectF contentBox(double progress, QRectF *tile = nullptr) const;
    QRectF labelBox(const QRectF &content) const;
    LabelFit fitLabel(double width) const;

    QString m_icon;
    QString m_label;
    bool m_selected;
    double m_scale;
    bool m_large;
    double m_progress; // 1 selected, 0 not; animated between
    QVariantAnimation *m_animation;
    std::function<void()> m_onTap;
};

class SideNavCloseTile : public QWidget {
    Q_OBJECT
public:
    SideNavCloseTile(double scale, bool largeFont, std::function<void()> onTap, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double m_scale;
    bool m_large;
    std::function<void()> m_onTap;
};

class SideNavRail : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(int)> tabChosen;
        std::function<void()> close;
        std::function<void()> titleTapped;
    };
    SideNavRail(std::vector<HomeTab> tabs, int selectedIndex, const QString &title, double scale, bool largeFont,
                Actions actions, QWidget *parent = nullptr);

    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selected; }
    const std::vector<SideNavItem *> &items() const { return m_items; }
    QWidget *titleArea() const { return m_titleArea; }
    QString titleText() const { return m_title; }
    SideNavCloseTile *closeTile() const { return m_close; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitTitle();
    std::vector<SideNavItem *> m_items;
    QWidget *m_titleArea = nullptr;
    QLabel *m_titleLabel = nullptr;
    SideNavCloseTile *m_close = nullptr;
    QString m_title;
    double m_scale;
    bool m_large;
    int m_selected;
    Actions m_actions;
};
