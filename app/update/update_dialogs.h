#pragma once
// The update's dialogs: the offer of a new build, the progress of a run with its cancel button,
// and the question before a reinstall. Each closes itself through the overlay that shows it.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
struct UpdateInfo;

QWidget *createCard(QWidget *parent, int width);

// Closes with true on "立即更新", false on "稍后再说" (absent for a forced build).
class UpdateDialog : public QWidget {
    Q_OBJECT
public:
    explicit UpdateDialog(const UpdateInfo &info, QWidget *parent = nullptr);
};

class UpdateProgressDialog : public QWidget {
    Q_OBJECT
public:
    // `onCancel` runs when "取消更新" is pressed.
    explicit UpdateProgressDialog(std::function<void()> onCancel, QWidget *parent = nullptr);
    void setProgressText(const QString &text);
    QString progressText() const;

private:
    QLabel *m_text = nullptr;
};

// Closes with true on "确认下载", false on "取消".
class ReinstallDialog : public QWidget {
    Q_OBJECT
public:
    explicit ReinstallDialog(QWidget *parent = nullptr);
};
