#pragma once

#include <QWidget>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tov {

class AppModel;
struct LibrarySearchHit;
struct MeetingSearchHit;

// The results of the sidebar's search, drawn from the model's search state: the error
// panel, nothing while the first results are awaited, the no-results panel, or the hits in
// sections (meetings, todos, cards, people) with the query marked in their snippets. A
// click on a hit selects its meeting or library page and sets the focus there. Owns no
// state; redraws on every change of the search's properties. Main thread.
class SearchResultsView : public QWidget {
  Q_OBJECT
public:
  enum class Content { error, pending, empty, list };

  explicit SearchResultsView(AppModel& model, QWidget* parent = nullptr);
  ~SearchResultsView() override;

  [[nodiscard]] Content content() const { return m_content; }
  // The panel's title (error, no results).
  [[nodiscard]] QString panelTitle() const;
  // The hit rows in order, and the sections' headers.
  [[nodiscard]] QList<QWidget*> rows() const;
  [[nodiscard]] QStringList sectionTitles() const;

  // What a click on a hit does.
  void openMeetingHit(const MeetingSearchHit& hit);
  void openLibraryHit(const LibrarySearchHit& hit);

private:
  void rebuild();
  void addSection(const QString& title);

  AppModel& m_model;
  Content m_content = Content::pending;
  QStackedLayout* m_pages;
  QWidget* m_panel;
  QLabel* m_panelIcon;
  QLabel* m_panelTitle;
  QWidget* m_blank;
  QWidget* m_list;
  QVBoxLayout* m_listLayout;
};

} // namespace tov
