#pragma once
// The photo storage of the shop ("门店图片"): the order photos of a date range, 30 a page, the
// storage allowance and its use, deleting old photos or those of a range, and a recount.

#include "backoffice/backoffice_env.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The range rule's toast text, none for a valid range.
std::optional<QString> imageRangeError(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end);
int imagePageCount(qint64 total);

class PhotoStoragePage : public QWidget {
    Q_OBJECT
public:
    // `now` gives the current moment (the system clock unless a test sets another).
    explicit PhotoStoragePage(AdminEnv env, std::function<QDateTime()> now = {}, QWidget *parent = nullptr);

    std::optional<QDateTime> rangeStart;
    std::optional<QDateTime> rangeEnd;
    bool onlyClosed = false;
    const Json &images() const { return m_images; }
    int page() const { return m_page; }
    qint64 total() const { return m_total; }
    qint64 limitBytes() const { return m_limitBytes; }
    qint64 usedBytes() const { return m_usedBytes; }
    std::optional<QString> errorText() const { return m_error; }
    bool loading() const { return m_loading; }

    void reloadImagesOnShopChange(const QString &shopId);
    bool validateImageRange();
    QCoro::Task<> loadShopImages(bool reset);
    QCoro::Task<> deleteOldImages();
    QCoro::Task<> deleteImagesInRange();
    // Sends one delete, shows what it freed and reloads the list.
    QCoro::Task<> runDelete(QCoro::Task<Json> request, QString noneDeletedText);
    QCoro::Task<> recalcImageCapacity();
    QCoro::Task<> pickImageRangeDate(bool isStart);
    void goToPage(int page);

signals:
    void imagesLoaded();
    void actionFinished();

private:
    void render();
    QWidget *buildTile(const Json &photo);
    AdminEnv m_env;
    std::function<QDateTime()> m_now;
    Json m_images = Json::array();
    bool m_loading = false;
    bool m_deleting = false;
    bool m_recalculating = false;
    int m_page = 1;
    qint64 m_total = 0;
    std::optional<QString> m_error;
    qint64 m_limitBytes = 0;
    qint64 m_usedBytes = 0;
    std::optional<QString> m_shopKey;
    QVBoxLayout *m_content = nullptr;
};
