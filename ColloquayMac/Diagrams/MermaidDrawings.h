#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <list>
#include <optional>

class QTimer;
class QWebEnginePage;

namespace tov {

class MermaidPage;

// Pictures of diagrams for the cards of notes, drawn away from the window: a page of the
// shared profile holds the renderers and draws one diagram after another, as cards ask, into
// a picture at the pixel ratio of the card's screen. A card is then a picture, not a page of
// its own: it comes into sight at once, and once it goes it costs nothing. The pictures shown
// last are kept, within a bound of memory, so that a card coming back shows its picture at
// once; the natural size of each diagram drawn is kept, so that a card's height is known at
// any width before its picture is, and so is each failure, so that a diagram that cannot be
// drawn is not tried again. A drawing also goes into MermaidSVGCache, for the zoom window.
//
// The web engine and the first page start ahead of need (startAhead), since the engine's start
// holds the window's thread a tenth of a second or more. A drawing that takes longer than
// `slowDrawing` is left to its page, and another page draws the others meanwhile: one waits
// started while cards are shown (and whenever drawings wait behind another), since a page
// takes a second or more to start, and goes `standbyKept` after the last card and drawing.
// One that the page has not drawn in `drawingTimeLimit` fails, and its page goes. The
// renderer's memory grows with every drawing and never gives it back, so a page is made anew
// after `drawingsPerPage` drawings, or sooner once its process holds more than
// `pageMemoryBound`. Main thread.
class MermaidDrawings final : public QObject {
  Q_OBJECT

public:
  struct Drawing {
    QImage picture;  // the drawing at its natural size times the pixel ratio it was asked at (or less)
    QSizeF size;     // the natural size, in pixels
  };
  // Why a diagram did not draw: its source (or the renderer) failed, or it took too long.
  enum class Failure { unrenderable, tooSlow };

  static constexpr qsizetype keptPictureBytes = 32 * 1024 * 1024;
  static constexpr std::chrono::seconds drawingTimeLimit{20};
  static constexpr std::chrono::milliseconds slowDrawing{500};
  static constexpr int drawingsPerPage = 150;
  static constexpr qint64 pageMemoryBound = 224 * 1024 * 1024;
  // How long a page in waiting outlives the last card and drawing: long enough for the reader
  // to open another note.
  static constexpr std::chrono::seconds standbyKept{30};

  static MermaidDrawings& instance();

  // Starts the web engine and a page to draw on, unless one runs: at an idle moment once the
  // window is shown, so that no card waits for the engine on the window's thread.
  void startAhead();
  // A card shown: while any is alive a page waits started beside the one that draws.
  void addCard(QObject* card);

  // The picture of the diagram under `key` (MermaidSVGCache::key) at `scale`, when kept.
  [[nodiscard]] std::optional<Drawing> find(const QString& key, qreal scale);
  // The natural size of a diagram this process has drawn.
  [[nodiscard]] std::optional<QSizeF> size(const QString& key) const;
  // Why the diagram under `key` did not draw, when it did not.
  [[nodiscard]] std::optional<Failure> failure(const QString& key) const;
  // Has the diagram drawn for `receiver`; `drawn` or `failed` follow with its key. A request
  // whose receivers are all gone by its turn is dropped; asking again while it waits adds the
  // receiver to it. A diagram that failed before fails at once.
  void request(const QString& code, bool dark, qreal scale, QObject* receiver);
  // Whether the diagram under `key` waits to be drawn, or is being drawn.
  [[nodiscard]] bool isWanted(const QString& key) const;
  // What the kept pictures take, in bytes.
  [[nodiscard]] qsizetype keptBytes() const { return m_pictureBytes; }
  // How many drawing pages this process has made.
  [[nodiscard]] int pagesMade() const { return m_pagesMade; }
  // The page that takes the next drawing, once it is ready to draw.
  [[nodiscard]] QWebEnginePage* drawingPage() const;
  // The page in waiting, once it is ready to draw.
  [[nodiscard]] QWebEnginePage* standbyPage() const;

  // Test seams: how long a drawing may take, when it is left to its page, the bounds of a page
  // and of the kept pictures.
  void setTimeLimit(std::chrono::milliseconds limit);
  void setSlowAfter(std::chrono::milliseconds after);
  void setPageBounds(int drawings, qint64 memoryBytes);
  void setKeptPictureBound(qsizetype bytes);
  void setStandbyKept(std::chrono::milliseconds kept);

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
  class Page;

  explicit MermaidDrawings(QObject* parent);
  ~MermaidDrawings() override;

  // The page that takes the drawings next: the one in waiting, or a new one.
  void startPage();
  void prepareStandby();
  // A page in waiting while cards are shown, once the one that draws is ready.
  void keepStandby();
  void cardGone(QObject* card);
  [[nodiscard]] Page* makePage();
  void next();
  void received(Page* page, const QVariantMap& message);
  void pageFailed(Page* page, Failure failure, const char* why);
  void setAside(Page* page);
  void retire(Page* page);
  void finish(const Wanted& wanted, std::optional<Drawing> drawing, const QString& svg);
  void fail(const QString& key, Failure failure);
  void keep(const QString& key, qreal scale, const Drawing& drawing);

  QPointer<Page> m_page;   // takes the drawings
  QPointer<Page> m_aside;  // finishes a slow drawing, then goes
  QPointer<Page> m_standby;  // in waiting, to take over from a slow one
  QSet<QObject*> m_cards;    // the cards shown, until they go
  QTimer* m_standbyIdle;
  std::deque<Wanted> m_queue;
  quint64 m_lastID = 0;
  int m_pagesMade = 0;
  std::optional<QString> m_document;
  std::chrono::milliseconds m_timeLimit = drawingTimeLimit;
  std::chrono::milliseconds m_slowAfter = slowDrawing;
  int m_drawingsPerPage = drawingsPerPage;
  qint64 m_pageMemoryBound = pageMemoryBound;
  qsizetype m_keptBound = keptPictureBytes;
  std::list<Kept> m_pictures;  // the newest first
  qsizetype m_pictureBytes = 0;
  QHash<QString, QSizeF> m_sizes;
  QHash<QString, Failure> m_failures;
};

} // namespace tov
