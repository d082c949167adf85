#pragma once

#include "TovCore/Outline/OutlineModel.h"

#include <QList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace tov {

// A meeting's outline as a list of topics, each with its time in the meeting and its points.
// A click on a topic with a time reports that time. Following the newest topic (the live
// outline), a change in the number of topics scrolls to the last one and marks it for five
// seconds; a newer mark replaces an older one and runs its own five seconds. Main thread.
class OutlineListView : public QWidget {
  Q_OBJECT

public:
  static constexpr std::chrono::seconds markDuration{5};

  explicit OutlineListView(bool followLatest, QWidget* parent = nullptr);
  ~OutlineListView() override;

  // The first call shows the list as it is; later calls follow when the count changed.
  void setNodes(const QList<OutlineNode>& nodes);
  // Back to a list never shown: no topics, no mark; the next setNodes() shows, not follows.
  // For hosts that show a placeholder instead of an empty list.
  void clear();
  [[nodiscard]] const QList<OutlineNode>& nodes() const { return m_nodes; }
  [[nodiscard]] const std::optional<QString>& highlightedID() const { return m_highlightedID; }
  // The row of the topic with this id, or none.
  [[nodiscard]] QWidget* rowFor(const QString& id) const;
  [[nodiscard]] QScrollArea* scrollArea() const { return m_area; }

Q_SIGNALS:
  void topicSelected(std::int64_t anchorMs);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void rebuildRows();
  void followNewest();
  void mark(const std::optional<QString>& id);

  bool m_followLatest = false;
  bool m_shown = false;
  QList<OutlineNode> m_nodes;
  std::optional<QString> m_highlightedID;
  QScrollArea* m_area = nullptr;
  QVBoxLayout* m_rows = nullptr;
  QList<QWidget*> m_rowWidgets;
};

} // namespace tov
