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
    QString path() const { return m_path; }
    State state() const { return m_state; }
    QString address() const { return m_address; } // the address of the last load
    QImage image() const { return m_image; }
    bool retryOverHttp() const { return m_retryOverHttp; }

    // The loader shared by all pictures (created on first use).
    static QNetworkAccessManager &network();

signals:
    void stateChanged(ServerImage::State state);

private:
    void load();
    void finished(QNetworkReply *reply);
    void showState(State state);

    QString m_path;
    ServerImageOptions m_options;
    State m_state = State::loading;
    QString m_address;
    QImage m_image;
    bool m_retryOverHttp = false;
    QPointer<QNetworkReply> m_reply;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_picture = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_error = nullptr;
};
