#pragma once
// The picture control of every screen that shows a server photo or logo. It loads the address
// that resolveImageUrl gives, shows a loading state meanwhile and an error display when the
// picture cannot be had. When HTTP fallback is allowed, a picture whose HTTPS download fails at
// the connection level retries itself once over HTTP, and its success moves every later picture
// to HTTP.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QStackedLayout;

enum class ImageFit { cover, contain, fill };

struct ServerImageOptions {
    ImageFit fit = ImageFit::cover;
    std::optional<double> width;
    std::optional<double> height;
    std::function<QWidget *(QWidget *parent)> errorBuilder;   // default: the placeholder icon
    std::function<QWidget *(QWidget *parent)> loadingBuilder; // shown while the picture loads
};

class ServerImage : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, shown, retrying, failed };
    Q_ENUM(State)

    // Shows the server picture at `path` (whole address or relative to the image host).
    explicit ServerImage(const QString &path, ServerImageOptions options = {}, QWidget *parent = nullptr);
    ~ServerImage() override;

    // A different path starts over from HTTPS where the switch has not moved pictures to HTTP.
    void setPath(const QString &path);
    QString path() const { return path_; }
    State state() const { return state_; }
    QString address() const { return address_; } // the address of the last load
    QImage image() const { return image_; }
    bool retryOverHttp() const { return retryOverHttp_; }

    // The loader shared by all pictures (created on first use).
    static QNetworkAccessManager &network();

signals:
    void stateChanged(ServerImage::State state);

private:
    void load();
    void finished(QNetworkReply *reply);
    void showState(State state);

    QString path_;
    ServerImageOptions options_;
    State state_ = State::loading;
    QString address_;
    QImage image_;
    bool retryOverHttp_ = false;
    QPointer<QNetworkReply> reply_;
    QStackedLayout *stack_ = nullptr;
    QWidget *picture_ = nullptr;
    QWidget *loading_ = nullptr;
    QWidget *empty_ = nullptr;
    QWidget *error_ = nullptr;
};
