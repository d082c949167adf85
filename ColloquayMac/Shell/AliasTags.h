#pragma once

#include <QStringList>
#include <QWidget>

namespace tov {

class FlowLayout;

// A person's aliases as small capsule tags that wrap onto further rows, in list order and
// shown verbatim. With no aliases it is hidden, so it takes no space in its parent.
class AliasTags : public QWidget {
  Q_OBJECT
public:
  static constexpr int tagSpacing = 6;

  explicit AliasTags(QWidget* parent = nullptr);
  ~AliasTags() override;

  [[nodiscard]] const QStringList& aliases() const { return m_aliases; }
  void setAliases(const QStringList& aliases);

private:
  QStringList m_aliases;
  FlowLayout* m_layout;
};

} // namespace tov
