#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <list>
#include <optional>

class QTimer;

namespace tov {

class MermaidPage;

// Pictures of diagrams for the cards of notes, drawn away from the window: one page of the
// shared profile holds the renderers and draws one diagram after another, as cards ask, into
// a picture at the pixel ratio of the card's screen. A card is then a picture, not a page of
// its own: it comes into sight at once, and once it goes it costs nothing. The pictures shown
// last are kept, within a bound of memory, so that a card coming back shows its picture at
// once; the natural size of each diagram drawn is kept, so that a card's height is known at
// any width before its picture is. A drawing also goes into MermaidSVGCache, for the zoom
// window. A diagram that the page has not drawn in `drawingTimeLimit` fails, and the page is
// made anew. Main thread.
class MermaidDrawings final : public QObject {
  Q_OBJECT

public:
  struct Drawing {
    QImage picture;  // the drawing at its natural size times the pixel ratio it was asked at (or less)
    QSizeF size;     // the natural size, in pixels
  };

  static constexpr qsizetype keptPictureBytes = 32 * 1024 * 1024;
  static constexpr std::chrono::seconds drawingTimeLimit{20};

  static MermaidDrawings& instance();

  // The picture of the diagram under `key` (MermaidSVGCache::key) at `scale`, when kept.
  [[nodiscard]] std::optional<Drawing> find(const QString& key, qreal scale);
  // The natural size of a diagram this process has drawn.
  [[nodiscard]] std::optional<QSizeF> size(const QString& key) const;
  // Has the diagram drawn for `receiver`; `drawn` or `failed` follow with its key. A request
  // whose receivers are all gone by its turn is dropped; asking again while it waits adds the
  // receiver to it.
  void request(const QString& code, bool dark, qreal scale, QObject* receiver);
  // Whether the diagram under `key` waits to be drawn, or is being drawn.
  [[nodiscard]] bool isWanted(const QString& key) const;
  // How long a drawing may take (drawingTimeLimit); a test seam.
  void setTimeLimit(std::chrono::milliseconds limit);

Q_SIGNALS:
  void drawn(const QString& key);
  void failed(const QString& key);

private:
  struct Wanted {
    QString key;
    QString code;
    bool dark = false;
    qreal scale = 1;
    QList<QPointer<QObject>> receivers;
  };
  struct Kept {
    QString key;
    qreal scale;
    Drawing drawing;
  };
  enum class PageState { none, starting, loading, ready };

  explicit MermaidDrawings(QObject* parent);
  ~MermaidDrawings() override;

  // The page is made in turns: the web engine's start, the page, its document.
  void startPage();
  void next();
  void received(const QVariantMap& message);
  void finish(const Wanted& wanted, std::optional<Drawing> drawing, const QString& svg);
  void failCurrent(const char* why);
  void keep(const QString& key, qreal scale, const Drawing& drawing);

  QPointer<MermaidPage> m_page;
  PageState m_state = PageState::none;
  std::deque<Wanted> m_queue;
  std::optional<Wanted> m_current;
  quint64 m_currentID = 0;
  QTimer* m_limit = nullptr;
  std::list<Kept> m_pictures;  // the newest first
  qsizetype m_pictureBytes = 0;
  QHash<QString, QSizeF> m_sizes;
};

} // namespace tov
